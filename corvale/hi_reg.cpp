#include "hi_reg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "board_regs.h"
#include "common_fun.h"
#include "main.h"
#include "spi.h"

DAControl dac;

namespace {

constexpr uint32_t kSpiBits = 8;
constexpr uint32_t kSpiSpeed = 15000000;

struct SpiWiring {
    const char* dev;
    uint32_t mux_syn, mux_clk, mux_din, mux_val;
};

struct Line {
    uint32_t dir, mask, data;
};

struct GpioWiring {
    muxctrl_reg mux_syn, mux_clk, mux_din;
    Line syn, clk, din;
};

const SpiWiring kWiring3 = {"/dev/spidev0.0", 0x120F0150, 0x120F0148, 0x120F014C, 1};
const SpiWiring kWiring6 = {"/dev/spidev1.0", 0x200F006C, 0x200F0060, 0x200F0064, 1};
const SpiWiring kWiring8 = {"/dev/spidev0.1", 0x120F00D4, 0x120F00C4, 0x120F00C8, 1};
const SpiWiring kWiring9 = {"/dev/spidev2.0", 0x40580D0, 0x40580C4, 0x40580C8, 0x1001};
const SpiWiring kWiring10 = {"/dev/spidev1.0", 0x4058070, 0x4058064, 0x4058068, 0x10F1};

const GpioWiring kWiring1 = {{0x120F016C, 1}, {0x120F0170, 1}, {0x120F0174, 1},
                             {0x12190400, 1, 0x12190004}, {0x12190400, 2, 0x12190008}, {0x12190400, 4, 0x12190010}};
const GpioWiring kWiring2 = {{0, 0}, {0, 0}, {0, 0},
                             {0x12290400, 4, 0x12290010}, {0x12290400, 2, 0x12290008}, {0x12290400, 1, 0x12290004}};
const GpioWiring kWiring4 = {{0x120F02FC, 0}, {0x120F0300, 0}, {0x120F02F8, 0},
                             {0x12240400, 4, 0x12240010}, {0x12240400, 8, 0x12240020}, {0x12240400, 2, 0x12240008}};
const GpioWiring kWiring5 = {{0x120F00CC, 0}, {0x120F00C4, 2}, {0x120F0048, 0},
                             {0x121A0400, 4, 0x121A0010}, {0x121A0400, 1, 0x121A0004}, {0x121B0400, 1, 0x121B0004}};
const GpioWiring kWiring7 = {{0x120F0154, 0}, {0x120F0098, 0}, {0x120F009C, 0},
                             {0x121F0400, 4, 0x121F0010}, {0x12200400, 0x40, 0x12200100}, {0x12200400, 8, 0x12200020}};
const GpioWiring kWiring11 = {{0x120F0090, 0}, {0x120F008C, 0}, {0x120F0088, 0},
                              {0x12190400, 0x80, 0x12190200}, {0x12190400, 0x40, 0x12190100}, {0x12190400, 0x20, 0x12190080}};
const GpioWiring kWiring12 = {{0x120F0188, 0}, {0x120F0154, 0}, {0x120F0184, 0},
                              {0x121F0400, 0x10, 0x121F0040}, {0x121F0400, 4, 0x121F0010}, {0x121F0400, 8, 0x121F0020}};
const GpioWiring kWiring13 = {{0, 0}, {0, 0}, {0, 0},
                              {0x12150400, 0x10, 0x12150040}, {0x12150400, 0x20, 0x12150080}, {0x12150400, 0x40, 0x12150100}};
const GpioWiring kWiring14 = {{0x102F0010, 0x1200}, {0x102F0014, 0x1200}, {0x102F0018, 0x1200},
                              {0x11090400, 0x10, 0x11090040}, {0x11090400, 0x20, 0x11090080}, {0x11090400, 0x40, 0x11090100}};
const GpioWiring kWiring15 = {{0x17C70180, 0x1203}, {0x17C70184, 0x1203}, {0x17C70190, 0x1203},
                              {0x110A2400, 4, 0x110A2010}, {0x110A2400, 8, 0x110A2020}, {0x110A2400, 0x40, 0x110A2100}};
const GpioWiring kWiring16 = {{0x17C701DC, 0x1200}, {0x17C701F0, 0x1200}, {0x17C701F8, 0x1200},
                              {0x110A5400, 2, 0x110A5008}, {0x110A5400, 0x40, 0x110A5100}, {0x110A6400, 1, 0x110A6004}};
const GpioWiring kWiring17 = {{0, 0}, {0, 0}, {0, 0},
                              {0x12230400, 1, 0x12230004}, {0x12230400, 2, 0x12230008}, {0x12230400, 4, 0x12230010}};

struct Board {
    const char* id;
    const GpioWiring* gpio;
    const SpiWiring* spi;
    bool csChange;
};

// In the order the IDs are compared.
const Board kBoards[] = {
    {"KTPE230240_200_V1", &kWiring1, nullptr, false},
    {"KTPB230240_100_V1", &kWiring1, nullptr, false},
    {"KTPA2301fd_100_V1", &kWiring2, nullptr, false},
    {"KTPA2301fd_200_V1", &kWiring2, nullptr, false},
    {"KTPA2301fd_400_V1", &kWiring2, nullptr, false},
    {"KTPA2301fd_300_V1", nullptr, &kWiring3, false},
    {"KTPA2301fd_300_V2", nullptr, &kWiring3, false},
    {"KTPA2301fa_100_V1", nullptr, &kWiring3, true},
    {"KTPA2301fa_200_V1", nullptr, &kWiring3, false},
    {"KTPA2301fd_310_V1", nullptr, &kWiring3, false},
    {"KTPB2301fd_100_V1", nullptr, &kWiring3, false},
    {"KTPB2301fd_100_V2", nullptr, &kWiring3, false},
    {"KTPB2301fd_100_V3", nullptr, &kWiring3, false},
    {"KTPB2301fd_100_V4", nullptr, &kWiring3, false},
    {"KTPB2301fd_110_V1", nullptr, &kWiring3, false},
    {"KTPB2301fd_200_V1", nullptr, &kWiring3, false},
    {"KTPB2301fa_100_V1", nullptr, &kWiring3, true},
    {"KTPB2301fd_210_V1", nullptr, &kWiring3, false},
    {"KTPB2301fd_300_V1", &kWiring4, nullptr, false},
    {"KTPB2301fd_400_V1", &kWiring4, nullptr, false},
    {"KTPB23014d4_7000_V1", &kWiring5, nullptr, false},
    {"KTPB23014d4_7010_V1", &kWiring5, nullptr, false},
    {"KTPB23014d4_7020_V1", &kWiring5, nullptr, false},
    {"KTPC23014d4_7000_V1", &kWiring5, nullptr, false},
    {"KTPA23010a_100_V1", nullptr, &kWiring6, false},
    {"KTPA23010a_200_V1", nullptr, &kWiring6, false},
    {"KTPD23014d4_7000_V0", &kWiring7, nullptr, false},
    {"KTPB23015d_100_V1", nullptr, &kWiring8, false},
    {"KTPB23015d_100_V2", nullptr, &kWiring8, false},
    {"KTPB23015d_7100_V1", nullptr, &kWiring8, false},
    {"KTPB23015d_400_V1", nullptr, &kWiring8, false},
    {"KTPA23013a_9000_V1", nullptr, &kWiring9, false},
    {"KTPB23013a_9000_V1", nullptr, &kWiring10, false},
    {"KTPB23015d_500_V1", &kWiring11, nullptr, false},
    {"KTPB23015d_510_V1", &kWiring11, nullptr, false},
    {"KTPB23015d_600_V1", &kWiring12, nullptr, false},
    {"KTPB23015d_860_V1", &kWiring12, nullptr, false},
    {"KTPC23015a_100_V1", &kWiring13, nullptr, false},
    {"KTPA2301fdv200_100_V1", &kWiring14, nullptr, false},
    {"KTPA2301fdv200_200_V1", &kWiring14, nullptr, false},
    {"KTPB2301fdv200_300_V1", &kWiring14, nullptr, false},
    {"KTPB2301fdv200_200_V1", &kWiring15, nullptr, false},
    {"KTPB2301fdv200_100_V1", &kWiring16, nullptr, false},
    {"KTPA230240_100_V1", &kWiring17, nullptr, false},
    {"KTPA230240_200_V1", &kWiring17, nullptr, false},
};

gpio_dir DirOf(const Line& l) { return {l.dir, l.mask}; }
gpio_reg DataOf(const Line& l) { return {l.data, 0, l.mask}; }

void Fill(const Board& b) {
    dac = DAControl{};
    dac.spi_bits = kSpiBits;
    dac.spi_speed = kSpiSpeed;
    dac.spi_cs = b.csChange ? 1 : 0;
    if (b.spi) {
        dac.isSPI = true;
        dac.mux_syn = {b.spi->mux_syn, b.spi->mux_val};
        dac.mux_clk = {b.spi->mux_clk, b.spi->mux_val};
        dac.mux_din = {b.spi->mux_din, b.spi->mux_val};
        std::snprintf(dac.spi_dev, sizeof dac.spi_dev, "%s", b.spi->dev);
        return;
    }
    const GpioWiring& g = *b.gpio;
    dac.isSPI = false;
    dac.mux_syn = g.mux_syn;
    dac.mux_clk = g.mux_clk;
    dac.mux_din = g.mux_din;
    dac.dir_syn = DirOf(g.syn);
    dac.dir_clk = DirOf(g.clk);
    dac.dir_din = DirOf(g.din);
    dac.syn = DataOf(g.syn);
    dac.clk = DataOf(g.clk);
    dac.din = DataOf(g.din);
}

void Drive(const gpio_reg& line, bool high) { set_reg(line.addr, high ? line.hval : line.lval); }

}  // namespace

int DAC_Init() {
    std::string board;
    ReadHardwareInfo(board, false);
    printf("%s\n", board.c_str());
    dac.spi_bits = kSpiBits;
    dac.spi_speed = kSpiSpeed;
    dac.spi_cs = 0;
    for (const Board& b : kBoards) {
        if (board == b.id) {
            Fill(b);
            return 1;
        }
    }
    printf("not find hwinfo\n");
    return 0;
}

void InitGPIO() {
    if (DAC_Init() == 0) {
        CV_LOG("DAC_Init failed\n");
        exit(1);
    }
    for (const muxctrl_reg* m : {&dac.mux_syn, &dac.mux_clk, &dac.mux_din})
        if (m->addr != 0) set_reg(m->addr, m->val);
    if (dac.isSPI) {
        if (spi_init(dac.spi_dev, static_cast<uint8_t>(dac.spi_bits), dac.spi_speed, static_cast<uint8_t>(dac.spi_cs)) != 0)
            CV_LOG("spi_init failed\n");
        return;
    }
    for (const gpio_dir* d : {&dac.dir_syn, &dac.dir_clk, &dac.dir_din})
        if (d->addr != 0) set_reg(d->addr, get_reg(d->addr) | d->val);
}

void SetVCXO(int rate) {
    if (rate >= 1024) rate = 1023;
    if (rate <= 0) rate = 1;
    uint32_t word = static_cast<uint32_t>(rate) << 4;
    if (dac.isSPI) {
        uint8_t bytes[2] = {static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word & 0xFF)};
        spi_write(bytes, 2);
        return;
    }
    Drive(dac.clk, true);
    Drive(dac.syn, false);
    for (int i = 0; i < 16; ++i) {
        Drive(dac.din, (word & 0x8000) != 0);
        Drive(dac.clk, true);
        Drive(dac.clk, false);
        word <<= 1;
    }
    Drive(dac.syn, true);
    Drive(dac.clk, true);
}
