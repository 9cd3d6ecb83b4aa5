// Diagnostic commands: version, identity and settings files with a composed
// system report, the output of one shell command, and logs, media-platform
// status texts, file listings and the unicast receiver lists. Every answer
// is a section line and a text, to the sender or to "ip@port"; none sends
// an ACK.

#define LOG_TAG "COMMANDMAP"

#include "commands/commandmap.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "box_files.h"
#include "command_runner.h"
#include "common_fun.h"
#include "diag_reply.h"
#include "elog.h"
#include "settings/prt.h"
#include "singleton.h"
#include "settings/software_config.h"
#include "stream/ucast_list.h"
#include "stream/stream_state.h"

namespace {

// The text of every shell command and the system report passes through
// this file before it is sent.
const char kCmdFile[] = "/tmp/cmd.tmp";

struct FileReply {
    const char* member;
    const char* path;
    const char* header;
    const char* failure;
};

const char kSysMsgFailed[] = "GetSysMsgHandler() failed!";

// getLog's files, in the order they are answered (after "get_elog").
const FileReply kLogFiles[] = {
    {"get_sys_log", "/proc/umap/sys", "[sys_log]", "GetSysLogHandler() failed!"},
    {"get_vdec_log", "/proc/umap/vdec", "[vdec_log]", "GetVdecLogHandler() failed!"},
    {"get_vo_log", "/proc/umap/vo", "[vo_log]", "GetVoLogHandler() failed!"},
    {"get_venc_log", "/proc/umap/venc", "[venc_log]", "GetVencLogHandler() failed!"},
    {"get_rc_log", "/proc/umap/rc", "[rc_log]", "GetRcLogHandler() failed!"},
    {"get_vi_log", "/proc/umap/vi", "[vi_log]", "GetViLogHandler() failed!"},
    {"get_vpss_log", "/proc/umap/vpss", "[vpss_log]", "GetVpssLogHandler() failed!"},
    {"get_hdmi_log", "/proc/umap/hdmi0", "[hdmi_log]", "GetHdmiLogHandler() failed!"},
    {"get_ao_log", "/proc/umap/ao", "[ao_log]", "GetAoLogHandler() failed!"},
    {"get_ai_log", "/proc/umap/ai", "[ai_log]", "GetAiLogHandler() failed!"},
    {"get_bus_input", "/proc/bus/input/devices", "[bus_input]", kSysMsgFailed},
    {"get_upgrade_log", "/tmp/upgrade.tmp", "[upgrade_log]", kSysMsgFailed},
    {"get_bin_log", "/data/log/bin_up.log", "[bin_log]", kSysMsgFailed},
    {"get_patch_log", "/data/log/patch_up.log", "[patch_log]", kSysMsgFailed},
    {"get_debug_log", "/data/log/abnormal_long.log", "[debug_log]", kSysMsgFailed},
    {"get_media-mem", "/proc/media-mem", "[media-mem]", kSysMsgFailed},
    {"get_hardware_info", "/version/hardware_info", "[hardware_info]", kSysMsgFailed},
};

// getLog's board scripts, answered with their output after the files.
struct ScriptReply {
    const char* member;
    const char* command;
    const char* header;
};
const ScriptReply kLogScripts[] = {
    {"get_sys_msg", "sh /home/public/sysmonitor.sh", "[sys_msg]"},
    {"get_home_file", "sh /home/public/readFileInfo.sh /home", "[file_info]"},
    {"get_curr_file", "sh /home/public/readFileInfo.sh $PWD", "[file_info]"},
    {"get_public_file", "sh /home/public/readFileInfo.sh /home/public", "[file_info]"},
};

// getLog's unicast receiver lists, last.
struct ListReply {
    const char* member;
    const char* path;
    int slot;
};
const ListReply kLogLists[] = {
    {"get_mcast_list", "/tmp/mcast.ini", 0},  {"get_sub0_list", "/tmp/sub0.ini", 1},
    {"get_sub1_list", "/tmp/sub1.ini", 2},    {"get_amcast_list", "/tmp/amcast.ini", 4},
    {"get_smcast_list", "/tmp/smcast.ini", 3},
};

// The program's own log folder.
const char kElogFolder[] = "./log";

}  // namespace

bool CommandMap::GetMsgHandler(cJSON* value) {
    std::shared_ptr<SoftwareConfig> cfg = Singleton<SoftwareConfig>::instance();
    const FileReply files[] = {
        {"get_version", "/version/version", "[version]", "get version failed!"},
        {"get_hardware_info", "/version/hardware_info", "[hardware_info]", "get hardware_info failed!"},
        {"get_uuid", "/uuid/uuid", "[uuid]", "get uuid failed!"},
        {"get_venc_config", cfg->FilePath().c_str(), "[venc]", "get venc.ini failed!"},
        {"get_net_config", cfg->NetFilePath().c_str(), "[net]", "get net.ini failed!"},
    };
    for (const FileReply& row : files) {
        const cJSON* way = cJSON_GetObjectItemCaseSensitive(value, row.member);
        if (way && !SendFileMsg(way, row.path, row.header)) log_e("%s", row.failure);
    }
    const cJSON* way = cJSON_GetObjectItemCaseSensitive(value, "get_sys_info");
    if (way) {
        // The report is composed here and written as a file: none of its
        // values ever passes through a shell line.
        if (cJSON_IsString(way) && !box::ReplaceFileAtomically(kCmdFile, box::SystemSummary()))
            log_e("write %s failed!", kCmdFile);
        if (!SendFileMsg(way, kCmdFile, "[sys_info]")) log_e("get sys_info failed!");
    }
    return true;
}

bool CommandMap::GetShellHandler(cJSON* value) {
    const cJSON* cmd = cJSON_GetObjectItemCaseSensitive(value, "cmd");
    if (!cJSON_IsString(cmd) || cmd->valuestring == nullptr) return true;
    const std::string line = box::ShellCommandFor(cmd->valuestring);
    std::string output;
    if (line.empty()) {
        // Refused commands never reach the shell, not even as an echo.
        log_w("getShellMsg refused");
        output = std::string(box::kShellRefused) + "\n";
    } else if (box::RunDiagnosticCommand(line, &output) == box::kCommandStopped) {
        log_w("getShellMsg \"%s\" stopped: it ran past %d s or printed past %u bytes", line.c_str(),
              box::kDiagnosticSeconds, static_cast<unsigned>(box::kMaxDiagnosticOutput));
    }
    if (!box::ReplaceFileAtomically(kCmdFile, output)) log_e("write %s failed!", kCmdFile);
    const cJSON* way = cJSON_GetObjectItemCaseSensitive(value, "reply_way");
    if (cJSON_IsString(way) && !SendFileMsg(way, kCmdFile, "[shell_cmd]")) log_e("get /tmp/cmd.tmp failed!");
    return true;
}

bool CommandMap::GetLogHandler(cJSON* value) {
    const cJSON* way = cJSON_GetObjectItemCaseSensitive(value, "get_elog");
    if (way && !SendTextMsg(way, box::GatherLogFolder(kElogFolder), "[elog]")) log_e("GetElogHandler() failed!");

    for (const FileReply& row : kLogFiles) {
        way = cJSON_GetObjectItemCaseSensitive(value, row.member);
        if (way && !SendFileMsg(way, row.path, row.header)) log_e("%s", row.failure);
    }
    for (const ScriptReply& row : kLogScripts) {
        way = cJSON_GetObjectItemCaseSensitive(value, row.member);
        if (way == nullptr) continue;
        std::string output;
        box::RunCommand(row.command, &output);
        if (!box::ReplaceFileAtomically(kCmdFile, output)) log_e("write %s failed!", kCmdFile);
        if (!SendFileMsg(way, kCmdFile, row.header)) log_e("%s", kSysMsgFailed);
    }
    for (const ListReply& row : kLogLists) {
        way = cJSON_GetObjectItemCaseSensitive(value, row.member);
        if (way == nullptr) continue;
        std::string text;
        // The senders change the lives meanwhile; each is read once.
        const UCAST_SLOT_S& list = g_stream.UcastList[row.slot];
        for (int i = 0; i < kUcastEntries; ++i) {
            if (list.life[i] <= 0) continue;
            text += std::string(list.ip[i], strnlen(list.ip[i], sizeof(list.ip[i]))) + "\n";
        }
        if (!box::ReplaceFileAtomically(row.path, text)) {
            PRT("create %s failed!\n", row.path);
            return false;
        }
        if (!SendFileMsg(way, row.path, "[mcast_info]")) log_e("%s", kSysMsgFailed);
    }
    return true;
}
