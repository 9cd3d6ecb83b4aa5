#include "process_support.h"

#include "box_files.h"  // MakeDir

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "box_clock.h"
#include "box_root.h"
#include "common_fun.h"
#include "elog.h"

namespace {

const char* const kUuidFile = "/uuid/uuid";
const char* const kVersionFile = "/version/version";
const char* const kStageNames[] = {"base", "alpha", "beta", "RC", "release"};
const int kTerminatingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTSTP, SIGTERM};

// Set by the handler on whichever thread the signal lands, read by the
// thread that waits: an atomic, lock-free and so safe in a handler.
std::atomic<int> g_pendingSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only touch a lock-free atomic");
int g_signalPipe[2] = {-1, -1};

struct SignalTaker {
    sigset_t set;
    void (*onSignal)(int);
};

void* TakeSignals(void* arg) {
    const SignalTaker* taker = static_cast<const SignalTaker*>(arg);
    for (;;) {
        int signo = 0;
        if (sigwait(&taker->set, &signo) == 0) taker->onSignal(signo);
    }
    return nullptr;
}

}  // namespace

bool StartSignalThread(const int* signals, int count, void (*onSignal)(int)) {
    // Lives as long as the process: the thread reads it to its end.
    SignalTaker* taker = new SignalTaker{};
    taker->onSignal = onSignal;
    sigemptyset(&taker->set);
    for (int i = 0; i < count; ++i) sigaddset(&taker->set, signals[i]);
    pthread_sigmask(SIG_BLOCK, &taker->set, nullptr);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, TakeSignals, taker) != 0) {
        // Without the taker the signals must reach the program the usual way.
        pthread_sigmask(SIG_UNBLOCK, &taker->set, nullptr);
        delete taker;
        return false;
    }
    pthread_detach(thread);
    return true;
}

int LogLevelFromArgs(int argc, char** argv) {
    if (argc <= 1) return ELOG_LVL_WARN;
    if (argc > 2) return -1;
    const char* arg = argv[1];
    if (strchr(arg, 'i')) return ELOG_LVL_INFO;
    if (strchr(arg, 'd')) return ELOG_LVL_DEBUG;
    if (strchr(arg, 'v')) return ELOG_LVL_VERBOSE;
    return -1;
}

bool GenerateUUID() {
    if (!MakeDir("/uuid")) return false;
    std::string host = box::HostPath(kUuidFile);
    if (access(host.c_str(), F_OK) == 0) return true;
    uuid_t uuid;
    uuid_generate(uuid);
    char text[64];
    size_t len = snprintf(text, sizeof(text), "%02X", uuid[0]);
    for (int i = 1; i < 16; ++i) len += snprintf(text + len, sizeof(text) - len, "-%02X", uuid[i]);
    snprintf(text + len, sizeof(text) - len, "\n");
    // Written aside and renamed into place: the file is never changed once
    // it exists, so a half-written one must never appear under its name.
    std::string temp = host + ".tmp";
    FILE* file = fopen(temp.c_str(), "wb");
    if (file == nullptr) return false;
    bool written = fputs(text, file) >= 0;
    written = (fclose(file) == 0) && written;
    if (!written || rename(temp.c_str(), host.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
}

bool WriteVersionFile(const char* version, unsigned stage, const char* hwText, const char* mode) {
    char swText[128];
    if (stage >= sizeof(kStageNames) / sizeof(kStageNames[0])) stage = 0;
    snprintf(swText, sizeof(swText), "%s.%s_%s", version, GetCompileTime(), kStageNames[stage]);
    printf(">>> sw_version: %s\n", swText);
    printf(">>> hw_version: %s\n", hwText);
    if (!MakeDir("/version")) return false;
    FILE* file = fopen(box::HostPath(kVersionFile).c_str(), "wb");
    if (file == nullptr) return false;
    if (mode != nullptr)
        fprintf(file, "{\n\"software_version\": \"%s\",\n\"hardware_version\": \"%s\",\n\"mode\": \"%s\"\n}\n",
                swText, hwText, mode);
    else
        fprintf(file, "{\n\"software_version\": \"%s\",\n\"hardware_version\": \"%s\"\n}\n", swText, hwText);
    return fclose(file) == 0;
}

std::string ToolchainRelease(const std::string& versionText) {
    size_t gcc = versionText.find("(gcc");
    if (gcc == std::string::npos) return "";
    // The tag is the compiler's inner parenthesis: a ')' before the next '('
    // closes the compiler's own and leaves no tag inside it.
    size_t open = versionText.find('(', gcc + 1);
    size_t close = versionText.find(')', gcc + 1);
    if (open == std::string::npos || close == std::string::npos || open > close) return "";
    std::string tag = versionText.substr(open + 1, close - open - 1);
    size_t underscore = tag.find('_');
    if (underscore == std::string::npos || tag.find(' ') < underscore) return "";
    return tag.substr(underscore + 1);
}

const char* GetKernelVersion() {
    static char text[32];
    text[0] = '\0';
    std::string line = ReadSthFile("/proc/version", false);
    if (line == "null") return text;
    line = line.substr(0, line.find('\n'));
    if (line.size() > 511) line.resize(511);
    snprintf(text, sizeof(text), "%s", ToolchainRelease(line).c_str());
    return text;
}

bool IsTerminatingSignal(int signo) {
    for (int s : kTerminatingSignals)
        if (s == signo) return true;
    return false;
}

void InstallSignalHandler(const int* signals, int count, void (*handler)(int)) {
    for (int i = 0; i < count; ++i) {
        struct sigaction action;
        memset(&action, 0, sizeof(action));
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = IsTerminatingSignal(signals[i]) ? SA_RESTART : 0;
        sigaction(signals[i], &action, nullptr);
    }
}

void PrepareSignalPipe() {
    if (g_signalPipe[0] < 0 && pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) g_signalPipe[0] = g_signalPipe[1] = -1;
}

void RecordSignal(int signo) {
    int savedErrno = errno;
    g_pendingSignal = signo;
    if (g_signalPipe[1] >= 0) {
        char byte = static_cast<char>(signo);
        ssize_t ignored = write(g_signalPipe[1], &byte, 1);
        (void)ignored;
    }
    errno = savedErrno;
}

int PendingSignal() { return g_pendingSignal; }

int WaitForSignal(int timeoutMs) {
    if (g_pendingSignal != 0) return g_pendingSignal;
    if (g_signalPipe[0] < 0) {
        box::SleepMs(timeoutMs);
        return g_pendingSignal;
    }
    struct pollfd pfd = {g_signalPipe[0], POLLIN, 0};
    if (poll(&pfd, 1, timeoutMs) > 0) {
        char drain[16];
        while (read(g_signalPipe[0], drain, sizeof(drain)) > 0) {
        }
    }
    return g_pendingSignal;
}
