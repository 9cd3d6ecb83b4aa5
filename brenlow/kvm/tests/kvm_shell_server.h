#pragma once

// The extender output box's plain-text shell on TCP port 24 of a loopback
// address: prompts with `prompt` on every connection (nothing when null, a
// shell that stays silent), answers "# " once the user name "root" came on
// that connection, and keeps every byte it is sent.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kvmtest {

class ShellServer {
public:
    ShellServer(const char* ip, const char* prompt) : prompt_(prompt ? prompt : "") {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(24);
        inet_pton(AF_INET, ip, &a.sin_addr);
        ok_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 4) == 0;
        thread_ = std::thread([this] { Run(); });
    }
    ~ShellServer() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    ShellServer(const ShellServer&) = delete;
    ShellServer& operator=(const ShellServer&) = delete;

    bool ok() const { return ok_; }
    std::string Bytes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return bytes_;
    }
    // Waits until the bytes hold `text`.
    bool WaitFor(const std::string& text, int timeoutMs = 30000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            if (Bytes().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    void Run() {
        int client = -1;
        std::string session;  // what came on the current connection
        bool answered = false;
        std::vector<int> earlier;
        while (!stop_) {
            pollfd p[2] = {{fd_, POLLIN, 0}, {client, POLLIN, 0}};
            if (poll(p, client >= 0 ? 2 : 1, 50) <= 0) continue;
            if (p[0].revents & POLLIN) {
                // An earlier connection stays open, unread, as a shell
                // that serves only its newest login.
                if (client >= 0) earlier.push_back(client);
                client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                session.clear();
                answered = false;
                if (client >= 0 && !prompt_.empty()) send(client, prompt_.data(), prompt_.size(), MSG_NOSIGNAL);
                continue;
            }
            if (client >= 0 && (p[1].revents & (POLLIN | POLLHUP))) {
                char buf[512];
                ssize_t n = recv(client, buf, sizeof buf, 0);
                if (n <= 0) {
                    close(client);
                    client = -1;
                    continue;
                }
                session.append(buf, static_cast<size_t>(n));
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    bytes_.append(buf, static_cast<size_t>(n));
                }
                if (!answered && session.find("root") != std::string::npos) {
                    answered = true;
                    send(client, "# ", 2, MSG_NOSIGNAL);
                }
            }
        }
        if (client >= 0) close(client);
        for (int fd : earlier) close(fd);
    }

    const std::string prompt_;
    int fd_ = -1;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::string bytes_;
};

}  // namespace kvmtest
