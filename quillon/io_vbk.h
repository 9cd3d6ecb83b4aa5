#pragma once

// The six output pins of the boards with a second RS-232 UART, driven by
// texts "IO_<pin>=<level>" on ksvIOport.

#include <netinet/in.h>

class io_vbk {
public:
    io_vbk();
    ~io_vbk();
    io_vbk(const io_vbk&) = delete;
    io_vbk& operator=(const io_vbk&) = delete;

    int ioIni_vbk();
    void IOSet_vbk(int level, int pin);
    int rcvData2IO_vbk();

    int sockFd = -1;

private:
    sockaddr_in peer_{};
};
