// Diagnostic commands of the JSON dialect: log files, platform state files,
// system information and the output of one shell command, each sent back as
// a long reply. The maintenance commands (files, registers, GPIO pins and
// the frame-clock role) are in commandmap_diag_maint.cpp.

#define LOG_TAG "COMMAND_JSON"

#include "commandmap.h"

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
#include "elog.h"
#include "settings_store.h"
#include "encode_packets.h"
#include "global.h"
#include "singleton.h"
#include "software_config.h"
#include "udp_socket.h"

namespace {

// The largest payload one IPv4 datagram can carry. A longer reply goes out
// in several datagrams, each opening with the same section line, so that a
// reader that joins what follows the section lines gets the whole text.
constexpr size_t kMaxDatagram = 65507;

// The longest command getShellMsg runs.
constexpr size_t kMaxShellCommand = 1023;

const char kMask[] = "******";

// The one answer to every command getShellMsg will not run.
const char kShellRefused[] = "rm/reboot/poweroff/halt/kill are not supported in this API";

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

// Every occurrence of `what` in `text` becomes `with`.
void ReplaceAll(std::string* text, const std::string& what, const std::string& with) {
    if (what.empty()) return;
    size_t pos = 0;
    while ((pos = text->find(what, pos)) != std::string::npos) {
        text->replace(pos, what.size(), with);
        pos += with.size();
    }
}

// The value of every "key=" line becomes the mask.
void MaskSettingLines(std::string* text, const std::string& keyText) {
    size_t pos = 0;
    while ((pos = text->find(keyText, pos)) != std::string::npos) {
        if (pos != 0 && (*text)[pos - 1] != '\n') {
            pos += keyText.size();
            continue;
        }
        size_t start = pos + keyText.size();
        size_t end = text->find_first_of("\r\n", start);
        if (end == std::string::npos) end = text->size();
        text->replace(start, end - start, kMask);
        pos = start + sizeof(kMask) - 1;
    }
}

// Settings files, logs and shell output may all hold the RTSP server's
// password, in its enciphered form (the settings file) or in the clear;
// a reply that leaves the box carries neither, nor the key file's template
// that deciphers it. A deciphered password of fewer than four characters is
// masked only where it stands as a setting: masking every such short run
// would leave nothing of the text worth reading.
std::string MaskSecrets(std::string text) {
    std::shared_ptr<SoftwareConfig> config = Singleton<SoftwareConfig>::instance();
    MaskSettingLines(&text, "kRtspPasswd=");
    std::string keyTemplate = box::ReadCipherKeyTemplate(config->CipherKeyFilePath());
    if (keyTemplate.size() >= 4) ReplaceAll(&text, keyTemplate, kMask);
    explicit_bzero(&keyTemplate[0], keyTemplate.size());
    const std::string cipher = config->GetConfig(SoftwareConfig::kRtspPasswd);
    ReplaceAll(&text, cipher, kMask);
    std::string plain;
    if (!cipher.empty()) config->AesDecrypt(cipher, SoftwareConfig::kRtspPasswdWord, plain);
    if (plain.size() >= 4) ReplaceAll(&text, plain, kMask);
    if (!plain.empty()) explicit_bzero(&plain[0], plain.size());
    if (gRtspPasswd.size() >= 4) ReplaceAll(&text, gRtspPasswd, kMask);
    return text;
}

// Every regular file of the log folder, in name order, each under a line
// naming it; empty when the folder holds none.
std::string GatherLogFolder(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(box::HostPath(folder).c_str());
    if (dir == nullptr) return "";
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        if (stat(box::HostPath(folder + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names) {
        std::string content;
        if (!box::ReadWholeFile(folder + "/" + name, &content)) continue;
        text += "==> " + name + " <==\n" + content;
        if (!content.empty() && content.back() != '\n') text += "\n";
    }
    return text;
}

// "ip@port" with a dotted IPv4 address and a decimal port 1..65535.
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

// The text after `marker` up to the first of `stops` (or the end); "" when
// the marker is missing.
std::string AfterMarker(const std::string& text, const std::string& marker, const char* stops) {
    size_t pos = text.find(marker);
    if (pos == std::string::npos) return "";
    pos += marker.size();
    size_t end = text.find_first_of(stops, pos);
    return text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
}

std::string WithoutLineEnd(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

bool AllDigits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// What getShellMsg may run. The command comes as unauthenticated network
// text, so it is no shell line: only the read-only diagnostic programs of
// this table, each by its plain name, with arguments that are plain words.
// A program that changes something when given certain arguments (ifconfig,
// route) takes at most the one that names what to show; one that would run
// until stopped when given an interval takes options only.
enum class ShellArgs { kNone, kOne, kOptions, kAny };

struct ShellProgram {
    const char* name;
    ShellArgs args;
};

const ShellProgram kShellPrograms[] = {
    {"top", ShellArgs::kNone},    // run once: "top -n 1"
    {"ps", ShellArgs::kAny},      {"free", ShellArgs::kAny},     {"df", ShellArgs::kAny},
    {"du", ShellArgs::kAny},      {"uptime", ShellArgs::kNone},  {"uname", ShellArgs::kAny},
    {"cat", ShellArgs::kAny},     {"ls", ShellArgs::kAny},       {"iostat", ShellArgs::kOptions},
    {"vmstat", ShellArgs::kOptions}, {"netstat", ShellArgs::kOptions}, {"ifconfig", ShellArgs::kOne},
    {"route", ShellArgs::kOne},   {"dmesg", ShellArgs::kNone},   {"lsmod", ShellArgs::kNone},
    {"date", ShellArgs::kNone},   {"hostname", ShellArgs::kNone},
};

// Letters, digits and the few marks of options, paths and addresses;
// nothing a shell would read as anything but part of the word.
bool IsPlainWord(const std::string& word) {
    if (word.empty()) return false;
    for (unsigned char c : word)
        if (!std::isalnum(c) && std::strchr("-_./:,@+%", c) == nullptr) return false;
    return true;
}

// The command line getShellMsg runs for `cmd`, or "" when it is refused.
std::string ShellCommandFor(const std::string& cmd) {
    if (cmd.size() > kMaxShellCommand) return "";
    std::vector<std::string> words;
    size_t pos = 0;
    while (pos < cmd.size()) {
        size_t start = cmd.find_first_not_of(" \t", pos);
        if (start == std::string::npos) break;
        size_t end = cmd.find_first_of(" \t", start);
        if (end == std::string::npos) end = cmd.size();
        words.push_back(cmd.substr(start, end - start));
        pos = end;
    }
    if (words.empty()) return "";
    const ShellProgram* program = nullptr;
    for (const ShellProgram& p : kShellPrograms)
        if (words[0] == p.name) program = &p;
    if (program == nullptr) return "";
    const size_t args = words.size() - 1;
    if (program->args == ShellArgs::kNone && args > 0) return "";
    if (program->args == ShellArgs::kOne && args > 1) return "";
    std::string line = words[0];
    for (size_t i = 1; i < words.size(); ++i) {
        if (!IsPlainWord(words[i])) return "";
        if (program->args == ShellArgs::kOptions && words[i][0] != '-') return "";
        line += " " + words[i];
    }
    if (line == "top") line = "top -n 1";
    return line;
}

}  // namespace

void CommandMap::AckCode(int code) { ACK(kAckError1, code, function_.c_str()); }

int CommandMap::SendLongReply(const cJSON* way, const std::string& section, const std::string& body) {
    if (!cJSON_IsString(way) || way->valuestring == nullptr) {
        log_e("get json Invalid format");
        return 0;
    }
    std::string ip;
    unsigned port = 0;
    const std::string wayText = way->valuestring;
    if (wayText == "echo") {
        ip.assign(gClientIP, strnlen(gClientIP, sizeof(gClientIP)));
        port = gClientPort > 0 && gClientPort <= 65535 ? static_cast<unsigned>(gClientPort) : 0;
    } else if (!ParseAddressWay(wayText, &ip, &port)) {
        log_e("get json Invalid format");
        return 0;
    }
    if (ip.empty() || port == 0) {
        // Nobody to answer (the start-up replay, or no sender known).
        log_e("udp sendto failed!");
        return 0;
    }

    UDPSocket socket;
    // Blocking, so that the pieces of a long reply wait for room in the
    // send buffer instead of being dropped.
    if (socket.CreateUDPClient(ip.c_str(), port, false, false) < 0) {
        log_e("udp sendto failed!");
        return 0;
    }
    socket.SetRevBuf(32);

    const std::string head = section + "\n";
    const std::string text = MaskSecrets(body);
    const size_t room = kMaxDatagram - head.size();
    size_t pos = 0;
    int result = 1;
    do {
        size_t length = std::min(room, text.size() - pos);
        if (pos + length < text.size()) {
            // Cut after a line end where the piece holds one.
            size_t cut = text.rfind('\n', pos + length - 1);
            if (cut != std::string::npos && cut >= pos) length = cut - pos + 1;
        }
        std::string datagram = head + text.substr(pos, length);
        if (socket.SendTo(datagram.data(), static_cast<long>(datagram.size())) <= 0) {
            log_e("udp sendto failed!");
            result = 0;
            break;
        }
        pos += length;
    } while (pos < text.size());
    socket.CloseUDPSocket();
    return result;
}

int CommandMap::SendFileMsg(const cJSON* way, const std::string& path, const std::string& section) {
    std::string body;
    if (!box::ReadWholeFile(path, &body)) body = "null\n";
    if (section == "[software]") {
        body += "kChn0_VI_W=" + num2str(static_cast<unsigned>(now_w)) + "\n";
        body += "kChn0_VI_H=" + num2str(static_cast<unsigned>(now_h)) + "\n";
        body += "kChn0_SrcFrmRate=" + num2str(static_cast<unsigned>(now_f)) + "\n";
    }
    return SendLongReply(way, section, body);
}

int CommandMap::SendStringMsg(const cJSON* way, const std::string& text, const std::string& section) {
    return SendLongReply(way, section, text.empty() ? std::string("null\n") : text);
}

bool CommandMap::GetLogHandler(cJSON* value) {
    const cJSON* elog = cJSON_GetObjectItemCaseSensitive(value, "get_elog");
    if (elog && !SendStringMsg(elog, GatherLogFolder(kElogFolder), "[elog]")) log_e("GetElogHandler() failed!");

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
    const bool kalve = gMCtrllProtocol != 0;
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
    if (way && !SendStringMsg(way, std::string("hdmi_state: ") + (hdmi_state ? "true" : "false"), "[get_hdmi_state]"))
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
    if (way && !SendStringMsg(way, cJSON_IsString(way) ? SystemSummary() : std::string(), "[sys_info]"))
        log_e("get sys_info failed!");
    return true;
}

std::string CommandMap::SystemSummary() {
    const std::string none = "<null>";
    auto shell = [](const std::string& cmd) {
        std::string output;
        LinuxShell(cmd, output);
        return output;
    };
    std::string cmdline;
    if (!box::ReadWholeFile("/proc/cmdline", &cmdline)) cmdline.clear();
    cmdline = WithoutLineEnd(cmdline);
    std::string version;
    if (!box::ReadWholeFile("/proc/version", &version)) version.clear();
    version = WithoutLineEnd(version);

    std::string text;
    text += "CPU: " + shell("iostat -c | awk '{printf $1}' | awk -F: '{print $2}'") + "%\n";
    text += "Runing time: " +
            shell("cat /proc/uptime | awk -F. '{run_days=$1 / 86400;run_hour=($1 % 86400)/3600;run_minute=($1 % "
                  "3600)/60;run_second=$1 % 60;printf(\"%dd.%dh:%dm:%ds\",run_days,run_hour,run_minute,run_second)}'") +
            "\n";
    // The processor count becomes part of a command line: only a plain
    // number may stand there.
    std::string cpus = shell("cat /proc/cpuinfo  | grep processor | wc -l");
    cpus.erase(0, cpus.find_first_not_of(" \t"));
    if (!AllDigits(cpus) || cpus.find_first_not_of('0') == std::string::npos) cpus = "1";
    text += "Iidleness: " + shell("cat /proc/uptime | awk '{print $2/$1/" + cpus + "*100}'") + "%\n";

    std::string mem = AfterMarker(cmdline, "mem=", " \t");
    text += "OS Mem: " + (cmdline.find("mem=") == std::string::npos ? none : mem) + "\n";

    text += "Memory Status: " +
            shell("free -m | grep 'Mem' | awk '{print \"total \"$2\"M | used \"$3\"M | free \"$4\"M\"}'") + "\n";

    std::string flash = none;
    size_t rootfs = cmdline.find("(rootfs)");
    if (rootfs != std::string::npos) {
        size_t start = cmdline.find_last_of(",:", rootfs);
        start = start == std::string::npos ? 0 : start + 1;
        flash = cmdline.substr(start, rootfs - start);
    }
    text += "Flash Size: rootfs " + flash + " | " +
            shell("df -h | grep 'root' | awk '{print \"total \"$2\" | used \"$5}'") + "\n";

    size_t ver = cmdline.find("ver=");
    text += "U-Boot Version: " + (ver == std::string::npos ? none : cmdline.substr(ver + 4)) + "\n";

    size_t hash = version.find('#');
    text += "Kernel Version: " + (hash == std::string::npos ? none : version.substr(hash)) + "\n";

    // The platform's toolchain names itself "<maker>_<release>" inside the
    // compiler's parentheses; the release is the part after the underscore.
    std::string compiler = none;
    size_t gcc = version.find("(gcc");
    if (gcc != std::string::npos) {
        size_t open = version.find('(', gcc + 1);
        size_t close = open == std::string::npos ? std::string::npos : version.find(')', open);
        if (close != std::string::npos) {
            std::string tag = version.substr(open + 1, close - open - 1);
            size_t underscore = tag.find('_');
            if (underscore != std::string::npos && tag.find(' ') > underscore) compiler = tag.substr(underscore + 1);
        }
    }
    text += "Compiler Version: " + compiler + "\n";

    std::string software = none;
    std::string versionFile;
    if (box::ReadWholeFile("/version/version", &versionFile)) {
        size_t key = versionFile.find("\"software_version\": ");
        if (key != std::string::npos) {
            size_t open = versionFile.find('"', key + strlen("\"software_version\": "));
            size_t close = open == std::string::npos ? std::string::npos : versionFile.find('"', open + 1);
            if (close != std::string::npos) software = versionFile.substr(open + 1, close - open - 1);
        }
    }
    text += "Software Version: " + software + "\n";

    std::string uuid;
    text += "UUID: " + (box::ReadWholeFile("/uuid/uuid", &uuid) ? WithoutLineEnd(uuid) : none) + "\n";
    return text;
}

bool CommandMap::GetShellHandler(cJSON* value) {
    const cJSON* cmd = cJSON_GetObjectItemCaseSensitive(value, "cmd");
    if (!cJSON_IsString(cmd) || cmd->valuestring == nullptr) return true;
    const cJSON* way = cJSON_GetObjectItemCaseSensitive(value, "reply_way");
    const bool reply = cJSON_IsString(way);

    const std::string line = ShellCommandFor(cmd->valuestring);
    std::string output;
    if (line.empty()) {
        // Refused commands never reach the shell, not even as an echo.
        log_w("getShellMsg refused");
        output = kShellRefused;
    } else {
        LinuxShell(line, output);
    }
    if (reply && !SendStringMsg(way, output, "[shell_cmd]")) log_e("get /tmp/cmd.tmp failed!");
    return true;
}
