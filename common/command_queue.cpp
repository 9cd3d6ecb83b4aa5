#include "command_queue.h"

#include <sys/ipc.h>
#include <sys/msg.h>

#include <cerrno>
#include <cstring>
#include <memory>

int PutQueuedCommand(int msgid, const std::string& ip, int32_t port, const char* text, size_t length) {
    if (ip.size() >= kMainMsgIpSize || length >= kMainMsgTextSize || (text == nullptr && length != 0)) return EINVAL;
    // Only what is sent is filled: a full record is a megabyte.
    const size_t size = sizeof(int32_t) + kMainMsgIpSize + length + 1;
    std::unique_ptr<char[]> record(new char[sizeof(long) + size]());
    mainmsg_st* msg = reinterpret_cast<mainmsg_st*>(record.get());
    msg->type = kMainMsgType;
    msg->port = port;
    std::memcpy(msg->ip, ip.data(), ip.size());
    if (length != 0) std::memcpy(msg->text, text, length);
    if (msgsnd(msgid, msg, size, 0) != 0) return errno;
    return 0;
}
