// Helpers of the main module: the "[seq]" request parser, the register
// access of kvm_comm, and the helpers nothing calls.

#include <arpa/inet.h>

#include "kvm_comm.h"
#include "testing/udp_peer.h"
#include "tolvane.h"
#include "tolvane_unit_fixture.h"

namespace tolvane {
namespace {

using MainModuleTest = TolvaneUnitTest;

TEST_F(MainModuleTest, SeqRequestParser) {
    const struct {
        const char* text;
        bool ok;
        const char* ctrl;
        const char* dst;
        int port;
    } cases[] = {
        {"[seq]\n[controlled]=10.0.0.5\n[reply]=10.0.0.9:4001\nusb_is_link_pc", true, "10.0.0.5", "10.0.0.9", 4001},
        {"[seq]\nc=10.0.0.5\nshort=1.2.3.4:9\nusb_is_link_pc", true, "10.0.0.5", "keep", 77},
        {"[seq]\nnoequals\n[reply_address]=10.0.0.9\nx", true, "noequals", "10.0.0.9", 0},
        {"[seq]\n[controlled]=10.0.0.5123456789\n[reply_address]=10.0.0.9:x\nx", true, "10.0.0.51234567", "10.0.0.9",
         0},
        {"[seq]\n[controlled]=10.0.0.5\n[reply]=10.0.0.9:4001", false, "keep", "keep", 77},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        char ctrl[16] = "keep";
        char dst[16] = "keep";
        int port = 77;
        EXPECT_EQ(get_seq_ip(c.text, ctrl, dst, &port), c.ok);
        EXPECT_STREQ(ctrl, c.ctrl);
        EXPECT_STREQ(dst, c.dst);
        EXPECT_EQ(port, c.port);
    }
}

// The register access of kvm_comm, which nothing calls.
TEST_F(MainModuleTest, RegistersThroughDevMem) {
    // Through /dev/mem: mapped, written or read, unmapped.
    EXPECT_EQ(hi_sys_set_reg(0x120F0170, 0x1234), 0);
    unsigned value = 0;
    EXPECT_EQ(hi_sys_get_reg(0x120F0170, &value), 0u);
    EXPECT_EQ(hi_sys_get_reg(0x120F0170, nullptr), 0xA0028006u);
    EXPECT_EQ(hi_sys_io_mmap(0x120F0000, 0), nullptr);
}

TEST_F(MainModuleTest, NewUserByTheWordItBeginsWith) {
    const struct {
        std::vector<std::string> datagrams;
        int want;
    } cases[] = {
        {{"root"}, 0},
        {{"guest", "admin", "admn:1"}, 1},
        {{"use", "user=x"}, 2},
        {{"roo", "Root"}, -1},
        {{}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.datagrams.empty() ? "silence" : c.datagrams.back());
        UDPSocket server;
        ASSERT_GE(server.CreateUDPServer(0, 1, true, true), 0);
        sockaddr_in self{};
        socklen_t len = sizeof self;
        getsockname(server.GetSocket(), reinterpret_cast<sockaddr*>(&self), &len);
        box::testing::UdpPeer peer("127.0.0.1", 0);
        for (const auto& d : c.datagrams) peer.SendTo("127.0.0.1", ntohs(self.sin_port), d);
        EXPECT_EQ(judgeNewUser(&server), c.want);
    }
    EXPECT_EQ(judgeNewUser(nullptr), -1);
    EXPECT_EQ(delaytime(37), 37);
}

}  // namespace
}  // namespace tolvane
