// tolvane's own UDP socket: the receive time-out, the echo to the last
// sender and the draining of what waits.

#include <arpa/inet.h>

#include "testing/udp_peer.h"
#include "tolvane.h"
#include "tolvane_unit_fixture.h"

namespace tolvane {
namespace {

using UdpSocketTest = TolvaneUnitTest;

TEST_F(UdpSocketTest, TimeOutEchoAndDrain) {
    UDPSocket quiet;
    ASSERT_GE(quiet.CreateUDPServer(0, 1, true, true), 0);
    EXPECT_EQ(quiet.EchoTo("x", 1), -1) << "nobody to answer yet";
    char buf[256];
    EXPECT_EQ(quiet.RecvFrom(buf, sizeof buf), 0) << "a second of silence";

    UDPSocket plain;
    ASSERT_GE(plain.CreateUDPServer(0, 0, false, true), 0);
    EXPECT_FALSE(plain.delRcvBuff());
    EXPECT_EQ(plain.SendTo(nullptr, 1, "x", 1), -1);

    sockaddr_in self{};
    socklen_t len = sizeof self;
    getsockname(quiet.GetSocket(), reinterpret_cast<sockaddr*>(&self), &len);
    box::testing::UdpPeer peer("127.0.0.1", 0);
    for (int i = 0; i < 5; ++i) peer.SendTo("127.0.0.1", ntohs(self.sin_port), std::string(200, 'a' + i));
    EXPECT_TRUE(quiet.delRcvBuff());
    EXPECT_EQ(quiet.RecvFrom(buf, sizeof buf), 0) << "all five were drained";
    peer.SendTo("127.0.0.1", ntohs(self.sin_port), "hello");
    EXPECT_EQ(quiet.RecvFrom(buf, 3), 3) << "cut to the buffer";
    EXPECT_EQ(quiet.EchoTo("back", 4), 4);
    EXPECT_EQ(peer.Receive(5000), "back");
}

}  // namespace
}  // namespace tolvane
