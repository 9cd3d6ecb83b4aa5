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

const char* LoadCommand() {
    if (hd_ver == 0) return "insmod gpio_ir_timer_nj.ko";
    if (hd_ver == 16 || hd_ver == 17) return outmode ? "insmod gpio_ir_timer.ko mode='out'" : "insmod gpio_ir_timer.ko mode='in'";
    return "insmod gpio_ir_timer.ko";
}

const char* UnloadCommand() { return hd_ver == 0 ? "rmmod gpio_ir_timer_nj.ko" : "rmmod gpio_ir_timer.ko"; }

int64_t MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

infrared::infrared() = default;

infrared::~infrared() {
    CloseSocket(&sockFd);
    UnregisterFd(devFd);
    CloseDevice(&devFd);
    box::RunCommand(UnloadCommand());
}

void infrared::PinsForMode(int mode) {
    if (mode == 1) {
        switch (hd_ver) {
            case 12:
                RegWrite(0x120F009C, 0);
                PinOutput(0x12200000, 3);
                PinDrive(0x12200000, 3, 1);
                PinOutput(0x12230000, 7);
                return;
            case 18:
                PinOutput(0x12210000, 3);
                PinDrive(0x12210000, 3, 1);
                printf("----ir send-----\n");
                break;
            case 20:
                dirReg_ = 0x12150400;
                dataReg_ = 0x12150010;
                mask_ = 4;
                PinOutput(0x12150000, 2);
                PinDrive(0x12150000, 2, 1);
                return;
            default: break;
        }
        RegWrite(0x120F0018, 1);
        PinOutput(0x12160000, 5);
        PinDrive(0x12160000, 5, 1);
    } else if (mode == 2) {
        switch (hd_ver) {
            case 12:
                RegWrite(0x120F0160, 1);
                PinOutput(0x12200000, 2);
                PinDrive(0x12200000, 2, 1);
                RegWrite(0x120F015C, 1);
                PinOutput(0x12200000, 1);
                PinDrive(0x12200000, 1, 1);
                RegWrite(0x120F009C, 0);
                PinOutput(0x12200000, 3);
                PinDrive(0x12200000, 3, 0);
                return;
            case 18:
                PinOutput(0x12210000, 3);
                PinDrive(0x12210000, 3, 0);
                PinOutput(0x12210000, 4);
                RegWrite(0x120F0154, 0);
                PinDrive(0x12210000, 4, 1);
                PinOutput(0x121F0000, 2);
                PinDrive(0x121F0000, 2, 1);
                printf("----ir recive-----\n");
                break;
            case 19:
                RegWrite(0x120F001C, 1);
                PinOutput(0x12160000, 6);
                PinDrive(0x12160000, 6, 1);
                RegWrite(0x120F01C8, 1);
                PinOutput(0x12240000, 6);
                PinDrive(0x12240000, 6, 1);
                RegWrite(0x120F0018, 1);
                PinOutput(0x12160000, 5);
                PinDrive(0x12160000, 5, 0);
                return;
            case 20:
                dirReg_ = 0x12150400;
                dataReg_ = 0x12150010;
                mask_ = 4;
                learnDataReg_ = 0x121B0080;
                learnMask_ = 0x20;
                PinDrive(0x121B0000, 5, 1);
                PinOutput(0x12150000, 2);
                PinDrive(0x12150000, 2, 0);
                return;
            default: break;
        }
        RegWrite(0x120F001C, 1);
        PinOutput(0x12160000, 6);
        PinDrive(0x12160000, 6, 1);
        RegWrite(0x120F0020, 1);
        PinOutput(0x12160000, 7);
        PinDrive(0x12160000, 7, 1);
        RegWrite(0x120F0018, 1);
        PinOutput(0x12160000, 5);
        PinDrive(0x12160000, 5, 0);
    }
}

int infrared::infraredIni(int mode) {
    if (irTime) {
        box::RunCommand(LoadCommand());
        if (hd_ver == 16 || hd_ver == 17) printf(outmode ? "chose out ko\n" : "chose in ko\n");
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
