#pragma once

// The IR channel: in send mode every datagram is handed to the IR hardware;
// in learn mode a learn request (0x55 0xA1) records a code and sends it back.

#include <netinet/in.h>

#include <cstdint>

class infrared {
public:
    infrared();
    ~infrared();
    infrared(const infrared&) = delete;
    infrared& operator=(const infrared&) = delete;

    int infraredIni(int mode);
    int rcvData2Ir();
    int QRNsetParam(bool uart, bool ctrl, bool sock);

    int devFd = -1;
    int sockFd = -1;
    // How long a learn request waits for the hardware before it answers
    // "error": the main loop serves no other channel meanwhile.
    int learnTimeoutMs = 10000;

private:
    void PinsForMode(int mode);
    int Learn(char* buf, int size);

    // The board's row of the IR table, found once when the channel is made
    // (its last row serves every board).
    int boardRow_;
    sockaddr_in peer_{};
    uint32_t dirReg_ = 0, dataReg_ = 0, mask_ = 0;
    uint32_t learnDataReg_ = 0, learnMask_ = 0;
};
