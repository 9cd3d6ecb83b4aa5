// The RTP program-stream player: the PS parser on crafted and hostile
// datagrams, sequence accounting, receiver reports, and an ffmpeg-made
// program stream carried in RTP by a test sender, decoded on its channel.

#include <arpa/inet.h>
#include <poll.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "shell/global.h"
#include "compositor/hi_lowlatency.h"
#include "players/player_rtp.h"
#include "tests/players_fixture.h"
#include "players/signalsource.h"
#include "udp_socket.h"

using namespace players_test;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes Rtp(uint16_t seq) {
    Bytes h(12, 0);
    h[0] = 0x80;
    h[1] = 96;
    h[2] = static_cast<uint8_t>(seq >> 8);
    h[3] = static_cast<uint8_t>(seq);
    return h;
}
Bytes Pack() { return {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0x01, 0x86, 0x9F, 0xF8}; }
Bytes SystemHeader() { return {0, 0, 1, 0xBB, 0, 6, 0x80, 0, 1, 4, 0xE1, 0xFF}; }
// A program stream map whose length field says `len`; `body` bytes follow.
Bytes Psm(uint16_t len, size_t body) {
    Bytes b = {0, 0, 1, 0xBC, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)};
    b.resize(6 + body, 0);
    return b;
}
Bytes Pes(uint8_t id, uint8_t hdrlen) {
    Bytes b = {0, 0, 1, id, 0, 0, 0x80, 0x80, hdrlen};
    b.resize(9 + hdrlen, 0x21);
    return b;
}
Bytes Es(uint8_t nal, size_t len) {
    Bytes b(len, 0x77);
    b[0] = 0;
    b[1] = 0;
    b[2] = 0;
    b[3] = 1;
    b[4] = nal;
    return b;
}

struct Piece {
    int type;
    Bytes data;
    unsigned long long counter;
};

class Parser {
public:
    Parser()
        : ps_([this](int type, const uint8_t* d, unsigned len, unsigned long long c) {
              pieces.push_back({type, Bytes(d, d + len), c});
          }) {}
    void Feed(const Bytes& datagram) { ps_.Datagram(datagram.data(), datagram.size()); }
    PsDepacketizer ps_;
    std::vector<Piece> pieces;
};

TEST(PsParserTest, PackSystemHeaderMapAndVideoPes) {
    Parser p;
    Bytes es = Es(0x67, 40);
    p.Feed(Cat({Rtp(1), Pack(), SystemHeader(), Psm(12, 12), Pes(0xE0, 5), es}));
    ASSERT_EQ(1u, p.pieces.size());
    EXPECT_EQ(es, p.pieces[0].data);
    EXPECT_EQ(101, p.pieces[0].type);
    EXPECT_EQ(1u, p.pieces[0].counter);
    // H.265 VPS switches the type.
    p.Feed(Cat({Rtp(2), Pack(), Pes(0xE0, 0), Es(0x40, 30)}));
    ASSERT_EQ(2u, p.pieces.size());
    EXPECT_EQ(102, p.pieces[1].type);
    EXPECT_EQ(2u, p.pieces[1].counter);
    // A PES without a start code at its front is not delivered.
    p.Feed(Cat({Rtp(3), Pack(), Pes(0xE0, 0), Bytes(40, 0x55)}));
    EXPECT_EQ(2u, p.pieces.size());
}

TEST(PsParserTest, AudioAfterThePackWaitsForTheNextPack) {
    Parser p;
    p.Feed(Cat({Rtp(1), Pack(), Pes(0xC0, 3), Bytes(100, 0x11)}));
    EXPECT_TRUE(p.ps_.waiting_for_pack());
    p.Feed(Cat({Rtp(2), Bytes(200, 0x12)}));
    p.Feed(Cat({Rtp(3), Bytes(20, 0x13)}));
    EXPECT_TRUE(p.pieces.empty());
    p.Feed(Cat({Rtp(4), Pack(), Pes(0xE0, 2), Es(0x65, 300)}));
    EXPECT_FALSE(p.ps_.waiting_for_pack());
    ASSERT_EQ(1u, p.pieces.size());
    // Continuations are delivered whole, and split where a new PES begins.
    Bytes tail(500, 0x31);
    Bytes next = Es(0x41, 100);
    p.Feed(Cat({Rtp(5), tail, Pes(0xE0, 4), next}));
    ASSERT_EQ(3u, p.pieces.size());
    EXPECT_EQ(tail, p.pieces[1].data);
    EXPECT_EQ(next, p.pieces[2].data);
    p.Feed(Cat({Rtp(6), Bytes(10, 0x32)}));
    ASSERT_EQ(4u, p.pieces.size());
    EXPECT_EQ(10u, p.pieces[3].data.size());
}

TEST(PsParserTest, LengthsFromTheStreamNeverReachPastTheDatagram) {
    struct Row {
        const char* what;
        Bytes datagram;
    } rows[] = {
        {"short pack header", Cat({Rtp(1), Bytes{0, 0, 1, 0xBA, 0x44, 0}})},
        {"pack stuffing beyond the end", Cat({Rtp(1), Bytes{0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 1, 0x86, 0x9F, 0xFF}})},
        {"system header longer than the datagram", Cat({Rtp(1), Pack(), Bytes{0, 0, 1, 0xBB, 0xFF, 0xFF, 1, 2, 3}})},
        {"map longer than the datagram", Cat({Rtp(1), Pack(), Psm(0xFFF0, 10), Pes(0xE0, 0), Es(0x65, 20)})},
        {"PES header longer than the datagram", Cat({Rtp(1), Pack(), Bytes{0, 0, 1, 0xE0, 0, 0, 0x80, 0x80, 0xFF, 0, 0}})},
        {"bare PES header longer than the datagram", Cat({Rtp(1), Bytes{0, 0, 1, 0xE0, 0, 0, 0x80, 0x80, 0xFF, 0, 0}})},
        {"bare PES cut in its header", Cat({Rtp(1), Bytes{0, 0, 1, 0xE0, 0}})},
        {"continuation with a PES start near the end", Cat({Rtp(1), Bytes(40, 1), Bytes{0, 0, 1, 0xE0, 0, 0, 0x80, 0x80, 0xF0}, Bytes(6, 0)})},
        {"RTP header only", Rtp(1)},
    };
    for (const Row& r : rows) {
        Parser p;
        p.Feed(r.datagram);
        for (const Piece& piece : p.pieces) {
            EXPECT_LE(piece.data.size(), r.datagram.size() - 12) << r.what;
        }
    }
    // Random datagrams, many of them shaped like pack headers.
    std::mt19937 rng(11);
    Parser p;
    for (int i = 0; i < 5000; ++i) {
        Bytes d(12 + rng() % 1489);
        for (auto& b : d) b = static_cast<uint8_t>(rng());
        if (i % 2 == 0 && d.size() > 16) {
            d[12] = 0;
            d[13] = 0;
            d[14] = 1;
            d[15] = (i % 4 == 0) ? 0xBA : 0xE0;
        }
        p.Feed(d);
        if (!p.pieces.empty()) {
            EXPECT_LE(p.pieces.back().data.size(), d.size() - 12);
        }
        p.pieces.clear();
    }
}

class RtpPlayerTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        g_compositor.Reset();
        for (int i = 0; i < 16; ++i) g_shell.gSignalPri[i] = i;
        g_shell.gbEnKvmMode = 0;
        sender_.CreateUDPServer(0, false, true);
    }
    void Send(unsigned port, const Bytes& d) {
        sender_.SendTo("127.0.0.1", port, reinterpret_cast<const char*>(d.data()), static_cast<long>(d.size()));
    }
    UDPSocket sender_;
};

TEST_F(RtpPlayerTest, LostPacketsAndReceiverReports) {
    Recorder rec;
    player_rtp player;
    ASSERT_EQ(1, player.open("rtp://@:5700", 3, &rec));
    EXPECT_EQ(1, player.open("rtp://@:5800", 3, &rec)) << "already open: nothing changes";
    EXPECT_EQ(5700, player.port());
    for (uint16_t seq : {10, 11, 14}) Send(5700, Cat({Rtp(seq), Bytes(10, 0x42)}));
    ASSERT_TRUE(rec.WaitFor(3));
    EXPECT_EQ(2, player.lost_packets());
    for (uint16_t seq : {65535, 0}) Send(5700, Cat({Rtp(seq), Bytes(10, 0x42)}));
    ASSERT_TRUE(rec.WaitFor(5));
    EXPECT_EQ(2 + 65535 - 14 - 1, player.lost_packets()) << "the jump up counts, the wrap does not";
    EXPECT_EQ(3u, rec.frames()[0].wnd);

    // A sender report on port + 1 is answered to its sender.
    Bytes sr = {0x80, 200, 0, 6, 0x11, 0x22, 0x33, 0x44, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 99};
    Send(5701, sr);
    pollfd pfd{sender_.GetSocket(), POLLIN, 0};
    ASSERT_EQ(1, poll(&pfd, 1, 3000));
    char rr[64];
    ASSERT_EQ(32, sender_.RecvFrom(rr, sizeof rr));
    const uint8_t* b = reinterpret_cast<const uint8_t*>(rr);
    EXPECT_EQ(0x81, b[0]);
    EXPECT_EQ(201, b[1]);
    EXPECT_EQ(7, (b[2] << 8) | b[3]);
    EXPECT_EQ(0, std::memcmp(b + 4, sr.data() + 4, 4));
    EXPECT_EQ(0, std::memcmp(b + 8, sr.data() + 4, 4));
    int lost = player.lost_packets();
    EXPECT_EQ(lost & 0xFFFF, (b[14] << 8) | b[15]);
    EXPECT_EQ(0x00010000u, (uint32_t(b[16]) << 24) | (uint32_t(b[17]) << 16) | (b[18] << 8) | b[19])
        << "last sequence number 0";
    EXPECT_EQ(0, std::memcmp(b + 24, sr.data() + 10, 4));
    player.close();
    EXPECT_TRUE(player.closed());
    // Re-opened on another port after close.
    ASSERT_EQ(1, player.open("rtp://@:5702", 3, &rec));
    EXPECT_EQ(5702, player.port());
}

TEST_F(RtpPlayerTest, ProgramStreamFromFfmpegIsDemultiplexedAndDecoded) {
    std::string file = root_.path() + "/v.ps";
    // One pack for the whole clip, as a camera sends large packs.
    ASSERT_TRUE(RunTool({"/usr/bin/ffmpeg", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-frames:v",
                         "10", "-c:v", "libx264", "-bf", "0", "-g", "10", "-pix_fmt", "yuv420p", "-packetsize",
                         "60000", "-f", "vob", file}));
    Bytes ps = ReadAll(file);
    ASSERT_GT(ps.size(), 1000u);
    // The cameras tag their video stream 0xE0 (ffmpeg uses 0xE2 for H.264)
    // and send no padding packets.
    Bytes stream;
    for (size_t i = 0; i < ps.size();) {
        if (i + 6 <= ps.size() && ps[i] == 0 && ps[i + 1] == 0 && ps[i + 2] == 1 && ps[i + 3] == 0xBE) {
            i += 6 + ((ps[i + 4] << 8) | ps[i + 5]);
            continue;
        }
        if (i + 4 <= ps.size() && ps[i] == 0 && ps[i + 1] == 0 && ps[i + 2] == 1 && ps[i + 3] == 0xE2) {
            stream.insert(stream.end(), {0, 0, 1, 0xE0});
            i += 4;
            continue;
        }
        stream.push_back(ps[i++]);
    }

    // The player knows no picture size; channels are made for 1080p.
    CreateDecoder(2, 1920, 1080, VIDEO_MODE_STREAM);
    SignalSource s(2);
    ASSERT_EQ(1, s.PlayNetStream("rtp://@:5710", "rtp"));
    s.b_video_ = 1;
    uint16_t seq = 100;
    for (size_t at = 0; at < stream.size(); at += 1400) {
        size_t n = std::min<size_t>(1400, stream.size() - at);
        Send(5710, Cat({Rtp(seq++), Bytes(stream.begin() + static_cast<long>(at), stream.begin() + static_cast<long>(at + n))}));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    int pictures = DrainPictures(2, 3000);
    EXPECT_GE(pictures, 8);
    EXPECT_EQ(60, s.fps_) << "frame counters step by one";
    EXPECT_EQ(1, s.CloseNetStream(""));
}

}  // namespace
