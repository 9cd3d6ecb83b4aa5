// The codec's rate table and the packing of its control record.

#include <gtest/gtest.h>

#include "tlv320_codec.h"

namespace {

TEST(Tlv320CodecTest, RateTable) {
    struct Row {
        int sampleRate;
        bool supported;
        uint32_t code;
        uint32_t family441;
    };
    const Row rows[] = {
        {8000, true, 10, 0},   {11025, true, 6, 1}, {12000, true, 6, 0},  {16000, true, 4, 0},
        {22050, true, 2, 1},   {24000, true, 2, 0}, {32000, true, 1, 0},  {44100, true, 0, 1},
        {48000, true, 0, 0},   {0, false, 0, 0},    {-48000, false, 0, 0}, {7999, false, 0, 0},
        {44000, false, 0, 0},  {64000, false, 0, 0}, {88200, false, 0, 0}, {96000, false, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.sampleRate);
        Tlv320Rate rate{99, 99};
        ASSERT_EQ(Tlv320RateFor(r.sampleRate, &rate), r.supported);
        if (r.supported) {
            EXPECT_EQ(rate.code, r.code);
            EXPECT_EQ(rate.family441, r.family441);
        } else {
            EXPECT_EQ(rate.code, 99u) << "an unknown rate leaves the output alone";
            EXPECT_EQ(rate.family441, 99u);
        }
    }
}

TEST(Tlv320CodecTest, FieldsKeepToTheirBits) {
    Tlv320Ctrl c{0, 0, 0};
    c.Master(1);
    c.Family441(1);
    c.RateCode(6);
    c.TransferMode(1);
    EXPECT_EQ(c.bits, (1u << 21) | (1u << 18) | (6u << 14) | (1u << 24));

    // A value wider than its field is cut to the field, never spilling into
    // the neighbours; writing a field again replaces only that field.
    c.Level(0xFF);
    EXPECT_EQ(c.bits >> 7 & 0x7F, 0x7Fu);
    EXPECT_EQ(c.bits & ~(0x7Fu << 7), (1u << 21) | (1u << 18) | (6u << 14) | (1u << 24));
    c.Level(9);
    c.RateCode(0);
    c.Chip(0xF);
    EXPECT_EQ(c.bits, (1u << 21) | (1u << 18) | (9u << 7) | (1u << 24) | 7u);
}

}  // namespace
