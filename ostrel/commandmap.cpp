#include "commandmap.h"

#undef LOG_TAG
#define LOG_TAG "COMMANDMAP"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "box_files.h"
#include "elog.h"
#include "global.h"
#include "json_command.h"
#include "network_info.h"
#include "process_shell.h"
#include "prt.h"
#include "recv_message.h"
#include "singleton.h"
#include "software_config.h"
#include "udp_socket.h"

// The four keys of a message, then the commands. Rows up to kKeyRows fill
// the key map, the others the command map; both maps are ordered by name.
const CommandMap::CommandRow CommandMap::kCommandTable[] = {
    {"Type", &CommandMap::TypeHandler},
    {"Function", &CommandMap::FuncHandler},
    {"Params", &CommandMap::ParamsHandler},
    {"Value", &CommandMap::ValueHandler},
    {"setNet", &CommandMap::SetNetHandler},
    {"setVenc", &CommandMap::SetVencHandler},
    {"setAudio", &CommandMap::SetAudioHandler},
    {"setAuMulticast", &CommandMap::SetAuMulticastHandler},
    {"setMulticast", &CommandMap::SetMulticastHandler},
    {"setSnapMulticast", &CommandMap::SetSnapMulticastHandler},
    {"setSnap", &CommandMap::SetSnapHandler},
    {"setBasicConfig", &CommandMap::SetBasicConfigHandler},
    {"setVo", &CommandMap::SetVoHandler},
    {"setViCrop", &CommandMap::SetViCropHandler},
    {"setOsd", &CommandMap::SetOsdHandler},
    {"setHardwareName", &CommandMap::SetHardwareNameHandler},
    {"getSystemMsg", &CommandMap::GetMsgHandler},
    {"getShellMsg", &CommandMap::GetShellHandler},
    {"removeFile", &CommandMap::RemoveFileHandler},
    {"getLog", &CommandMap::GetLogHandler},
    {"deleteConfig", &CommandMap::DeleteConfigHandler},
    {"setGpioReg", &CommandMap::SetSysGPIOHandler},
    {"setCorvale", &CommandMap::SetCorvaleHandler},
    {"setViSync", &CommandMap::SetViSyncHandler},
    {"SEQ", &CommandMap::SeqHandler},
    {"insertIDR", &CommandMap::InsertIDR},
    {"AudioReadBack", &CommandMap::AuReadBackHandler},
    {"connect", &CommandMap::SetMcastConnect},
    {"setGop", &CommandMap::SetGop},
};

namespace {

// A "Type" or "Function" that is no text is remembered as "null", which
// names no command.
std::string ItemText(const cJSON* item) {
    if (cJSON_IsString(item) && item->valuestring) return item->valuestring;
    return "null";
}

}  // namespace

CommandMap::CommandMap() : echoudp_(new UDPSocket()) {
    // Replies go wherever the message in hand came from: the socket has no
    // destination of its own.
    echoudp_->CreateUDPClient(nullptr, 0, true, false);

    char ip[NetworkInfo::kInfoTextSize] = {0};
    NetworkInfo info;
    if (info.GetNetworkInfo("eth0", NetworkInfo::kADDR, ip)) {
        ip[sizeof(ip) - 1] = '\0';
        if (strlen(ip) < sizeof(localip_)) memcpy(localip_, ip, strlen(ip) + 1);
    }

    const int rows = static_cast<int>(sizeof(kCommandTable) / sizeof(kCommandTable[0]));
    for (int i = 0; i < rows; ++i) {
        if (i < kKeyRows)
            keymap_[kCommandTable[i].name] = kCommandTable[i].handler;
        else
            cmdmap_[kCommandTable[i].name] = kCommandTable[i].handler;
    }
}

CommandMap::~CommandMap() {
    if (echoudp_) echoudp_->CloseUDPSocket();
}

bool CommandMap::ProcessCmd(std::string key, cJSON* item) {
    auto it = keymap_.find(key);
    if (it == keymap_.end()) return false;
    return (this->*(it->second))(item);
}

void CommandMap::ClearCmdTypeAndFunc() {
    cmdtype_.clear();
    cmdfunc_.clear();
    controlled_ = true;
}

bool CommandMap::TypeHandler(cJSON* item) {
    cmdtype_ = ItemText(item);
    return true;
}

bool CommandMap::FuncHandler(cJSON* item) {
    cmdfunc_ = ItemText(item);
    return true;
}

bool CommandMap::ParamsHandler(cJSON* item) {
    const cJSON* controlled = cJSON_GetObjectItemCaseSensitive(item, "controlled");
    if (cJSON_IsArray(controlled)) {
        controlled_ = false;
        const cJSON* ip = nullptr;
        cJSON_ArrayForEach(ip, controlled) {
            if (cJSON_IsString(ip) && ip->valuestring && localip_[0] != '\0' && strcmp(localip_, ip->valuestring) == 0)
                controlled_ = true;
        }
    }

    const cJSON* receiver = cJSON_GetObjectItemCaseSensitive(item, "receiver");
    if (cJSON_IsString(receiver) && receiver->valuestring) {
        const std::string text = receiver->valuestring;
        printf("%s\n", text.c_str());
        const size_t colon = text.find(':');
        const std::string address = text.substr(0, colon);
        if (address.size() + 1 > sizeof(gClientIP)) {
            // Too long for the reply address: refused like a setting that
            // does not fit, and the replies keep going to the sender.
            PRT("receiver \"%s\" is longer than %u characters: refused\n", address.c_str(),
                static_cast<unsigned>(sizeof(gClientIP) - 1));
        } else {
            memset(gClientIP, 0, sizeof(gClientIP));
            memcpy(gClientIP, address.c_str(), address.size());
            // Without its port piece the address names nobody to answer.
            long port = 0;
            if (colon != std::string::npos) port = strtol(text.c_str() + colon + 1, nullptr, 10);
            gClientPort = port > 0 && port <= 65535 ? static_cast<int>(port) : 0;
        }
    }
    return true;
}

bool CommandMap::ValueHandler(cJSON* item) {
    // A "controlled" list without this box holds back exactly one Value.
    if (!controlled_) {
        controlled_ = true;
        return true;
    }
    auto it = cmdmap_.find(cmdfunc_);
    if (it == cmdmap_.end()) return false;
    return (this->*(it->second))(item);
}

int CommandMap::ACK(const char* format, const char* name) {
    char reply[128] = {0};
    snprintf(reply, sizeof(reply), format, name);
    return LetMeTellYou(reply);
}

int CommandMap::ACK(const char* format, int code, const char* name) {
    char reply[132] = {0};
    snprintf(reply, sizeof(reply), format, name, code);
    return LetMeTellYou(reply);
}

int CommandMap::LetMeTellYou(const char* text) {
    if (gClientPort == 0 || gClientIP[0] == '\0') return 1;
    char ip[sizeof(gClientIP) + 1] = {0};
    memcpy(ip, gClientIP, sizeof(gClientIP));
    log_d("%s(%d),echo data: %s\n", ip, gClientPort, text);
    long sent = echoudp_->SendTo(ip, static_cast<unsigned>(gClientPort), text, static_cast<long>(strlen(text)));
    if (sent < 0) {
        PRT("echoudp sendto error: %s\n", strerror(errno));
        return 0;
    }
    return 1;
}

int CommandMap::SendTextMsg(const cJSON* way, const std::string& text, const std::string& header) {
    std::string ip;
    unsigned port = 0;
    switch (box::ResolveReplyWay(way, gClientIP, sizeof(gClientIP), gClientPort, &ip, &port)) {
        case box::ReplyWay::kInvalid:
            PRT("get json Invalid format\n");
            return 0;
        case box::ReplyWay::kNobody:
            PRT("udp sendto failed!\n");
            return 0;
        case box::ReplyWay::kOk:
            break;
    }
    if (!box::SendLongReply(ip, port, header, MaskSecrets(text))) {
        PRT("udp sendto failed!\n");
        return 0;
    }
    return 1;
}

int CommandMap::SendFileMsg(const cJSON* way, const std::string& path, const std::string& header) {
    // A file that cannot be read adds nothing: the reply is the header alone.
    std::string body;
    if (!box::ReadWholeFile(path, &body)) body.clear();
    return SendTextMsg(way, body, header);
}

std::string CommandMap::MaskSecrets(const std::string& text) {
    std::shared_ptr<SoftwareConfig> config = Singleton<SoftwareConfig>::instance();
    return box::MaskSecretSetting(text, "kRtspPasswd=", config->CipherKeyFilePath(),
                                  config->GetConfig(SoftwareConfig::kRtspPasswd), kRtspKeyWord, "");
}
