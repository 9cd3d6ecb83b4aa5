#pragma once

// tolvane's variant of the common socket: a server may get a receive
// time-out in whole seconds (RecvFrom then gives 0 on silence), and a
// socket in that mode can drain what is already queued before it waits for
// an answer. Answers to the last sender leave from the address it wrote to.

#include <sys/select.h>

#include "udp_socket.h"

namespace tolvane {

class UDPSocket : public ::UDPSocket {
public:
    // Bound to every local address and the port; with b_nonblocking each
    // RecvFrom waits at most time_s seconds (the descriptor stays blocking).
    int CreateUDPServer(unsigned k_serverport, int time_s, bool b_nonblocking, bool b_readdr);
    // The datagram's length; 0 on a time-out; negative on an error.
    long RecvFrom(char* p_message, long maxdatalen);
    // To the last sender; -1 before anything was received.
    long EchoTo(const char* kp_message, long maxdatalen);
    using ::UDPSocket::SendTo;
    bool setnonblocking() { return SetNonBlocking(); }
    // Throws away what arrives within 100 ms; false (reading nothing) when
    // the socket has no time-out.
    bool delRcvBuff();

private:
    long Receive(char* p_message, long maxdatalen);

    bool noblock = false;
    int t_out_s = 0;
    // The local address the last datagram came to: answers leave from it,
    // so a box with several addresses answers from the one it was asked on.
    in_addr localaddr_{};
};

}  // namespace tolvane
