// The stream-packet player against the encoder program itself on loopback:
// a window's player plays the encoder's stream packets from its group, and
// when the encoder sends by unicast up to a number of receivers
// (kMcastLevel 2), the player's own stream requests to 224.168.2.0:19997
// are what brings the stream to it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "players/player_multicast.h"
#include "tests/players_fixture.h"
#include "testing/program_process.h"
#include "testing/temp_root.h"

using namespace players_test;

namespace {

const char kGroup[] = "239.31.2.5";
const unsigned kPort = 47310;

// Datagrams sent to the group itself, not those sent to this host: bound to
// the group's address, joined on loopback.
class GroupOnly {
public:
    GroupOnly() {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(kPort);
        a.sin_addr.s_addr = inet_addr(kGroup);
        bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ip_mreq m{};
        m.imr_multiaddr.s_addr = inet_addr(kGroup);
        m.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
        joined_ = setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) == 0;
    }
    ~GroupOnly() { close(fd_); }
    bool ready() const { return bound_ && joined_; }
    // Stream packets on the group within the time.
    int Count(int ms) {
        int n = 0;
        char buf[2048];
        pollfd p{fd_, POLLIN, 0};
        while (poll(&p, 1, ms) > 0) {
            if (recv(fd_, buf, sizeof buf, 0) >= 16 && buf[0] == 'V' && buf[1] == 'N') ++n;
            ms = 0;  // only what has come by now
            if (n > 1000) break;
        }
        return n;
    }

private:
    int fd_ = -1;
    bool bound_ = false;
    bool joined_ = false;
};

class EncoderPlayTest : public PlatformTest {
protected:
    void StartEncoder(int level) {
        encoderRoot_.WriteFile("/version/hardware_info", "{\"board\":\"KTPB2301fd_100_V1\"}");
        encoderRoot_.WriteFile("/data/venc.ini", "kChn0_SnapEnable=0\nkChn0_M_McastEnable=1\nkChn0_M_McastIp=" +
                                                     std::string(kGroup) + "\nkChn0_M_McastPort=" +
                                                     std::to_string(kPort) + "\nkChn0_M_McastNum=1\nkMcastLevel=" +
                                                     std::to_string(level) + "\n");
        encoder_.reset(new box::testing::ProgramProcess("ostrel/ostrel", encoderRoot_.path()));
        ASSERT_TRUE(encoder_->WaitForOutput("venc=2, maxfd=", 60000)) << encoder_->output();
    }

    box::testing::TempRoot encoderRoot_;
    std::unique_ptr<box::testing::ProgramProcess> encoder_;
};

}  // namespace

TEST_F(EncoderPlayTest, WindowPlaysTheEncoderByMulticastOrByItsRequests) {
    struct Row {
        int level;
        bool onGroup;  // whether the stream is on the group while the player plays
    } rows[] = {{-1, true}, {2, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.level);
        GroupOnly group;
        ASSERT_TRUE(group.ready());
        StartEncoder(r.level);
        Recorder rec;
        player_multicast player;
        ASSERT_EQ(1, player.open_video((std::string("udp://") + kGroup + ":" + std::to_string(kPort) + "@0").c_str(),
                                       0, &rec));
        // A starved machine encodes slowly: generous time for the frames.
        EXPECT_TRUE(rec.WaitFor(10, 60000)) << "frames played: " << rec.size();
        const int onGroup = group.Count(2000);
        if (r.onGroup)
            EXPECT_GT(onGroup, 0);
        else
            EXPECT_EQ(onGroup, 0) << "unicast to the requester only";
        for (const Frame& f : rec.frames()) {
            if (f.audio) continue;
            EXPECT_EQ(f.width, 1920);
            EXPECT_EQ(f.height, 1080);
            break;
        }
        player.close();
        EXPECT_EQ(encoder_->StopWith(SIGTERM, 30000), 0);
        encoder_.reset();
    }
}
