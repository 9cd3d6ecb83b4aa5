#include "udp_socket.h"

#include "box_addr.h"
#include "interface_names.h"
#include "testing/temp_root.h"
#include "testing/udp_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {

using box::testing::BoxTest;

unsigned BoundPort(const UDPSocket& s) {
    sockaddr_in addr;
    socklen_t len = sizeof(addr);
    if (getsockname(s.GetSocket(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    return ntohs(addr.sin_port);
}

// Waits for a datagram and returns it ("" on time-out).
std::string Receive(UDPSocket& s, int waitMs = 1000) {
    pollfd p{s.GetSocket(), POLLIN, 0};
    if (poll(&p, 1, waitMs) != 1) return {};
    char buf[2048];
    long n = s.RecvFrom(buf, sizeof(buf));
    return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}

class UDPSocketTest : public BoxTest {
protected:
    UDPSocket server_;
    unsigned port_ = 0;

    void SetUp() override {
        ASSERT_GE(server_.CreateUDPServer(0, false, true), 0);
        port_ = BoundPort(server_);
        ASSERT_NE(port_, 0u);
    }
};

TEST_F(UDPSocketTest, UnicastRoundTripAndEchoToTheLastSender) {
    UDPSocket client;
    ASSERT_GE(client.CreateUDPClient("127.0.0.1", port_, false, false), 0);

    // Nothing received yet: no peer to answer.
    EXPECT_EQ(server_.EchoTo("x", 1, false), -1);

    EXPECT_EQ(client.SendTo("hello", 5), 5);
    EXPECT_EQ(Receive(server_), "hello");
    sockaddr_in peer = server_.GetClientSockaddr();
    EXPECT_EQ(ntohs(peer.sin_port), BoundPort(client));
    EXPECT_EQ(server_.GetClientSocketIP(), "127.0.0.1");

    testing::internal::CaptureStdout();
    EXPECT_EQ(server_.EchoTo("back\0junk", 9, true), 9);
    std::string trace = testing::internal::GetCapturedStdout();
    EXPECT_EQ(trace, "Receive client (127.0.0.1:" + std::to_string(BoundPort(client)) + ") on socket: " +
                         std::to_string(server_.GetSocket()) + "  \nmessage:back\n");
    EXPECT_EQ(Receive(client), std::string("back\0junk", 9));

    // Addressed send from a socket that has no destination of its own.
    UDPSocket other;
    ASSERT_GE(other.CreateUDPClient(nullptr, 0, false, false), 0);
    EXPECT_EQ(other.SendTo("127.0.0.1", port_, "abc", 3), 3);
    EXPECT_EQ(Receive(server_), "abc");
    EXPECT_EQ(other.SendTo(nullptr, port_, "abc", 3), -1);
    EXPECT_EQ(other.SendTo("127.0.0.1", port_, nullptr, 3), -1);
}

TEST_F(UDPSocketTest, ConnectedClientWritesToItsPeer) {
    UDPSocket client;
    ASSERT_GE(client.CreateUDPClient("127.0.0.1", port_, true, true), 0);
    EXPECT_EQ(client.SendTo("via write", 9), 9);
    EXPECT_EQ(Receive(server_), "via write");
    // Connected: the peer's answer is the only one the client may take in.
    EXPECT_EQ(server_.EchoTo("ok", 2, false), 2);
    EXPECT_EQ(Receive(client), "ok");
}

TEST_F(UDPSocketTest, SendWithoutDestinationIsRefused) {
    struct Case {
        const char* name;
        const char* ip;
        unsigned port;
        bool connect;
        bool server;
    };
    const Case cases[] = {
        {"server", nullptr, 0, false, true},
        {"client port 0", "127.0.0.1", 0, true, false},
        {"client without address", nullptr, 5000, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UDPSocket s;
        ASSERT_GE(c.server ? s.CreateUDPServer(0, false, false) : s.CreateUDPClient(c.ip, c.port, false, c.connect), 0);
        testing::internal::CaptureStdout();
        EXPECT_EQ(s.SendTo("x", 1), -1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "please intput client_ip and client_port\n");
    }
}

TEST_F(UDPSocketTest, SecondServerOnAPortNeedsAddressReuseOnBoth) {
    UDPSocket reusing;
    int fd = reusing.CreateUDPServer(port_, false, true);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(fd, reusing.GetSocket());

    UDPSocket plain;
    testing::internal::CaptureStderr();
    EXPECT_EQ(plain.CreateUDPServer(port_, false, false), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("bind error: "), std::string::npos);
    // The descriptor stays with the object after the failed bind.
    EXPECT_GE(plain.GetSocket(), 0);
    plain.CloseUDPSocket();
    EXPECT_EQ(plain.GetSocket(), -1);

    // Creating again replaces the descriptor instead of leaking it.
    int first = reusing.GetSocket();
    ASSERT_GE(reusing.CreateUDPClient("127.0.0.1", port_, false, false), 0);
    // Either the old number is closed or it was the lowest free one and got reused.
    EXPECT_TRUE(fcntl(first, F_GETFD) == -1 || reusing.GetSocket() == first);
}

TEST_F(UDPSocketTest, ReceiveTimeOutAndNonBlockingReceive) {
    ASSERT_TRUE(server_.SetTimeOut(0, 200000));
    char buf[16];
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(server_.RecvFrom(buf, sizeof(buf)), -1);
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(150));
    EXPECT_LT(waited, std::chrono::seconds(2));

    UDPSocket quick;
    ASSERT_GE(quick.CreateUDPServer(0, true, false), 0);
    EXPECT_EQ(quick.RecvFrom(buf, sizeof(buf)), -1);
    EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);
    // A negative size must never reach the kernel as a huge buffer.
    EXPECT_EQ(quick.RecvFrom(buf, -1), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(UDPSocketTest, DrainingDiscardsQueuedDatagramsOnly) {
    UDPSocket client;
    ASSERT_GE(client.CreateUDPClient("127.0.0.1", port_, false, false), 0);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(client.SendTo("old", 3), 3);
    // Let loopback deliver all of them before draining.
    pollfd p{server_.GetSocket(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 1000), 1);
    EXPECT_TRUE(server_.EmptyRecvBuf());
    EXPECT_EQ(client.SendTo("new", 3), 3);
    EXPECT_EQ(Receive(server_), "new");
}

TEST_F(UDPSocketTest, OptionsReadBack) {
    EXPECT_TRUE(server_.SetMulticastTTL(64));
    EXPECT_EQ(server_.GetMulticastTTL(), 64);
    EXPECT_TRUE(server_.SetIpTTL(17));
    EXPECT_EQ(server_.GetIpTTL(), 17);
    // The kernel doubles what it is given and raises tiny sizes to its floor.
    EXPECT_TRUE(server_.SetRevBuf(32));
    EXPECT_GT(server_.GetRevBuf(), 32);
    EXPECT_TRUE(server_.SetSndBuf(65536));
    EXPECT_GE(server_.GetSndBuf(), 65536);
    EXPECT_TRUE(server_.SetReuseaddr(false));

    UDPSocket closed;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(closed.SetMulticastTTL(1));
    EXPECT_EQ(closed.GetRevBuf(), -1);
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("setsockopt():IP_MULTICAST_TTL: "), std::string::npos);
    EXPECT_NE(errors.find("getsockopt():SO_RCVBUF: "), std::string::npos);
}

TEST_F(UDPSocketTest, BroadcastNeedsTheOption) {
    // 127.255.255.255 is loopback's broadcast address.
    UDPSocket sender;
    ASSERT_GE(sender.CreateUDPClient(nullptr, 0, false, false), 0);
    EXPECT_EQ(sender.SendTo("127.255.255.255", port_, "b", 1), -1);
    EXPECT_EQ(errno, EACCES);

    ASSERT_TRUE(sender.AddBroadCast(nullptr));
    int on = 0;
    socklen_t len = sizeof(on);
    ASSERT_EQ(getsockopt(sender.GetSocket(), SOL_SOCKET, SO_BROADCAST, &on, &len), 0);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(sender.SendTo("127.255.255.255", port_, "b", 1), 1);
    EXPECT_EQ(Receive(server_), "b");

    // An interface without an IPv4 address has no broadcast address either.
    box::SetInterfaceName("eth9", "no-such-if");
    EXPECT_FALSE(sender.AddBroadCast("eth9"));
}

TEST_F(UDPSocketTest, MulticastJoinAndLeaveOnTheNamedInterface) {
    box::SetInterfaceName("eth0", "lo");
    const char* group = "224.168.2.0";
    EXPECT_FALSE(server_.DropMemberShip());  // nothing joined yet
    ASSERT_TRUE(server_.AddMemberShip(group, "eth0", true, 0));

    UDPSocket sender;
    ASSERT_GE(sender.CreateUDPClient(group, port_, false, false), 0);
    ASSERT_TRUE(sender.BindLocalAddr("eth0", 0, true));
    ASSERT_TRUE(sender.SetMulticastTTL(1));
    EXPECT_EQ(sender.SendTo("tick", 4), 4);
    EXPECT_EQ(Receive(server_), "tick");
    EXPECT_EQ(server_.GetClientSocketIP(), "127.0.0.1");

    ASSERT_TRUE(server_.DropMemberShip());
    EXPECT_EQ(sender.SendTo("gone", 4), 4);
    EXPECT_EQ(Receive(server_, 200), "");
    EXPECT_FALSE(server_.DropMemberShip());  // already left
}

TEST_F(UDPSocketTest, JoinOnMissingInterfaceRetriesThenFails) {
    box::SetInterfaceName("eth1", "no-such-if");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(server_.AddMemberShip("224.168.2.0", "eth1", false, 2));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "AddMemberShip 224.168.2.0 error, retry : 2AddMemberShip 224.168.2.0 error, retry : 1");

    UDPSocket client;
    ASSERT_GE(client.CreateUDPClient(nullptr, 0, false, false), 0);
    EXPECT_FALSE(client.BindLocalAddr("eth1", 0, false));
}

// Boxes side by side on one host: each socket made while a box address is
// set belongs to that box.
class BoxAddressTest : public BoxTest {
protected:
    void SetUp() override { box::SetInterfaceName("eth0", "lo"); }
    void TearDown() override { box::SetBoxAddress(""); }

    static std::string BoundAddress(const UDPSocket& s) {
        sockaddr_in addr{};
        socklen_t len = sizeof(addr);
        getsockname(s.GetSocket(), reinterpret_cast<sockaddr*>(&addr), &len);
        char text[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &addr.sin_addr, text, sizeof(text));
        return text;
    }
};

TEST_F(BoxAddressTest, UnicastBindsTheBoxAndLocalhostMeansThisBox) {
    box::SetBoxAddress("127.0.0.2");
    EXPECT_EQ(box::BoxAddress(), "127.0.0.2");
    char own[NetworkInfo::kInfoTextSize] = "";
    NetworkInfo info;
    ASSERT_TRUE(info.GetNetworkInfo("eth0", NetworkInfo::kADDR, own));
    EXPECT_STREQ(own, "127.0.0.2");

    UDPSocket server;
    ASSERT_GE(server.CreateUDPServer(0, false, true), 0);
    EXPECT_EQ(BoundAddress(server), "127.0.0.2");
    const unsigned port = BoundPort(server);

    // Sent to 127.0.0.1, the datagram reaches this box, and it leaves from
    // the box address: the answer goes back to it.
    UDPSocket client;
    ASSERT_GE(client.CreateUDPClient("127.0.0.1", port, false, false), 0);
    EXPECT_EQ(client.SendTo("ask", 3), 3);
    EXPECT_EQ(Receive(server), "ask");
    EXPECT_EQ(server.GetClientSocketIP(), "127.0.0.2");
    EXPECT_EQ(server.EchoTo("answer", 6, false), 6);
    EXPECT_EQ(Receive(client), "answer");

    UDPSocket connected;
    ASSERT_GE(connected.CreateUDPClient("127.0.0.1", port, false, true), 0);
    EXPECT_EQ(BoundAddress(connected), "127.0.0.2");
    EXPECT_EQ(connected.SendTo("again", 5), 5);
    EXPECT_EQ(Receive(server), "again");
    EXPECT_EQ(client.SendTo("127.0.0.1", port, "third", 5), 5);
    EXPECT_EQ(Receive(server), "third");

    // Another box's address is not this box's.
    UDPSocket other;
    ASSERT_GE(other.CreateUDPClient(nullptr, 0, false, false), 0);
    EXPECT_EQ(other.SendTo("127.0.0.3", port, "lost", 4), 4);
    EXPECT_EQ(Receive(server, 200), "");

    // A bad address counts as none: the box binds every address again.
    box::SetBoxAddress("127.0.0.999");
    EXPECT_FALSE(box::HaveBoxAddress());
    UDPSocket plain;
    ASSERT_GE(plain.CreateUDPServer(0, false, true), 0);
    EXPECT_EQ(BoundAddress(plain), "0.0.0.0");
    ASSERT_TRUE(info.GetNetworkInfo("eth0", NetworkInfo::kADDR, own));
    EXPECT_STREQ(own, "127.0.0.1");
}

// A control port: one thread makes the server and receives on it while
// another sends pictures from the same socket and answers the last asker.
TEST_F(BoxAddressTest, ServerMadeAndReadByOneThreadWhileAnotherSendsFromIt) {
    box::SetBoxAddress("127.0.0.2");
    box::testing::UdpPeer peer("127.0.0.2", 0);
    ASSERT_TRUE(peer.bound());
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        UDPSocket shared;
        std::atomic<bool> stop{false};
        std::thread sender([&] {
            while (!stop) {
                // Refused until the server exists; never in its way.
                shared.SendTo("127.0.0.2", static_cast<unsigned>(peer.port()), "pic", 3);
                shared.EchoTo("ans", 3, false);
                std::this_thread::yield();
            }
        });
        const int fd = shared.CreateUDPServer(0, false, true);
        EXPECT_GE(fd, 0);
        const unsigned port = BoundPort(shared);
        EXPECT_EQ(BoundAddress(shared), "127.0.0.2");
        ASSERT_NE(port, 0u);
        ASSERT_TRUE(peer.SendTo("127.0.0.2", port, "ask"));
        char buffer[16];
        EXPECT_EQ(shared.RecvFrom(buffer, sizeof(buffer)), 3);
        // The answer and the pictures come from the server's own port.
        bool answered = false;
        bool pictured = false;
        std::string got;
        sockaddr_in from{};
        for (int i = 0; i < 10000 && !(answered && pictured) && peer.Recv(&got, &from, 5000); ++i) {
            if (ntohs(from.sin_port) != port) continue;
            answered = answered || got == "ans";
            pictured = pictured || got == "pic";
        }
        stop = true;
        sender.join();
        EXPECT_TRUE(answered);
        EXPECT_TRUE(pictured);
        // What is still queued belongs to this round only.
        while (peer.Recv(&got, 0)) {
        }
    }
}

TEST_F(BoxAddressTest, GroupListenersOfEveryBoxHearTheGroupAndEachSpeaksFromItsAddress) {
    const char* group = "224.168.2.0";
    UDPSocket probe;
    ASSERT_GE(probe.CreateUDPServer(0, false, true), 0);
    const unsigned port = BoundPort(probe);
    probe.CloseUDPSocket();

    // Two boxes listen on the same group port, each made as its box would
    // make it: a server on the box address, then the join. What was set
    // before the join stays.
    UDPSocket listeners[2];
    const char* boxes[2] = {"127.0.0.2", "127.0.0.3"};
    int descriptors[2];
    for (int i = 0; i < 2; ++i) {
        box::SetBoxAddress(boxes[i]);
        descriptors[i] = listeners[i].CreateUDPServer(port, true, true);
        ASSERT_GE(descriptors[i], 0);
        ASSERT_TRUE(listeners[i].SetTimeOut(2, 0));
        ASSERT_TRUE(listeners[i].AddMemberShip(group, "eth0", true, 0)) << boxes[i];
        EXPECT_EQ(listeners[i].GetSocket(), descriptors[i]);
        EXPECT_EQ(BoundAddress(listeners[i]), group);
        EXPECT_EQ(BoundPort(listeners[i]), port);
        EXPECT_NE(fcntl(listeners[i].GetSocket(), F_GETFL, 0) & O_NONBLOCK, 0);
        timeval timeout{};
        socklen_t len = sizeof(timeout);
        getsockopt(listeners[i].GetSocket(), SOL_SOCKET, SO_RCVTIMEO, &timeout, &len);
        EXPECT_EQ(timeout.tv_sec, 2);  // the kernel keeps it in its own ticks
    }

    // Each box sends to the group from its own address; both hear both.
    for (int from = 0; from < 2; ++from) {
        box::SetBoxAddress(boxes[from]);
        UDPSocket sender;
        ASSERT_GE(sender.CreateUDPClient(group, port, false, false), 0);
        ASSERT_TRUE(sender.AddMemberShip(group, "eth0", true));
        ASSERT_TRUE(sender.BindLocalAddr("eth0", 0, true));
        EXPECT_EQ(BoundAddress(sender), boxes[from]);
        EXPECT_EQ(sender.SendTo("status", 6), 6);
        for (int to = 0; to < 2; ++to) {
            EXPECT_EQ(Receive(listeners[to]), "status") << boxes[from] << " to " << boxes[to];
            EXPECT_EQ(listeners[to].GetClientSocketIP(), boxes[from]);
        }
        // A listener answers the group from its box too.
        EXPECT_EQ(listeners[from].SendTo(group, port, "echo", 4), 4);
        for (int to = 0; to < 2; ++to) {
            EXPECT_EQ(Receive(listeners[to]), "echo");
            EXPECT_EQ(listeners[to].GetClientSocketIP(), boxes[from]);
        }
    }

    // Leaving the group works on the socket that replaced the first.
    EXPECT_TRUE(listeners[0].DropMemberShip());
}

// A box's group listener is also its unicast server: the seat's direct
// messages come to the box address on the port the group uses.
TEST_F(BoxAddressTest, GroupListenerAlsoHearsUnicastToItsOwnBoxOnly) {
    const char* group = "224.168.2.1";
    const char* boxes[2] = {"127.0.0.2", "127.0.0.3"};
    struct Mode {
        const char* name;
        bool nonBlocking;
        long timeOutSec;  // 0: none
    };
    const Mode modes[] = {{"blocking with a time-out", false, 1}, {"non-blocking", true, 0}, {"blocking", false, 0}};

    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.name);
        UDPSocket probe;
        ASSERT_GE(probe.CreateUDPServer(0, false, true), 0);
        const unsigned port = BoundPort(probe);
        probe.CloseUDPSocket();

        UDPSocket listeners[2];
        for (int i = 0; i < 2; ++i) {
            box::SetBoxAddress(boxes[i]);
            ASSERT_GE(listeners[i].CreateUDPServer(port, mode.nonBlocking, true), 0);
            if (mode.timeOutSec != 0) {
                ASSERT_TRUE(listeners[i].SetTimeOut(mode.timeOutSec, 0));
            }
            ASSERT_TRUE(listeners[i].AddMemberShip(group, "eth0", true, 0));
        }
        box::SetBoxAddress("");

        // What arrives within a generous deadline; a blocking receive waits
        // by itself, a non-blocking one is asked again.
        auto receive = [&](UDPSocket& s) {
            char buf[256];
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            for (;;) {
                long n = s.RecvFrom(buf, sizeof(buf));
                if (n >= 0) return std::string(buf, static_cast<size_t>(n));
                if (!mode.nonBlocking || std::chrono::steady_clock::now() > end) return std::string();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        };

        UDPSocket peer;
        ASSERT_GE(peer.CreateUDPClient(nullptr, 0, false, false), 0);
        ASSERT_TRUE(peer.SetTimeOut(10, 0));

        // The group's datagram reaches both boxes.
        EXPECT_EQ(peer.SendTo(group, port, "all", 3), 3);
        for (UDPSocket& listener : listeners) EXPECT_EQ(receive(listener), "all");

        // Unicast to one box reaches that box alone, and the answer leaves
        // from the address it was sent to.
        EXPECT_EQ(peer.SendTo(boxes[0], port, "details", 7), 7);
        EXPECT_EQ(receive(listeners[0]), "details");
        EXPECT_EQ(listeners[0].EchoTo("ok", 2, false), 2);
        char answer[16];
        ASSERT_EQ(peer.RecvFrom(answer, sizeof(answer)), 2);
        EXPECT_EQ(peer.GetClientSocketIP(), boxes[0]);

        if (mode.nonBlocking || mode.timeOutSec != 0) {
            errno = 0;
            EXPECT_EQ(listeners[1].RecvFrom(answer, sizeof(answer)), -1);
            EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << errno;
        }

        // Both kinds at once: each is read, the group's and the box's.
        EXPECT_EQ(peer.SendTo(boxes[1], port, "one", 3), 3);
        EXPECT_EQ(peer.SendTo(group, port, "two", 3), 3);
        std::string first = receive(listeners[1]);
        std::string second = receive(listeners[1]);
        EXPECT_TRUE((first == "one" && second == "two") || (first == "two" && second == "one")) << first << second;
        EXPECT_EQ(receive(listeners[0]), "two");

        // Draining empties both.
        EXPECT_EQ(peer.SendTo(boxes[0], port, "old", 3), 3);
        EXPECT_EQ(peer.SendTo(group, port, "old", 3), 3);
        pollfd queued{listeners[0].GetSocket(), POLLIN, 0};
        ASSERT_EQ(poll(&queued, 1, 10000), 1);
        EXPECT_TRUE(listeners[0].EmptyRecvBuf());
        EXPECT_EQ(peer.SendTo(boxes[0], port, "new", 3), 3);
        EXPECT_EQ(receive(listeners[0]), "new");

        // Closing lets go of the box address too: a socket without address
        // reuse may bind it again.
        listeners[0].CloseUDPSocket();
        int again = socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(again, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(static_cast<uint16_t>(port));
        at.sin_addr.s_addr = inet_addr(boxes[0]);
        EXPECT_EQ(bind(again, reinterpret_cast<const sockaddr*>(&at), sizeof(at)), 0);
        close(again);
    }
}

TEST(NetworkInfoTest, LoopbackData) {
    NetworkInfo info;
    char text[NetworkInfo::kAllTextSize];
    ASSERT_TRUE(info.GetNetworkInfo("lo", NetworkInfo::kADDR, text));
    EXPECT_STREQ(text, "127.0.0.1");
    ASSERT_TRUE(info.GetNetworkInfo("lo", NetworkInfo::kNETMASK, text));
    EXPECT_STREQ(text, "255.0.0.0");
    ASSERT_TRUE(info.GetNetworkInfo("lo", NetworkInfo::kHWADDR, text));
    EXPECT_STREQ(text, "00:00:00:00:00:00");
    ASSERT_TRUE(info.GetNetworkInfo("lo", NetworkInfo::kBRDADDR, text));
    std::string brd = text;
    ASSERT_TRUE(info.GetNetworkInfo("lo", NetworkInfo::kALL, text));
    EXPECT_EQ(std::string(text), "mac:00:00:00:00:00:00@ip:127.0.0.1@mask:255.0.0.0@braod:" + brd);

    // Box names reach the host interface they are mapped to.
    box::SetInterfaceName("eth0", "lo");
    ASSERT_TRUE(info.GetNetworkInfo("eth0", NetworkInfo::kADDR, text));
    EXPECT_STREQ(text, "127.0.0.1");
}

TEST(NetworkInfoTest, UnknownInterfaceOrSelector) {
    NetworkInfo info;
    char text[NetworkInfo::kAllTextSize] = "untouched";
    for (auto id : {NetworkInfo::kHWADDR, NetworkInfo::kADDR, NetworkInfo::kBRDADDR, NetworkInfo::kNETMASK}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(info.GetNetworkInfo("nosuch0", id, text));
    }
    EXPECT_STREQ(text, "untouched");
    EXPECT_TRUE(info.GetNetworkInfo("nosuch0", NetworkInfo::kALL, text));
    EXPECT_STREQ(text, "mac:@ip:@mask:@braod:");
    EXPECT_FALSE(info.GetNetworkInfo("lo", static_cast<NetworkInfo::IF_CONFIG>(1), text));
    EXPECT_FALSE(info.GetNetworkInfo(nullptr, NetworkInfo::kADDR, text));
}

}  // namespace
