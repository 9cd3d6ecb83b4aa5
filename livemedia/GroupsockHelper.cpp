#include "GroupsockHelper.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "UsageEnvironment.h"
#include "box_addr.h"

uint32_t ReceivingInterfaceAddr = INADDR_ANY;

namespace {

// Without an interface of its own chosen, a server listens on its box's
// address, so that boxes side by side on one host each keep their ports.
in_addr_t ListeningAddr() {
    return ReceivingInterfaceAddr != INADDR_ANY ? ReceivingInterfaceAddr : box::BoxAddressOr(INADDR_ANY);
}

}  // namespace

int setupDatagramSocket(UsageEnvironment& env, uint16_t port) {
    int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        env.setResultErrMsg("unable to create datagram socket: ");
        return -1;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = ListeningAddr();
    addr.sin_port = htons(port);
    if (bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        env.setResultErrMsg("bind() error: ");
        close(sock);
        return -1;
    }
    return sock;
}

int setupStreamSocket(UsageEnvironment& env, uint16_t port, bool makeNonBlocking, bool setKeepAlive) {
    int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        env.setResultErrMsg("unable to create stream socket: ");
        return -1;
    }
    int one = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = ListeningAddr();
    addr.sin_port = htons(port);
    if (bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        env.setResultErrMsg("bind() error: ");
        close(sock);
        return -1;
    }
    if (makeNonBlocking && !makeSocketNonBlocking(sock)) {
        env.setResultErrMsg("failed to make non-blocking: ");
        close(sock);
        return -1;
    }
    if (setKeepAlive) setsockopt(sock, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    return sock;
}

bool makeSocketNonBlocking(int sock) {
    int flags = fcntl(sock, F_GETFL, 0);
    return flags >= 0 && fcntl(sock, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool makeSocketBlocking(int sock, unsigned writeTimeoutInMilliseconds) {
    int flags = fcntl(sock, F_GETFL, 0);
    if (flags < 0 || fcntl(sock, F_SETFL, flags & ~O_NONBLOCK) != 0) return false;
    if (writeTimeoutInMilliseconds > 0) {
        timeval tv{static_cast<time_t>(writeTimeoutInMilliseconds / 1000),
                   static_cast<suseconds_t>((writeTimeoutInMilliseconds % 1000) * 1000)};
        setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    }
    return true;
}

unsigned getSendBufferSize(UsageEnvironment&, int sock) {
    int size = 0;
    socklen_t len = sizeof size;
    if (getsockopt(sock, SOL_SOCKET, SO_SNDBUF, &size, &len) < 0) return 0;
    return static_cast<unsigned>(size);
}

namespace {

unsigned IncreaseBufferTo(int sock, int option, unsigned requestedSize) {
    int current = 0;
    socklen_t len = sizeof current;
    if (getsockopt(sock, SOL_SOCKET, option, &current, &len) < 0) return 0;
    // Ask for less and less until the system takes it.
    while (requestedSize > static_cast<unsigned>(current)) {
        int size = static_cast<int>(requestedSize);
        if (setsockopt(sock, SOL_SOCKET, option, &size, sizeof size) >= 0) break;
        requestedSize = (requestedSize + current) / 2;
    }
    len = sizeof current;
    if (getsockopt(sock, SOL_SOCKET, option, &current, &len) < 0) return 0;
    return static_cast<unsigned>(current);
}

}  // namespace

unsigned increaseSendBufferTo(UsageEnvironment&, int sock, unsigned requestedSize) {
    return IncreaseBufferTo(sock, SO_SNDBUF, requestedSize);
}

unsigned increaseReceiveBufferTo(UsageEnvironment&, int sock, unsigned requestedSize) {
    return IncreaseBufferTo(sock, SO_RCVBUF, requestedSize);
}

bool getSourcePort(UsageEnvironment& env, int sock, uint16_t& port) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len) < 0) {
        env.setResultErrMsg("getsockname() error: ");
        return false;
    }
    port = ntohs(addr.sin_port);
    return true;
}

uint32_t ourIPAddress(UsageEnvironment&) {
    if (ReceivingInterfaceAddr != INADDR_ANY) return ReceivingInterfaceAddr;
    uint32_t found = htonl(INADDR_LOOPBACK);
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
            if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
            uint32_t a = reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
            if ((ntohl(a) >> 24) == 127) continue;
            found = a;
            break;
        }
        freeifaddrs(list);
    }
    return found;
}
