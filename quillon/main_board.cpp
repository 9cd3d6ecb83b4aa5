#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "box_root.h"
#include "common.h"
#include "global.h"
#include "main.h"
#include "singleton.h"

namespace {

// Tried in this order; the first literal that begins the identity wins, so
// a literal that extends another stands before it.
const BoardRow kBoards[] = {
    {"KTPB23015d_400_V1", 0, false, false, true, false, false, false, false, false},
    {"KTPB2301fd_110_V1", 0, true, true, true, true, false, true, false, false},
    {"KTPB2301fd_300_V1", 0, false, false, false, false, false, false, false, false},
    {"KTPB2301fd_400_V1", 0, false, false, false, false, false, false, false, false},
    {"KTPB23015d_100_V2", 0, false, false, true, false, false, false, false, false},
    {"KTPB23014d4_7000_V1", 2, false, false, true, true, false, false, false, false},
    {"KTPB23014d4_7020_V1", 2, false, false, true, true, true, false, false, false},
    {"KTPB23014d4_7010_V1", 2, false, false, true, true, true, false, false, false},
    {"KTPA2301fd_300_V1", 4, true, true, true, true, false, false, false, false},
    {"KTPA230240_100_V1", 12, true, true, true, true, true, false, false, false},
    {"KTPA2301fa_100_V1", 4, true, true, true, true, true, false, false, false},
    {"KTPA2301fd_300_V2", 4, true, true, true, true, true, false, false, false},
    {"KTPB2301fd_100_V4", 5, true, true, true, true, true, false, false, false},
    {"KTPB2301fa_100_V1", 6, true, true, true, true, true, false, false, false},
    {"KTPB23015d_600_V1", 7, true, true, true, true, true, false, false, false},
    {"KTPB2301fd_100_V1", 0, true, true, false, false, false, false, false, false},
    {"KTPB2301fd_100_V2", 0, true, true, true, true, false, true, false, false},
    {"KTPB2301fd_100_V3", 0, true, true, true, true, false, true, false, false},
    {"KTPA2301fd_310_V1", 8, true, true, true, true, false, false, false, false},
    {"KTPA2301fd_400_V1", 9, false, true, false, false, false, false, true, false},
    {"KTPC23014d4_7000_V1", 10, false, false, true, true, false, false, false, false},
    {"KTPC23015a_100_V1", 11, false, false, true, true, false, false, false, false},
    {"KTPA2301fdv200_100_V1", 14, false, false, true, true, false, false, false, false},
    {"KTPB2301fdv200_200_V1", 15, true, true, true, true, false, false, false, false},
    {"KTPB23015d_500_V1_", 16, false, false, true, true, true, false, false, true},
    {"KTPB23015d_500_V1", 17, false, false, true, true, true, false, false, true},
    {"KTPB23015d_7100_V1", 18, false, false, true, true, true, false, false, false},
    {"KTPA2301fa_200_V1", 19, false, false, true, true, true, false, false, false},
    {"KTPA2301fd_100_V1", 0, false, false, false, false, false, false, false, false},
    {"KTPB23015d_860_V1", 20, false, false, true, true, true, false, false, false},
    {"KTPA23010a_200_V1", 21, false, true, false, false, false, false, false, false},
    {"KTPA230240_200_V1", 22, true, false, false, false, false, false, false, false},
};

// What else a variant does differently from the usual board: the UARTs it
// stores for RS-232 and RS-485, the pin functions its UARTs need and the
// console line after them, whether RS-232 and RS-485 share com1 (the IR
// port then stays off at start) and whether UART 3's pins serve UART 3
// without being told.
struct VariantRow {
    BoardMatch boards;
    const char* port232;
    const char* port485;
    PinStep uartPins[2];
    const char* note;
    bool com1Shared;
    bool uart3Ready;
};

constexpr PinStep S(uint32_t addr, uint32_t bits) { return {PinStep::kSetBits, addr, bits}; }

// Tried in order; the last row serves every other board.
// clang-format off
const VariantRow kVariants[] = {
    {{Variants(7), BoardNeeds::kNothing}, nullptr, nullptr, {}, nullptr, true, false},
    {{Variants(11), BoardNeeds::kNothing}, "com0", nullptr, {}, nullptr, false, false},
    {{Variants(15), BoardNeeds::kNothing}, "com3", "com4", {}, "B711 UART 232-com3 485-com4  OK", false, false},
    {{Variants(16), BoardNeeds::kNothing}, nullptr, nullptr, {S(0x120F0100, 1), S(0x120F0104, 1)}, "UART REG OK",
     false, false},
    {{Variants(17), BoardNeeds::kNothing}, nullptr, nullptr, {S(0x120F0100, 1), S(0x120F0104, 1)},
     "UART B712 REG OK", false, false},
    {{Variants(19), BoardNeeds::kNothing}, "com3", nullptr, {S(0x120F0218, 1), S(0x120F021C, 1)}, "UART REG OK",
     false, false},
    {{Variants(20), BoardNeeds::kNothing}, "com2", nullptr, {}, nullptr, false, false},
    {{Variants(21), BoardNeeds::kNothing}, "com2", nullptr, {}, nullptr, false, true},
    {{Variants(22), BoardNeeds::kNothing}, "com2", "com3", {}, nullptr, false, true},
    {kEveryBoard, nullptr, nullptr, {}, nullptr, false, false},
};
// clang-format on

const VariantRow& Variant() { return kVariants[FindBoardRow(kVariants)]; }

}  // namespace

bool BoardSharesCom1() { return Variant().com1Shared; }

bool Uart3PinsReady() { return Variant().uart3Ready; }

int readHdmode(char* mode) {
    std::memset(mode, 0, 32);
    int fd = ::open(box::HostPath("/home/mode").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        printf("open mode error\n");
        return 0;
    }
    ssize_t n = read(fd, mode, 32);
    close(fd);
    if (n <= 0) return 0;
    printf("get mode:%.32s\n", mode);
    return 1;
}

int ApplyBoardTable(const char* identity) {
    for (size_t i = 0; i < sizeof kBoards / sizeof kBoards[0]; ++i) {
        const BoardRow& row = kBoards[i];
        if (!StartsWith(identity, row.prefix)) continue;
        g_board.hd_232 = 1;
        g_board.hd_ver = row.ver;
        g_board.hd_485 = row.rs485;
        g_board.hd_relay = row.relay;
        g_board.hd_ir = row.ir;
        g_board.hd_io = row.io;
        g_board.irTime = row.irTime;
        g_board.ir_nj_700k = row.irNj700k;
        g_board.hd_232_vbk = row.vbk;
        if (row.readsMode) {
            char mode[33] = {};
            readHdmode(mode);
            g_board.outmode = std::strncmp(mode, "out", 3) == 0 ? 1 : 0;
        }
        return static_cast<int>(i);
    }
    return -1;
}

void ApplyBoardAdaptations(const char* identity) {
    std::shared_ptr<SoftwareConfig> cfg = Singleton<SoftwareConfig>::instance();
    auto store = [&](int id, const char* value) {
        cfg->SetConfig(id, value);
        cfg->SaveConfig();
    };
    if (StartsWith(identity, "KTPB23014d4_7020_V1")) store(SoftwareConfig::k232port, "com2");
    const VariantRow& variant = Variant();
    if (variant.port232) store(SoftwareConfig::k232port, variant.port232);
    if (variant.port485) store(SoftwareConfig::k485port, variant.port485);
    RunPinSteps(variant.uartPins);
    if (variant.note) printf("%s\n", variant.note);
}
