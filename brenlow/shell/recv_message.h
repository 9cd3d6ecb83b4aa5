#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "command_queue.h"

// The receiver keeps taking messages while g_shell.l_recvrunning is set.
// Thread body of the command receiver: the only reader of the queue and the
// only thread that runs command handlers. Returns non-null when it ends.
void* recvMessageProc(void* arg);
