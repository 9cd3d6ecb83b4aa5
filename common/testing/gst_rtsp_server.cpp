#include "testing/gst_rtsp_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace box::testing {

bool GstRtspServer::Start(const std::string& port, const std::string& auth, const std::string& frames) {
    const std::string script = BOX_TESTING_DIR "/rtsp_test_server.py";
    int pipefd[2];
    if (pipe(pipefd) < 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive a crashed test
        dup2(pipefd[1], 1);
        close(pipefd[0]);
        close(pipefd[1]);
        execl("/usr/bin/python3", "python3", script.c_str(), port.c_str(), auth.c_str(), frames.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipefd[1]);
    out_ = pipefd[0];
    // The interpreter and GStreamer load in well under this, even on a starved machine.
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

GstRtspServer::~GstRtspServer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
}

bool GstRtspServer::Available() {
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        execl("/usr/bin/python3", "python3", "-c", "import gi; gi.require_version('GstRtspServer','1.0')",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace box::testing
