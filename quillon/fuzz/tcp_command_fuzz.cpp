// Streams of the TCP server (the channel prefixes "HD232", "HD485", ...)
// from clients on loopback: each piece of the input (cut at "\n--\n") is
// what one client sends before it hangs up. The server runs on its own
// thread as in the program; its UART is a pipe this target drains.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "global.h"
#include "quillon_setup.h"
#include "tcp_server.h"

namespace {

constexpr int kPort = 18899;

struct Server {
    tcp_server* server = nullptr;
    int uart[2] = {-1, -1};
};

Server& TheServer() {
    static Server s = [] {
        Server made;
        quillon_fuzz::Start();
        global_data.kTcpServerPort = kPort;
        global_data.kTcpLinkMax = 4;
        global_data.kTcpEnable = 1;
        if (pipe2(made.uart, O_CLOEXEC | O_NONBLOCK) != 0) abort();
        made.server = new tcp_server();
        int uartFd = made.uart[1];
        tcp_server* server = made.server;
        std::thread([server, uartFd] { server->tcp_running(uartFd); }).detach();
        return made;
    }();
    return s;
}

size_t DrainUart(int fd) {
    size_t total = 0;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) total += static_cast<size_t>(n);
    return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    box::fuzzing::InputWatch watch;
    Server& s = TheServer();
    for (const std::string& piece : box::fuzzing::SplitMessages(data, size, 8)) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(kPort);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd);
            continue;
        }
        if (!piece.empty()) send(fd, piece.data(), piece.size(), MSG_NOSIGNAL);
        shutdown(fd, SHUT_WR);
        // The server closes its side once it read the end: then all it
        // took from this client is on the UART.
        char c;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            ssize_t n = recv(fd, &c, 1, MSG_DONTWAIT);
            if (n == 0) break;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        close(fd);
        // Nothing but what the client sent may reach the line.
        if (DrainUart(s.uart[0]) > piece.size()) abort();
    }
    return 0;
}
