// Stream packets and snapshot datagrams on loopback: header bytes, split
// sizes and counters, and units reassembled by the receiver that ffprobe
// accepts as the pictures that were sent.

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "encode/encode_packets.h"
#include "shell/global.h"
#include "test_media.h"
#include "udp_socket.h"

namespace {

using rtsptest::Bytes;

constexpr unsigned kPort = 47001;

class Receiver {
public:
    explicit Receiver(unsigned port) { sock_.CreateUDPServer(port, false, true); sock_.SetTimeOut(0, 150000); }
    // Every datagram until none arrives for 150 ms.
    std::vector<Bytes> Drain() {
        std::vector<Bytes> out;
        std::vector<char> buf(65536);
        for (;;) {
            long n = sock_.RecvFrom(buf.data(), static_cast<long>(buf.size()));
            if (n <= 0) break;
            out.emplace_back(buf.begin(), buf.begin() + n);
        }
        return out;
    }
    UDPSocket& socket() { return sock_; }

private:
    UDPSocket sock_;
};

uint16_t Le16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
uint32_t Le32(const Bytes& b, size_t at) {
    return static_cast<uint32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24));
}

VENC_INFO_S Channel(int payload, int w, int h, int rate) {
    VENC_INFO_S s{};
    s.s32PayloadType = payload;
    s.s32DstWidth = w;
    s.s32DstHeight = h;
    s.s32DstFrmRate = rate;
    return s;
}

Bytes Unit(size_t n, uint8_t nalByte) {
    Bytes u(n, 0xAB);
    if (n >= 5) {
        u[0] = 0; u[1] = 0; u[2] = 0; u[3] = 1;
        u[4] = nalByte;
    }
    return u;
}

}  // namespace

TEST(StreamPacketTest, SplitSizesFollowTheUnitLength) {
    Receiver rx(kPort);
    UDPSocket tx;
    tx.CreateUDPServer(0, false, true);
    const VENC_INFO_S ch = Channel(96, 1920, 1080, 30);
    struct Row {
        size_t length;
        std::vector<size_t> datagrams;
    };
    const Row rows[] = {
        {2600, {1316, 1316}},
        {1301, {1316, 17}},
        {1300, {1316}},
        {1, {17}},
        {0, {}},
        {4000, {1316, 1316, 1316, 116}},
    };
    unsigned counter = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.length);
        Bytes unit = Unit(r.length, 0x41);
        for (size_t i = 0; i < unit.size(); ++i) unit[i] = static_cast<uint8_t>(unit[i] ^ (i * 7));
        H26xDataSendto(unit.data(), static_cast<int>(unit.size()), &ch, &counter, &tx, "127.0.0.1", kPort, nullptr);
        std::vector<Bytes> got = rx.Drain();
        ASSERT_EQ(got.size(), r.datagrams.size());
        Bytes joined;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].size(), r.datagrams[i]);
            EXPECT_EQ(Le16(got[i], 3), got.size()) << "packet count";
            EXPECT_EQ(Le16(got[i], 5), i) << "packet index";
            joined.insert(joined.end(), got[i].begin() + 16, got[i].end());
        }
        EXPECT_EQ(joined, unit) << "payloads join into the unit";
    }
    EXPECT_EQ(counter, 5u) << "an empty unit sends nothing and takes no number";
}

TEST(StreamPacketTest, HeaderFieldsFlagsAndCounters) {
    Receiver rx(kPort);
    UDPSocket tx;
    tx.CreateUDPServer(0, false, true);
    g_shell.gFrameID = 37;
    struct Row {
        const char* name;
        int payload;
        uint8_t nal;
        uint8_t flags;
    };
    const Row rows[] = {
        {"H.264 key frame", 96, 0x67, 1},
        {"H.264 P frame", 96, 0x41, 0},
        {"H.265 key frame", 265, 0x40, 3},
        {"H.265 P frame", 265, 0x02, 2},
    };
    unsigned counter = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const VENC_INFO_S ch = Channel(r.payload, 1280, 720, 25);
        Bytes unit = Unit(100, r.nal);
        H26xDataSendto(unit.data(), 100, &ch, &counter, &tx, "127.0.0.1", kPort, nullptr);
        std::vector<Bytes> got = rx.Drain();
        ASSERT_EQ(got.size(), 1u);
        const Bytes& p = got[0];
        const uint8_t expected[16] = {'V', 'N', static_cast<uint8_t>(counter), 1, 0, 0, 37, r.flags, 25,
                                      0x00, 0x05, 0xD0, 0x02, 0, 'V'};
        EXPECT_EQ(0, memcmp(p.data(), expected, 3));
        EXPECT_EQ(Le16(p, 3), 1);
        EXPECT_EQ(Le16(p, 5), 0);
        EXPECT_EQ(p[7], 37);
        EXPECT_EQ(p[8], r.flags);
        EXPECT_EQ(p[9], 25);
        EXPECT_EQ(Le16(p, 10), 1280);
        EXPECT_EQ(Le16(p, 12), 720);
        EXPECT_EQ(p[14], 0);
        EXPECT_EQ(p[15], 'V');
    }

    // The 8-bit counter wraps per stream; each stream has its own.
    unsigned main = 254, sub = 0;
    const VENC_INFO_S ch = Channel(96, 640, 360, 30);
    Bytes unit = Unit(10, 0x41);
    std::vector<uint8_t> seen;
    for (int i = 0; i < 3; ++i) {
        H26xDataSendto(unit.data(), 10, &ch, &main, &tx, "127.0.0.1", kPort, nullptr);
        H26xDataSendto(unit.data(), 10, &ch, &sub, &tx, "127.0.0.1", kPort, nullptr);
    }
    for (const Bytes& p : rx.Drain()) seen.push_back(p[2]);
    EXPECT_EQ(seen, (std::vector<uint8_t>{255, 1, 0, 2, 1, 3}));
    g_shell.gFrameID = -1;
}

TEST(StreamPacketTest, AudioFramesAreTwoAPackets) {
    Receiver rx(kPort);
    UDPSocket tx;
    tx.CreateUDPServer(0, false, true);
    g_shell.gFrameID = 5;
    Bytes pcm(2048);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<uint8_t>(i);
    uint8_t counter = 0;
    AudioDataSendto(pcm.data(), 2048, &counter, &tx, "127.0.0.1", kPort);
    std::vector<Bytes> got = rx.Drain();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].size(), 1316u);
    EXPECT_EQ(got[1].size(), 764u);
    for (size_t i = 0; i < 2; ++i) {
        const Bytes& p = got[i];
        EXPECT_EQ(p[0], 'V');
        EXPECT_EQ(p[1], 'N');
        EXPECT_EQ(p[2], 1) << "first frame carries 1";
        EXPECT_EQ(Le16(p, 3), 2);
        EXPECT_EQ(Le16(p, 5), i);
        EXPECT_EQ(p[7], 5);
        for (int b = 8; b <= 14; ++b) EXPECT_EQ(p[b], 0) << "byte " << b;
        EXPECT_EQ(p[15], 'A');
    }
    counter = 255;
    AudioDataSendto(pcm.data(), 2048, &counter, &tx, "127.0.0.1", kPort);
    got = rx.Drain();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0][2], 0) << "0 after 255";
    g_shell.gFrameID = -1;
}

TEST(StreamPacketTest, ReassembledUnitsPlayAsTheEncodedPictures) {
    rtsptest::TempFolder dir;
    for (bool h265 : {false, true}) {
        SCOPED_TRACE(h265 ? "H.265" : "H.264");
        const std::string src = dir.File(h265 ? "in.hevc" : "in.h264");
        ASSERT_TRUE(rtsptest::MakeVideo(src, h265, 1, 10, "352x288"));
        Bytes stream;
        ASSERT_TRUE(rtsptest::ReadFile(src, stream));
        std::vector<Bytes> units = rtsptest::SplitAccessUnits(stream, h265);
        ASSERT_GE(units.size(), 3u);

        Receiver rx(kPort);
        UDPSocket tx;
        tx.CreateUDPServer(0, false, true);
        const VENC_INFO_S ch = Channel(h265 ? 265 : 96, 352, 288, 10);
        unsigned counter = 0;
        Bytes rebuilt;
        for (Bytes& u : units) {
            H26xDataSendto(u.data(), static_cast<int>(u.size()), &ch, &counter, &tx, "127.0.0.1", kPort, nullptr);
            std::vector<Bytes> got = rx.Drain();
            ASSERT_EQ(got.size(), StreamPacketCount(u.size()));
            for (const Bytes& p : got) {
                ASSERT_EQ(Le16(p, 10), 352);
                rebuilt.insert(rebuilt.end(), p.begin() + 16, p.end());
            }
        }
        const std::string out = dir.File(h265 ? "out.hevc" : "out.h264");
        FILE* f = fopen(out.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(rebuilt.data(), 1, rebuilt.size(), f);
        fclose(f);
        rtsptest::ToolResult probe = rtsptest::RunTool(
            {"ffprobe", "-v", "error", "-f", h265 ? "hevc" : "h264", "-show_entries", "stream=codec_name,width,height",
             "-of", "csv=p=0", out},
            30000);
        EXPECT_EQ(probe.status, 0) << probe.output;
        EXPECT_NE(probe.output.find(h265 ? "hevc,352,288" : "h264,352,288"), std::string::npos) << probe.output;
    }
}

TEST(SnapPieceTest, PieceSizesCountsAndIndexes) {
    Receiver rx(kPort);
    UDPSocket tx;
    tx.CreateUDPServer(0, false, true);
    Bytes pic(2500);
    for (size_t i = 0; i < pic.size(); ++i) pic[i] = static_cast<uint8_t>(i * 13);
    EXPECT_EQ(SendSnapPieces(&tx, "127.0.0.1", kPort, pic.data(), pic.size(), kSnapPieceDataBytes, 200), 3);
    std::vector<Bytes> got = rx.Drain();
    ASSERT_EQ(got.size(), 3u);
    const size_t sizes[] = {1208, 1208, 108};
    Bytes joined;
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(got[i].size(), sizes[i]);
        EXPECT_EQ(Le32(got[i], 0), 3u);
        EXPECT_EQ(Le32(got[i], 4), i);
        joined.insert(joined.end(), got[i].begin() + 8, got[i].end());
    }
    EXPECT_EQ(joined, pic);
    EXPECT_EQ(SendSnapPieces(&tx, "127.0.0.1", kPort, pic.data(), 0, kSnapPieceDataBytes, 0), 0) << "length 0 sends nothing";
    EXPECT_TRUE(rx.Drain().empty());
}

TEST(SnapPieceTest, WithoutDestinationThePiecesGoBackToTheLastPeer) {
    Receiver server(kPort);
    UDPSocket peer;
    peer.CreateUDPClient("127.0.0.1", kPort, false, false);
    peer.SetTimeOut(0, 500000);
    const char hello[] = "SNAP:SEND";
    peer.SendTo(hello, 9);
    char buf[64];
    ASSERT_GT(server.socket().RecvFrom(buf, sizeof buf), 0);
    Bytes pic(1500, 0x5A);
    EXPECT_EQ(SendSnapPieces(&server.socket(), nullptr, 0, pic.data(), pic.size(), kSnapPieceDataBytes, 0), 2);
    std::vector<char> in(2000);
    EXPECT_EQ(peer.RecvFrom(in.data(), 2000), 1208);
    EXPECT_EQ(peer.RecvFrom(in.data(), 2000), 308);
}

TEST(InputStatusTest, TextOfTheInputFormat) {
    EXPECT_EQ(InputStatusText(1920, 1080, 60), "VI0:1920*1080@60P");
    EXPECT_EQ(InputStatusText(1280, 720, 30), "VI0:1280*720@30P");
    EXPECT_EQ(InputStatusText(0, 0, 60), "VI0:0@60");
    EXPECT_EQ(InputStatusText(0, 0, 0), "VI0:0@0");
    EXPECT_EQ(num2str(4294967295u), "4294967295");
}

TEST(StreamPacketTest, PacksAreJoinedFromTheirOffsetsAndOversizedFramesDropped) {
    Bytes a = {0, 0, 0, 1, 0x67, 0x11};
    Bytes b = {9, 9, 0, 0, 0, 1, 0x65, 0x22, 0x33};
    VENC_PACK_S packs[2] = {};
    packs[0].pu8Addr = a.data();
    packs[0].u32Len = static_cast<HI_U32>(a.size());
    packs[1].pu8Addr = b.data();
    packs[1].u32Len = static_cast<HI_U32>(b.size());
    packs[1].u32Offset = 2;
    VENC_STREAM_S stream{};
    stream.pstPack = packs;
    stream.u32PackCount = 2;

    Bytes out(13, 0xEE);
    size_t length = 99;
    ASSERT_TRUE(ConcatStreamPacks(stream, out.data(), 13, &length));
    EXPECT_EQ(length, 13u);
    EXPECT_EQ(out, (Bytes{0, 0, 0, 1, 0x67, 0x11, 0, 0, 0, 1, 0x65, 0x22, 0x33}));

    // One byte short of room: nothing is written and the frame is dropped.
    Bytes small(12, 0xEE);
    EXPECT_FALSE(ConcatStreamPacks(stream, small.data(), 12, &length));
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(small, Bytes(12, 0xEE));

    // A pack whose offset lies past its end contributes nothing.
    packs[1].u32Offset = 100;
    ASSERT_TRUE(ConcatStreamPacks(stream, out.data(), 13, &length));
    EXPECT_EQ(length, 6u);
}
