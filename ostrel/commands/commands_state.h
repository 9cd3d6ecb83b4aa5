#pragma once

// What the command handlers share with the receiver that feeds them: where
// replies go, the sender of the message in hand or the "receiver" a command
// named. Written and read on the receiver's thread only. One instance
// (g_commands); a fresh CommandsState is the state the program starts in.

struct CommandsState {
    char gClientIP[20] = {};
    int gClientPort = 0;
};

extern CommandsState g_commands;
