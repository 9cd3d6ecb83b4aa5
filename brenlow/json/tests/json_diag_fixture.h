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
#include "encode/encode_state.h"
#include "json/commandmap.h"
#include "shell/global.h"
#include "interface_names.h"
#include "tests/json_cmd_fixture.h"
#include "testing/log_capture.h"
#include "sim_registers.h"
#include "singleton.h"
#include "shell/software_config.h"
#include "testing/temp_root.h"
#include "tests/udp_peer.h"

using box::testing::LogCapture;

namespace diag_test {

// A loopback receiver whose buffer holds a whole long reply, so that none
// of its datagrams is dropped before the test reads them.
class ReplyReceiver : public brenlow_test::UdpPeer {
public:
    ReplyReceiver() { SetReceiveBuffer(8 * 1024 * 1024); }

    // Every datagram that arrives until none has come for `quietMs`.
    std::vector<std::string> All(int firstMs = 3000, int quietMs = 300) {
        std::vector<std::string> out;
        std::string one;
        if (!Recv(&one, firstMs)) return out;
        out.push_back(one);
        while (Recv(&one, quietMs)) out.push_back(one);
        return out;
    }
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
        g_shell.gMCtrllProtocol = 0;
        box::ClearCommandJournal();
        box::ClearCommandOutputs();
        platform::ClearRegisters();
        g_encode.Reset();
        config_ = Singleton<SoftwareConfig>::instance();
        cmd_.reset(new CommandMap());
        AnswerTo(peer_);
    }

    void TearDown() override {
        cmd_.reset();
        g_shell.gClientIP[0] = '\0';
        g_shell.gClientPort = 0;
        g_shell.gMCtrllProtocol = 0;
        g_encode.Reset();
        box::ClearCommandOutputs();
        EXPECT_EQ(chdir(oldCwd_.c_str()), 0);
    }

    // The peer plays the sender of every following command.
    template <typename Peer>
    void AnswerTo(const Peer& peer) {
        snprintf(g_shell.gClientIP, sizeof(g_shell.gClientIP), "127.0.0.1");
        g_shell.gClientPort = peer.port();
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
