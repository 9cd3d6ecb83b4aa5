#pragma once

// The front end of the KALVe targets: a socket of ours on loopback that is
// the sender of every command, so replies land here and nowhere else.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "shell/global.h"

namespace kalve_fuzz {

inline int FrontEndPort() {
    static int fd = -1;
    static int port = 0;
    if (fd < 0) {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    char buf[65536];
    while (recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
    return port;
}

inline void FromFrontEnd() {
    int port = FrontEndPort();
    memset(gClientIP, 0, sizeof(gClientIP));
    strncpy(gClientIP, "127.0.0.1", sizeof(gClientIP) - 1);
    gClientPort = port;
}

}  // namespace kalve_fuzz
