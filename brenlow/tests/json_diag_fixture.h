#pragma once

// Test helpers of the diagnostic and maintenance commands: a dispatcher of
// the JSON dialect working in a fresh root (also its working folder), the
// sender of the commands played by a loopback peer, and a receiver with
// room for long replies.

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

#include "box_root.h"
#include "command_runner.h"
#include "commandmap.h"
#include "global.h"
#include "interface_names.h"
#include "json_cmd_fixture.h"
#include "log_capture.h"
#include "sim_registers.h"
#include "singleton.h"
#include "software_config.h"
#include "testing/temp_root.h"

namespace diag_test {

// A loopback receiver whose buffer holds a whole long reply, so that none
// of its datagrams is dropped before the test reads them.
class ReplyReceiver {
public:
    ReplyReceiver() {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int size = 8 * 1024 * 1024;
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof(size));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        socklen_t len = sizeof(addr);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~ReplyReceiver() { close(fd_); }
    ReplyReceiver(const ReplyReceiver&) = delete;
    ReplyReceiver& operator=(const ReplyReceiver&) = delete;

    int port() const { return port_; }

    // One datagram, or false when none arrives within the wait.
    bool Recv(std::string* out, int timeoutMs = 3000) {
        pollfd pfd{fd_, POLLIN, 0};
        if (poll(&pfd, 1, timeoutMs) <= 0) return false;
        std::vector<char> buf(70000);
        ssize_t n = recv(fd_, buf.data(), buf.size(), 0);
        if (n < 0) return false;
        out->assign(buf.data(), static_cast<size_t>(n));
        return true;
    }

    // Every datagram that arrives until none has come for `quietMs`.
    std::vector<std::string> All(int firstMs = 3000, int quietMs = 300) {
        std::vector<std::string> out;
        std::string one;
        if (!Recv(&one, firstMs)) return out;
        out.push_back(one);
        while (Recv(&one, quietMs)) out.push_back(one);
        return out;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

class DiagTest : public box::testing::BoxTest {
protected:
    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        oldCwd_ = cwd;
        ASSERT_EQ(chdir(root_.path().c_str()), 0);
        ASSERT_EQ(box::MakeBoxDirs("/data"), 0);
        box::SetInterfaceName("eth0", "lo");
        gMCtrllProtocol = 0;
        box::ClearCommandJournal();
        box::ClearCommandOutputs();
        platform::ClearRegisters();
        config_ = Singleton<SoftwareConfig>::instance();
        cmd_.reset(new CommandMap());
        AnswerTo(peer_);
    }

    void TearDown() override {
        cmd_.reset();
        gClientIP[0] = '\0';
        gClientPort = 0;
        gMCtrllProtocol = 0;
        box::ClearCommandOutputs();
        EXPECT_EQ(chdir(oldCwd_.c_str()), 0);
    }

    // The peer plays the sender of every following command.
    template <typename Peer>
    void AnswerTo(const Peer& peer) {
        snprintf(gClientIP, sizeof(gClientIP), "127.0.0.1");
        gClientPort = peer.port();
    }

    void Run(const std::string& function, const std::string& value, const std::string& type = "System") {
        json_test::Message(*cmd_, "{\"Type\":\"" + type + "\",\"Function\":\"" + function + "\",\"Value\":" + value + "}");
    }

    static std::string Ack(const std::string& function) {
        return "{\"Type\":\"ACK\",\"Function\":\"" + function + "\",\"Value\":0}";
    }
    static std::string Error(const std::string& function, const char* code) {
        return "{\"Type\":\"ACK\",\"Function\":\"" + function + "\",\"Value\":\"" + code + "\"}";
    }

    LogCapture log_;
    ReplyReceiver peer_;
    std::shared_ptr<SoftwareConfig> config_;
    std::unique_ptr<CommandMap> cmd_;

private:
    std::string oldCwd_;
};

}  // namespace diag_test
