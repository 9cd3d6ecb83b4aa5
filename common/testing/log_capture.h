#pragma once

// Test helper: a log server on loopback. Every log line the program writes
// arrives here as one datagram once the logger is pointed at it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "elog.h"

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
