#include "diag_reply.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "box_files.h"
#include "box_root.h"
#include "command_runner.h"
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

// What a diagnostic request may run, and with which arguments. The command
// is unauthenticated network text: each program takes only the options a
// diagnosis needs (never one that repeats for ever, follows, or changes
// something) and only paths of the box's own folders, so nothing reads a
// secret of the system, a device or standard input.
struct ShellProgram {
    const char* name;
    // Option letters it takes; each option word is '-' and some of them.
    const char* letters;
    // How many path words it takes, and of which kind.
    int minPaths;
    int maxPaths;
    enum Paths { kNoPaths, kFiles, kFolders } paths;
    // One plain word that names what to show (an interface), in place of
    // options and paths.
    bool oneName;
};

const ShellProgram kShellPrograms[] = {
    {"top", "", 0, 0, ShellProgram::kNoPaths, false},  // run once: "top -n 1"
    {"ps", "efwlT", 0, 0, ShellProgram::kNoPaths, false},
    {"free", "bkmght", 0, 0, ShellProgram::kNoPaths, false},
    {"df", "hkmaTiP", 0, 1, ShellProgram::kFolders, false},
    {"du", "shkcx", 1, 1, ShellProgram::kFolders, false},  // "-s" required, see below
    {"uptime", "", 0, 0, ShellProgram::kNoPaths, false},
    {"uname", "asnrvmpio", 0, 0, ShellProgram::kNoPaths, false},
    {"cat", "", 1, 1, ShellProgram::kFiles, false},
    {"ls", "lahtrSdi1", 0, 1, ShellProgram::kFiles, false},
    {"iostat", "cdxkmt", 0, 0, ShellProgram::kNoPaths, false},
    {"vmstat", "sadDmfw", 0, 0, ShellProgram::kNoPaths, false},
    {"netstat", "antulpwxrsei", 0, 0, ShellProgram::kNoPaths, false},  // no "-c": it never ends
    {"ifconfig", "", 0, 0, ShellProgram::kNoPaths, true},
    {"route", "", 0, 0, ShellProgram::kNoPaths, true},
    {"dmesg", "", 0, 0, ShellProgram::kNoPaths, false},
    {"lsmod", "", 0, 0, ShellProgram::kNoPaths, false},
    {"date", "", 0, 0, ShellProgram::kNoPaths, false},
    {"hostname", "", 0, 0, ShellProgram::kNoPaths, false},
};

// The box's own folders: its settings and layouts, logs, identity, status
// files and programs. Nothing of the system's own (/etc, /dev, /proc, /sys)
// is among them.
const char* const kBoxFolders[] = {"/data", "/log", "/version", "/uuid", "/tmp", "/home"};
// The media platform's state and the few system files a diagnosis reads.
const char* const kProcFolders[] = {"/proc/umap"};
const char* const kProcFiles[] = {"/proc/uptime",     "/proc/cpuinfo", "/proc/meminfo",    "/proc/version",
                                  "/proc/cmdline",    "/proc/loadavg", "/proc/interrupts", "/proc/mounts",
                                  "/proc/partitions", "/proc/modules", "/proc/net/dev"};

// Letters, digits and the few marks of options, paths and addresses;
// nothing a shell would read as anything but part of the word.
bool IsPlainWord(const std::string& word) {
    if (word.empty()) return false;
    for (unsigned char c : word)
        if (!std::isalnum(c) && std::strchr("-_./:,@+%", c) == nullptr) return false;
    return true;
}

bool IsOption(const std::string& word, const char* letters) {
    if (word.size() < 2 || word[0] != '-') return false;
    for (size_t i = 1; i < word.size(); ++i)
        if (std::strchr(letters, word[i]) == nullptr) return false;
    return true;
}

// `path` is `folder` or lies below it, by its text.
bool IsBelow(const std::string& path, const std::string& folder) {
    return path.compare(0, folder.size(), folder) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
}

// Where the path leads on the box stays below `folder`: a link inside a box
// folder must not lead out of it. A path that is not there leads nowhere.
bool StaysBelow(const std::string& path, const std::string& folder) {
    char resolved[PATH_MAX];
    if (realpath(HostPath(path).c_str(), resolved) == nullptr) return true;
    char top[PATH_MAX];
    if (realpath(HostPath(folder).c_str(), top) == nullptr) return false;
    return IsBelow(resolved, top);
}

// A path a diagnostic program may be given: absolute, plain, without "."
// or ".." steps, in one of the box's folders (files: also the listed
// /proc files).
bool IsBoxPath(const std::string& path, ShellProgram::Paths kind) {
    if (path.empty() || path[0] != '/' || path.find("//") != std::string::npos) return false;
    if (path.size() > 1 && path.back() == '/') return false;
    for (size_t start = 1; start < path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string step = path.substr(start, end - start);
        if (step == "." || step == "..") return false;
        start = end + 1;
    }
    if (kind == ShellProgram::kFiles) {
        for (const char* file : kProcFiles)
            if (path == file) return true;
        for (const char* folder : kProcFolders)
            if (IsBelow(path, folder)) return StaysBelow(path, folder);
    }
    if (kind == ShellProgram::kNoPaths) return false;
    for (const char* folder : kBoxFolders)
        if (IsBelow(path, folder)) return StaysBelow(path, folder);
    return false;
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

    std::string line = words[0];
    int paths = 0;
    bool summary = false;
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (!IsPlainWord(word)) return "";
        if (program->oneName) {
            if (i > 1) return "";
        } else if (word[0] == '-') {
            // Options come before the paths.
            if (paths > 0 || !IsOption(word, program->letters)) return "";
            if (word.find('s') != std::string::npos) summary = true;
        } else {
            if (++paths > program->maxPaths || !IsBoxPath(word, program->paths)) return "";
        }
        line += " " + word;
    }
    if (paths < program->minPaths) return "";
    // Without a summary du names every file below the folder.
    if (words[0] == "du" && !summary) return "";
    if (line == "top") line = "top -n 1";
    return line;
}

int RunDiagnosticCommand(const std::string& line, std::string* output) {
    CommandLimits limits;
    limits.seconds = kDiagnosticSeconds;
    limits.maxOutput = kMaxDiagnosticOutput;
    return RunCommand(line, output, limits);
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
