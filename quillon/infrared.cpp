#include "infrared.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "box_clock.h"
#include "command_runner.h"
#include "common.h"
#include "devices.h"
#include "global.h"
#include "uart.h"

namespace {

// The pins of one IR mode: its steps, a console line after them, and
// whether the usual set-up of the mode follows. The registers are kept
// for the boards whose transmitter the channel drives by register.
struct IrPins {
    PinStep steps[10];
    const char* note;
    bool thenUsual;
    uint32_t dirReg, dataReg, mask, learnDataReg, learnMask;
};

struct IrBoard {
    BoardMatch boards;
    const char* load;
    const char* loaded;  // printed after the load
    const char* unload;
    const IrPins* send;
    const IrPins* learn;
};

constexpr PinStep W(uint32_t addr, uint32_t value) { return {PinStep::kWrite, addr, value}; }
constexpr PinStep Out(uint32_t bank, uint32_t pin) { return {PinStep::kOutput, bank, pin}; }
constexpr PinStep Hi(uint32_t bank, uint32_t pin) { return {PinStep::kHigh, bank, pin}; }
constexpr PinStep Lo(uint32_t bank, uint32_t pin) { return {PinStep::kLow, bank, pin}; }

// clang-format off
const IrPins kUsualSend{
    {W(0x120F0018, 1), Out(0x12160000, 5), Hi(0x12160000, 5)}, nullptr, false, 0, 0, 0, 0, 0};
const IrPins kUsualLearn{
    {W(0x120F001C, 1), Out(0x12160000, 6), Hi(0x12160000, 6), W(0x120F0020, 1), Out(0x12160000, 7),
     Hi(0x12160000, 7), W(0x120F0018, 1), Out(0x12160000, 5), Lo(0x12160000, 5)},
    nullptr, false, 0, 0, 0, 0, 0};
const IrPins kSend12{
    {W(0x120F009C, 0), Out(0x12200000, 3), Hi(0x12200000, 3), Out(0x12230000, 7)}, nullptr, false, 0, 0, 0, 0, 0};
const IrPins kLearn12{
    {W(0x120F0160, 1), Out(0x12200000, 2), Hi(0x12200000, 2), W(0x120F015C, 1), Out(0x12200000, 1),
     Hi(0x12200000, 1), W(0x120F009C, 0), Out(0x12200000, 3), Lo(0x12200000, 3)},
    nullptr, false, 0, 0, 0, 0, 0};
const IrPins kSend18{
    {Out(0x12210000, 3), Hi(0x12210000, 3)}, "----ir send-----", true, 0, 0, 0, 0, 0};
const IrPins kLearn18{
    {Out(0x12210000, 3), Lo(0x12210000, 3), Out(0x12210000, 4), W(0x120F0154, 0), Hi(0x12210000, 4),
     Out(0x121F0000, 2), Hi(0x121F0000, 2)},
    "----ir recive-----", true, 0, 0, 0, 0, 0};
const IrPins kLearn19{
    {W(0x120F001C, 1), Out(0x12160000, 6), Hi(0x12160000, 6), W(0x120F01C8, 1), Out(0x12240000, 6),
     Hi(0x12240000, 6), W(0x120F0018, 1), Out(0x12160000, 5), Lo(0x12160000, 5)},
    nullptr, false, 0, 0, 0, 0, 0};
const IrPins kSend20{
    {Out(0x12150000, 2), Hi(0x12150000, 2)}, nullptr, false, 0x12150400, 0x12150010, 4, 0, 0};
const IrPins kLearn20{
    {Hi(0x121B0000, 5), Out(0x12150000, 2), Lo(0x12150000, 2)}, nullptr, false,
    0x12150400, 0x12150010, 4, 0x121B0080, 0x20};

const char kLoad[] = "insmod gpio_ir_timer.ko";
const char kUnload[] = "rmmod gpio_ir_timer.ko";

// Tried in order; the last row serves every other board.
const IrBoard kIrBoards[] = {
    {{Variants(0), BoardNeeds::kNothing}, "insmod gpio_ir_timer_nj.ko", nullptr, "rmmod gpio_ir_timer_nj.ko",
     &kUsualSend, &kUsualLearn},
    {{Variants(16, 17), BoardNeeds::kOutMode}, "insmod gpio_ir_timer.ko mode='out'", "chose out ko", kUnload,
     &kUsualSend, &kUsualLearn},
    {{Variants(16, 17), BoardNeeds::kInMode}, "insmod gpio_ir_timer.ko mode='in'", "chose in ko", kUnload,
     &kUsualSend, &kUsualLearn},
    {{Variants(12), BoardNeeds::kNothing}, kLoad, nullptr, kUnload, &kSend12, &kLearn12},
    {{Variants(18), BoardNeeds::kNothing}, kLoad, nullptr, kUnload, &kSend18, &kLearn18},
    {{Variants(19), BoardNeeds::kNothing}, kLoad, nullptr, kUnload, &kUsualSend, &kLearn19},
    {{Variants(20), BoardNeeds::kNothing}, kLoad, nullptr, kUnload, &kSend20, &kLearn20},
    {kEveryBoard, kLoad, nullptr, kUnload, &kUsualSend, &kUsualLearn},
};
// clang-format on

int64_t MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

infrared::infrared() : boardRow_(FindBoardRow(kIrBoards)) {}

infrared::~infrared() {
    CloseSocket(&sockFd);
    UnregisterFd(devFd);
    CloseDevice(&devFd);
    box::RunCommand(kIrBoards[boardRow_].unload);
}

void infrared::PinsForMode(int mode) {
    if (mode != 1 && mode != 2) return;
    const IrBoard& board = kIrBoards[boardRow_];
    const IrPins& pins = mode == 1 ? *board.send : *board.learn;
    if (pins.dirReg) {
        dirReg_ = pins.dirReg;
        dataReg_ = pins.dataReg;
        mask_ = pins.mask;
    }
    if (pins.learnDataReg) {
        learnDataReg_ = pins.learnDataReg;
        learnMask_ = pins.learnMask;
    }
    RunPinSteps(pins.steps);
    if (pins.note) printf("%s\n", pins.note);
    if (pins.thenUsual) RunPinSteps(mode == 1 ? kUsualSend.steps : kUsualLearn.steps);
}

int infrared::infraredIni(int mode) {
    if (g_board.irTime) {
        const IrBoard& board = kIrBoards[boardRow_];
        box::RunCommand(board.load);
        if (board.loaded) printf("%s\n", board.loaded);
        box::SleepMs(1000);
        PinsForMode(mode);
        devFd = platform::DeviceOpen("/dev/gpio_ir", O_RDWR);
        if (devFd < 0) {
            QL_LOG("open %s error\n", "/dev/gpio_ir");
            return 0;
        }
    } else {
        if (open_port(global_data.kInfraredport, &devFd))
            set_optBak(global_data.kInfrareduartspeed, global_data.kInfrarednbit, global_data.kInfrarednstop,
                       global_data.kInfraredevent[0], global_data.kInfraredvtime, global_data.kInfraredvmin, devFd);
        RegisterFd(devFd);
    }
    printf("ir sv port:%d\n", global_data.kinfraredport);
    sockFd = createUdp(static_cast<unsigned>(global_data.kinfraredport));
    RegisterFd(sockFd);
    return 1;
}

int infrared::Learn(char* buf, int size) {
    static const unsigned char kLearn[2] = {0x55, 0xA1};
    if (platform::DeviceWrite(devFd, kLearn, sizeof kLearn) < 0) return -1;
    std::memset(buf, 0, static_cast<size_t>(size));
    // A remote that never comes must not freeze every other channel.
    int64_t deadline = MonotonicMs() + learnTimeoutMs;
    for (;;) {
        int64_t left = deadline - MonotonicMs();
        if (left <= 0) {
            QL_LOG("ir learn timed out\n");
            return -1;
        }
        pollfd p{devFd, POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(left));
        if (ready > 0) return static_cast<int>(platform::DeviceRead(devFd, buf, static_cast<size_t>(size)));
        if (ready < 0 && errno != EINTR) return -1;
    }
}

int infrared::rcvData2Ir() {
    char buf[512] = {};
    socklen_t len = sizeof peer_;
    ssize_t n = recvfrom(sockFd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&peer_), &len);
    if (n <= 0) {
        QL_LOG("net not rcv ir data\n");
        return 0;
    }
    print0x(buf, static_cast<int>(n));
    int mode = global_data.kenInfrared;
    if (mode == 1) {
        if (devFd >= 0) platform::DeviceWrite(devFd, buf, static_cast<size_t>(n));
        // Codes leave at most one a second: the hardware needs the pause.
        box::SleepMs(1000);
        return 1;
    }
    if (mode != 2) return 1;
    if (n < 2 || static_cast<unsigned char>(buf[0]) != 0x55 || static_cast<unsigned char>(buf[1]) != 0xA1) return 1;
    int got = devFd >= 0 ? Learn(buf, sizeof buf) : -1;
    int zeros = 0;
    for (int i = 0; i < got; ++i)
        if (buf[i] == 0) ++zeros;
    if (got >= 30 && zeros <= got / 3) {
        sendto(sockFd, buf, static_cast<size_t>(got), 0, reinterpret_cast<sockaddr*>(&peer_), sizeof peer_);
    } else {
        sendto(sockFd, "error", 5, 0, reinterpret_cast<sockaddr*>(&peer_), sizeof peer_);
    }
    return 1;
}

int infrared::QRNsetParam(bool uart, bool ctrl, bool sock) {
    if (uart) {
        printf("QRN set ir UART Param\n");
        UnregisterFd(devFd);
        CloseDevice(&devFd);
        box::SleepMs(1000);
        if (open_port(global_data.kInfraredport, &devFd))
            set_optBak(global_data.kInfrareduartspeed, global_data.kInfrarednbit, global_data.kInfrarednstop,
                       global_data.kInfraredevent[0], global_data.kInfraredvtime, global_data.kInfraredvmin, devFd);
        RegisterFd(devFd);
    }
    if (ctrl) printf("QRN set ir ctrl port Param\n");
    if (sock) RenewSocket(&sockFd, global_data.kinfraredport);
    return 1;
}
