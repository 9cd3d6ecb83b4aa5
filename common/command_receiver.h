#pragma once

// The reading side of the command queue (command_queue.h), shared by the
// programs that take commands from the front end: one reusable receive
// buffer, the sender's address and port of the message in hand, and the
// walk over a parsed JSON command.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include <cjson/cJSON.h>

#include "command_queue.h"

class CommandQueueReader {
public:
    enum Result {
        kMessage,      // a message is in hand
        kInterrupted,  // a signal ended the wait; nothing taken
        kFailed,       // the receive failed; errno tells why
        kDropped,      // a message was taken off but is unusable (reported)
    };

    CommandQueueReader();

    // Waits for the next message of kMainMsgType on queue `msgid`. A
    // message longer than the record is taken off truncated and dropped,
    // so that it cannot block every later one at the head of the queue;
    // one too short for its sender fields is dropped too.
    Result Next(int msgid);

    int32_t port() const;
    // The command text, always zero-terminated.
    const char* text() const;
    // The sender's address text into `out` of `size` bytes: at most
    // size - 1 characters (fewer when the field ends sooner) and a zero.
    void CopySender(char* out, size_t size) const;

private:
    const mainmsg_st* record() const { return reinterpret_cast<const mainmsg_st*>(buffer_.data()); }

    std::vector<char> buffer_;
    size_t used_ = 0;  // how much of buffer_ the last receive filled
};

// Visits every keyed member below `node` in document order: an object's
// members, an array's elements one after another, at any depth (a keyed
// member is handed over whole, not entered). Without recursion, so a deeply
// nested message cannot exhaust the thread's stack.
typedef std::function<void(const char* key, cJSON* item)> JsonMemberVisitor;
void WalkJsonMembers(cJSON* node, const JsonMemberVisitor& visit);
