#include "udpsocket.h"

#include <sys/socket.h>

#include <chrono>
#include <cstdio>

namespace tolvane {

int UDPSocket::CreateUDPServer(unsigned k_serverport, int time_s, bool b_nonblocking, bool b_readdr) {
    noblock = b_nonblocking;
    t_out_s = b_nonblocking ? time_s : 0;
    if (b_nonblocking) printf("set timeout -->%lds,%ldus\n", static_cast<long>(time_s), 0L);
    return ::UDPSocket::CreateUDPServer(k_serverport, false, b_readdr);
}

long UDPSocket::RecvFrom(char* p_message, long maxdatalen) {
    if (!noblock) return ::UDPSocket::RecvFrom(p_message, maxdatalen);
    fd_set rdFd;
    FD_ZERO(&rdFd);
    FD_SET(socket_, &rdFd);
    timeval timeout{t_out_s, 0};
    int ready = select(socket_ + 1, &rdFd, nullptr, nullptr, &timeout);
    if (ready == 0) {
        printf("rcv timeout-->%lds:%ldus\n", static_cast<long>(timeout.tv_sec), static_cast<long>(timeout.tv_usec));
        return 0;
    }
    if (ready < 0) {
        printf("select rcvfrom timeout\n");
        return -1;
    }
    if (!FD_ISSET(socket_, &rdFd)) return -1;
    return ::UDPSocket::RecvFrom(p_message, maxdatalen);
}

long UDPSocket::EchoTo(const char* kp_message, long maxdatalen) {
    if (clientaddr_.sin_addr.s_addr == 0) return -1;
    return ::UDPSocket::EchoTo(kp_message, maxdatalen, false);
}

bool UDPSocket::delRcvBuff() {
    if (!noblock) return false;
    using Clock = std::chrono::steady_clock;
    // One budget for the whole drain, not renewed per datagram.
    const auto end = Clock::now() + std::chrono::milliseconds(100);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(end - Clock::now()).count();
        if (left < 0) left = 0;
        fd_set rdFd;
        FD_ZERO(&rdFd);
        FD_SET(socket_, &rdFd);
        timeval wait{static_cast<time_t>(left / 1000000), static_cast<suseconds_t>(left % 1000000)};
        if (select(socket_ + 1, &rdFd, nullptr, nullptr, &wait) <= 0) break;
        char scratch[128];
        socklen_ = sizeof clientaddr_;
        ssize_t n = recvfrom(socket_, scratch, sizeof scratch, 0, reinterpret_cast<sockaddr*>(&clientaddr_), &socklen_);
        if (n < 0) break;
        printf("del buff-->%.*s\n", static_cast<int>(n), scratch);
    }
    printf("timeout rcvbuff del ok\n");
    return true;
}

}  // namespace tolvane
