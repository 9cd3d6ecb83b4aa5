#include "common_fun.h"

#include "box_root.h"
#include "command_runner.h"
#include "settings_store.h"

#include <dirent.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>

namespace {

constexpr int kMsgProjectId = 97;  // 'a'
constexpr msglen_t kMsgQueueBytes = 5242880;
constexpr size_t kPathBufferSize = 1024;

#define PRINT_LOCATION() printf("[%s]-%d: ", __func__, __LINE__)

// Where a command's standard output is redirected to at its very end
// ("... > /tmp/cmd.tmp"), so the output can land in that file the way the
// shell would have put it there.
struct Redirect {
    std::string path;
    bool append = false;
};

bool EndsWith(const std::string& text, size_t end, const std::string& tail) {
    return end + 1 >= tail.size() && text.compare(end + 1 - tail.size(), tail.size(), tail) == 0;
}

bool FindTrailingRedirect(const std::string& cmd, Redirect* redirect) {
    size_t end = cmd.find_last_not_of(" \t\r\n");
    if (end == std::string::npos) return false;
    // Error output sent elsewhere at the end does not change where the
    // standard output goes.
    for (const char* tail : {" 2>&1", " 2>/dev/null"}) {
        if (EndsWith(cmd, end, tail)) {
            if (end + 1 == std::strlen(tail)) return false;
            end = cmd.find_last_not_of(" \t", end - std::strlen(tail));
            if (end == std::string::npos) return false;
            break;
        }
    }

    // Last '>' that is not quoted or escaped.
    size_t arrow = std::string::npos;
    char quote = 0;
    for (size_t i = 0; i <= end; ++i) {
        char c = cmd[i];
        if (quote) {
            if (c == '\\' && quote == '"') ++i;
            else if (c == quote) quote = 0;
        } else if (c == '\\') {
            ++i;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '>') {
            arrow = i;
        }
    }
    if (quote || arrow == std::string::npos) return false;

    size_t first = arrow;
    bool append = false;
    if (first > 0 && cmd[first - 1] == '>') {
        append = true;
        --first;
    }
    // "2>" and the like redirect another stream; "1>" is standard output.
    if (first > 0 && std::isdigit(static_cast<unsigned char>(cmd[first - 1])) &&
        (first == 1 || std::isspace(static_cast<unsigned char>(cmd[first - 2]))) && cmd[first - 1] != '1')
        return false;

    size_t start = cmd.find_first_not_of(" \t", arrow + 1);
    if (start == std::string::npos || start > end) return false;
    std::string target = cmd.substr(start, end - start + 1);
    if (target.find_first_of(" \t'\"\\&|;<>$`") != std::string::npos) return false;
    // Only box paths are honoured, and none that climbs out of the root.
    if (target[0] != '/' || (target + "/").find("/../") != std::string::npos) return false;
    redirect->path = target;
    redirect->append = append;
    return true;
}

void WriteRedirected(const Redirect& redirect, const std::string& output) {
    std::string host = box::HostPath(redirect.path);
    size_t slash = redirect.path.rfind('/');
    if (!redirect.path.empty() && redirect.path[0] == '/' && slash != 0 && slash != std::string::npos)
        box::MakeBoxDirs(redirect.path.substr(0, slash));
    std::ofstream out(host, std::ios::binary | (redirect.append ? std::ios::app : std::ios::trunc));
    out << output;
}

}  // namespace

int CreateMessageQueue(const std::string& msgpath) {
    key_t key = ftok(box::HostPath(msgpath).c_str(), kMsgProjectId);
    if (key == -1) {
        PRINT_LOCATION();
        printf("ftok create error: %d\n", errno);
        return 0;
    }
    int msgid = msgget(key, IPC_CREAT | 0777);
    if (msgid != -1) return msgid;
    PRINT_LOCATION();
    printf("msgget create error: %d\n", errno);

    // A queue left behind under the key with narrower permissions would
    // shut the receiver out for good; take it away and start afresh.
    int stale = msgget(key, 0);
    if (stale == -1) return -1;
    if (msgctl(stale, IPC_RMID, nullptr) != 0) {
        PRINT_LOCATION();
        printf("msgctl delete error: %d\n", errno);
        return -1;
    }
    msgid = msgget(key, IPC_CREAT | 0777);
    if (msgid == -1) {
        PRINT_LOCATION();
        printf("msgget create error: %d\n", errno);
    }
    return msgid;
}

bool DeleteMessageQueue(int msgid) {
    if (msgctl(msgid, IPC_RMID, nullptr) != 0) {
        PRINT_LOCATION();
        printf("msgctl(IPC_RMID) failed\n");
        return false;
    }
    return true;
}

bool SetMessageQueue(int msgid) {
    msqid_ds info;
    std::memset(&info, 0, sizeof(info));
    if (msgctl(msgid, IPC_STAT, &info) != 0) {
        printf("msg get info error: %s\n", strerror(errno));
        return false;
    }
    info.msg_qbytes = kMsgQueueBytes;
    if (msgctl(msgid, IPC_SET, &info) != 0) {
        printf("msg set info error: %s\n", strerror(errno));
        return false;
    }
    return true;
}

void GetMessageQueueStatus(int msgid) {
    msqid_ds info;
    std::memset(&info, 0, sizeof(info));
    if (msgctl(msgid, IPC_STAT, &info) != 0) {
        printf("msg get info error: %s\n", strerror(errno));
        return;
    }
    char when[64];
    auto timeText = [&when](time_t t) -> const char* {
        if (!ctime_r(&t, when)) snprintf(when, sizeof(when), "\n");
        return when;
    };
    printf("\n");
    printf("current number of bytes on queue is %ld\n", static_cast<long>(info.msg_cbytes));
    printf("number of messages in queue is %ld\n", static_cast<long>(info.msg_qnum));
    printf("max number of bytes on queue is %ld\n", static_cast<long>(info.msg_qbytes));
    printf("pid of last msgsnd is %d\n", static_cast<int>(info.msg_lspid));
    printf("pid of last msgrcv is %d\n", static_cast<int>(info.msg_lrpid));
    printf("last msgsnd time is %s", timeText(info.msg_stime));
    printf("last msgrcv time is %s", timeText(info.msg_rtime));
    printf("last change time is %s", timeText(info.msg_ctime));
    printf("msg uid is %d\n", static_cast<int>(info.msg_perm.uid));
    printf("msg gid is %d\n", static_cast<int>(info.msg_perm.gid));
    fflush(stdout);
}

int LinuxShell(const std::string& cmd, std::string& str) {
    str.clear();
    std::string output;
    box::RunCommand(cmd, &output);
    Redirect redirect;
    if (FindTrailingRedirect(cmd, &redirect)) {
        WriteRedirected(redirect, output);
        output.clear();
    }
    str = output;
    if (!str.empty() && str.back() == '\n') str.pop_back();
    return static_cast<int>(str.size());
}

int LinuxShell(const std::string& cmd) {
    std::string ignored;
    return LinuxShell(cmd, ignored);
}

pthread_t CreateThread(void* (*pThreadFunc)(void*), unsigned priority, int schedpolicy, bool b_detached,
                       void* threadin) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return 0;
    // Recorded only: the inherit-scheduling attribute stays at its default,
    // so every thread runs as the one that made it. Policy/priority pairs a
    // policy would refuse (FIFO with 0) are therefore harmless.
    pthread_attr_setschedpolicy(&attr, schedpolicy);
    sched_param param;
    std::memset(&param, 0, sizeof(param));
    param.sched_priority = static_cast<int>(priority);
    pthread_attr_setschedparam(&attr, &param);
    pthread_attr_setdetachstate(&attr, b_detached ? PTHREAD_CREATE_DETACHED : PTHREAD_CREATE_JOINABLE);

    pthread_t thread = 0;
    if (pThreadFunc == nullptr || pthread_create(&thread, &attr, pThreadFunc, threadin) != 0) thread = 0;
    pthread_attr_destroy(&attr);
    return thread;
}

std::string ReadSthFile(const std::string& filepath, bool simplified) {
    std::string content;
    if (!box::ReadWholeFile(filepath, &content)) return "null";
    if (simplified && !content.empty() && content.back() == '\n') content.pop_back();
    return content;
}

// Replaced in one step (a temporary file beside it, flushed to disk and
// renamed over it): a crash or a power cut in the middle of a write leaves
// the old file whole, never an empty or a half one.
bool WriteSthFile(const std::string& filepath, const char* content) {
    return box::ReplaceFileAtomically(filepath, content != nullptr ? std::string(content) + "\n" : std::string());
}

bool WriteSthFile(const std::string& filepath, const std::string& content) {
    return box::ReplaceFileAtomically(filepath, content + "\n");
}

std::string GetExePath() {
    char link[kPathBufferSize];
    ssize_t length = readlink(box::HostPath("/proc/self/exe").c_str(), link, sizeof(link));
    if (length < 0 || static_cast<size_t>(length) >= sizeof(link)) return std::string();
    std::string path(link, static_cast<size_t>(length));
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return std::string();
    return path.substr(0, slash + 1);
}

std::string CurrentDir() {
    static std::mutex cacheMutex;
    static std::string cache;
    std::lock_guard<std::mutex> lock(cacheMutex);
    if (cache.empty()) cache = GetExePath();
    if (!cache.empty()) return cache;

    PRINT_LOCATION();
    printf("get_exe_path error");
    fflush(stdout);
    char cwd[kPathBufferSize];
    if (getcwd(cwd, sizeof(cwd)) == nullptr) return std::string();
    return cwd;
}

std::vector<std::string> getFiles(const std::string& dirPath) {
    std::vector<std::string> files;
    DIR* dir = opendir(box::HostPath(dirPath).c_str());
    if (dir == nullptr) {
        // A missing folder is an empty list: the callers only list stored
        // files, and none of them is worth ending the program for.
        perror("Open dir error...");
        return files;
    }
    while (dirent* entry = readdir(dir)) {
        if (entry->d_type != DT_REG) continue;
        files.emplace_back(entry->d_name);
    }
    closedir(dir);
    return files;
}

void ReadHardwareInfo(std::string& hw_info, bool fpga_board) {
    std::string path = fpga_board ? std::string("/media") + "/version" + "/hardware_info" : "/version/hardware_info";
    hw_info = ReadSthFile(path, true);

    static const std::string kBoardKey = "\"board\":";
    size_t key = hw_info.find(kBoardKey);
    if (key == std::string::npos) return;
    size_t open = hw_info.find('"', key + kBoardKey.size());
    if (open == std::string::npos) return;
    size_t close = hw_info.find('"', open + 1);
    hw_info = hw_info.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
}

int str2int(const std::string& str, IntLead lead) {
    if (lead == IntLead::kStrict) {
        auto digit = [](char c) { return c >= '0' && c <= '9'; };
        if (str.empty()) return -1;
        if (!digit(str[0]) && !(str[0] == '-' && str.size() > 1 && digit(str[1]))) return -1;
    }
    // Read as a string stream reads an int in the classic locale, without
    // building one: a layout command reads hundreds of numbers, and a stream
    // with its locale costs more than all the rest of the command.
    size_t i = 0;
    const size_t n = str.size();
    while (i < n && (str[i] == ' ' || (str[i] >= '\t' && str[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < n && (str[i] == '+' || str[i] == '-')) negative = str[i++] == '-';
    // The magnitude stops growing just past the int range: no number: 0;
    // out of range: INT_MAX / INT_MIN, as the stream gives.
    const long long cap = static_cast<long long>(INT_MAX) + 1;
    long long magnitude = 0;
    for (; i < n && str[i] >= '0' && str[i] <= '9'; ++i)
        if (magnitude < cap) magnitude = std::min(cap, magnitude * 10 + (str[i] - '0'));
    if (negative) return static_cast<int>(-magnitude);
    return magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
}

int strtol_(const std::string& str, int base) {
    long value = strtol(str.c_str(), nullptr, base);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

void SplitString(const std::string& s, std::vector<std::string>& v, const std::string& c) {
    if (c.empty()) {
        // Nothing to split at; searching for "" would never move on.
        if (!s.empty()) v.push_back(s);
        return;
    }
    size_t start = 0;
    size_t found = s.find(c, start);
    while (found != std::string::npos) {
        v.push_back(s.substr(start, found - start));
        start = found + c.size();
        found = s.find(c, start);
    }
    if (start != s.size()) v.push_back(s.substr(start));
}

unsigned netlink_group_mask(unsigned group) { return group == 0 || group > 32 ? 0u : 1u << (group - 1); }

const char* GetCompileTime() {
    static const char* const kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static char text[20];
    char month[4] = {0};
    int day = 0, year = 0, hour = 0, minute = 0, second = 0;
    sscanf(__DATE__, "%3s %d %d", month, &day, &year);
    sscanf(__TIME__, "%d:%d:%d", &hour, &minute, &second);
    int monthNumber = 0;
    for (int i = 0; i < 12; ++i) {
        if (strncmp(month, kMonthNames[i], 3) == 0) {
            monthNumber = i + 1;
            break;
        }
    }
    snprintf(text, sizeof(text), "%d%02d%02d%02d%02d%02d", year, monthNumber, day, hour, minute, second);
    return text;
}

int TimevalSubtract(timeval* result, const timeval* earlier, const timeval* later) {
    if (later->tv_sec < earlier->tv_sec) return -1;
    if (later->tv_sec == earlier->tv_sec && later->tv_usec < earlier->tv_usec) return -2;
    result->tv_sec = later->tv_sec - earlier->tv_sec;
    result->tv_usec = later->tv_usec - earlier->tv_usec;
    if (result->tv_usec < 0) {
        result->tv_sec -= 1;
        result->tv_usec += 1000000;
    }
    return 0;
}
