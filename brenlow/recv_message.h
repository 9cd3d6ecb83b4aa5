#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

// The command queue between the network front end and this program: the key
// is ftok(c_mainmsgpath, 'a') of the working directory, messages of type
// c_mainmsgtype carry one command each.
const long kMainMsgType = 1;
extern const char* c_mainmsgpath;
extern const long c_mainmsgtype;
extern int c_mainmsgid;

// Everything after the type: sender port, sender address, command text.
const size_t kMainMsgSize = 1048576;
const size_t kMainMsgIpSize = 24;
const size_t kMainMsgTextSize = kMainMsgSize - sizeof(int32_t) - kMainMsgIpSize;

struct mainmsg_st {
    long type;
    int32_t port;
    char ip[kMainMsgIpSize];
    char text[kMainMsgTextSize];
};

// The receiver keeps taking messages while this is set.
extern std::atomic<bool> l_recvrunning;

// Thread body of the command receiver: the only reader of the queue and the
// only thread that runs command handlers. Returns non-null when it ends.
void* recvMessageProc(void* arg);
