#include "rs485.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "box_clock.h"
#include "command_runner.h"
#include "common.h"
#include "devices.h"
#include "global.h"
#include "sim_registers.h"
#include "uart.h"

namespace {

struct Pin {
    uint32_t bank;
    int pin;
};

// What the RS-485 channel is on a board: the set-up of its pins, the
// transceiver's direction pin, how the end of a transmission is waited for
// and the console lines around a transmission.
struct Rs485Board {
    BoardMatch boards;
    PinStep setup[6];
    const char* setupNote;  // after the set-up
    Pin direction;
    // The wait between looks at the UART's flag register is a tick of the
    // precise timer module.
    bool timer;
    const char* sendReady;     // once the direction is turned to send
    const char* receiveReady;  // once it is turned back
    uint32_t dirReg, dataReg, mask;
};

constexpr PinStep W(uint32_t addr, uint32_t value) { return {PinStep::kWrite, addr, value}; }
constexpr PinStep S(uint32_t addr, uint32_t bits) { return {PinStep::kSetBits, addr, bits}; }
constexpr PinStep Out(uint32_t bank, uint32_t pin) { return {PinStep::kOutput, bank, pin}; }
constexpr PinStep Lo(uint32_t bank, uint32_t pin) { return {PinStep::kLow, bank, pin}; }

// Tried in order; the last row serves every other board.
// clang-format off
const Rs485Board kRs485Boards[] = {
    {{Variants(7), BoardNeeds::kNothing},
     {W(0x120F0174, 0), Out(0x12220000, 4), Lo(0x12220000, 4), W(0x120F00C8, 0), Out(0x121A0000, 1),
      Lo(0x121A0000, 1)},
     "---------2\n---------3", {0x121A0000, 1}, false, "B713 485 send ready", nullptr, 0, 0, 0},
    {{Variants(12), BoardNeeds::kNothing}, {W(0x120F013C, 0), Out(0x121C0000, 3), Lo(0x121C0000, 3)},
     nullptr, {0x121C0000, 3}, false, nullptr, nullptr, 0, 0, 0},
    {{Variants(15), BoardNeeds::kNothing}, {S(0x17C701C8, 0x3), Out(0x110A4000, 4), Lo(0x110A4000, 4)},
     "B711-----485init", {0x110A4000, 4}, false, "B711 485 send ready", "B711 485 recive ready", 0, 0, 0},
    {{Variants(22), BoardNeeds::kNothing}, {Out(0x121C0000, 3), Lo(0x121C0000, 3)},
     nullptr, {0x121C0000, 3}, false, nullptr, nullptr, 0x121C0400, 0x121C0020, 8},
    {{Variants(0, 4, 5, 8), BoardNeeds::kNothing}, {W(0x120F0088, 1), Out(0x12190000, 5), Lo(0x12190000, 5)},
     nullptr, {0x12190000, 5}, true, nullptr, nullptr, 0, 0, 0},
    {kEveryBoard, {W(0x120F0088, 1), Out(0x12190000, 5), Lo(0x12190000, 5)},
     nullptr, {0x12190000, 5}, false, nullptr, nullptr, 0, 0, 0},
};
// clang-format on

int64_t MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

}  // namespace

rs485::rs485() : boardRow_(FindBoardRow(kRs485Boards)) {}

rs485::~rs485() {
    UnregisterFd(uartFd);
    CloseDevice(&uartFd);
    CloseSocket(&sockFd);
    CloseDevice(&timerFd);
    box::RunCommand("rmmod mytimer.ko");
}

void rs485::Direction(int level) {
    const Pin& p = kRs485Boards[boardRow_].direction;
    PinDrive(p.bank, p.pin, level);
}

int rs485::iniRs485() {
    const Rs485Board& board = kRs485Boards[boardRow_];
    RunPinSteps(board.setup);
    if (board.setupNote) printf("%s\n", board.setupNote);
    if (board.dirReg) {
        dirReg_ = board.dirReg;
        dataReg_ = board.dataReg;
        mask_ = board.mask;
    }
    if (open_port(global_data.k485port, &uartFd))
        set_optBak(global_data.k485uartspeed, global_data.k485nbit, global_data.k485nstop, global_data.k485event[0],
                   global_data.k485vtime, global_data.k485vmin, uartFd);
    RegisterFd(uartFd);
    sockFd = createUdp(static_cast<unsigned>(global_data.ksv485port));
    RegisterFd(sockFd);
    // The end of a transmission is seen on the flag register of the UART
    // the channel really uses.
    int uart = UartOfPort(global_data.k485port);
    flagReg_ = uart >= 0 ? 0x12080018 + 0x10000u * static_cast<uint32_t>(uart) : 0;
    if (board.timer) {
        box::RunCommand("insmod mytimer.ko");
        box::SleepMs(1000);
        timerFd = platform::DeviceOpen("/dev/precisetimer", O_RDWR);
        if (timerFd < 0) perror("open dev_path error");
    }
    return 1;
}

void rs485::WaitSent(size_t count) {
    // However the wait goes, it ends: twice the bytes' time on the line and
    // a second more is more than any UART needs.
    long long lineNs = uartFd >= 0 ? LineTimeNs(uartFd, count) : 0;
    int64_t deadline = MonotonicNs() + 2 * lineNs + 1000000000LL;
    if (flagReg_ == 0) {
        // A USB serial adapter has no flag register: let its driver drain
        // the line, then give the last characters their time.
        if (uartFd >= 0) tcdrain(uartFd);
        box::SleepMs(lineNs / 1000000 + 1);
        return;
    }
    const bool timer = kRs485Boards[boardRow_].timer;
    for (;;) {
        timeval start{}, stop{};
        gettimeofday(&start, nullptr);
        if (timer && timerFd >= 0) {
            int value = 200;
            platform::DeviceWrite(timerFd, &value, sizeof value);
            platform::DeviceRead(timerFd, &value, sizeof value);
        } else {
            box::SleepMs(1);
        }
        gettimeofday(&stop, nullptr);
        if (timer) printf("start:%ld us, stop:%ld us\n", static_cast<long>(start.tv_usec), static_cast<long>(stop.tv_usec));
        unsigned flags = 0;
        Hi_GetReg(flagReg_, &flags);
        if ((flags & 0x88) == 0x80) return;
        if (MonotonicNs() > deadline) {
            QL_LOG("uart still busy, direction released\n");
            return;
        }
    }
}

int rs485::rcvData2uart() {
    char buf[512] = {};
    socklen_t len = sizeof peer_;
    ssize_t n = recvfrom(sockFd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&peer_), &len);
    if (n <= 0) {
        QL_LOG("net not rcv 485data\n");
        return 0;
    }
    print0x(buf, static_cast<int>(n));
    const Rs485Board& board = kRs485Boards[boardRow_];
    Direction(1);
    if (board.sendReady) printf("%s\n", board.sendReady);
    box::SleepMs(50);
    if (uartFd >= 0) platform::DeviceWrite(uartFd, buf, static_cast<size_t>(n));
    WaitSent(static_cast<size_t>(n));
    Direction(0);
    if (board.receiveReady) printf("%s\n", board.receiveReady);
    return 1;
}

int rs485::readUart2ctrl() {
    char buf[512] = {};
    ssize_t n = read(uartFd, buf, sizeof buf);
    print0x(buf, n > 0 ? static_cast<int>(n) : 0);
    if (n <= 0) {
        QL_LOG("RS485 dev not read data\n");
        return 0;
    }
    if (!ControllerSet(global_data.kctl485port)) {
        QL_LOG("QRN not set ctrl IP PORT\n");
        return 1;
    }
    peer_ = ControllerAddress(global_data.kctl485port);
    if (sendto(sockFd, buf, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&peer_), sizeof peer_) < 0) {
        perror("send dev 485 data to ctrl error\n");
        return 0;
    }
    return 1;
}

int rs485::QRNsetParam(bool uart, bool ctrl, bool sock) {
    if (uart) {
        printf("QRN set RS485 UART Param\n");
        UnregisterFd(uartFd);
        CloseDevice(&uartFd);
        box::SleepMs(1000);
        if (open_port(global_data.k485port, &uartFd))
            set_optBak(global_data.k485uartspeed, global_data.k485nbit, global_data.k485nstop,
                       global_data.k485event[0], global_data.k485vtime, global_data.k485vmin, uartFd);
        RegisterFd(uartFd);
    }
    if (ctrl) printf("QRN set RS485 ctrl port Param\n");
    if (sock) RenewSocket(&sockFd, global_data.ksv485port);
    return 1;
}
