#include "udpsocket.h"

#include <sys/socket.h>

#include <cstdio>

namespace kestrow {

int UDPSocket::CreateUDPServer(unsigned port, unsigned timeout, bool nonblock, bool reuse) {
    int fd = ::UDPSocket::CreateUDPServer(port, nonblock, reuse);
    if (fd < 0) return -1;
    bselect_ = nonblock;
    if (timeout != 0 && !SetTimeOut(0, 35000)) printf("setsockopt error\n");
    return fd;
}

long UDPSocket::RecvFrom(char* buffer, long maxLength) {
    if (!bselect_) return ::UDPSocket::RecvFrom(buffer, maxLength);
    int ready = WaitReadable(20);
    if (ready == 0) return 0;
    if (ready < 0) {
        printf("select rcvfrom timeout\n");
        return -1;
    }
    return ::UDPSocket::RecvFrom(buffer, maxLength);
}

bool UDPSocket::readEmptySocket() {
    char scratch[256];
    for (;;) {
        int ready = WaitReadable(0);
        if (ready == 0) {
            printf("socket read emput\n");
            return false;
        }
        const int fd = ready < 0 ? -1 : NextReadable();
        if (fd < 0) return true;
        socklen_ = sizeof(clientaddr_);
        recvfrom(fd, scratch, sizeof scratch, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&clientaddr_), &socklen_);
    }
}

}  // namespace kestrow
