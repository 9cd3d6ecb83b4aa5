// The built brenlow program restarted on a stored JSON layout: the signals
// are replayed before the windows that show them, and the file is written
// back in that order.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/temp_root.h"

namespace {

const char kBoard[] = "{\"board\":\"KTPB2301fd_100_V3\"}\n";
const char kProcVersion[] = "Linux version 3.18.20 (b@h) (gcc version 4.9.4 (Vendor_v500_20180120) ) #1 SMP\n";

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

class JsonRestartTest : public box::testing::BoxTest {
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

TEST_F(JsonRestartTest, StoredLayoutComesBackSignalsFirst) {
    root_.WriteFile("/data/software.ini", "kMCtrlProtocol=JSON\n");
    root_.WriteFile("/data/media.json",
                    "[{\"Type\":\"Video\",\"Function\":\"setWindowList\",\"Params\":{\"controlled\":[\"10.1.1.1\"]},"
                    "\"Value\":[{\"signal_id\":3,\"vochn\":4,\"size\":{\"x\":0,\"y\":0,\"w\":960,\"h\":540,\"pri\":0},"
                    "\"crop\":{\"x\":0,\"y\":0,\"w\":1920,\"h\":1080}}]},"
                    "{\"Type\":\"Video\",\"Function\":\"setSignalList\",\"Value\":[{\"id\":3,\"url\":\"pte://three\","
                    "\"protocol\":\"pte\"}]}]");
    BrenlowProcess brenlow(root_.path(), {"d"});
    ASSERT_TRUE(brenlow.started());
    ASSERT_TRUE(brenlow.WaitForOutput("save media.json config succeed")) << brenlow.output();
    const std::string& out = brenlow.output();
    EXPECT_NE(out.find("stick SignalList Module"), std::string::npos);
    // The window found its signal: no complaint about the id.
    EXPECT_EQ(out.find("can't find corresponding 'signal_id'"), std::string::npos);
    const std::string file = root_.ReadFile("/data/media.json");
    ASSERT_NE(file.find("setWindowList"), std::string::npos) << file;
    EXPECT_LT(file.find("setSignalList"), file.find("setWindowList")) << file;
    EXPECT_NE(file.find("\"vochn\":\t4"), std::string::npos) << file;
    EXPECT_EQ(brenlow.StopWith(SIGTERM), 1) << brenlow.output();  // a signalled end
}

}  // namespace
