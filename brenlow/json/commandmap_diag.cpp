// Diagnostic commands of the JSON dialect: log files, platform state files,
// system information and the output of one shell command, each sent back as
// a long reply. The maintenance commands (files, registers, GPIO pins and
// the frame-clock role) are in commandmap_diag_maint.cpp.

#define LOG_TAG "COMMAND_JSON"

#include "json/commandmap.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "box_root.h"
#include "cipher_key.h"
#include "common_fun.h"
#include "command_runner.h"
#include "diag_reply.h"
#include "json_command.h"
#include "elog.h"
#include "settings_store.h"
#include "encode/encode_packets.h"
#include "shell/global.h"
#include "singleton.h"
#include "shell/software_config.h"
#include "udp_socket.h"

namespace {

struct FileReply {
    const char* member;
    const char* path;
    const char* section;
    const char* failure;
};

// getLog's file replies, in the order they are answered.
const FileReply kLogFiles[] = {
    {"get_sys_log", "/proc/umap/sys", "[sys_log]", "GetSysLogHandler() failed!"},
    {"get_vdec_log", "/proc/umap/vdec", "[vdec_log]", "GetVdecLogHandler() failed!"},
    {"get_vo_log", "/proc/umap/vo", "[vo_log]", "GetVoLogHandler() failed!"},
    {"get_venc_log", "/proc/umap/venc", "[venc_log]", "GetVencLogHandler() failed!"},
    {"get_vi_log", "/proc/umap/vi", "[vi_log]", "GetViLogHandler() failed!"},
    {"get_vpss_log", "/proc/umap/vpss", "[vpss_log]", "GetVpssLogHandler() failed!"},
    {"get_hdmi_log", "/proc/umap/hdmi0", "[hdmi_log]", "GetHdmiLogHandler() failed!"},
    {"get_ao_log", "/proc/umap/ao", "[ao_log]", "GetAoLogHandler() failed!"},
    {"get_ai_log", "/proc/umap/ai", "[ai_log]", "GetAiLogHandler() failed!"},
    {"get_bus_input", "/proc/bus/input/devices", "[bus_input]", "GetSysMsgHandler() failed!"},
    {"get_upgrade_log", "/tmp/upgrade.tmp", "[upgrade_log]", "GetSysMsgHandler() failed!"},
    {"get_bin_log", "/data/log/bin_up.log", "[bin_log]", "GetSysMsgHandler() failed!"},
    {"get_patch_log", "/data/log/patch_up.log", "[patch_log]", "GetSysMsgHandler() failed!"},
    {"get_debug_log", "/data/log/abnormal_long.log", "[debug_log]", "GetSysMsgHandler() failed!"},
    {"get_media-mem", "/proc/media-mem", "[media-mem]", "GetSysMsgHandler() failed!"},
    {"get_hardware_info", "/version/hardware_info", "[hardware_info]", "GetSysMsgHandler() failed!"},
};

struct CommandReply {
    const char* member;
    const char* command;
    const char* section;
};

// getLog's command-output replies, answered after the files.
const CommandReply kLogCommands[] = {
    {"get_sys_msg", "sh /home/public/sysmonitor.sh", "[sys_msg]"},
    {"get_home_file", "sh /home/public/readFileInfo.sh /home", "[file_info]"},
    {"get_curr_file", "sh /home/public/readFileInfo.sh $PWD", "[file_info]"},
    {"get_public_file", "sh /home/public/readFileInfo.sh /home/public", "[file_info]"},
};

// The program's own log folder.
const char kElogFolder[] = "./log";

// Settings files, logs and shell output may all hold the RTSP server's
// password; a reply that leaves the box carries none of its forms.
std::string MaskSecrets(const std::string& text) {
    std::shared_ptr<SoftwareConfig> config = Singleton<SoftwareConfig>::instance();
    return box::MaskSecretSetting(text, "kRtspPasswd=", config->CipherKeyFilePath(),
                                  config->GetConfig(SoftwareConfig::kRtspPasswd), SoftwareConfig::kRtspPasswdWord,
                                  g_shell.gRtspPasswd);
}

}  // namespace

void CommandMap::AckCode(int code) { ACK(kAckError1, code, function_.c_str()); }

void CommandMap::AckSaved(bool saved, const char* name) {
    if (saved)
        ACK(kAckOk, name);
    else
        ACK(kAckError1, kAckSettingsNotSaved, name);
}

int CommandMap::SendLongReply(const cJSON* way, const std::string& section, const std::string& body) {
    std::string ip;
    unsigned port = 0;
    switch (box::ResolveReplyWay(way, g_shell.gClientIP, sizeof(g_shell.gClientIP), g_shell.gClientPort, &ip, &port)) {
        case box::ReplyWay::kInvalid:
            log_e("get json Invalid format");
            return 0;
        case box::ReplyWay::kNobody:
            // Nobody to answer (the start-up replay, or no sender known).
            log_e("udp sendto failed!");
            return 0;
        case box::ReplyWay::kOk:
            break;
    }
    if (!box::SendLongReply(ip, port, section, MaskSecrets(body))) {
        log_e("udp sendto failed!");
        return 0;
    }
    return 1;
}

int CommandMap::SendFileMsg(const cJSON* way, const std::string& path, const std::string& section) {
    std::string body;
    if (!box::ReadWholeFile(path, &body)) body = "null\n";
    if (section == "[software]") {
        body += "kChn0_VI_W=" + num2str(static_cast<unsigned>(g_encode.now_w)) + "\n";
        body += "kChn0_VI_H=" + num2str(static_cast<unsigned>(g_encode.now_h)) + "\n";
        body += "kChn0_SrcFrmRate=" + num2str(static_cast<unsigned>(g_encode.now_f)) + "\n";
    }
    return SendLongReply(way, section, body);
}

int CommandMap::SendStringMsg(const cJSON* way, const std::string& text, const std::string& section) {
    return SendLongReply(way, section, text.empty() ? std::string("null\n") : text);
}

bool CommandMap::GetLogHandler(cJSON* value) {
    const cJSON* elog = cJSON_GetObjectItemCaseSensitive(value, "get_elog");
    if (elog && !SendStringMsg(elog, box::GatherLogFolder(kElogFolder), "[elog]")) log_e("GetElogHandler() failed!");

    for (const FileReply& row : kLogFiles) {
        const cJSON* way = cJSON_GetObjectItemCaseSensitive(value, row.member);
        if (way && !SendFileMsg(way, row.path, row.section)) log_e("%s", row.failure);
    }
    for (const CommandReply& row : kLogCommands) {
        const cJSON* way = cJSON_GetObjectItemCaseSensitive(value, row.member);
        if (way == nullptr) continue;
        // Nobody could be told the output of a script run for a reply way
        // that is no text: it is not run.
        std::string output;
        if (cJSON_IsString(way)) LinuxShell(row.command, output);
        if (!SendStringMsg(way, output, row.section)) log_e("GetSysMsgHandler() failed!");
    }
    return true;
}

bool CommandMap::GetMsgHandler(cJSON* value) {
    struct Row {
        const char* member;
        const char* path;
        const char* section;
        const char* failure;
    };
    const bool kalve = g_shell.gMCtrllProtocol != 0;
    const Row files[] = {
        {"get_version", "/version/version", "[version]", "get version failed!"},
        {"get_hardware_info", "/version/hardware_info", "[hardware_info]", "get version failed!"},
        {"get_uuid", "/uuid/uuid", "[uuid]", "get uuid failed!"},
    };
    for (const Row& row : files) {
        const cJSON* way = cJSON_GetObjectItemCaseSensitive(value, row.member);
        if (way && !SendFileMsg(way, row.path, row.section)) log_e("%s", row.failure);
    }

    const cJSON* way = cJSON_GetObjectItemCaseSensitive(value, "get_hdmi_state");
    if (way && !SendStringMsg(way, std::string("hdmi_state: ") + (g_shell.hdmi_state ? "true" : "false"), "[get_hdmi_state]"))
        log_e("get get_hdmi_state failed!");

    way = cJSON_GetObjectItemCaseSensitive(value, "get_software_config");
    if (way && !SendFileMsg(way, "/data/software.ini", "[software]")) log_e("get software.ini failed!");

    way = cJSON_GetObjectItemCaseSensitive(value, "get_net_config");
    if (way && !SendFileMsg(way, "/data/net.ini", "[net]")) log_e("get net.ini failed!");

    way = cJSON_GetObjectItemCaseSensitive(value, "get_media_message");
    if (way) {
        if (kalve) {
            if (!SendFileMsg(way, "/data/media.kalve", "[media.kalve]")) log_e("get media.kalve failed!");
        } else if (!SendFileMsg(way, "/data/media.json", "[media]")) {
            log_e("get media.json failed!");
        }
    }

    way = cJSON_GetObjectItemCaseSensitive(value, "get_sys_info");
    if (way && !SendStringMsg(way, cJSON_IsString(way) ? box::SystemSummary() : std::string(), "[sys_info]"))
        log_e("get sys_info failed!");
    return true;
}

bool CommandMap::GetShellHandler(cJSON* value) {
    const cJSON* cmd = cJSON_GetObjectItemCaseSensitive(value, "cmd");
    if (!cJSON_IsString(cmd) || cmd->valuestring == nullptr) return true;
    const cJSON* way = cJSON_GetObjectItemCaseSensitive(value, "reply_way");
    const bool reply = cJSON_IsString(way);

    const std::string line = box::ShellCommandFor(cmd->valuestring);
    std::string output;
    if (line.empty()) {
        // Refused commands never reach the shell, not even as an echo.
        log_w("getShellMsg refused");
        output = box::kShellRefused;
    } else {
        if (box::RunDiagnosticCommand(line, &output) == box::kCommandStopped)
            log_w("getShellMsg \"%s\" stopped: it ran past %d s or printed past %u bytes", line.c_str(),
                  box::kDiagnosticSeconds, static_cast<unsigned>(box::kMaxDiagnosticOutput));
        if (!output.empty() && output.back() == '\n') output.pop_back();
    }
    if (reply && !SendStringMsg(way, output, "[shell_cmd]")) log_e("get /tmp/cmd.tmp failed!");
    return true;
}
