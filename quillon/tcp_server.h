#pragma once

// The TCP side of the RS-232 channel: what a client sends is written to the
// channel's UART 0, and what that UART delivers goes to every client. The
// loop runs on its own thread; tcp_send runs on the main thread.
//
// Sends never wait: a client whose socket cannot take a whole block at once
// is dropped (its connection is shut down and the loop closes it), so one
// client that stops reading costs the others, and the main loop, nothing.

#include <netinet/in.h>

#include <atomic>
#include <mutex>
#include <vector>

class tcp_server {
public:
    // Most clients at once whatever kTcpLinkMax asks for.
    static constexpr int kMaxLinks = 512;

    // Binds kTcpServerPort on every local address and listens at once.
    tcp_server();
    ~tcp_server();
    tcp_server(const tcp_server&) = delete;
    tcp_server& operator=(const tcp_server&) = delete;

    // The server loop, until Stop(); 1 when it ends.
    int tcp_running(int uartFd);
    // The bytes to every client in connection order; 1.
    int tcp_send(const void* bytes, int count);
    // Ends tcp_running soon (its owner then joins the thread).
    void Stop();

    int ClientCount();
    int Limit() const { return limit_; }

private:
    void Accept();
    void Serve(int index, int uartFd);
    void RemoveLocked(int index);

    int listenFd_ = -1;
    int port_ = 0;
    int limit_ = 0;
    int wake_ = -1;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;  // the client lists, shared with tcp_send
    std::vector<int> clients_;
    std::vector<sockaddr_in> addresses_;
    std::vector<bool> dropped_;
};
