#define LOG_TAG "COMMAND_JSON"

#include "json/commandmap.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include "elog.h"
#include "shell/global.h"
#include "log_mask.h"
#include "players/signalsource.h"

bool CommandMap::b_save_ = true;

std::string num2str(const int& value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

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

box::JsonDispatcher::Options CommandMap::CoreOptions() {
    box::JsonDispatcher::Options options;
    options.clientIp = g_shell.gClientIP;
    options.clientIpSize = sizeof(g_shell.gClientIP);
    options.clientPort = &g_shell.gClientPort;
    // The stored layout is this box's own: when it is replayed the list of
    // addressed boxes no longer matters (the box's address may have changed
    // since it was stored).
    options.heedControlled = [this] { return !b_replaying_; };
    options.moreParams = [this](cJSON* params) { LayoutParams(params); };
    options.onReply = [](const char*, int, const char* text) {
        log_d("echo data: %s", MaskUrlCredentials(text).c_str());
    };
    options.onSendFailed = [](const char* error) { log_e("echoudp sendto error: %s", error); };
    return options;
}

CommandMap::CommandMap() : core_(CoreOptions()), media_save_(new MediaJsonSave()) {
    media_save_->Start();

    for (const CommandRow& row : kCommandTable) {
        if (row.json_only && g_shell.gMCtrllProtocol != 0) continue;
        const Handler handler = row.handler;
        core_.AddCommand(row.name, [this, handler](cJSON* value) { return (this->*handler)(value); });
    }
}

CommandMap::~CommandMap() {
    StopHdmiAoTest();
    StopMixer();
    audio_signals_.clear();
    signals_.clear();
    media_save_->Stop();
}

bool CommandMap::ProcessCmd(std::string key, cJSON* item) { return core_.ProcessCmd(key, item); }

void CommandMap::ResetMessageState() { core_.Reset(); }

void CommandMap::AutoSaveCommandCnt() {
    if (b_save_ && (type_ == "Video" || type_ == "Audio")) media_save_->Count();
    // Each queue message names its own command: one that leaves out
    // "Function" (or whose "controlled" list had no Value to hold back)
    // must not act on what the previous message left behind.
    ResetMessageState();
}

void CommandMap::LayoutParams(cJSON* item) {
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
}

int CommandMap::ACK(const char* format, const char* name) { return core_.ACK(format, name); }

int CommandMap::ACK(const char* format, int code, const char* name) { return core_.ACK(format, code, name); }

int CommandMap::LetMeTellYou(const char* text) {
    // During the start-up replay nobody asked, so nobody is answered.
    return core_.LetMeTellYou(text);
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
            if (!elog_set_logserver_ip(&address[0], g_shell.gClientPort)) log_e("set logserver ip error: ipaddr Illegal.");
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
