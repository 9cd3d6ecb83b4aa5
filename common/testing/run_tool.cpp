#include "testing/run_tool.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace box::testing {

namespace {

// The child leads a process group of its own, so a time limit ends what the
// tool started too (a shell line's commands, ffmpeg's helpers).
int Spawn(const std::vector<std::string>& argv, const std::string& outputFile, ToolStderr err) {
    if (argv.empty()) return -1;
    pid_t pid = fork();
    if (pid != 0) return pid;
    setpgid(0, 0);
    int fd = open(outputFile.empty() ? "/dev/null" : outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        dup2(fd, 1);
        if (err == ToolStderr::kMerged) dup2(fd, 2);
        close(fd);
    }
    if (err == ToolStderr::kDiscarded) {
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 2);
            close(null);
        }
    }
    int in = open("/dev/null", O_RDONLY);
    if (in >= 0) dup2(in, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

ToolResult Wait(int pid, int timeoutMs, const std::string& outputFile) {
    ToolResult result;
    if (pid > 0) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            int status = 0;
            pid_t r = waitpid(pid, &status, WNOHANG);
            if (r == pid || r < 0) {
                if (r == pid) result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                break;
            }
            if (timeoutMs > 0 && std::chrono::steady_clock::now() > deadline) {
                kill(-pid, SIGKILL);
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                result.timedOut = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    std::ifstream in(outputFile, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    result.output = ss.str();
    return result;
}

}  // namespace

ToolResult RunTool(const std::vector<std::string>& argv, int timeoutMs, ToolStderr err) {
    char tmpl[] = "/tmp/boxtool.XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd >= 0) close(fd);
    int pid = Spawn(argv, tmpl, err);
    ToolResult r = Wait(pid, timeoutMs, tmpl);
    unlink(tmpl);
    return r;
}

BackgroundTool::BackgroundTool(const std::vector<std::string>& argv, const std::string& outputFile)
    : outputFile_(outputFile) {
    pid_ = Spawn(argv, outputFile, ToolStderr::kMerged);
}

BackgroundTool::~BackgroundTool() {
    if (pid_ > 0) {
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        int status;
        waitpid(pid_, &status, 0);
    }
}

ToolResult BackgroundTool::Finish(int timeoutMs) {
    ToolResult r = Wait(pid_, timeoutMs, outputFile_);
    pid_ = -1;
    return r;
}

void BackgroundTool::Stop() {
    if (pid_ > 0) kill(-pid_, SIGSTOP);
}
void BackgroundTool::Continue() {
    if (pid_ > 0) kill(-pid_, SIGCONT);
}

}  // namespace box::testing
