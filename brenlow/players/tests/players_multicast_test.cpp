// The stream-packet player and the relay over loopback: packets written by
// the relay are requested, reassembled byte-exact and handed on; stream
// requests and IGMP reports go out as the encoders and switches expect;
// truncated, duplicated, reordered and foreign packets are dropped.

#include <arpa/inet.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "shell/global.h"
#include "compositor/hi_lowlatency.h"
#include "players/player_multicast.h"
#include "tests/players_fixture.h"
#include "players/signalsource.h"
#include "udp_socket.h"

using namespace players_test;

namespace {

// A listener on a port, joined to a group on loopback.
class Listener {
public:
    Listener(const char* group, unsigned port) {
        fd_ = udp_.CreateUDPServer(port, false, true);
        if (group) udp_.AddMemberShip(group, "eth0", true, 0);
        udp_.SetTimeOut(0, 200000);
    }
    // Next datagram within the time, empty when none.
    std::vector<uint8_t> Next(int timeoutMs = 2000) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return {};
        std::vector<uint8_t> buf(2048);
        long n = udp_.RecvFrom(reinterpret_cast<char*>(buf.data()), static_cast<long>(buf.size()));
        if (n <= 0) return {};
        buf.resize(static_cast<size_t>(n));
        return buf;
    }

private:
    UDPSocket udp_;
    int fd_;
};

std::vector<uint8_t> Packet(char kind, uint8_t counter, unsigned count, unsigned index, size_t payload,
                            uint8_t fill, uint8_t flags = 0) {
    std::vector<uint8_t> p(16 + payload, fill);
    std::memset(p.data(), 0, 16);
    p[0] = 'V';
    p[1] = 'N';
    p[2] = counter;
    p[3] = static_cast<uint8_t>(count);
    p[4] = static_cast<uint8_t>(count >> 8);
    p[5] = static_cast<uint8_t>(index);
    p[6] = static_cast<uint8_t>(index >> 8);
    p[7] = 9;
    p[8] = flags;
    p[9] = 30;
    p[10] = kind == 'A' ? 0x80 : 0x40;  // 48000 or 320
    p[11] = kind == 'A' ? 0xBB : 0x01;
    p[12] = 0xF0;
    p[15] = static_cast<uint8_t>(kind);
    return p;
}

class MulticastTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        g_compositor.Reset();
        for (int i = 0; i < 16; ++i) g_shell.gSignalPri[i] = i;
        g_shell.gbIgmpReply = 0;
        g_shell.gbEnKvmMode = 0;
        sender_.CreateUDPClient(nullptr, 0, false, false);
    }
    void Send(unsigned port, const std::vector<uint8_t>& p) {
        sender_.SendTo("127.0.0.1", port, reinterpret_cast<const char*>(p.data()), static_cast<long>(p.size()));
    }
    UDPSocket sender_;
};

TEST_F(MulticastTest, RelayPacketsFollowTheStreamPacketLayout) {
    Listener listen("224.168.2.77", 5600);
    SignalSource s(static_cast<unsigned>(-100));
    std::strcpy(s.ts_ip_, "224.168.2.77");
    s.ts_port_ = 5600;
    EXPECT_EQ(1, s.InitTransmit());
    EXPECT_EQ(1, s.InitTransmit()) << "second call only warns";
    std::vector<uint8_t> frame(3000);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7);
    std::memset(s.prefix_, 0x11, 40);
    s.prefix_len_ = 40;
    s.b_key_ = 1;
    EXPECT_EQ(1, s.TransmitVideo(VIDEO_H265, 1920, 1080, frame.data(), 3000, 17, 25, 300));
    std::vector<size_t> sizes;
    std::vector<uint8_t> joined;
    for (int i = 0; i < 3; ++i) {
        std::vector<uint8_t> p = listen.Next();
        ASSERT_FALSE(p.empty());
        sizes.push_back(p.size());
        EXPECT_EQ('V', p[0]);
        EXPECT_EQ('N', p[1]);
        EXPECT_EQ(300 & 0xFF, p[2]);
        EXPECT_EQ(3, p[3] | (p[4] << 8));
        EXPECT_EQ(i, p[5] | (p[6] << 8));
        EXPECT_EQ(17, p[7]);
        EXPECT_EQ(3, p[8]) << "key and H.265";
        EXPECT_EQ(25, p[9]);
        EXPECT_EQ(1920, p[10] | (p[11] << 8));
        EXPECT_EQ(1080, p[12] | (p[13] << 8));
        EXPECT_EQ('V', p[15]);
        joined.insert(joined.end(), p.begin() + 16, p.end());
    }
    EXPECT_EQ((std::vector<size_t>{1316, 1316, 456}), sizes);
    std::vector<uint8_t> expect(40, 0x11);
    expect.insert(expect.end(), frame.begin(), frame.end());
    EXPECT_EQ(expect, joined);

    // Without prefix, one full packet; a short frame with prefix, one packet.
    s.prefix_len_ = 0;
    s.TransmitVideo(VIDEO_H264, 640, 360, frame.data(), 1300, 0, 60, 1);
    EXPECT_EQ(1316u, listen.Next().size());
    EXPECT_TRUE(listen.Next(100).empty());
    s.prefix_len_ = 40;
    s.TransmitVideo(VIDEO_H264, 640, 360, frame.data(), 500, 0, 60, 2);
    EXPECT_EQ(556u, listen.Next().size());

    // Audio: G.711 of 320 bytes at 8000 Hz.
    std::vector<uint8_t> alaw(320, 0xD5);
    s.TransmitAudio(AUDIO_PCMA, 8000, 1, alaw.data(), 320, 0, 5);
    std::vector<uint8_t> a = listen.Next();
    ASSERT_EQ(336u, a.size());
    EXPECT_EQ(2, a[8]);
    EXPECT_EQ(0x40, a[10]);
    EXPECT_EQ(0x1F, a[11]);
    EXPECT_EQ('A', a[15]);
    EXPECT_EQ(1, s.DeleteTransmit());
    EXPECT_EQ(1, s.DeleteTransmit()) << "second call only warns";
    EXPECT_EQ(0, s.TransmitVideo(VIDEO_H264, 640, 360, frame.data(), 500, 0, 60, 3)) << "no socket";
}

TEST_F(MulticastTest, RelayedStreamIsReassembledByteExact) {
    // One source relays what its RTSP player would deliver; another box's
    // stream-packet player receives it from the group.
    Recorder rec;
    player_multicast player;
    ASSERT_EQ(1, player.open_video("udp://224.168.2.80:5610@0", 2, &rec));
    EXPECT_EQ(1300u, player.packet_size());

    SignalSource relay(static_cast<unsigned>(-100));
    std::strcpy(relay.ts_ip_, "224.168.2.80");
    relay.ts_port_ = 5610;
    relay.InitTransmit();
    relay.b_video_ = 1;
    std::mt19937 rng(7);
    std::vector<uint8_t> sps(30), idr(200000), p(5000);
    for (auto* v : {&sps, &idr, &p})
        for (auto& b : *v) b = static_cast<uint8_t>(rng());
    for (auto* v : {&sps, &idr, &p}) {
        (*v)[0] = 0;
        (*v)[1] = 0;
        (*v)[2] = 0;
        (*v)[3] = 1;
    }
    sps[4] = 0x67;
    idr[4] = 0x65;
    p[4] = 0x41;
    relay.media()->on_video(VIDEO_H264, 1280, 720, sps.data(), 30, 0, -100);
    relay.media()->on_video(VIDEO_H264, 1280, 720, idr.data(), 200000, 40, -100);
    relay.media()->on_video(VIDEO_H264, 1280, 720, p.data(), 5000, 80, -100);
    ASSERT_TRUE(rec.WaitFor(2));
    std::vector<Frame> got = rec.frames();
    std::vector<uint8_t> first(sps);
    first.insert(first.end(), idr.begin(), idr.end());
    EXPECT_EQ(first, got[0].data);
    EXPECT_TRUE(got[0].key);
    EXPECT_EQ(1280, got[0].width);
    EXPECT_EQ(720, got[0].height);
    EXPECT_EQ(2u, got[0].wnd);
    EXPECT_EQ(60u, got[0].stamp >> 16);
    EXPECT_EQ(p, got[1].data);
    EXPECT_FALSE(got[1].key);
    EXPECT_EQ(60, g_shell.gStreamFrameRate[2]);
    player.close();
    EXPECT_TRUE(player.closed());
    // Re-opened after close, on another port.
    ASSERT_EQ(1, player.open_video("udp://224.168.2.80:5612@0", 2, &rec));
    player.close();
}

TEST_F(MulticastTest, BadPacketsAreDroppedAndFramesAssembledOnce) {
    Recorder rec;
    player_multicast player;
    ASSERT_EQ(1, player.open_video("udp://224.168.2.81:5620@1300", 1, &rec));
    const unsigned port = 5620;
    // Truncated, header-only and foreign datagrams.
    Send(port, std::vector<uint8_t>(10, 'V'));
    Send(port, Packet('V', 1, 1, 0, 0, 0));
    std::vector<uint8_t> foreign = Packet('V', 1, 1, 0, 100, 0x33);
    foreign[1] = 'X';
    Send(port, foreign);
    // Counter 6: three packets, reordered, one duplicated.
    Send(port, Packet('V', 6, 3, 2, 10, 0xC2, 1));
    Send(port, Packet('V', 6, 3, 0, 1300, 0xC0, 1));
    // Counter 7 interleaved with 6 (the other assembly).
    Send(port, Packet('V', 7, 2, 1, 5, 0xD1));
    Send(port, Packet('V', 6, 3, 2, 10, 0xEE, 1));
    Send(port, Packet('V', 7, 2, 0, 1300, 0xD0));
    Send(port, Packet('V', 6, 3, 1, 1300, 0xC1, 1));
    // An index beyond the count, and a count of 2000 or more.
    Send(port, Packet('V', 8, 2, 5, 100, 0x01));
    Send(port, Packet('V', 9, 2000, 0, 100, 0x02));
    Send(port, Packet('V', 10, 1, 0, 64, 0xAA));  // sentinel
    ASSERT_TRUE(rec.WaitFor(3));
    usleep(100 * 1000);
    std::vector<Frame> got = rec.frames();
    ASSERT_EQ(3u, got.size());
    EXPECT_EQ(1305u, got[0].data.size());
    EXPECT_EQ(0xD0, got[0].data[0]);
    EXPECT_EQ(0xD1, got[0].data[1300]);
    ASSERT_EQ(2610u, got[1].data.size());
    EXPECT_EQ(0xC0, got[1].data[0]);
    EXPECT_EQ(0xC1, got[1].data[1300]);
    EXPECT_EQ(0xC2, got[1].data[2600]) << "the duplicate is not taken";
    EXPECT_TRUE(got[1].key);
    EXPECT_EQ(9u, got[1].stamp & 0xFFFF);
    EXPECT_EQ(30u, got[1].stamp >> 16);
    EXPECT_EQ(std::vector<uint8_t>(64, 0xAA), got[2].data);
}

TEST_F(MulticastTest, AudioFramesWithinTheBufferOnly) {
    Recorder rec;
    player_multicast player;
    ASSERT_EQ(1, player.open_audio("udp://224.168.2.82:5630@0", 1, &rec));
    const unsigned port = 5630;
    // Four packets fill the buffer exactly; one arrives twice.
    for (unsigned i : {0u, 1u, 1u, 2u, 3u}) Send(port, Packet('A', 4, 4, i, 1300, static_cast<uint8_t>(0xA0 + i), 2));
    // Five packets would not fit: the frame is dropped whole.
    for (unsigned i = 0; i < 5; ++i) Send(port, Packet('A', 5, 5, i, 1300, 0x55, 1));
    // Video packets are not this thread's business.
    Send(port, Packet('V', 6, 1, 0, 100, 0x66));
    Send(port, Packet('A', 7, 1, 0, 320, 0x77, 0));  // sentinel, PCM
    ASSERT_TRUE(rec.WaitFor(2));
    usleep(100 * 1000);
    std::vector<Frame> got = rec.frames();
    ASSERT_EQ(2u, got.size());
    EXPECT_TRUE(got[0].audio);
    EXPECT_EQ(AUDIO_PCMA, got[0].type);
    EXPECT_EQ(48000, got[0].width) << "sample rate";
    EXPECT_EQ(2, got[0].height) << "channels";
    ASSERT_EQ(5200u, got[0].data.size());
    for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(0xA0 + i, got[0].data[i * 1300]);
    EXPECT_EQ(60u, got[0].stamp >> 16);
    EXPECT_EQ(AUDIO_PCM, got[1].type);
    EXPECT_EQ(320u, got[1].data.size());
}

TEST_F(MulticastTest, StreamRequestsOnOpenAndAfterSilence) {
    Listener requests(player_multicast::kRequestGroup, player_multicast::kRequestPort);
    Recorder rec;
    player_multicast player;
    ASSERT_EQ(1, player.open_video("udp://224.168.2.83:5640@0", 1, &rec));
    std::vector<std::string> seen;
    for (int i = 0; i < 6; ++i) {
        std::vector<uint8_t> r = requests.Next();
        ASSERT_EQ(100u, r.size());
        seen.emplace_back(reinterpret_cast<const char*>(r.data()));
        EXPECT_EQ(0, r[99]);
    }
    EXPECT_EQ((std::vector<std::string>{"udp://224.168.2.83:5640/v", "udp://224.168.2.83:5640/a",
                                        "udp://224.168.2.83:5640/v", "udp://224.168.2.83:5640/a",
                                        "udp://224.168.2.83:5640/v", "udp://224.168.2.83:5640/a"}),
              seen);
    // 1.5 s of silence: the video request again (no audio seen yet).
    std::vector<uint8_t> again = requests.Next(2500);
    ASSERT_EQ(100u, again.size());
    EXPECT_STREQ("udp://224.168.2.83:5640/v", reinterpret_cast<const char*>(again.data()));
    player.close();

    // A refused URL sends nothing and opens nothing.
    EXPECT_EQ(0, player.open_video("tcp://224.168.2.83:5640@0", 1, &rec));
    EXPECT_TRUE(player.closed());
    EXPECT_TRUE(requests.Next(200).empty());
}

TEST_F(MulticastTest, IgmpReportBytesAndChecksums) {
    uint8_t pkt[28];
    BuildIgmpV2Report(pkt, inet_addr("224.168.2.84"), inet_addr("192.168.1.20"), 0x1234);
    const uint8_t head[] = {0x45, 0, 0, 28, 0x12, 0x34, 0, 0, 1, 2};
    EXPECT_EQ(0, std::memcmp(pkt, head, sizeof head));
    const uint8_t addrs[] = {192, 168, 1, 20, 224, 168, 2, 84};
    EXPECT_EQ(0, std::memcmp(pkt + 12, addrs, 8));
    EXPECT_EQ(0x16, pkt[20]);
    EXPECT_EQ(0, pkt[21]);
    EXPECT_EQ(0, std::memcmp(pkt + 24, addrs + 4, 4));
    // A valid checksum sums to zero over its range.
    uint16_t words[14];
    std::memcpy(words, pkt, 28);
    EXPECT_EQ(0, in_cksum(words, 20));
    EXPECT_EQ(0, in_cksum(words + 10, 8));
    // RFC 1071's worked example, and an odd byte count.
    const uint8_t rfc[] = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
    uint16_t w[4];
    std::memcpy(w, rfc, 8);
    EXPECT_EQ(static_cast<uint16_t>(~htons(0xddf2)), in_cksum(w, 8));
    const uint8_t odd[] = {0x01, 0x02, 0x03};
    uint16_t ow[2] = {0, 0};
    std::memcpy(ow, odd, 3);
    EXPECT_EQ(static_cast<uint16_t>(~htons(0x0402)), in_cksum(ow, 3));
}

TEST_F(MulticastTest, PeriodicReportsGoOutFromTheUserInterface) {
    int raw = socket(AF_INET, SOCK_RAW, IPPROTO_IGMP);
    ASSERT_GE(raw, 0);
    g_shell.gbIgmpReply = 1;
    g_shell.gIgmpSendINVL = 1;
    // The unicast request goes to the address the packets come from.
    int direct = socket(AF_INET, SOCK_DGRAM, 0);
    int one = 1;
    setsockopt(direct, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(player_multicast::kRequestPort);
    at.sin_addr.s_addr = inet_addr("127.0.0.1");
    ASSERT_EQ(0, bind(direct, reinterpret_cast<sockaddr*>(&at), sizeof at));
    Recorder rec;
    player_multicast player;
    ASSERT_EQ(1, player.open_video("udp://224.168.2.85:5650@0", 1, &rec));
    Send(5650, Packet('V', 1, 1, 0, 100, 0x01));
    ASSERT_TRUE(rec.WaitFor(1));
    bool found = false;
    for (int tries = 0; tries < 50 && !found; ++tries) {
        pollfd p{raw, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        uint8_t buf[256];
        ssize_t n = recv(raw, buf, sizeof buf, 0);
        if (n < 28) continue;
        size_t ihl = (buf[0] & 15u) * 4;
        if (static_cast<size_t>(n) < ihl + 8 || buf[ihl] != 0x16) continue;
        uint8_t group[4] = {224, 168, 2, 85};
        uint8_t source[4] = {127, 0, 0, 1};
        if (std::memcmp(buf + ihl + 4, group, 4) != 0 || std::memcmp(buf + 12, source, 4) != 0) continue;
        found = true;
    }
    pollfd p{direct, POLLIN, 0};
    ASSERT_EQ(1, poll(&p, 1, 2500));
    char req[128] = {};
    EXPECT_EQ(100, recv(direct, req, sizeof req, 0));
    EXPECT_STREQ("udp://224.168.2.85:5650/v", req);
    player.close();
    g_shell.gbIgmpReply = 0;
    close(raw);
    close(direct);
    EXPECT_TRUE(found) << "a report for the group from the user interface's address";
}

}  // namespace
