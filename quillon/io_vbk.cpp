#include "io_vbk.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "common.h"
#include "global.h"
#include "uart.h"

namespace {
constexpr uint32_t kBank = 0x122B0000;
constexpr uint32_t kPinFunctions[6] = {0x120F0290, 0x120F0294, 0x120F0298, 0x120F029C, 0x120F02A0, 0x120F02A4};
}  // namespace

io_vbk::io_vbk() = default;

io_vbk::~io_vbk() {
    CloseSocket(&sockFd);
}

int io_vbk::ioIni_vbk() {
    for (uint32_t reg : kPinFunctions) RegWrite(reg, 0);
    for (int pin = 0; pin < 6; ++pin) PinOutput(kBank, pin);
    sockFd = createUdp(static_cast<unsigned>(global_data.ksvIOport));
    RegisterFd(sockFd);
    return 1;
}

void io_vbk::IOSet_vbk(int level, int pin) {
    if (pin < 0 || pin > 5 || (level != 0 && level != 1)) return;
    PinDrive(kBank, pin, level);
}

int io_vbk::rcvData2IO_vbk() {
    char buf[128] = {};
    socklen_t len = sizeof peer_;
    ssize_t n = recvfrom(sockFd, buf, sizeof buf - 1, 0, reinterpret_cast<sockaddr*>(&peer_), &len);
    if (n <= 0) return 1;
    printf("rcv io data:%s\n", buf);
    if (std::strncmp(buf, "IO", 2) == 0) {
        // A text too short for its sixth character reads a zero there,
        // which is no level digit.
        IOSet_vbk(buf[5] - '0', buf[3] - '0');
    } else {
        printf("error data:%s\n", buf);
    }
    return 1;
}
