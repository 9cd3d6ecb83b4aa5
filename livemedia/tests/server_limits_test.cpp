#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "BasicTaskScheduler.h"
#include "BasicUsageEnvironment.h"
#include "RTSPServer.h"
#include "box_clock.h"

namespace {

using Steady = std::chrono::steady_clock;

// One byte each, from the test to the server's process.
constexpr char kFloodDone = 'F';
constexpr char kQuit = 'Q';
// Descriptors the server's process may have beyond those it holds when the
// flood begins: far fewer than the clients that connect.
constexpr int kHeadroom = 48;
constexpr int kClients = 120;

struct FloodReport {
    unsigned held;            // connections the server kept during the flood
    unsigned refused;         // turned away at once
    unsigned acceptFailures;  // accept() failures other than "nothing pending"
    int freeDescriptors;      // what the process could still open then (up to 8)
    int limit;                // its descriptor limit
    unsigned leftAfterTimeout;
};

int FreeDescriptors() {
    int fds[8];
    int n = 0;
    while (n < 8 && (fds[n] = dup(0)) >= 0) ++n;
    for (int i = 0; i < n; ++i) close(fds[i]);
    return n;
}

bool WriteAll(int fd, const void* data, size_t size) {
    return write(fd, data, size) == static_cast<ssize_t>(size);
}

// The server in a process of its own, whose descriptor limit is low, with a
// clock that moves only when told; the flood comes from the test's process.
// A process left without a free descriptor fails wherever it next needs one
// (in a sanitizer build the first object check that opens a pipe aborts it,
// which is how this showed).
int RunFloodedServer(int control, int results) {
    box::FakeClock clock;
    box::SetClock(&clock);
    BasicTaskScheduler* scheduler = BasicTaskScheduler::createNew(10000);
    BasicUsageEnvironment* env = BasicUsageEnvironment::createNew(*scheduler);
    RTSPServer* server = RTSPServer::createNew(*env, 0, nullptr, 65);
    if (server == nullptr) return 2;
    uint16_t port = server->port();
    int probe = dup(0);
    close(probe);
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(probe + kHeadroom);
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 3;
    if (!WriteAll(results, &port, sizeof port)) return 4;

    // Steps the loop until the test sends cmd.
    auto serveUntil = [&](char cmd) {
        for (;;) {
            pollfd p{control, POLLIN, 0};
            if (poll(&p, 1, 0) > 0) {
                char c = 0;
                if (read(control, &c, 1) != 1) return false;
                if (c == cmd) return true;
            }
            scheduler->SingleStep(10000);
        }
    };
    if (!serveUntil(kFloodDone)) return 5;
    // Handshakes that found the backlog full complete when the client's
    // side retransmits; the flood is over once every client was taken or
    // turned away, or once the descriptors ran out.
    auto deadline = Steady::now() + std::chrono::seconds(30);
    while (server->numClientConnections() + server->refusedConnections() < static_cast<unsigned>(kClients) &&
           server->acceptFailures() == 0 && Steady::now() < deadline) {
        scheduler->SingleStep(10000);
    }

    FloodReport report{};
    report.held = server->numClientConnections();
    report.refused = server->refusedConnections();
    report.acceptFailures = server->acceptFailures();
    report.freeDescriptors = FreeDescriptors();
    report.limit = static_cast<int>(limit.rlim_cur);

    // None of the idle connections asks for anything: the client time-out
    // ends them all.
    clock.Advance(66000);
    deadline = Steady::now() + std::chrono::seconds(20);
    while (server->numClientConnections() > 0 && Steady::now() < deadline) scheduler->SingleStep(10000);
    report.leftAfterTimeout = server->numClientConnections();
    if (!WriteAll(results, &report, sizeof report)) return 6;

    // A client that comes now is served.
    if (!serveUntil(kQuit)) return 7;
    Medium::close(server);
    env->reclaim();
    delete scheduler;
    box::SetClock(nullptr);
    return 0;
}

// Reads exactly size bytes within timeoutMs.
bool ReadFor(int fd, void* data, size_t size, int timeoutMs) {
    auto deadline = Steady::now() + std::chrono::milliseconds(timeoutMs);
    size_t got = 0;
    while (got < size) {
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count());
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, left) <= 0) continue;
        ssize_t n = read(fd, static_cast<char*>(data) + got, size - got);
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

int ConnectTo(uint16_t port, bool nonBlocking) {
    int fd = socket(AF_INET, SOCK_STREAM | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
        close(fd);
        return -1;
    }
    return fd;
}

// Waits until the child has ended; kills it after timeoutMs. Its exit status,
// or -1 when it died of a signal or had to be killed.
int ReapChild(pid_t pid, int timeoutMs) {
    auto deadline = Steady::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    for (;;) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (Steady::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

TEST(RTSPServerConnections, AFloodOfIdleConnectionsLeavesTheProcessDescriptors) {
    signal(SIGPIPE, SIG_IGN);  // the server's process may be gone when told to quit
    int control[2], results[2];
    ASSERT_EQ(pipe(control), 0);
    ASSERT_EQ(pipe(results), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(control[1]);
        close(results[0]);
        _exit(RunFloodedServer(control[0], results[1]));
    }
    close(control[0]);
    close(results[1]);

    uint16_t port = 0;
    ASSERT_TRUE(ReadFor(results[0], &port, sizeof port, 30000));
    std::vector<int> flood;
    for (int i = 0; i < kClients; ++i) {
        // In small groups: more handshakes at once than the backlog holds
        // would be answered with cookies, and an idle client whose final
        // ACK meets a full backlog is never seen by the server at all.
        if (i % 8 == 7) std::this_thread::sleep_for(std::chrono::milliseconds(40));
        int fd = ConnectTo(port, true);
        if (fd >= 0) flood.push_back(fd);
    }
    ASSERT_EQ(write(control[1], &kFloodDone, 1), 1);

    FloodReport report{};
    bool reported = ReadFor(results[0], &report, sizeof report, 90000);
    std::string reply;
    if (reported) {
        int fd = ConnectTo(port, false);
        const std::string options = "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n";
        if (fd >= 0 && send(fd, options.data(), options.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(options.size())) {
            char buf[1024];
            while (reply.find("\r\n\r\n") == std::string::npos) {
                pollfd p{fd, POLLIN, 0};
                if (poll(&p, 1, 10000) <= 0) break;
                ssize_t n = recv(fd, buf, sizeof buf, 0);
                if (n <= 0) break;
                reply.append(buf, static_cast<size_t>(n));
            }
        }
        if (fd >= 0) close(fd);
    }
    ssize_t quit = write(control[1], &kQuit, 1);
    (void)quit;
    int status = ReapChild(pid, 30000);
    for (int fd : flood) close(fd);
    close(control[1]);
    close(results[0]);

    // The server's process ran the whole flood and its end without failing.
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(reported);
    EXPECT_GE(report.held, 1u);
    EXPECT_GT(report.refused, 0u);
    EXPECT_GE(report.freeDescriptors, 2) << "held " << report.held << " of a limit of " << report.limit;
    // Turning clients away is not a failing accept() on every turn.
    EXPECT_LE(report.acceptFailures, 2u);
    EXPECT_EQ(report.leftAfterTimeout, 0u);
    EXPECT_NE(reply.find("RTSP/1.0 200 OK"), std::string::npos) << reply;
}
