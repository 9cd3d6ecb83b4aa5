#pragma once

// The TCP client of the extender link: one stream socket bound to a fixed
// local port, connected without blocking, with blocking and time-limited
// receives of up to 512 bytes.

#include <netinet/in.h>

class TcpSocketClinet {
public:
    TcpSocketClinet();
    ~TcpSocketClinet();
    TcpSocketClinet(const TcpSocketClinet&) = delete;
    TcpSocketClinet& operator=(const TcpSocketClinet&) = delete;

    // A stream socket bound to `port` on any address; the socket or -1.
    int CreateTcpClient(int port);
    // Connects without blocking and waits at most about a second; 1 or 0.
    int ConnectServer(const char* ip, int port);
    // One write of `len` bytes; the count, or -1 (not connected, failed).
    int SendToServer(const char* data, int len, bool blocking);
    // Blocking: one receive (-2 when the server closed). Non-blocking: waits
    // at most wait_usec for data (0 on time-out). Up to 512 bytes; -1 on
    // failure.
    int RcvFromServer(char* buf, bool blocking);
    // Waits up to `timeoutMs` for data; 1 readable, 0 not yet, -1 failed.
    int WaitReadable(int timeoutMs);
    // Clears (block true) or sets O_NONBLOCK; 1 or 0.
    int IsBlockSocket(bool block);
    void CloseSocket();

    bool connected = false;
    int sock = -1;
    int addr_len = 16;
    int wait_usec = 33000;
    sockaddr_in local_addr{};
    sockaddr_in server_addr{};
};
