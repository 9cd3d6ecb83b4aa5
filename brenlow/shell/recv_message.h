#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "command_queue.h"

// The command queue of the working directory (ftok(c_mainmsgpath, 'a')),
// messages of type c_mainmsgtype.
extern const char* c_mainmsgpath;
extern const long c_mainmsgtype;
extern int c_mainmsgid;

// The receiver keeps taking messages while this is set.
extern std::atomic<bool> l_recvrunning;

// Thread body of the command receiver: the only reader of the queue and the
// only thread that runs command handlers. Returns non-null when it ends.
void* recvMessageProc(void* arg);
