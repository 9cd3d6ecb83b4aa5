#include "json_dispatch.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "command_receiver.h"
#include "network_info.h"
#include "udp_socket.h"

namespace box {

namespace {

// A "Type" or "Function" that is no text is remembered as "null", which
// names no command, so a following Value runs nothing.
std::string ItemText(const cJSON* item) {
    if (cJSON_IsString(item) && item->valuestring) return item->valuestring;
    return "null";
}

}  // namespace

JsonDispatcher::JsonDispatcher(const Options& options) : options_(options), socket_(new UDPSocket()) {
    // Replies go wherever the message in hand came from, so the socket has
    // no destination of its own and never needs to read.
    socket_->CreateUDPClient(nullptr, 0, true, false);
    socket_->SetRevBuf(32);

    char ip[NetworkInfo::kInfoTextSize] = {0};
    NetworkInfo info;
    if (info.GetNetworkInfo("eth0", NetworkInfo::kADDR, ip)) {
        ip[sizeof(ip) - 1] = '\0';
        localIp = ip;
    }
}

JsonDispatcher::~JsonDispatcher() {
    if (socket_) socket_->CloseUDPSocket();
}

void JsonDispatcher::AddCommand(const std::string& name, const Command& command) { commands_[name] = command; }

bool JsonDispatcher::ProcessCmd(const std::string& key, cJSON* item) {
    if (key == "Type") return TypeHandler(item);
    if (key == "Function") return FuncHandler(item);
    if (key == "Params") return ParamsHandler(item);
    if (key == "Value") return ValueHandler(item);
    return false;
}

void JsonDispatcher::Reset() {
    type.clear();
    function.clear();
    controlled = true;
}

bool JsonDispatcher::TypeHandler(cJSON* item) {
    type = ItemText(item);
    return true;
}

bool JsonDispatcher::FuncHandler(cJSON* item) {
    function = ItemText(item);
    return true;
}

bool JsonDispatcher::ParamsHandler(cJSON* item) {
    const cJSON* list = cJSON_GetObjectItemCaseSensitive(item, "controlled");
    if (cJSON_IsArray(list) && (!options_.heedControlled || options_.heedControlled())) {
        controlled = false;
        const cJSON* ip = nullptr;
        cJSON_ArrayForEach(ip, list) {
            if (cJSON_IsString(ip) && ip->valuestring && !localIp.empty() && localIp == ip->valuestring)
                controlled = true;
        }
    }
    if (options_.takeReceiver) {
        const cJSON* receiver = cJSON_GetObjectItemCaseSensitive(item, "receiver");
        if (cJSON_IsString(receiver) && receiver->valuestring) TakeReceiver(receiver->valuestring);
    }
    if (options_.moreParams) options_.moreParams(item);
    return true;
}

void JsonDispatcher::TakeReceiver(const char* text) {
    printf("%s\n", text);
    const std::string receiver = text;
    const size_t colon = receiver.find(':');
    const std::string address = receiver.substr(0, colon);
    if (address.size() + 1 > options_.clientIpSize) {
        // Too long for the reply address: refused like a setting that does
        // not fit, and the replies keep going to the sender.
        if (options_.onReceiverRefused) options_.onReceiverRefused(address);
        return;
    }
    memset(options_.clientIp, 0, options_.clientIpSize);
    memcpy(options_.clientIp, address.c_str(), address.size());
    // Without its port piece the address names nobody to answer.
    long port = 0;
    if (colon != std::string::npos) port = strtol(receiver.c_str() + colon + 1, nullptr, 10);
    *options_.clientPort = port > 0 && port <= 65535 ? static_cast<int>(port) : 0;
}

bool JsonDispatcher::ValueHandler(cJSON* item) {
    // A "controlled" list without this box holds back exactly one Value.
    if (!controlled) {
        controlled = true;
        return true;
    }
    auto it = commands_.find(function);
    if (it == commands_.end()) return false;
    return it->second(item);
}

int JsonDispatcher::ACK(const char* format, const char* name) {
    std::vector<char> reply(options_.ackSize, '\0');
    snprintf(reply.data(), reply.size(), format, name);
    return LetMeTellYou(reply.data());
}

int JsonDispatcher::ACK(const char* format, int code, const char* name) {
    std::vector<char> reply(options_.codeAckSize, '\0');
    snprintf(reply.data(), reply.size(), format, name, code);
    return LetMeTellYou(reply.data());
}

int JsonDispatcher::LetMeTellYou(const char* text) {
    const char* clientIp = options_.clientIp;
    const int port = *options_.clientPort;
    if (port == 0 || clientIp[0] == '\0') return 1;
    const std::string ip(clientIp, strnlen(clientIp, options_.clientIpSize));
    if (options_.onReply) options_.onReply(ip.c_str(), port, text);
    long sent = socket_->SendTo(ip.c_str(), static_cast<unsigned>(port), text, static_cast<long>(strlen(text)));
    if (sent < 0) {
        const int error = errno;
        if (options_.onSendFailed) options_.onSendFailed(strerror(error));
        return 0;
    }
    return 1;
}

void DispatchJsonMessage(cJSON* root, JsonDispatcher& dispatcher,
                         const std::function<void(const char* key)>& notTaken) {
    WalkJsonMembers(root, [&dispatcher, &notTaken](const char* key, cJSON* item) {
        if (!dispatcher.ProcessCmd(key, item) && notTaken) notTaken(key);
    });
}

}  // namespace box
