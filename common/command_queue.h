#pragma once

// The command queue between the network front end and a program that takes
// commands (brenlow, ostrel): a System V message queue whose key is
// ftok(<working directory>, 'a'); each message of type kMainMsgType carries
// one command with the address and port of the datagram's sender, to which
// the replies go.

#include <cstddef>
#include <cstdint>
#include <string>

const long kMainMsgType = 1;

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

// Puts one command on queue `msgid` as the front end does: the text with a
// terminating zero byte behind the sender's address and port. 0, or the
// errno of the failure (EINVAL as well for an address or text too long for
// the record).
int PutQueuedCommand(int msgid, const std::string& ip, int32_t port, const char* text, size_t length);
