// The VCXO DAC driver against the platform's spidev node and GPIO registers:
// every board finds its wiring, sets its pins up and writes the 10-bit word.

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board.h"
#include "devices.h"
#include "hi_reg.h"
#include "sim_registers.h"
#include "spi.h"
#include "testing/temp_root.h"

namespace {

struct Pin {
    uint32_t data, mask;
};

struct Wiring {
    const char* spi;  // null on GPIO wirings
    uint32_t mux[3];  // SYN, CLK, DIN pin-mux registers (0: none)
    uint32_t muxVal[3];
    uint32_t dir[3];
    Pin syn, clk, din;
};

// The wirings as the board documents give them, indexed by wiring number.
const Wiring kWirings[18] = {
    {},
    {nullptr, {0x120F016C, 0x120F0170, 0x120F0174}, {1, 1, 1}, {0x12190400, 0x12190400, 0x12190400},
     {0x12190004, 1}, {0x12190008, 2}, {0x12190010, 4}},
    {nullptr, {0, 0, 0}, {0, 0, 0}, {0x12290400, 0x12290400, 0x12290400}, {0x12290010, 4}, {0x12290008, 2}, {0x12290004, 1}},
    {"/dev/spidev0.0", {0x120F0150, 0x120F0148, 0x120F014C}, {1, 1, 1}, {}, {}, {}, {}},
    {nullptr, {0x120F02FC, 0x120F0300, 0x120F02F8}, {0, 0, 0}, {0x12240400, 0x12240400, 0x12240400},
     {0x12240010, 4}, {0x12240020, 8}, {0x12240008, 2}},
    {nullptr, {0x120F00CC, 0x120F00C4, 0x120F0048}, {0, 2, 0}, {0x121A0400, 0x121A0400, 0x121B0400},
     {0x121A0010, 4}, {0x121A0004, 1}, {0x121B0004, 1}},
    {"/dev/spidev1.0", {0x200F006C, 0x200F0060, 0x200F0064}, {1, 1, 1}, {}, {}, {}, {}},
    {nullptr, {0x120F0154, 0x120F0098, 0x120F009C}, {0, 0, 0}, {0x121F0400, 0x12200400, 0x12200400},
     {0x121F0010, 4}, {0x12200100, 0x40}, {0x12200020, 8}},
    {"/dev/spidev0.1", {0x120F00D4, 0x120F00C4, 0x120F00C8}, {1, 1, 1}, {}, {}, {}, {}},
    {"/dev/spidev2.0", {0x40580D0, 0x40580C4, 0x40580C8}, {0x1001, 0x1001, 0x1001}, {}, {}, {}, {}},
    {"/dev/spidev1.0", {0x4058070, 0x4058064, 0x4058068}, {0x10F1, 0x10F1, 0x10F1}, {}, {}, {}, {}},
    {nullptr, {0x120F0090, 0x120F008C, 0x120F0088}, {0, 0, 0}, {0x12190400, 0x12190400, 0x12190400},
     {0x12190200, 0x80}, {0x12190100, 0x40}, {0x12190080, 0x20}},
    {nullptr, {0x120F0188, 0x120F0154, 0x120F0184}, {0, 0, 0}, {0x121F0400, 0x121F0400, 0x121F0400},
     {0x121F0040, 0x10}, {0x121F0010, 4}, {0x121F0020, 8}},
    {nullptr, {0, 0, 0}, {0, 0, 0}, {0x12150400, 0x12150400, 0x12150400}, {0x12150040, 0x10}, {0x12150080, 0x20},
     {0x12150100, 0x40}},
    {nullptr, {0x102F0010, 0x102F0014, 0x102F0018}, {0x1200, 0x1200, 0x1200}, {0x11090400, 0x11090400, 0x11090400},
     {0x11090040, 0x10}, {0x11090080, 0x20}, {0x11090100, 0x40}},
    {nullptr, {0x17C70180, 0x17C70184, 0x17C70190}, {0x1203, 0x1203, 0x1203}, {0x110A2400, 0x110A2400, 0x110A2400},
     {0x110A2010, 4}, {0x110A2020, 8}, {0x110A2100, 0x40}},
    {nullptr, {0x17C701DC, 0x17C701F0, 0x17C701F8}, {0x1200, 0x1200, 0x1200}, {0x110A5400, 0x110A5400, 0x110A6400},
     {0x110A5008, 2}, {0x110A5100, 0x40}, {0x110A6004, 1}},
    {nullptr, {0, 0, 0}, {0, 0, 0}, {0x12230400, 0x12230400, 0x12230400}, {0x12230004, 1}, {0x12230008, 2}, {0x12230010, 4}},
};

struct BoardCase {
    const char* id;
    int wiring;
    bool csChange;
};

const BoardCase kBoards[] = {
    {"KTPE230240_200_V1", 1, false},     {"KTPB230240_100_V1", 1, false},      {"KTPA2301fd_100_V1", 2, false},
    {"KTPA2301fd_200_V1", 2, false},     {"KTPA2301fd_400_V1", 2, false},      {"KTPA2301fd_300_V1", 3, false},
    {"KTPA2301fd_300_V2", 3, false},     {"KTPA2301fa_100_V1", 3, true},       {"KTPA2301fa_200_V1", 3, false},
    {"KTPA2301fd_310_V1", 3, false},     {"KTPB2301fd_100_V1", 3, false},      {"KTPB2301fd_100_V2", 3, false},
    {"KTPB2301fd_100_V3", 3, false},     {"KTPB2301fd_100_V4", 3, false},      {"KTPB2301fd_110_V1", 3, false},
    {"KTPB2301fd_200_V1", 3, false},     {"KTPB2301fa_100_V1", 3, true},       {"KTPB2301fd_210_V1", 3, false},
    {"KTPB2301fd_300_V1", 4, false},     {"KTPB2301fd_400_V1", 4, false},      {"KTPB23014d4_7000_V1", 5, false},
    {"KTPB23014d4_7010_V1", 5, false},   {"KTPB23014d4_7020_V1", 5, false},    {"KTPC23014d4_7000_V1", 5, false},
    {"KTPA23010a_100_V1", 6, false},     {"KTPA23010a_200_V1", 6, false},      {"KTPD23014d4_7000_V0", 7, false},
    {"KTPB23015d_100_V1", 8, false},     {"KTPB23015d_100_V2", 8, false},      {"KTPB23015d_7100_V1", 8, false},
    {"KTPB23015d_400_V1", 8, false},     {"KTPA23013a_9000_V1", 9, false},     {"KTPB23013a_9000_V1", 10, false},
    {"KTPB23015d_500_V1", 11, false},    {"KTPB23015d_510_V1", 11, false},     {"KTPB23015d_600_V1", 12, false},
    {"KTPB23015d_860_V1", 12, false},    {"KTPC23015a_100_V1", 13, false},     {"KTPA2301fdv200_100_V1", 14, false},
    {"KTPA2301fdv200_200_V1", 14, false}, {"KTPB2301fdv200_300_V1", 14, false}, {"KTPB2301fdv200_200_V1", 15, false},
    {"KTPB2301fdv200_100_V1", 16, false}, {"KTPA230240_100_V1", 17, false},    {"KTPA230240_200_V1", 17, false},
};

class DacTest : public box::testing::BoxTest {
protected:
    void UseBoard(const std::string& id) {
        root_.WriteFile("/version/hardware_info", "{\"board\":\"" + id + "\"}\n");
        spi_destroy();
        platform::ClearRegisters();
        platform::ClearDeviceJournal();
    }
    void TearDown() override { spi_destroy(); }
};

// Replays the writes to the three data registers as the pins would see
// them: the word shifted in during the clock pulses of one SYN-low frame.
struct Decoded {
    uint32_t word = 0;
    int pulses = 0;
    std::vector<int> dinPerPulse;
};

Decoded DecodeFrame(const Wiring& w, const std::vector<platform::RegisterAccess>& trace) {
    Decoded out;
    bool synLow = false, clk = false, din = false, seen = false;
    for (const auto& a : trace) {
        if (a.op != 'W') continue;
        if (a.addr == w.syn.data) {
            bool low = (a.value & w.syn.mask) == 0;
            if (!low && synLow) seen = true;
            synLow = low;
        } else if (a.addr == w.din.data) {
            din = (a.value & w.din.mask) != 0;
        } else if (a.addr == w.clk.data) {
            bool high = (a.value & w.clk.mask) != 0;
            if (!high && clk && synLow && !seen) {
                out.word = (out.word << 1) | (din ? 1 : 0);
                out.dinPerPulse.push_back(din);
                ++out.pulses;
            }
            clk = high;
        }
    }
    return out;
}

TEST_F(DacTest, EveryBoardFindsItsWiringSetsItUpAndWritesTheWord) {
    const int value = 0x2A5;
    for (const BoardCase& b : kBoards) {
        SCOPED_TRACE(b.id);
        const Wiring& w = kWirings[b.wiring];
        UseBoard(b.id);
        // Other bits of a direction register belong to other pins.
        for (uint32_t d : w.dir)
            if (d) platform::PresetRegister(d, 0x100);
        testing::internal::CaptureStdout();
        InitGPIO();
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.rfind(std::string(b.id) + "\n", 0), 0u) << out;
        EXPECT_EQ(dac.isSPI, w.spi != nullptr);
        EXPECT_EQ(dac.spi_bits, 8u);
        EXPECT_EQ(dac.spi_speed, 15000000u);
        EXPECT_EQ(dac.spi_cs, b.csChange ? 1u : 0u);

        std::vector<platform::RegisterAccess> trace;
        for (const auto& a : platform::RegisterTrace())
            if (a.op == 'W') trace.push_back(a);
        std::vector<std::pair<uint32_t, uint32_t>> muxWrites;
        for (int i = 0; i < 3; ++i)
            if (w.mux[i]) muxWrites.push_back({w.mux[i], w.muxVal[i]});
        ASSERT_GE(trace.size(), muxWrites.size());
        for (size_t i = 0; i < muxWrites.size(); ++i) {
            EXPECT_EQ(trace[i].addr, muxWrites[i].first);
            EXPECT_EQ(trace[i].value, muxWrites[i].second);
        }
        if (!w.spi) {
            for (int i = 0; i < 3; ++i) {
                uint32_t mask = i == 0 ? w.syn.mask : i == 1 ? w.clk.mask : w.din.mask;
                EXPECT_EQ(platform::PeekRegister(w.dir[i]) & (mask | 0x100), mask | 0x100) << "direction " << i;
            }
        }
        platform::ClearRegisters();
        platform::ClearDeviceJournal();

        testing::internal::CaptureStdout();
        SetVCXO(value);
        testing::internal::GetCapturedStdout();
        if (w.spi) {
            EXPECT_STREQ(dac.spi_dev, w.spi);
            auto spi = platform::SpiJournal();
            ASSERT_EQ(spi.size(), 1u);
            EXPECT_EQ(spi[0].path, w.spi);
            EXPECT_EQ(spi[0].tx, std::vector<uint8_t>({0x2A, 0x50}));
            EXPECT_EQ(spi[0].cs_change, b.csChange ? 1 : 0);
            EXPECT_TRUE(platform::RegisterTrace().empty());
        } else {
            EXPECT_EQ(dac.spi_dev[0], '\0');
            Decoded d = DecodeFrame(w, platform::RegisterTrace());
            EXPECT_EQ(d.pulses, 16);
            EXPECT_EQ(d.word, static_cast<uint32_t>(value) << 4);
            EXPECT_TRUE(platform::SpiJournal().empty());
        }
    }
}

TEST_F(DacTest, SetVcxoLimitsTheValueAndSendsTheWordMostSignificantByteFirst) {
    UseBoard("KTPB2301fd_100_V3");
    testing::internal::CaptureStdout();
    InitGPIO();
    struct Row {
        int rate;
        uint8_t hi, lo;
    } rows[] = {{512, 0x20, 0x00}, {1023, 0x3F, 0xF0}, {1, 0x00, 0x10}, {0, 0x00, 0x10}, {1024, 0x3F, 0xF0}, {-5, 0x00, 0x10}};
    for (const Row& r : rows) SetVCXO(r.rate);
    testing::internal::GetCapturedStdout();
    auto spi = platform::SpiJournal();
    ASSERT_EQ(spi.size(), std::size(rows));
    for (size_t i = 0; i < spi.size(); ++i) {
        SCOPED_TRACE(rows[i].rate);
        EXPECT_EQ(spi[i].tx, std::vector<uint8_t>({rows[i].hi, rows[i].lo}));
    }
    EXPECT_EQ(platform::OscillatorDac(), 1);
    EXPECT_NE(root_.ReadFile("/.box/spi.log").find("/dev/spidev0.0 3f f0\n"), std::string::npos);
}

TEST_F(DacTest, GpioWordReachesTheOscillatorThroughThePins) {
    UseBoard("KTPC23015a_100_V1");
    root_.WriteFile("/.box/board.json",
                    R"({"dac_gpio":{"syn":[303366208,16],"clk":[303366272,32],"din":[303366400,64]}})");
    platform::ReloadBoard();
    testing::internal::CaptureStdout();
    InitGPIO();
    SetVCXO(700);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(platform::OscillatorDac(), 700);
    Decoded d = DecodeFrame(kWirings[13], platform::RegisterTrace());
    // DIN is 0 on the first two pulses (bits 15, 14) and the last four.
    ASSERT_EQ(d.dinPerPulse.size(), 16u);
    for (int i : {0, 1, 12, 13, 14, 15}) EXPECT_EQ(d.dinPerPulse[i], 0) << i;
}

TEST_F(DacTest, UnknownBoardIsNotFound) {
    for (const char* info : {"{\"board\":\"KTPX_unknown\"}\n", "{\"board\":\"ktpb2301fd_100_v3\"}\n"}) {
        root_.WriteFile("/version/hardware_info", info);
        testing::internal::CaptureStdout();
        EXPECT_EQ(DAC_Init(), 0);
        EXPECT_NE(testing::internal::GetCapturedStdout().find("not find hwinfo\n"), std::string::npos);
    }
    std::remove(root_.Host("/version/hardware_info").c_str());
    testing::internal::CaptureStdout();
    EXPECT_EQ(DAC_Init(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "null\nnot find hwinfo\n");
}

TEST_F(DacTest, SpiInitReportsADeviceThatCannotBeOpened) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(spi_init("/dev/nospi", 8, 15000000, 0), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("open dev:"), std::string::npos);
    EXPECT_EQ(spiFd, -1);
    uint8_t word[2] = {0x20, 0};
    testing::internal::CaptureStderr();
    EXPECT_LT(spi_write(word, 2), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("SPI_IOC_MESSAGE"), std::string::npos);
    EXPECT_EQ(spi_write(word, 0), -1);
}

}  // namespace
