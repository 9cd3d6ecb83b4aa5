#include "kvm/tcpsocketclinet.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "box_addr.h"

namespace {
constexpr int kChunk = 512;
}

TcpSocketClinet::TcpSocketClinet() = default;

TcpSocketClinet::~TcpSocketClinet() { CloseSocket(); }

int TcpSocketClinet::CreateTcpClient(int port) {
    local_addr = sockaddr_in{};
    local_addr.sin_family = AF_INET;
    local_addr.sin_port = htons(static_cast<uint16_t>(port));
    // Boxes side by side share the fixed port, each on its own address.
    local_addr.sin_addr.s_addr = box::BoxAddressOr(htonl(INADDR_ANY));
    sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        perror("create socket error");
        return -1;
    }
    // The fixed local port must be usable again right after a restart.
    int on = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(sock, reinterpret_cast<sockaddr*>(&local_addr), sizeof local_addr) < 0) {
        perror("bind ip_addr error");
        return -1;
    }
    return sock;
}

int TcpSocketClinet::IsBlockSocket(bool block) {
    int flags = fcntl(sock, F_GETFL, 0);
    if (flags < 0) {
        perror("fcntl:get socket F_GETFL error");
        return 0;
    }
    flags = block ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    if (fcntl(sock, F_SETFL, flags) < 0) {
        perror("fcntl:set socket noblock error");
        return 0;
    }
    return 1;
}

int TcpSocketClinet::ConnectServer(const char* ip, int port) {
    server_addr = sockaddr_in{};
    server_addr.sin_family = AF_INET;
    server_addr.sin_port = htons(static_cast<uint16_t>(port));
    if (!ip || inet_pton(AF_INET, ip, &server_addr.sin_addr) != 1) {
        printf("connect sv error\n");
        return 0;
    }
    connected = false;
    if (sock < 0) return 0;
    IsBlockSocket(false);
    int result = 0;
    if (connect(sock, reinterpret_cast<sockaddr*>(&server_addr), sizeof server_addr) == 0) {
        connected = true;
        result = 1;
    } else if (errno == EINPROGRESS) {
        fd_set rd, wr;
        FD_ZERO(&rd);
        FD_ZERO(&wr);
        FD_SET(sock, &rd);
        FD_SET(sock, &wr);
        timeval tv{1, wait_usec};
        int n = select(sock + 1, &rd, &wr, nullptr, &tv);
        if (n < 0) {
            perror("connect select error");
        } else if (n == 0) {
            printf("ret = 0 connect select timeout\n");
        } else {
            // The socket's own error tells a refusal from a server that
            // spoke first (readable and writable at once).
            int err = 0;
            socklen_t len = sizeof err;
            if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0 && FD_ISSET(sock, &wr)) {
                connected = true;
                result = 1;
            } else {
                printf("connect select ret error\n");
            }
        }
    } else {
        perror("connect sv error");
    }
    IsBlockSocket(true);
    return result;
}

int TcpSocketClinet::SendToServer(const char* data, int len, bool blocking) {
    if (!connected) {
        printf("not connect server\n");
        return -1;
    }
    if (!blocking) IsBlockSocket(false);
    // A closed peer must not end the program with SIGPIPE.
    ssize_t n = send(sock, data, static_cast<size_t>(len), MSG_NOSIGNAL);
    if (n > 0) {
        IsBlockSocket(true);
        return static_cast<int>(n);
    }
    perror("send error");
    connected = false;
    return -1;
}

int TcpSocketClinet::WaitReadable(int timeoutMs) {
    if (sock < 0) return -1;
    pollfd p{sock, POLLIN, 0};
    int n = poll(&p, 1, timeoutMs);
    if (n < 0) return errno == EINTR ? 0 : -1;
    return n > 0 ? 1 : 0;
}

int TcpSocketClinet::RcvFromServer(char* buf, bool blocking) {
    if (!connected) {
        printf("not connect server\n");
        return -1;
    }
    if (blocking) {
        ssize_t n = recv(sock, buf, kChunk, 0);
        if (n == 0) {
            printf("disconnect tcp server\n");
            connected = false;
            return -2;
        }
        return static_cast<int>(n);
    }
    fd_set rd;
    FD_ZERO(&rd);
    FD_SET(sock, &rd);
    timeval tv{0, wait_usec};
    int n = select(sock + 1, &rd, nullptr, nullptr, &tv);
    if (n < 0) {
        perror("recv select error");
        return -1;
    }
    if (n == 0) {
        printf("recv select timeout\n");
        return 0;
    }
    if (!FD_ISSET(sock, &rd)) {
        printf("fd_isset error\n");
        return -1;
    }
    ssize_t got = recv(sock, buf, kChunk, 0);
    IsBlockSocket(true);
    if (got == 0) {
        printf("disconnect tcp server\n");
        connected = false;
        return -2;
    }
    return static_cast<int>(got);
}

void TcpSocketClinet::CloseSocket() {
    if (sock >= 0) close(sock);
    sock = -1;
    connected = false;
}
