#pragma once

// The relay channel: relay 0 switched and read by short texts on its UDP
// port; its state set by "ON"/"OFF" is kept in krelayst.

#include <netinet/in.h>

#include <cstdint>

class relay {
public:
    relay();
    ~relay();
    relay(const relay&) = delete;
    relay& operator=(const relay&) = delete;

    int relayIni();
    int relaySet(int state, int number);
    int rcvData2Relay();
    int QRNsetParam(bool uart, bool ctrl, bool sock);

    int sockFd = -1;
    int state = -1;

private:
    // The board's row of the relay table, found once when the channel is
    // made (its last row serves every board).
    int boardRow_;
    sockaddr_in peer_{};
    uint32_t dirReg_ = 0, dataReg_ = 0, mask_ = 0;
};
