#pragma once

// The process shell's own run flag: the command receiver runs while it is
// set (cleared by the stop, from the main thread). One instance (g_shell);
// a fresh ShellState is the state the program starts in.

#include <atomic>

struct ShellState {
    std::atomic<bool> l_recvrunning{true};
};

extern ShellState g_shell;

// Every state of the program back to its start values (tests).
void ResetOstrelState();
