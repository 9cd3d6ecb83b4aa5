#include "diag_reply.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "box_files.h"
#include "box_root.h"
#include "common_fun.h"
#include "process_support.h"

namespace box {

const char kShellRefused[] = "rm/reboot/poweroff/halt/kill are not supported in this API";

namespace {

// The longest command a diagnostic request runs.
constexpr size_t kMaxShellCommand = 1023;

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

// What a diagnostic request may run. A program that changes something when
// given certain arguments (ifconfig, route) takes at most the one that names
// what to show; one that would run until stopped when given an interval
// takes options only.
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

}  // namespace

std::string GatherLogFolder(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(HostPath(folder).c_str());
    if (dir == nullptr) return "";
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        if (stat(HostPath(folder + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names) {
        std::string content;
        if (!ReadWholeFile(folder + "/" + name, &content)) continue;
        text += "==> " + name + " <==\n" + content;
        if (!content.empty() && content.back() != '\n') text += "\n";
    }
    return text;
}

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

std::string SystemSummary() {
    const std::string none = "<null>";
    auto shell = [](const std::string& cmd) {
        std::string output;
        LinuxShell(cmd, output);
        return output;
    };
    std::string cmdline;
    if (!ReadWholeFile("/proc/cmdline", &cmdline)) cmdline.clear();
    cmdline = WithoutLineEnd(cmdline);
    std::string version;
    if (!ReadWholeFile("/proc/version", &version)) version.clear();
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

    std::string compiler = ToolchainRelease(version);
    if (compiler.empty()) compiler = none;
    text += "Compiler Version: " + compiler + "\n";

    std::string software = none;
    std::string versionFile;
    if (ReadWholeFile("/version/version", &versionFile)) {
        size_t key = versionFile.find("\"software_version\": ");
        if (key != std::string::npos) {
            size_t open = versionFile.find('"', key + strlen("\"software_version\": "));
            size_t close = open == std::string::npos ? std::string::npos : versionFile.find('"', open + 1);
            if (close != std::string::npos) software = versionFile.substr(open + 1, close - open - 1);
        }
    }
    text += "Software Version: " + software + "\n";

    std::string uuid;
    text += "UUID: " + (ReadWholeFile("/uuid/uuid", &uuid) ? WithoutLineEnd(uuid) : none) + "\n";
    return text;
}

}  // namespace box
