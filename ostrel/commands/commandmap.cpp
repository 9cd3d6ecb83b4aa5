#include "commands/commandmap.h"

#undef LOG_TAG
#define LOG_TAG "COMMANDMAP"

#include <cstdio>
#include <cstring>

#include "box_files.h"
#include "elog.h"
#include "settings/global.h"
#include "json_command.h"
#include "settings/prt.h"
#include "singleton.h"
#include "settings/software_config.h"
#include "commands/commands_state.h"

// The commands; the four keys of a message are the dispatcher core's.
const CommandMap::CommandRow CommandMap::kCommandTable[] = {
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

box::JsonDispatcher::Options CommandMap::CoreOptions() {
    box::JsonDispatcher::Options options;
    options.clientIp = g_commands.gClientIP;
    options.clientIpSize = sizeof(g_commands.gClientIP);
    options.clientPort = &g_commands.gClientPort;
    options.ackSize = 128;
    options.codeAckSize = 132;
    options.takeReceiver = true;
    options.onReply = [](const char* ip, int port, const char* text) {
        log_d("%s(%d),echo data: %s\n", ip, port, text);
    };
    options.onSendFailed = [](const char* error) { PRT("echoudp sendto error: %s\n", error); };
    options.onReceiverRefused = [](const std::string& address) {
        PRT("receiver \"%s\" is longer than %u characters: refused\n", address.c_str(),
            static_cast<unsigned>(sizeof(g_commands.gClientIP) - 1));
    };
    return options;
}

CommandMap::CommandMap() : core_(CoreOptions()) {
    for (const CommandRow& row : kCommandTable) {
        const Handler handler = row.handler;
        core_.AddCommand(row.name, [this, handler](cJSON* value) { return (this->*handler)(value); });
    }
}

CommandMap::~CommandMap() = default;

bool CommandMap::ProcessCmd(std::string key, cJSON* item) { return core_.ProcessCmd(key, item); }

void CommandMap::ClearCmdTypeAndFunc() { core_.Reset(); }

int CommandMap::ACK(const char* format, const char* name) { return core_.ACK(format, name); }

int CommandMap::ACK(const char* format, int code, const char* name) { return core_.ACK(format, code, name); }

int CommandMap::LetMeTellYou(const char* text) { return core_.LetMeTellYou(text); }

int CommandMap::SendTextMsg(const cJSON* way, const std::string& text, const std::string& header) {
    std::string ip;
    unsigned port = 0;
    switch (box::ResolveReplyWay(way, g_commands.gClientIP, sizeof(g_commands.gClientIP), g_commands.gClientPort, &ip, &port)) {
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
