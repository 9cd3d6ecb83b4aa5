#include "testing/program_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstdlib>

namespace box::testing {

ProgramProcess::ProgramProcess(const std::string& program, const std::string& root,
                               const std::vector<std::string>& args,
                               const std::vector<std::pair<std::string, std::string>>& env) {
    const char* buildDir = getenv("BOX_BUILD_DIR");
    std::string exe;
    if (buildDir) {
        exe = std::string(buildDir) + "/" + program;
    } else {
        // Run by hand: the programs sit in the build tree that holds this
        // suite or benchmark (<build>/<folder>/<binary>).
        std::error_code ec;
        std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
        exe = ec ? program : (self.parent_path().parent_path() / program).string();
    }
    // The child changes into the root before it starts the program.
    if (exe[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) exe = std::string(cwd) + "/" + exe;
    }
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        if (chdir(root.c_str()) != 0) _exit(127);
        setenv("BOX_ROOT", root.c_str(), 1);
        setenv("BOX_IF_ETH0", "lo", 1);
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(exe.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    if (pid_ < 0) {
        close(out[0]);
        return;
    }
    out_ = out[0];
    stop_ = eventfd(0, EFD_CLOEXEC);
    reader_ = std::thread([this] { ReadLoop(); });
}

ProgramProcess::~ProgramProcess() {
    if (pid_ > 0 && !exited_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) {
        uint64_t one = 1;
        if (write(stop_, &one, sizeof one) < 0) {
        }
        reader_.join();
    }
    if (out_ >= 0) close(out_);
    if (stop_ >= 0) close(stop_);
}

void ProgramProcess::ReadLoop() {
    for (;;) {
        pollfd pfd[2] = {{out_, POLLIN, 0}, {stop_, POLLIN, 0}};
        if (poll(pfd, 2, -1) < 0) continue;
        if (pfd[0].revents) {
            char buf[8192];
            ssize_t n = read(out_, buf, sizeof buf);
            if (n > 0) {
                std::lock_guard<std::mutex> lock(mutex_);
                output_.append(buf, static_cast<size_t>(n));
                grew_.notify_all();
                continue;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            eof_ = true;
            grew_.notify_all();
            return;
        }
        if (pfd[1].revents) return;
    }
}

size_t ProgramProcess::Count(const std::string& needle, size_t from) const {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    if (needle.empty()) return 0;
    for (size_t at = output_.find(needle, from); at != std::string::npos; at = output_.find(needle, at + needle.size()))
        ++n;
    return n;
}

bool ProgramProcess::WaitForCount(const std::string& needle, size_t count, int timeoutMs, size_t from) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        size_t n = 0;
        for (size_t at = output_.find(needle, from); at != std::string::npos;
             at = output_.find(needle, at + needle.size()))
            ++n;
        if (n >= count) return true;
        if (eof_) return false;
        if (grew_.wait_until(lock, deadline) == std::cv_status::timeout) return false;
    }
}

bool ProgramProcess::WaitForOutput(const std::string& needle, int timeoutMs, size_t from) {
    return WaitForCount(needle, 1, timeoutMs, from);
}

size_t ProgramProcess::Mark() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return output_.size();
}

int ProgramProcess::WaitForExit(int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            exited_ = true;
            // The reader sees the end of the pipe once every writer is gone.
            std::unique_lock<std::mutex> lock(mutex_);
            grew_.wait_for(lock, std::chrono::seconds(2), [this] { return eof_; });
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

int ProgramProcess::StopWith(int signo, int timeoutMs) {
    if (pid_ <= 0 || exited_) return -1;
    kill(pid_, signo);
    return WaitForExit(timeoutMs);
}

std::string ProgramProcess::output() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return output_;
}

}  // namespace box::testing
