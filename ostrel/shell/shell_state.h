#pragma once

// The process shell's own run flag: the command receiver runs while it is
// set (cleared by the stop, from the main thread). One instance (g_shell);
// a fresh ShellState is the state the program starts in.

#include "fresh_state.h"

struct ShellState {
    box::CopyableAtomic<bool> l_recvrunning{true};
};

extern ShellState g_shell;

// Every state of the program back to its start values (tests): what the
// program starts with. The reply address (g_commands) belongs to the
// message in hand and is left to the receiver, which may be running.
void ResetOstrelState();
