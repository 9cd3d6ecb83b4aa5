#include "rs232.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "box_clock.h"
#include "common.h"
#include "common_fun.h"
#include "devices.h"
#include "global.h"
#include "tcp_server.h"
#include "uart.h"

namespace {

constexpr char kPrefix0[] = "hd232_0=";
constexpr char kPrefix1[] = "hd232_1=";
constexpr int kPrefixLen = 8;
constexpr unsigned kSecondPort = 16234;

// What the RS-232 channel is on a board beyond its UART 0.
struct Rs232Board {
    BoardMatch boards;
    // Where RS-232 and RS-485 share com1, the select pin that picks RS-232.
    PinStep select[3];
    // A second RS-232 UART: the data of both then carry prefixes.
    const char* secondUart;
};

constexpr PinStep W(uint32_t addr, uint32_t value) { return {PinStep::kWrite, addr, value}; }
constexpr PinStep Out(uint32_t bank, uint32_t pin) { return {PinStep::kOutput, bank, pin}; }
constexpr PinStep Hi(uint32_t bank, uint32_t pin) { return {PinStep::kHigh, bank, pin}; }

// Tried in order; the last row serves every other board.
const Rs232Board kRs232Boards[] = {
    {{Variants(7), BoardNeeds::kNothing}, {W(0x120F0174, 0), Out(0x12220000, 4), Hi(0x12220000, 4)}, nullptr},
    {{Variants(21), BoardNeeds::kNothing}, {}, "com3"},
    {{Variants(22), BoardNeeds::kNothing}, {}, "com1"},
    {kEveryBoard, {}, nullptr},
};

}  // namespace

rs232::rs232() : boardRow_(FindBoardRow(kRs232Boards)) {}

bool rs232::HasSecondUart() const { return kRs232Boards[boardRow_].secondUart != nullptr; }

rs232::~rs232() {
    if (tcpServer_) {
        tcpServer_->Stop();
        // The loop may still be using the server: it ends before it goes.
        if (tcpThread_) pthread_join(tcpThread_, nullptr);
        delete tcpServer_;
        tcpServer_ = nullptr;
    }
    for (int* fd : {&uartFd0, &uartFd1}) {
        UnregisterFd(*fd);
        CloseDevice(fd);
    }
    CloseSocket(&sockFd);
    CloseSocket(&sockFd2);
}

void rs232::OpenUart(const char* name, int* fd) {
    if (open_port(name, fd))
        set_optBak(global_data.k232uartspeed, global_data.k232nbit, global_data.k232nstop, global_data.k232event[0],
                   global_data.k232vtime, global_data.k232vmin, *fd);
    RegisterFd(*fd);
}

int rs232::iniRs232() {
    const Rs232Board& board = kRs232Boards[boardRow_];
    OpenUart(global_data.k232port, &uartFd0);
    RunPinSteps(board.select);
    sockFd = createUdp(static_cast<unsigned>(global_data.ksv232port));
    RegisterFd(sockFd);
    if (g_board.hd_232_vbk) {
        OpenUart("com2", &uartFd1);
        sockFd2 = createUdp(kSecondPort);
        RegisterFd(sockFd2);
    } else if (board.secondUart) {
        OpenUart(board.secondUart, &uartFd1);
    }
    tcpServer_ = new tcp_server();
    if (global_data.kTcpEnable) {
        tcpThread_ = CreateThread(pth_tcp_server, 99, 1, false, this);
        if (!tcpThread_) perror("create thread pth_tcp_server error");
    }
    return 1;
}

void* rs232::pth_tcp_server(void* arg) {
    rs232* self = static_cast<rs232*>(arg);
    self->tcpServer_->tcp_running(self->uartFd0);
    return nullptr;
}

int rs232::rcvData2uart() {
    char buf[512] = {};
    socklen_t len = sizeof peer_;
    ssize_t n = recvfrom(sockFd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&peer_), &len);
    if (n <= 0) {
        QL_LOG("net not rcv 232data\n");
        return 0;
    }
    print0x(buf, static_cast<int>(n));
    const char* data = buf;
    size_t count = static_cast<size_t>(n);
    int fd = uartFd0;
    if (count >= kPrefixLen && std::memcmp(buf, kPrefix0, kPrefixLen) == 0) {
        data += kPrefixLen;
        count -= kPrefixLen;
    } else if (count >= kPrefixLen && std::memcmp(buf, kPrefix1, kPrefixLen) == 0) {
        data += kPrefixLen;
        count -= kPrefixLen;
        fd = uartFd1;
    }
    if (fd >= 0 && count > 0) platform::DeviceWrite(fd, data, count);
    return 1;
}

int rs232::rcvData2uart_vbk() {
    char buf[512] = {};
    socklen_t len = sizeof peer_;
    ssize_t n = recvfrom(sockFd2, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&peer_), &len);
    if (n <= 0) {
        QL_LOG("net not rcv 232data\n");
        return 0;
    }
    print0x(buf, static_cast<int>(n));
    if (uartFd1 >= 0) platform::DeviceWrite(uartFd1, buf, static_cast<size_t>(n));
    return 1;
}

int rs232::SendToController(int sock, const char* bytes, int count) {
    if (!ControllerSet(global_data.kctl232port)) {
        QL_LOG("QRN not set ctrl IP PORT\n");
        return 1;
    }
    peer_ = ControllerAddress(global_data.kctl232port);
    if (sendto(sock, bytes, static_cast<size_t>(count), 0, reinterpret_cast<sockaddr*>(&peer_), sizeof peer_) < 0) {
        QL_LOG("send dev 232 data to ctrl error\n");
        return 0;
    }
    return 1;
}

int rs232::ForwardUart(int uartFd, const char* prefix, bool toTcp, int sock) {
    char msg[kPrefixLen + 512] = {};
    const bool prefixed = HasSecondUart();
    char* buf = prefixed ? msg + kPrefixLen : msg;
    ssize_t n = read(uartFd, buf, 512);
    print0x(buf, n > 0 ? static_cast<int>(n) : 0);
    if (n <= 0) {
        QL_LOG("RS232 dev not read data\n");
        return 0;
    }
    int count = static_cast<int>(n);
    if (prefixed) {
        std::memcpy(msg, prefix, kPrefixLen);
        count += kPrefixLen;
    }
    if (toTcp && global_data.kTcpEnable && tcpServer_) tcpServer_->tcp_send(msg, count);
    return SendToController(sock, msg, count);
}

int rs232::readUart2ctrl() { return ForwardUart(uartFd0, kPrefix0, true, sockFd); }

int rs232::readUart2ctrl_vbk() { return ForwardUart(uartFd1, kPrefix1, false, g_board.hd_232_vbk ? sockFd2 : sockFd); }

int rs232::QRNsetParam(bool uart, bool ctrl, bool sock) {
    if (uart) {
        printf("QRN set RS232 UART Param\n");
        UnregisterFd(uartFd0);
        CloseDevice(&uartFd0);
        box::SleepMs(1000);
        OpenUart(global_data.k232port, &uartFd0);
    }
    if (ctrl) printf("QRN set RS232 ctrl port Param\n");
    if (sock) RenewSocket(&sockFd, global_data.ksv232port);
    return 1;
}
