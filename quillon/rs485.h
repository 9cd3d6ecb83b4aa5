#pragma once

// The RS-485 channel: one UART bridged to one UDP port, with the
// transceiver's direction pin driven high around every transmission.

#include <netinet/in.h>

#include <cstdint>

class rs485 {
public:
    rs485();
    ~rs485();
    rs485(const rs485&) = delete;
    rs485& operator=(const rs485&) = delete;

    int iniRs485();
    int rcvData2uart();
    int readUart2ctrl();
    int QRNsetParam(bool uart, bool ctrl, bool sock);

    int uartFd = -1;
    int sockFd = -1;
    int timerFd = -1;

private:
    void Direction(int level);
    void WaitSent(size_t count);

    // The board's row of the RS-485 table, found once when the channel is
    // made (its last row serves every board).
    int boardRow_;
    sockaddr_in peer_{};
    uint32_t flagReg_ = 0x120A0018;
    uint32_t dirReg_ = 0, dataReg_ = 0, mask_ = 0;
};
