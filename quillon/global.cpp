#include "global.h"

BoardState g_board;
ChannelState g_channels;
configdata_ global_data{};

void RegisterFd(int fd) {
    if (!FitsFdSet(fd)) return;
    FD_SET(fd, &g_channels.readFd);
    if (fd + 1 > g_channels.maxFd) g_channels.maxFd = fd + 1;
}

void UnregisterFd(int fd) {
    if (FitsFdSet(fd)) FD_CLR(fd, &g_channels.readFd);
}

void ResetQuillonState() {
    g_board = BoardState{};
    g_channels = ChannelState{};
    global_data = configdata_{};
}
