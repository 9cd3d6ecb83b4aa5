// Entry of the EDID reader.

#include <sys/prctl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "box_clock.h"
#include "main.h"
#include "soft_i2c.h"
#include "udp_socket.h"

int main() {
    // Messages of the bus engine end without a line feed; whoever reads our
    // console sees each one as it is printed.
    setvbuf(stdout, nullptr, _IONBF, 0);
    InstallSignalHandlers();
    // The bus clock comes from 5 us pauses: the default timer slack (50 us)
    // would stretch every bit tenfold.
    prctl(PR_SET_TIMERSLACK, 1000UL);
    // The pauses pace a real bus; a run against the simulated monitor may
    // shorten them (BOX_I2C_PAUSE_US: at most that many microseconds each).
    if (const char* limit = std::getenv("BOX_I2C_PAUSE_US")) {
        char* end = nullptr;
        unsigned long us = std::strtoul(limit, &end, 10);
        if (end != limit && *end == '\0' && us < 100) LimitI2cPause(static_cast<unsigned>(us));
    }

    char board[kBoardIdSize];
    get_hw_version(board);

    UDPSocket server;
    // A port still held by someone else frees up later; a socket that never
    // got its port would wait for requests that cannot come.
    while (server.CreateUDPServer(kEdidRequestPort, false, true) < 0) box::SleepMs(1000);

    char request[kRequestBufferSize];
    for (;;) {
        std::memset(request, 0, sizeof request);
        // One byte less than the buffer: the text always ends with a zero.
        long received = server.RecvFrom(request, kRequestBufferSize - 1);
        if (received < kShortestRequest) continue;
        HandleRequest(request, received, board);
    }
}
