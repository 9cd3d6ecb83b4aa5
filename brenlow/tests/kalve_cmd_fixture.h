#pragma once

// Shared by the KALVe command tests: a fresh root and log capture per test,
// the globals the handlers read set to the box's defaults, a way to send a
// KALVe text through the dispatcher as the receiver does, and a UDP
// listener on loopback that stands in for the front end awaiting replies.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KALVe.h"
#include "commandmap_kalve.h"
#include "global.h"
#include "interface_names.h"
#include "log_capture.h"
#include "testing/temp_root.h"

namespace kalve_test {

// A UDP socket on 127.0.0.1 (an ephemeral port unless one is given).
class Listener {
public:
    explicit Listener(unsigned port = 0, const char* group = nullptr) {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = group ? htonl(INADDR_ANY) : htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        if (group) {
            ip_mreq req{};
            req.imr_multiaddr.s_addr = inet_addr(group);
            req.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
            setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &req, sizeof(req));
        }
        socklen_t len = sizeof(addr);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~Listener() { close(fd_); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    int port() const { return port_; }

    // One datagram, or "<none>" when nothing came in time.
    std::string Receive(int timeoutMs = 2000) {
        pollfd pfd{fd_, POLLIN, 0};
        if (poll(&pfd, 1, timeoutMs) <= 0) return "<none>";
        char buf[65536];
        ssize_t n = recv(fd_, buf, sizeof(buf), 0);
        return n < 0 ? "<none>" : std::string(buf, static_cast<size_t>(n));
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

class KalveCmdTest : public box::testing::BoxTest {
protected:
    void SetUp() override {
        gVdecChnMax = 8;
        gbLowLatency = 1;
        gSyncCompensation = 3;
        gCmdLock = 0;
        gSysEthUser = "eth0";
        box::SetInterfaceName("eth0", "lo");
        memset(gClientIP, 0, sizeof(gClientIP));
        gClientPort = 0;
    }

    // The sender of the message being handled.
    void From(const char* ip, int port) {
        memset(gClientIP, 0, sizeof(gClientIP));
        strncpy(gClientIP, ip, sizeof(gClientIP) - 1);
        gClientPort = port;
    }

    // What the receiver does with one KALVe text.
    int Send(CommandMap_KALVe& map, const std::string& text) {
        KALVe codec;
        if (!codec.CheckKALVeFormat(text, true)) return -1;
        std::vector<std::string> items = codec.GetKALVeItems(text);
        if (items.empty()) return -1;
        return map.ProcessCmd(items[0], items);
    }

    // Every log line written so far has arrived once this returns.
    void Flush(CommandMap_KALVe& map) {
        std::string tag = "Flush" + std::to_string(++flushes_);
        map.ProcessCmd(tag, {tag});
        ASSERT_TRUE(log_.WaitFor("(" + tag + ")Invalid KALVe CMD Header!"));
    }

    // Forgets every log line written so far.
    void ClearLog(CommandMap_KALVe& map) {
        Flush(map);
        log_.Clear();
    }

    size_t Count(const std::string& needle) const {
        size_t n = 0;
        for (const std::string& line : log_.lines())
            if (line.find(needle) != std::string::npos) ++n;
        return n;
    }

    LogCapture log_;
    int flushes_ = 0;
};

}  // namespace kalve_test
