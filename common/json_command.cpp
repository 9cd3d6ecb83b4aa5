#include "json_command.h"

#include <arpa/inet.h>

#include <cstring>

#include <algorithm>

#include "udp_socket.h"

namespace box {

bool ParseAddressWay(const std::string& way, std::string* ip, unsigned* port) {
    size_t at = way.find('@');
    if (at == std::string::npos) return false;
    std::string address = way.substr(0, at);
    std::string digits = way.substr(at + 1);
    in_addr parsed;
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) return false;
    if (digits.empty() || digits.size() > 5) return false;
    unsigned value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return false;
    *ip = address;
    *port = value;
    return true;
}

ReplyWay ResolveReplyWay(const cJSON* way, const char* clientIp, size_t clientIpSize, int clientPort,
                         std::string* ip, unsigned* port) {
    if (!cJSON_IsString(way) || way->valuestring == nullptr) return ReplyWay::kInvalid;
    const std::string wayText = way->valuestring;
    if (wayText == "echo") {
        ip->assign(clientIp, strnlen(clientIp, clientIpSize));
        *port = clientPort > 0 && clientPort <= 65535 ? static_cast<unsigned>(clientPort) : 0;
        if (ip->empty() || *port == 0) return ReplyWay::kNobody;
        return ReplyWay::kOk;
    }
    if (!ParseAddressWay(wayText, ip, port)) return ReplyWay::kInvalid;
    return ReplyWay::kOk;
}

bool SendLongReply(const std::string& ip, unsigned port, const std::string& header, const std::string& body) {
    UDPSocket socket;
    // Blocking, so that the pieces of a long reply wait for room in the
    // send buffer instead of being dropped.
    if (socket.CreateUDPClient(ip.c_str(), port, false, false) < 0) return false;
    socket.SetRevBuf(32);

    const std::string head = header + "\n";
    const size_t room = kMaxDatagram - std::min(head.size(), kMaxDatagram - 1);
    size_t pos = 0;
    bool ok = true;
    do {
        size_t length = std::min(room, body.size() - pos);
        if (pos + length < body.size()) {
            size_t cut = body.rfind('\n', pos + length - 1);
            if (cut != std::string::npos && cut >= pos) length = cut - pos + 1;
        }
        std::string datagram = head + body.substr(pos, length);
        if (datagram.size() > kMaxDatagram) datagram.resize(kMaxDatagram);
        if (socket.SendTo(datagram.data(), static_cast<long>(datagram.size())) <= 0) {
            ok = false;
            break;
        }
        pos += length;
    } while (pos < body.size());
    socket.CloseUDPSocket();
    return ok;
}

void ReplaceAllText(std::string* text, const std::string& what, const std::string& with) {
    if (what.empty()) return;
    size_t pos = 0;
    while ((pos = text->find(what, pos)) != std::string::npos) {
        text->replace(pos, what.size(), with);
        pos += with.size();
    }
}

void MaskSettingLines(std::string* text, const std::string& keyText, const std::string& mask) {
    size_t pos = 0;
    while ((pos = text->find(keyText, pos)) != std::string::npos) {
        if (pos != 0 && (*text)[pos - 1] != '\n') {
            pos += keyText.size();
            continue;
        }
        size_t start = pos + keyText.size();
        size_t end = text->find_first_of("\r\n", start);
        if (end == std::string::npos) end = text->size();
        text->replace(start, end - start, mask);
        pos = start + mask.size();
    }
}

}  // namespace box

#include <strings.h>

#include "cipher_key.h"

namespace box {

std::string MaskSecretSetting(std::string text, const std::string& keyText, const std::string& keyFilePath,
                              const std::string& cipher, const char* purpose, const std::string& known) {
    static const std::string kMask = "******";
    MaskSettingLines(&text, keyText, kMask);
    std::string keyTemplate = ReadCipherKeyTemplate(keyFilePath);
    if (keyTemplate.size() >= 4) ReplaceAllText(&text, keyTemplate, kMask);
    if (!keyTemplate.empty()) explicit_bzero(&keyTemplate[0], keyTemplate.size());
    ReplaceAllText(&text, cipher, kMask);
    std::string plain;
    if (!cipher.empty()) plain = DecipherSetting(cipher, ReadCipherKeyTemplate(keyFilePath), purpose);
    if (plain.size() >= 4) ReplaceAllText(&text, plain, kMask);
    if (!plain.empty()) explicit_bzero(&plain[0], plain.size());
    if (known.size() >= 4) ReplaceAllText(&text, known, kMask);
    return text;
}

}  // namespace box
