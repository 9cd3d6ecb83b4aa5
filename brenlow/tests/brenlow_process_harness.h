#pragma once

// Test harness: the built brenlow program run under a temporary root, as the
// box would run it, with its stdout and stderr collected for the test.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recv_message.h"
#include "testing/temp_root.h"

namespace brenlow_test {

inline const char kBoard[] = "{\"board\":\"KTPB2301fd_100_V3\"}\n";
inline const char kProcVersion[] =
    "Linux version 3.18.20 (b@h) (gcc version 4.9.4 (Vendor_v500_20180120) ) #1 SMP\n";

class BrenlowProcess {
public:
    BrenlowProcess(const std::string& root, const std::vector<std::string>& args) {
        const char* buildDir = getenv("BOX_BUILD_DIR");
        std::string exe = std::string(buildDir ? buildDir : ".") + "/brenlow/brenlow";
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            dup2(out[1], STDERR_FILENO);
            if (chdir(root.c_str()) != 0) _exit(127);
            setenv("BOX_ROOT", root.c_str(), 1);
            setenv("BOX_IF_ETH0", "lo", 1);
            std::vector<char*> argv{const_cast<char*>(exe.c_str())};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(exe.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        out_ = out[0];
    }

    ~BrenlowProcess() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }

    bool started() const { return pid_ > 0; }

    // Reads the program's output until it holds `needle` or the time is up.
    bool WaitForOutput(const std::string& needle, int timeoutMs = 10000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (output_.find(needle) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) return false;
        }
        return true;
    }

    // Signals the program and waits for its end; the exit status, or -1.
    int StopWith(int signo, int timeoutMs = 10000) {
        kill(pid_, signo);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                exited_ = true;
                while (ReadSome(0)) {
                }
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            ReadSome(20);
        }
        return -1;
    }

    const std::string& output() const { return output_; }

private:
    bool ReadSome(int timeoutMs) {
        pollfd pfd{out_, POLLIN, 0};
        if (poll(&pfd, 1, timeoutMs) <= 0) return false;
        char buf[4096];
        ssize_t n = read(out_, buf, sizeof(buf));
        if (n <= 0) return false;
        output_.append(buf, static_cast<size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    bool exited_ = false;
    std::string output_;
};

// One command-queue record as the front end makes it of a datagram from
// ip:port: type, port, 24 address bytes (not necessarily terminated) and
// the text with its zero byte, or `textBytes` bytes of it.
inline std::vector<char> QueueRecord(const std::string& ip, int port, const std::string& text, size_t textBytes) {
    std::vector<char> record(sizeof(long) + sizeof(int32_t) + kMainMsgIpSize + textBytes, 0);
    long type = kMainMsgType;
    int32_t p = port;
    memcpy(record.data(), &type, sizeof(type));
    memcpy(record.data() + sizeof(long), &p, sizeof(p));
    memcpy(record.data() + sizeof(long) + sizeof(p), ip.data(), std::min(ip.size(), kMainMsgIpSize));
    memcpy(record.data() + sizeof(long) + sizeof(p) + kMainMsgIpSize, text.data(), std::min(text.size(), textBytes));
    return record;
}

// That record on the command queue of the program running in `folder`.
inline void QueueCommand(const std::string& folder, const std::string& text, int port,
                         const std::string& ip = "127.0.0.1") {
    int id = msgget(ftok(folder.c_str(), 'a'), IPC_CREAT | 0777);
    ASSERT_GE(id, 0) << strerror(errno);
    std::vector<char> record = QueueRecord(ip, port, text, text.size() + 1);
    ASSERT_EQ(msgsnd(id, record.data(), record.size() - sizeof(long), 0), 0) << strerror(errno);
}

// A root holding what the program reads at start-up; the command queue of
// the root is removed after each test so none outlives it.
class BrenlowRootTest : public box::testing::BoxTest {
protected:
    void SetUp() override {
        root_.WriteFile("/version/hardware_info", kBoard);
        root_.WriteFile("/proc/version", kProcVersion);
        root_.WriteFile("/dev/watchdog", "");
    }

    void TearDown() override {
        int id = msgget(ftok(root_.path().c_str(), 'a'), 0);
        if (id >= 0) msgctl(id, IPC_RMID, nullptr);
    }
};

}  // namespace brenlow_test
