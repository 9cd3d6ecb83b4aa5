#pragma once

// Test helpers of the JSON dialect: a UDP peer on loopback that plays the
// front end's sender, a listener of the status multicast, a command walk
// that does what the receiver does after each message, and bounded waits.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <cjson/cJSON.h>

#include "commandmap.h"
#include "json_parse.h"

namespace json_test {

template <typename Pred>
bool WaitUntil(Pred pred, int ms = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A datagram socket bound on loopback (port 0: one the system picks), or
// joined to a group on loopback.
class UdpPeer {
public:
    explicit UdpPeer(unsigned port = 0, const char* group = nullptr) {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = group ? htonl(INADDR_ANY) : htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        if (group) {
            ip_mreq req{};
            inet_pton(AF_INET, group, &req.imr_multiaddr);
            req.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
            joined_ = setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &req, sizeof(req)) == 0;
        }
        socklen_t len = sizeof(addr);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~UdpPeer() { close(fd_); }
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    int port() const { return port_; }
    bool joined() const { return joined_; }

    // One datagram, or false when none arrives within the wait.
    bool Recv(std::string* out, int timeoutMs = 3000) {
        pollfd pfd{fd_, POLLIN, 0};
        if (poll(&pfd, 1, timeoutMs) <= 0) return false;
        char buf[65536];
        ssize_t n = recv(fd_, buf, sizeof(buf), 0);
        if (n < 0) return false;
        out->assign(buf, static_cast<size_t>(n));
        return true;
    }
    void Drain() {
        std::string ignored;
        while (Recv(&ignored, 0)) {
        }
    }

private:
    int fd_ = -1;
    int port_ = 0;
    bool joined_ = false;
};

// Every keyed member of one message through the dispatcher, then what the
// receiver does after the last member.
inline void Message(CommandMap& cmd, const std::string& text) {
    cJSON* root = cJSON_Parse(text.c_str());
    JsonParse::Walk(root, [&cmd](const char* key, cJSON* item) { return cmd.ProcessCmd(key, item); });
    cJSON_Delete(root);
    cmd.AutoSaveCommandCnt();
}

// The stored module of a command, printed without formatting ("" when none).
inline std::string StoredModule(CommandMap& cmd, const std::string& function) {
    std::string out;
    cJSON* modules = cJSON_Parse(cmd.store().Print(false).c_str());
    cJSON* module = nullptr;
    cJSON_ArrayForEach(module, modules) {
        const cJSON* f = cJSON_GetObjectItemCaseSensitive(module, "Function");
        if (cJSON_IsString(f) && function == f->valuestring) {
            char* text = cJSON_PrintUnformatted(module);
            out = text;
            cJSON_free(text);
            break;
        }
    }
    cJSON_Delete(modules);
    return out;
}

}  // namespace json_test
