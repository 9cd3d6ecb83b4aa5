// Stands in for the box's network front end: every datagram that reaches
// the box's command port (UDP 41234, on the box address when several boxes
// share the host) is put on the command queue of the working directory with
// its sender's address and port, as the front end hands commands on. The
// program reading the queue answers the sender by UDP itself.
//
//   box-front-end [port]
//
// Runs until SIGINT or SIGTERM. The queue belongs to its reader, so it is
// left in place; a box's IPC namespace takes it away with the box.

#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command_queue.h"
#include "udp_socket.h"

namespace {

constexpr unsigned kCommandPort = 41234;
// The largest payload a UDP datagram can carry.
constexpr long kMaxDatagram = 65507;

std::atomic<bool> g_running{true};

void Stop(int) { g_running = false; }

}  // namespace

int main(int argc, char** argv) {
    unsigned port = kCommandPort;
    if (argc > 2 || (argc == 2 && (port = static_cast<unsigned>(strtoul(argv[1], nullptr, 10))) == 0)) {
        fprintf(stderr, "usage: box-front-end [port]\n");
        return 2;
    }
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = Stop;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    const key_t key = ftok(".", 'a');
    if (key == -1) {
        perror("ftok");
        return 1;
    }
    UDPSocket socket;
    if (socket.CreateUDPServer(port, false, true) < 0) return 1;
    // Wakes up now and then to notice a stop.
    socket.SetTimeOut(0, 200000);
    printf("front end on port %u\n", port);
    fflush(stdout);

    std::vector<char> datagram(kMaxDatagram + 1);
    while (g_running) {
        const long n = socket.RecvFrom(datagram.data(), kMaxDatagram);
        if (n < 0) continue;
        // The queue is looked up each time: its reader makes it when it
        // starts and deletes it when it stops.
        const int id = msgget(key, IPC_CREAT | 0666);
        const sockaddr_in from = socket.GetClientSockaddr();
        const int err = id < 0 ? errno
                               : PutQueuedCommand(id, socket.GetClientSocketIP(), ntohs(from.sin_port),
                                                  datagram.data(), static_cast<size_t>(n));
        if (err != 0) fprintf(stderr, "front end: command of %ld bytes not queued: %s\n", n, strerror(err));
    }
    return 0;
}
