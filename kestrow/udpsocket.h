#pragma once

// kestrow's own variant of the common socket: a server created with an
// optional short receive time-out, a receive that waits at most 20 ms on a
// non-blocking socket, and draining of what is already queued (so the
// answer read after a query belongs to that query).

#include "udp_socket.h"

namespace kestrow {

class UDPSocket : public ::UDPSocket {
public:
    // Bound to every local address and `port`; `timeout` non-zero sets a
    // 35 ms receive time-out; `nonblock` makes RecvFrom wait at most 20 ms.
    int CreateUDPServer(unsigned port, unsigned timeout, bool nonblock, bool reuse);
    // The datagram's length, 0 when none came within 20 ms on a
    // non-blocking socket, -1 on failure.
    long RecvFrom(char* buffer, long maxLength);
    long EchoTo(const char* data, long length) { return ::UDPSocket::EchoTo(data, length, true); }
    using ::UDPSocket::SendTo;
    // Discards every datagram already queued; false once the queue is
    // empty, true when the wait itself fails.
    bool readEmptySocket();

private:
    bool bselect_ = false;
};

}  // namespace kestrow
