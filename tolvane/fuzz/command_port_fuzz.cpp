// Datagrams of tolvane's command port (UDP 41302) as its loop takes them:
// each piece of the input (cut at "\n--\n") is sent on loopback from the
// address its first byte picks (an output box, the box itself, a
// stranger), received on the port's own socket and handled. No serial
// chip is attached, and the box clock is a fake one, so the command's
// pauses and chip waits pass at once.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "box_clock.h"
#include "testing/fuzz_support.h"
#include "tolvane.h"
#include "udpsocket.h"

namespace {

const char* const kSenders[] = {"127.0.0.11", "127.0.0.2", "127.0.0.12", "127.0.0.99"};

int Sender(int which) {
    static int fds[4] = {-1, -1, -1, -1};
    if (fds[which] < 0) {
        fds[which] = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, kSenders[which], &a.sin_addr);
        if (bind(fds[which], reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) abort();
    }
    char drop[512];
    while (recv(fds[which], drop, sizeof drop, MSG_DONTWAIT) > 0) {
    }
    return fds[which];
}

uint16_t Start() {
    box::fuzzing::EnterRoot();
    static box::FakeClock clock;
    box::SetClock(&clock);
    tolvane::State& s = tolvane::S();
    s.localip = "127.0.0.2";
    snprintf(s.curLocalIp, sizeof s.curLocalIp, "%s", "127.0.0.2");
    s.commandSocket = new tolvane::UDPSocket;
    if (s.commandSocket->CreateUDPServer(0, 1, true, true) < 0) abort();
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(s.commandSocket->GetSocket(), reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    box::fuzzing::InputWatch watch;
    static uint16_t port = Start();
    tolvane::State& s = tolvane::S();
    for (const std::string& piece : box::fuzzing::SplitMessages(data, size, 16)) {
        if (piece.empty()) continue;
        std::string datagram = piece.substr(1, 256);
        if (datagram.empty()) continue;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int fd = Sender(static_cast<uint8_t>(piece[0]) % 4);
        if (sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) continue;
        char buffer[257];
        memset(buffer, 0, sizeof buffer);
        long n = s.commandSocket->RecvFrom(buffer, 256);
        if (n <= 0) continue;
        tolvane::HandleCommand(buffer, n);
    }
    return 0;
}
