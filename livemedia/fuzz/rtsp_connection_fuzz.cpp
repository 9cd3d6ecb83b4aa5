// Whole client connections of the server on loopback: RTSP requests with
// their bodies, interleaved frames, and RTSP-over-HTTP tunnels whose POST
// half carries base64. One input is a conversation: pieces cut at "\n--\n",
// each opening with a byte that names the connection (of three) it is
// written on; a piece whose byte has the top bit set closes that
// connection first. The first byte of the whole input picks a server with
// or without a user database.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "BasicTaskScheduler.h"
#include "BasicUsageEnvironment.h"
#include "RTPInterface.h"
#include "RTSPServer.h"
#include "ServerMediaSession.h"
#include "UserAuthenticationDatabase.h"
#include "testing/fuzz_support.h"

namespace {

struct Server {
    BasicTaskScheduler* scheduler;
    BasicUsageEnvironment* env;
    RTSPServer* server;
};

Server MakeServer(bool withUsers) {
    Server s{};
    s.scheduler = BasicTaskScheduler::createNew(10000);
    s.env = BasicUsageEnvironment::createNew(*s.scheduler);
    UserAuthenticationDatabase* users = nullptr;
    if (withUsers) {
        users = new UserAuthenticationDatabase();
        users->addUserRecord("admin", "admin");
    }
    s.server = RTSPServer::createNew(*s.env, 0, users, 65);
    if (s.server == nullptr) abort();
    s.server->addServerMediaSession(ServerMediaSession::createNew(*s.env, "0"));
    return s;
}

Server& TheServer(bool withUsers) {
    // Made once: a server per input would cost a listening port each.
    static Server plain = MakeServer(false);
    static Server guarded = MakeServer(true);
    return withUsers ? guarded : plain;
}

int Connect(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads what the server answered so far, so its sends never stall.
void Drain(int fd) {
    char buf[8192];
    while (recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
}

// Runs the loop until a step finds nothing to do.
void Settle(BasicTaskScheduler* scheduler) {
    for (int i = 0; i < 200; ++i) {
        auto start = std::chrono::steady_clock::now();
        scheduler->SingleStep(1);
        if (std::chrono::steady_clock::now() - start >= std::chrono::microseconds(900)) return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    box::fuzzing::InputWatch watch;
    box::fuzzing::EnterRoot();
    if (size == 0) return 0;
    Server& s = TheServer((data[0] & 1) != 0);
    std::vector<std::string> pieces = box::fuzzing::SplitMessages(data + 1, size - 1, 32);
    int fds[3] = {-1, -1, -1};
    for (const std::string& piece : pieces) {
        if (piece.empty()) continue;
        uint8_t pick = static_cast<uint8_t>(piece[0]);
        int& fd = fds[pick % 3];
        if ((pick & 0x80) != 0 && fd >= 0) {
            close(fd);
            fd = -1;
            Settle(s.scheduler);
        }
        if (fd < 0) fd = Connect(s.server->port());
        if (fd < 0) continue;
        const std::string body = piece.substr(1);
        if (!body.empty()) send(fd, body.data(), body.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        Settle(s.scheduler);
        for (int other : fds)
            if (other >= 0) Drain(other);
    }
    for (int& fd : fds) {
        if (fd < 0) continue;
        close(fd);
        fd = -1;
    }
    Settle(s.scheduler);
    return 0;
}
