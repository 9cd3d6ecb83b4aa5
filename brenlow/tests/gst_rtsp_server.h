#pragma once

// Test helper: GStreamer's RTSP server with the client library's test mounts
// (/h264, /h264aac, /h264pcma: 320x240 at 25 fps, a moving ball on black),
// serving `frames` frames a session (50 is two seconds).

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace brenlow_test {

class GstRtspServer {
public:
    bool Start(const std::string& port, const std::string& frames = "50") {
        const char* dir = getenv("BOX_TEST_SOURCE_DIR");
        std::string script = std::string(dir ? dir : "brenlow") + "/../libpelmora/tests/rtsp_test_server.py";
        int pipefd[2];
        if (pipe(pipefd) < 0) return false;
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            dup2(pipefd[1], 1);
            close(pipefd[0]);
            close(pipefd[1]);
            execl("/usr/bin/python3", "python3", script.c_str(), port.c_str(), "none", frames.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(pipefd[1]);
        out_ = pipefd[0];
        std::string seen;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline && seen.find("READY") == std::string::npos) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 200) > 0) {
                char buf[256];
                ssize_t n = read(out_, buf, sizeof buf);
                if (n <= 0) break;
                seen.append(buf, static_cast<size_t>(n));
            }
        }
        return seen.find("READY") != std::string::npos;
    }
    ~GstRtspServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

}  // namespace brenlow_test
