#include "command_receiver.h"

#define LOG_TAG "MAIN"

#include <sys/ipc.h>
#include <sys/msg.h>

#include <cerrno>
#include <cstring>

#include "elog.h"

namespace {

// The record plus spare room, so that a text filling its whole area is
// still followed by a zero byte.
const size_t kBufferSize = sizeof(long) + kMainMsgSize + 32;
static_assert(sizeof(mainmsg_st) <= kBufferSize, "receive buffer smaller than the record");

}  // namespace

CommandQueueReader::CommandQueueReader() : buffer_(kBufferSize, 0) {}

CommandQueueReader::Result CommandQueueReader::Next(int msgid) {
    // Only the bytes the last message left behind are cleared, not the whole
    // megabyte: every command would otherwise wait behind a 1 MB memset, and
    // the record still reads as zero past whatever this message brings.
    memset(buffer_.data(), 0, used_);
    used_ = 0;
    ssize_t n = msgrcv(msgid, buffer_.data(), kMainMsgSize, kMainMsgType, 0);
    bool truncated = false;
    if (n < 0 && errno == E2BIG) {
        n = msgrcv(msgid, buffer_.data(), kMainMsgSize, kMainMsgType, MSG_NOERROR);
        truncated = n >= 0;
    }
    if (n < 0) {
        int err = errno;
        used_ = buffer_.size();  // a failed receive may have written anything
        errno = err;
        return err == EINTR ? kInterrupted : kFailed;
    }
    used_ = sizeof(long) + static_cast<size_t>(n);
    if (truncated) {
        log_e("queue message longer than %zu bytes dropped", kMainMsgSize);
        return kDropped;
    }
    if (static_cast<size_t>(n) < sizeof(int32_t) + kMainMsgIpSize) {
        log_e("queue message of %zd bytes too short for its header, dropped", n);
        return kDropped;
    }
    return kMessage;
}

int32_t CommandQueueReader::port() const { return record()->port; }

const char* CommandQueueReader::text() const { return record()->text; }

void CommandQueueReader::CopySender(char* out, size_t size) const {
    if (size == 0) return;
    size_t len = strnlen(record()->ip, kMainMsgIpSize);
    if (len > size - 1) len = size - 1;
    memcpy(out, record()->ip, len);
    out[len] = '\0';
}

void WalkJsonMembers(cJSON* node, const JsonMemberVisitor& visit) {
    if (!node || !node->child) return;
    std::vector<cJSON*> pending{node->child};
    while (!pending.empty()) {
        cJSON* child = pending.back();
        if (!child) {
            pending.pop_back();
            continue;
        }
        pending.back() = child->next;
        if (child->string) {
            visit(child->string, child);
        } else if (child->child) {
            pending.push_back(child->child);
        }
    }
}
