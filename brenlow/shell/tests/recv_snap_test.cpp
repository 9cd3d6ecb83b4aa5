#include "shell/recv_snap.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shell/global.h"
#include "udp_socket.h"

namespace {

// The destination is written first and the one-shot flag last: the
// receiver reads that flag before it writes the destination, so it sees the
// test's destination whole, as the snapshot thread's clearing publishes it.
void ResetSnapState() {
    memset(g_shell.gSnapSvrIp, 0, sizeof(g_shell.gSnapSvrIp));
    strcpy(g_shell.gSnapSvrIp, "10.9.9.9");
    g_shell.gSnapSvrPort = 1234;
    g_shell.gbSnapSend = 0;
    g_shell.gbSnapGet = 0;
    g_shell.gbSnapOneShot = 0;
}

struct SnapState {
    int send, get, oneShot, port;
    std::string ip;
    bool operator==(const SnapState& o) const {
        return send == o.send && get == o.get && oneShot == o.oneShot && port == o.port && ip == o.ip;
    }
};

SnapState Current() { return SnapState{g_shell.gbSnapSend, g_shell.gbSnapGet, g_shell.gbSnapOneShot, g_shell.gSnapSvrPort, g_shell.gSnapSvrIp}; }

std::ostream& operator<<(std::ostream& os, const SnapState& s) {
    return os << "{send " << s.send << " get " << s.get << " oneshot " << s.oneShot << " " << s.ip << ":" << s.port
              << "}";
}

// Snapshot control on its real port, fed by datagrams from loopback.
class SnapControlTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        g_shell.l_snaprunning = true;
        receiver_ = new std::thread([] { recvMessageProc_Snap(nullptr); });
        sender_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // Ready once it answers.
        g_shell.gbSnapGet = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (g_shell.gbSnapGet == 0 && std::chrono::steady_clock::now() < deadline) {
            SendDatagram("SNAP:GET_ONE", 12);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    static void TearDownTestSuite() {
        g_shell.l_snaprunning = false;
        // The receiver notices the cleared flag with the next datagram.
        SendDatagram("stop", 4);
        receiver_->join();
        delete receiver_;
        close(sender_);
    }

    static void SendDatagram(const char* data, size_t len) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(kSnapCtrlPort);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sendto(sender_, data, len, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    }

    // Sends the datagram and then "SNAP:GET_ONE" with the get flag clear;
    // once the flag is up, the datagram before it has been handled too.
    void SendAndSettle(const std::string& datagram) {
        int getBefore = g_shell.gbSnapGet;
        g_shell.gbSnapGet = 0;
        SendDatagram(datagram.data(), datagram.size());
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (g_shell.gbSnapGet == 0 && std::chrono::steady_clock::now() < deadline) {
            SendDatagram("SNAP:GET_ONE", 12);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(g_shell.gbSnapGet, 1) << "snapshot control did not answer";
        g_shell.gbSnapGet = getBefore;
    }

    static std::thread* receiver_;
    static int sender_;
};

std::thread* SnapControlTest::receiver_ = nullptr;
int SnapControlTest::sender_ = -1;

TEST_F(SnapControlTest, EachCommandSetsItsStateAndMalformedOnesChangeNothing) {
    struct Case {
        std::string datagram;
        SnapState expected;  // starting from send 0, get 0, one-shot 0, 10.9.9.9:1234
    };
    const std::string hundred = "SNAP:SEND" + std::string(91, ' ');
    const Case cases[] = {
        {"SNAP:SEND", {1, 0, 0, 1234, "10.9.9.9"}},
        {"SNAP:GET_ONE", {0, 1, 0, 1234, "10.9.9.9"}},
        {"JPEG:192.168.1.50,6000", {0, 0, 1, 6000, "192.168.1.50"}},
        {"JPEG:192.168.1.50", {0, 0, 1, 0, "10.9.9.9"}},
        {"JPEG:a,b,c", {0, 0, 1, 0, "10.9.9.9"}},
        {"JPEG:1234567890123456789012345,77", {0, 0, 1, 77, "1234567890123456789012"}},
        {"JPEG:10.0.0.1,x", {0, 0, 1, 0, "10.0.0.1"}},
        {std::string("SNAP:SEND\0junk", 14), {1, 0, 0, 1234, "10.9.9.9"}},
        {"SNAP:SEND\n", {0, 0, 0, 1234, "10.9.9.9"}},
        {"snap:send", {0, 0, 0, 1234, "10.9.9.9"}},
        {"SNAP:GET_ONE ", {0, 0, 0, 1234, "10.9.9.9"}},
        {"JPEG", {0, 0, 0, 1234, "10.9.9.9"}},
        {"", {0, 0, 0, 1234, "10.9.9.9"}},
        {hundred, {0, 0, 0, 1234, "10.9.9.9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("datagram: " + c.datagram);
        ResetSnapState();
        SendAndSettle(c.datagram);
        SnapState got = Current();
        // GET_ONE is also the settle marker; its own case is checked by the flag it left.
        if (c.datagram == "SNAP:GET_ONE") got.get = 1;
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(SnapControlTest, HundredByteDatagramIsTakenAsItsFirst99Characters) {
    ResetSnapState();
    std::string datagram = "JPEG:10.1.1.1," + std::string(84, '0') + "79";
    ASSERT_EQ(datagram.size(), 100u);
    SendAndSettle(datagram);
    // The 100th character is cut: the port is 7, not 79.
    EXPECT_EQ(Current(), (SnapState{0, 0, 1, 7, "10.1.1.1"}));
}

TEST_F(SnapControlTest, PendingOneShotIgnoresFurtherJpegRequests) {
    ResetSnapState();
    SendAndSettle("JPEG:192.168.1.50,6000");
    SendAndSettle("JPEG:192.168.1.60,7000");
    EXPECT_EQ(Current(), (SnapState{0, 0, 1, 6000, "192.168.1.50"}));

    // The snapshot thread has sent the picture: the next request counts.
    g_shell.gbSnapOneShot = 0;
    SendAndSettle("JPEG:192.168.1.60,7000");
    EXPECT_EQ(Current(), (SnapState{0, 0, 1, 7000, "192.168.1.60"}));
}

TEST_F(SnapControlTest, EmptyDatagramDoesNotEndSnapshotControl) {
    ResetSnapState();
    SendAndSettle("");
    SendAndSettle("SNAP:SEND");
    EXPECT_EQ(g_shell.gbSnapSend, 1);
}

// The snapshot-control receiver and the snapshot engine start on their own
// threads and both ask for the shared socket: however they meet, there is
// one socket, and every asker gets it.
TEST(SharedSnapSocketTest, ThreadsThatAskAtOnceShareOneSocket) {
    // As at start: no socket yet (the one an earlier case made is kept aside).
    UDPSocket* const earlier = g_shell.gSnapSocket.exchange(nullptr);
    constexpr int kAskers = 8;
    UDPSocket* got[kAskers] = {};
    std::atomic<bool> go{false};
    std::vector<std::thread> askers;
    for (int i = 0; i < kAskers; ++i)
        askers.emplace_back([&got, &go, i] {
            while (!go) std::this_thread::yield();
            got[i] = SharedSnapSocket();
        });
    go = true;
    for (std::thread& t : askers) t.join();
    ASSERT_NE(got[0], nullptr);
    for (int i = 1; i < kAskers; ++i) EXPECT_EQ(got[i], got[0]) << i;
    EXPECT_EQ(SharedSnapSocket(), got[0]) << "a later asker gets the same one";
    delete g_shell.gSnapSocket.exchange(earlier);
}

}  // namespace
