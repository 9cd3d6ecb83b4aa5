// The codec's rate table, the packing of its control record and how the
// set-up sequence meets a driver that refuses a command.

#include <string>
#include <vector>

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

// A codec driver that answers every command with 0 but one, which fails.
struct RefusingDriver {
    static unsigned long refused;
    static bool opens;
    static std::vector<unsigned long> sent;
    static int closes;
    static std::vector<std::string> reports;
    static int dones;

    static int Open(const char*, int) { return opens ? 7 : -1; }
    static int Ioctl(int, unsigned long request, void*) {
        sent.push_back(request);
        return request == refused ? -1 : 0;
    }
    static int Close(int) { return ++closes, 0; }
    static void Report(const char* info) { reports.push_back(info); }
    static void Done(const char*, uint32_t, int, int) { ++dones; }
};
unsigned long RefusingDriver::refused = 0;
bool RefusingDriver::opens = true;
std::vector<unsigned long> RefusingDriver::sent;
int RefusingDriver::closes = 0;
std::vector<std::string> RefusingDriver::reports;
int RefusingDriver::dones = 0;

TEST(Tlv320CodecTest, OnlyTheTransferAndClockCommandsEndTheSetUp) {
    struct Row {
        unsigned long refused;  // 999: none
        bool opens;
        int result;
        size_t commandsSent;
        const char* report;  // nullptr: none
    };
    const Row rows[] = {
        {999, true, 0, 22, nullptr},
        {51, true, 0, 22, "tlv320aic31 reset failed"},
        {52, true, -1, 3, "set tlv320aic31 trans_mode err"},
        {34, true, -1, 4, "ioctl err1"},
        {33, true, -1, 5, "ioctl err2"},
        {36, true, 0, 22, nullptr},
        {17, true, 0, 22, nullptr},
        {999, false, -1, 0, nullptr},
    };
    Tlv320Setup setup{};
    setup.path = "/dev/codec";
    setup.secondInputCommands[0] = 80;
    setup.secondInputCommands[1] = 3;
    setup.report = RefusingDriver::Report;
    setup.done = RefusingDriver::Done;
    const Tlv320Device device{RefusingDriver::Open, RefusingDriver::Ioctl, RefusingDriver::Close};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.refused);
        RefusingDriver::refused = r.refused;
        RefusingDriver::opens = r.opens;
        RefusingDriver::sent.clear();
        RefusingDriver::closes = 0;
        RefusingDriver::reports.clear();
        RefusingDriver::dones = 0;
        EXPECT_EQ(Tlv320Configure(setup, 1, 48000, device), r.result);
        EXPECT_EQ(RefusingDriver::sent.size(), r.commandsSent);
        EXPECT_EQ(RefusingDriver::closes, r.opens ? 1 : 0) << "an opened device is closed on every way out";
        EXPECT_EQ(RefusingDriver::dones, r.result == 0 ? 1 : 0);
        if (r.report) {
            EXPECT_EQ(RefusingDriver::reports, std::vector<std::string>{r.report});
        } else {
            EXPECT_TRUE(RefusingDriver::reports.empty());
        }
    }
}

}  // namespace
