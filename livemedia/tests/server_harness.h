#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "BasicTaskScheduler.h"
#include "BasicUsageEnvironment.h"
#include "RTPInterface.h"
#include "RTSPServer.h"
#include "box_clock.h"

namespace livetest {

// A datagram socket of the test's on a free loopback port (into `port`).
inline int BoundUdpSocket(uint16_t& port) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

// A server on its own event loop, stepped by the test thread, on a clock
// that moves only when the test says so.
class ServerHarness {
public:
    ServerHarness() {
        box::SetClock(&clock_);
        scheduler_ = BasicTaskScheduler::createNew(10000);
        env_ = BasicUsageEnvironment::createNew(*scheduler_);
        server_ = RTSPServer::createNew(*env_, 0, nullptr, 65);
    }
    ~ServerHarness() {
        Medium::close(server_);
        for (int i = 0; i < 100 && RTPInterface::numFinishingThreads() > 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        env_->reclaim();
        delete scheduler_;
        box::SetClock(nullptr);
    }
    RTSPServer* server() { return server_; }
    UsageEnvironment& env() { return *env_; }
    box::FakeClock& clock() { return clock_; }
    // Runs the loop until the condition holds (false after realMs of real time).
    template <typename F>
    bool StepUntil(F condition, int realMs = 30000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            scheduler_->SingleStep();
        }
        return true;
    }
    void Steps(int n) {
        for (int i = 0; i < n; ++i) scheduler_->SingleStep();
    }
    int Connect(int receiveBuffer = 0) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(server_->port());
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }

private:
    box::FakeClock clock_;
    BasicTaskScheduler* scheduler_;
    BasicUsageEnvironment* env_;
    RTSPServer* server_;
};

// True once the peer has closed the connection (data before that is read).
inline bool PeerClosed(int fd) {
    char buf[4096];
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return false;
    ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

}  // namespace livetest
