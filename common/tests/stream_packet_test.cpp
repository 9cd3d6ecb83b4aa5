// The stream packet layout and the cutting of units into packets.

#include "stream_packet.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Cut(const StreamPacketInfo& info, const Bytes& unit, std::vector<Bytes>* packets) {
    StreamPacketCutter cutter;
    packets->clear();
    Bytes joined;
    if (!cutter.Start(info, unit.data(), unit.size())) return joined;
    for (size_t i = 0; i < cutter.count(); ++i) {
        const size_t n = cutter.Build(i);
        packets->emplace_back(cutter.packet(), cutter.packet() + n);
        joined.insert(joined.end(), cutter.packet() + kStreamPacketHeaderBytes, cutter.packet() + n);
    }
    return joined;
}

}  // namespace

TEST(StreamPacketTest, HeaderBytesAreExact) {
    StreamPacketInfo info;
    info.frameCounter = 0xFE;
    info.frameId = 59;
    info.flags = kStreamFlagKeyFrame | kStreamFlagH265;
    info.frameRate = 30;
    info.width = 1920;
    info.height = 1080;
    info.channel = 2;
    info.kind = 'V';
    uint8_t h[16];
    FillStreamPacketHeader(h, info, 0x0102, 0x0304);
    const uint8_t expected[16] = {'V', 'N', 0xFE, 0x02, 0x01, 0x04, 0x03, 59, 3, 30, 0x80, 0x07, 0x38, 0x04, 2, 'V'};
    EXPECT_EQ(Bytes(h, h + 16), Bytes(expected, expected + 16));

    StreamPacketInfo audio;
    audio.width = 48000;
    audio.channel = 2;
    audio.kind = 'A';
    FillStreamPacketHeader(h, audio, 1, 0);
    const uint8_t expectedAudio[16] = {'V', 'N', 0, 1, 0, 0, 0, 0, 0, 0, 0x80, 0xBB, 0, 0, 2, 'A'};
    EXPECT_EQ(Bytes(h, h + 16), Bytes(expectedAudio, expectedAudio + 16));
}

TEST(StreamPacketTest, UnitsSplitIntoPiecesOf1300) {
    struct Row {
        size_t length;
        std::vector<size_t> sizes;
    };
    const Row rows[] = {
        {1, {17}},
        {1300, {1316}},
        {2600, {1316, 1316}},
        {2601, {1316, 1316, 17}},
        {5396, {1316, 1316, 1316, 1316, 212}},
    };
    StreamPacketInfo info;
    info.frameCounter = 7;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.length);
        Bytes unit(r.length);
        for (size_t i = 0; i < unit.size(); ++i) unit[i] = static_cast<uint8_t>(i * 31 + 5);
        std::vector<Bytes> packets;
        EXPECT_EQ(Cut(info, unit, &packets), unit) << "the pieces join into the unit";
        // The gathered form gives the same datagrams.
        StreamPacketCutter cutter;
        ASSERT_TRUE(cutter.Start(info, unit.data(), unit.size()));
        for (size_t i = 0; i < packets.size(); ++i) {
            uint8_t header[16];
            const uint8_t* piece = nullptr;
            const size_t n = cutter.Piece(i, header, &piece);
            Bytes gathered(header, header + 16);
            gathered.insert(gathered.end(), piece, piece + n);
            EXPECT_EQ(gathered, packets[i]) << "packet " << i;
        }
        ASSERT_EQ(packets.size(), r.sizes.size());
        EXPECT_EQ(StreamPacketCount(r.length), r.sizes.size());
        for (size_t i = 0; i < packets.size(); ++i) {
            EXPECT_EQ(packets[i].size(), r.sizes[i]);
            EXPECT_EQ(packets[i][3] | (packets[i][4] << 8), static_cast<int>(packets.size()));
            EXPECT_EQ(packets[i][5] | (packets[i][6] << 8), static_cast<int>(i));
            EXPECT_EQ(packets[i][2], 7);
        }
    }
}

TEST(StreamPacketTest, EmptyAndUnnumberableUnitsGiveNoPackets) {
    StreamPacketCutter cutter;
    StreamPacketInfo info;
    Bytes unit(kStreamPacketPayloadBytes * kStreamPacketMaxCount + 1);
    EXPECT_FALSE(cutter.Start(info, unit.data(), 0));
    EXPECT_FALSE(cutter.Start(info, nullptr, 10));
    EXPECT_FALSE(cutter.Start(info, unit.data(), unit.size())) << "more packets than 16 bits can count";
    EXPECT_EQ(cutter.count(), 0u);
    EXPECT_EQ(cutter.Build(0), 0u);
    EXPECT_TRUE(cutter.Start(info, unit.data(), unit.size() - 1));
    EXPECT_EQ(cutter.count(), kStreamPacketMaxCount);
    EXPECT_EQ(SendStreamPackets(nullptr, "127.0.0.1", 1, unit.data(), 10, info), 0);
}

TEST(StreamPacketTest, KeyFramesAreKnownByTheirFirstNal) {
    struct Row {
        Bytes unit;
        bool key;
    };
    const Row rows[] = {
        {{0, 0, 0, 1, 0x67, 0}, true},   // H.264 sequence parameter set
        {{0, 0, 0, 1, 0x40, 1}, true},   // H.265 video parameter set
        {{0, 0, 0, 1, 0x41, 0}, false},  // H.264 slice
        {{0, 0, 0, 1, 0x02, 1}, false},  // H.265 slice
        {{0, 0, 0, 1}, false},           // too short to tell
    };
    for (const Row& r : rows) EXPECT_EQ(StreamUnitIsKeyFrame(r.unit.data(), r.unit.size()), r.key);
}
