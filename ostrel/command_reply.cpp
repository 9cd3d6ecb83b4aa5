// The replies of the encoder's command handlers: the ACK texts and the
// section-and-text replies of the diagnostic commands.

#define LOG_TAG "COMMANDMAP"

#include "command_reply.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "box_files.h"
#include "cipher_key.h"
#include "diag_reply.h"
#include "elog.h"
#include "prt.h"
#include "singleton.h"
#include "software_config.h"

namespace ostrel_cmd {

namespace {

// A reply never carries the RTSP password, neither the stored enciphered
// form nor the clear text, nor the key template that deciphers it.
std::string MaskSecrets(const std::string& text) {
    std::shared_ptr<SoftwareConfig> config = Singleton<SoftwareConfig>::instance();
    std::vector<box::SecretText> secrets;
    secrets.push_back({box::ReadCipherKeyTemplate(config->CipherKeyFilePath()), 4});
    const std::string cipher = config->GetConfig(SoftwareConfig::kRtspPasswd);
    secrets.push_back({cipher, 1});
    if (!cipher.empty()) secrets.push_back({config->AesDecrypt(cipher, SoftwareConfig::kRtspPasswdWord), 4});
    std::string masked = box::MaskSecrets(text, {"kRtspPasswd="}, secrets);
    for (box::SecretText& secret : secrets)
        if (!secret.text.empty()) explicit_bzero(&secret.text[0], secret.text.size());
    return masked;
}

}  // namespace

int SendTextMsg(CommandReply& reply, const cJSON* way, const std::string& header, const std::string& body) {
    if (!cJSON_IsString(way) || way->valuestring == nullptr) {
        PRT("get json Invalid format\n");
        return 0;
    }
    std::string ip;
    unsigned port = 0;
    const std::string wayText = way->valuestring;
    if (wayText == "echo") {
        if (!reply.ReplyAddress(&ip, &port)) {
            PRT("udp sendto failed!\n");
            return 0;
        }
    } else if (!box::ParseReplyWay(wayText, &ip, &port)) {
        PRT("get json Invalid format\n");
        return 0;
    }
    if (!box::SendSectionReply(ip, port, header, MaskSecrets(body))) {
        PRT("udp sendto failed!\n");
        return 0;
    }
    return 1;
}

int SendFileMsg(CommandReply& reply, const cJSON* way, const std::string& path, const std::string& header) {
    std::string body;
    if (!box::ReadWholeFile(path, &body)) body.clear();
    return SendTextMsg(reply, way, header, body);
}

}  // namespace ostrel_cmd
