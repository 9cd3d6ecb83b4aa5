#pragma once

// The IO channels: the board's two general-purpose lines, each an output
// switched by text or an input read on request, one object and UDP socket
// per line (line 0 on ksvIOport, line 1 on kinfraredport).

#include <netinet/in.h>

#include <cstdint>

class io {
public:
    io();
    ~io();
    io(const io&) = delete;
    io& operator=(const io&) = delete;

    int ioIni(int line);
    void IOSet(int level, int line);
    int rcvData2IO();
    int QRNsetParam(bool uart, bool ctrl, int port);

    int sockFd = -1;
    int state0 = -1;
    int state1 = -1;

private:
    int Query(int line);

    // The board's row of the IO table, found once when the channel is made
    // (the board is known before any channel); -1: the board has no IO pins.
    int boardRow_;
    sockaddr_in peer_{};
};
