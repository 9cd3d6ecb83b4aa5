#define LOG_TAG "COMMAND_JSON"

#include "json/commandmap.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "elog.h"
#include "shell/global.h"
#include "log_mask.h"
#include "network_info.h"
#include "players/signalsource.h"
#include "udp_socket.h"

bool CommandMap::b_save_ = true;

std::string num2str(const int& value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

namespace {

// A "Type" or "Function" that is not text is remembered as "null", which
// names no command, so a following Value runs nothing.
std::string ItemText(const cJSON* item) {
    if (cJSON_IsString(item) && item->valuestring) return item->valuestring;
    return "null";
}

}  // namespace

// The keys of a JSON command, in the order a command lists them.
const CommandMap::CommandRow CommandMap::kKeyTable[] = {
    {"Type", &CommandMap::TypeHandler, false},
    {"Function", &CommandMap::FuncHandler, false},
    {"Params", &CommandMap::ParamsHandler, false},
    {"Value", &CommandMap::ValueHandler, false},
};

// The commands. The layout commands exist only in the JSON dialect: under
// KALVe the other dispatcher owns the signals and windows.
const CommandMap::CommandRow CommandMap::kCommandTable[] = {
    {"setSignalList", &CommandMap::SetSignalsHandler, true},
    {"closeSignalList", &CommandMap::CloseSignalsHandler, true},
    {"setWindowList", &CommandMap::SetWindowsHandler, true},
    {"closeWindowList", &CommandMap::CloseWindowsHandler, true},
    {"openAudio", &CommandMap::OpenAudioHandler, true},
    {"setSignalPriority", &CommandMap::SetSignalPriorityHandler, true},
    {"setNet", &CommandMap::SetNetHandler, false},
    {"setVdec", &CommandMap::SetVdecHandler, false},
    {"setVenc", &CommandMap::SetVencHandler, false},
    {"setVencMuticast", &CommandMap::SetVencMuticastHandler, false},
    {"setVo", &CommandMap::SetVoHandler, false},
    {"setAudio", &CommandMap::SetAudioHandler, false},
    {"setSnap", &CommandMap::SetSnapHandler, false},
    {"setSubtitleOSD", &CommandMap::SetSubtitleOSDHandler, false},
    {"ctrlSubtitleOSD", &CommandMap::CtrlSubtitleOSDHandler, false},
    {"setCorvale", &CommandMap::SetCorvaleHandler, false},
    {"setBaseMap", &CommandMap::SetBaseMapHandler, false},
    {"setBasicConfig", &CommandMap::SetBasicConfigHandler, false},
    {"setAdvancedConfig", &CommandMap::SetAdvancedConfigHandler, false},
    {"setHardwareName", &CommandMap::SetHardwareNameHandler, false},
    {"setWhiteBalance", &CommandMap::SetWhiteBalanceHandler, false},
    {"setLogConfig", &CommandMap::SetLogHandler, false},
    {"getLog", &CommandMap::GetLogHandler, false},
    {"getSystemMsg", &CommandMap::GetMsgHandler, false},
    {"getShellMsg", &CommandMap::GetShellHandler, false},
    {"getAudioInfo", &CommandMap::GetAudioInfoHandler, false},
    {"removeFile", &CommandMap::RemoveFileHandler, false},
    {"operateReg", &CommandMap::OperateSysRegHandler, false},
    {"setGpioReg", &CommandMap::SetSysGPIOHandler, false},
    {"setHdmiAoTest", &CommandMap::SetHdmiAoTestHandler, false},
    {"setUvcMcast", &CommandMap::SetUvcMuticastHandler, false},
};

CommandMap::CommandMap() : media_save_(new MediaJsonSave()), udp_socket_(new UDPSocket()) {
    // Replies go wherever the message in hand came from, so the socket has
    // no destination of its own and never needs to read.
    udp_socket_->CreateUDPClient("", 0, true, false);
    udp_socket_->SetRevBuf(32);

    char ip[NetworkInfo::kInfoTextSize] = {0};
    NetworkInfo info;
    if (info.GetNetworkInfo("eth0", NetworkInfo::kADDR, ip)) {
        ip[sizeof(ip) - 1] = '\0';
        local_ip_ = ip;
    }

    media_save_->Start();

    for (const CommandRow& row : kKeyTable) keymap_[row.name] = row.handler;
    for (const CommandRow& row : kCommandTable) {
        if (row.json_only && gMCtrllProtocol != 0) continue;
        cmdmap_[row.name] = row.handler;
    }
}

CommandMap::~CommandMap() {
    StopHdmiAoTest();
    StopMixer();
    audio_signals_.clear();
    signals_.clear();
    media_save_->Stop();
}

bool CommandMap::ProcessCmd(std::string key, cJSON* item) {
    auto it = keymap_.find(key);
    if (it == keymap_.end()) return false;
    return (this->*(it->second))(item);
}

void CommandMap::ResetMessageState() {
    type_.clear();
    function_.clear();
    b_controlled_ = true;
}

void CommandMap::AutoSaveCommandCnt() {
    if (b_save_ && (type_ == "Video" || type_ == "Audio")) media_save_->Count();
    // Each queue message names its own command: one that leaves out
    // "Function" (or whose "controlled" list had no Value to hold back)
    // must not act on what the previous message left behind.
    ResetMessageState();
}

bool CommandMap::TypeHandler(cJSON* item) {
    type_ = ItemText(item);
    return true;
}

bool CommandMap::FuncHandler(cJSON* item) {
    function_ = ItemText(item);
    return true;
}

bool CommandMap::ParamsHandler(cJSON* item) {
    // The stored layout is this box's own: when it is replayed the list of
    // addressed boxes no longer matters (the box's address may have changed
    // since it was stored).
    const cJSON* controlled = cJSON_GetObjectItemCaseSensitive(item, "controlled");
    if (cJSON_IsArray(controlled) && !b_replaying_) {
        b_controlled_ = false;
        const cJSON* ip = nullptr;
        cJSON_ArrayForEach(ip, controlled) {
            if (cJSON_IsString(ip) && ip->valuestring && local_ip_ == ip->valuestring) b_controlled_ = true;
        }
    }
    if (function_ == "setWindowList") {
        const cJSON* clear = cJSON_GetObjectItemCaseSensitive(item, "clear");
        if (cJSON_IsBool(clear)) b_clear_ = cJSON_IsTrue(clear);
        const cJSON* merge = cJSON_GetObjectItemCaseSensitive(item, "merge");
        if (cJSON_IsBool(merge)) b_merge_ = cJSON_IsTrue(merge);
        media_save_->SetParams(item);
    } else if (function_ == "closeWindowList") {
        const cJSON* update = cJSON_GetObjectItemCaseSensitive(item, "update");
        if (cJSON_IsBool(update)) b_update_ = cJSON_IsTrue(update);
    }
    return true;
}

bool CommandMap::ValueHandler(cJSON* item) {
    // A Params whose list lacks this box holds back exactly one Value.
    if (!b_controlled_) {
        b_controlled_ = true;
        return true;
    }
    auto it = cmdmap_.find(function_);
    if (it == cmdmap_.end()) return false;
    return (this->*(it->second))(item);
}

int CommandMap::ACK(const char* format, const char* name) {
    char reply[128] = {0};
    snprintf(reply, sizeof(reply), format, name);
    return LetMeTellYou(reply);
}

int CommandMap::ACK(const char* format, int code, const char* name) {
    char reply[128] = {0};
    snprintf(reply, sizeof(reply), format, name, code);
    return LetMeTellYou(reply);
}

int CommandMap::LetMeTellYou(const char* text) {
    // During the start-up replay nobody asked, so nobody is answered.
    if (gClientPort == 0 || gClientIP[0] == '\0') return 1;
    char ip[sizeof(gClientIP) + 1] = {0};
    memcpy(ip, gClientIP, sizeof(gClientIP));
    log_d("echo data: %s", MaskUrlCredentials(text).c_str());
    long sent = udp_socket_->SendTo(ip, static_cast<unsigned>(gClientPort), text, static_cast<long>(strlen(text)));
    if (sent < 0) {
        log_e("echoudp sendto error: %s", strerror(errno));
        return 0;
    }
    return 1;
}

bool CommandMap::SetLogHandler(cJSON* value) {
    const cJSON* enable = cJSON_GetObjectItemCaseSensitive(value, "enable");
    if (cJSON_IsBool(enable)) elog_set_output_enabled(cJSON_IsTrue(enable));

    const cJSON* server = cJSON_GetObjectItemCaseSensitive(value, "server_ip");
    if (cJSON_IsString(server) && server->valuestring) {
        if (strcmp(server->valuestring, "null") == 0) {
            elog_set_logserver_ip(nullptr, 0);
        } else {
            std::string address = server->valuestring;
            if (!elog_set_logserver_ip(&address[0], gClientPort)) log_e("set logserver ip error: ipaddr Illegal.");
        }
    }

    const cJSON* level = cJSON_GetObjectItemCaseSensitive(value, "set_lvl");
    if (cJSON_IsString(level) && level->valuestring) {
        // The position of the letter is the filter level: assert 0 .. verbose 5.
        static const char* const names[] = {"a", "e", "w", "i", "d", "v"};
        const std::string lvl = level->valuestring;
        int found = -1;
        for (int i = 0; i < 6; ++i)
            if (lvl == names[i]) found = i;
        if (found < 0)
            log_e("set log level error: ipaddr Illegal.");
        else
            elog_set_filter_lvl(static_cast<uint8_t>(found));
    }

    const cJSON* tag = cJSON_GetObjectItemCaseSensitive(value, "set_tag");
    if (tag) {
        if (cJSON_IsString(tag) && tag->valuestring)
            elog_set_filter_tag(tag->valuestring);
        else
            log_e("set log tag error: ipaddr Illegal.");
    }
    const cJSON* keyword = cJSON_GetObjectItemCaseSensitive(value, "set_keyword");
    if (keyword) {
        if (cJSON_IsString(keyword) && keyword->valuestring)
            elog_set_filter_kw(keyword->valuestring);
        else
            log_e("set log keyword error: ipaddr Illegal.");
    }
    const cJSON* color = cJSON_GetObjectItemCaseSensitive(value, "set_color");
    if (cJSON_IsString(color) && color->valuestring) {
        if (strcmp(color->valuestring, "on") == 0)
            elog_set_text_color_enabled(true);
        else if (strcmp(color->valuestring, "off") == 0)
            elog_set_text_color_enabled(false);
        else
            log_e("set log color error: ipaddr Illegal.");
    }
    ACK(kAckOk, "setLogConfig");
    return true;
}
