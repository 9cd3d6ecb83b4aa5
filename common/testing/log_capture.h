#pragma once

// What a program logs, for tests: LogCapture is a log server on loopback
// (every line arrives as one datagram once the logger points at it);
// CaptureStdout collects what a call writes to descriptor 1.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "elog.h"

namespace box::testing {

class LogCapture {
public:
    LogCapture() {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        socklen_t len = sizeof(addr);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        EasyloggerInit(ELOG_LVL_DEBUG);
        elog_set_text_color_enabled(false);
        char ip[] = "127.0.0.1";
        elog_set_logserver_ip(ip, port_);
    }
    ~LogCapture() {
        elog_set_logserver_ip(nullptr, 0);
        close(fd_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Collects lines until one contains `needle` (true) or the time is up.
    bool WaitFor(const std::string& needle, int timeoutMs = 5000) {
        for (const std::string& line : lines_)
            if (line.find(needle) != std::string::npos) return true;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (true) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd pfd{fd_, POLLIN, 0};
            if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
            char buf[2048];
            ssize_t n = recv(fd_, buf, sizeof(buf), 0);
            if (n <= 0) continue;
            lines_.emplace_back(buf, static_cast<size_t>(n));
            if (lines_.back().find(needle) != std::string::npos) return true;
        }
    }

    bool Contains(const std::string& needle) const {
        for (const std::string& line : lines_)
            if (line.find(needle) != std::string::npos) return true;
        return false;
    }

    void Clear() { lines_.clear(); }
    const std::vector<std::string>& lines() const { return lines_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::vector<std::string> lines_;
};

// Runs fn with descriptor 1 sent to a temporary file and returns what was
// written there. Assertions stay outside fn: gtest prints to stdout too.
inline std::string CaptureStdout(const std::function<void()>& fn) {
    fflush(stdout);
    FILE* file = tmpfile();
    if (!file) return "<no tmpfile>";
    int saved = dup(1);
    dup2(fileno(file), 1);
    fn();
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::string text;
    rewind(file);
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), file)) > 0) text.append(chunk, n);
    fclose(file);
    return text;
}

}  // namespace box::testing
