#include "udp_socket.h"

#include "box_addr.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// A negative length would reach the kernel as a huge size and let a receive
// write past the caller's buffer.
bool LengthOk(long length) {
    if (length >= 0) return true;
    errno = EINVAL;
    return false;
}

}  // namespace

UDPSocket::UDPSocket()
    : socket_(-1), unicast_(-1), last_unicast_(false), bconnect_(false), box_checked_(false),
      socklen_(sizeof(sockaddr_in)) {
    std::memset(&multicastreq_, 0, sizeof(multicastreq_));
    std::memset(&serveraddr_, 0, sizeof(serveraddr_));
    std::memset(&clientaddr_, 0, sizeof(clientaddr_));
}

UDPSocket::~UDPSocket() { CloseUDPSocket(); }

int UDPSocket::CreateUDPServer(unsigned k_serverport, bool b_nonblocking, bool b_readdr) {
    // A second creation replaces the socket rather than leaking the first.
    CloseUDPSocket();
    bconnect_ = false;
    sockaddr_in local;
    {
        std::lock_guard<std::mutex> lock(addresses_);
        serveraddr_.sin_family = AF_INET;
        serveraddr_.sin_addr.s_addr = box::BoxAddressOr(htonl(INADDR_ANY));
        serveraddr_.sin_port = htons(static_cast<uint16_t>(k_serverport));
        local = serveraddr_;
    }

    // Made and bound before another thread can send from it: a send on the
    // unbound descriptor would bind it to a port of the system's choice and
    // the server's own bind would then fail.
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        perror("can't create socket file");
        return -1;
    }
    bool ok = !b_readdr || SetFdIntOption(fd, SOL_SOCKET, SO_REUSEADDR, 1, "setsockopt():SO_REUSEADDR");
    if (ok && b_nonblocking && !SetFdNonBlocking(fd)) {
        perror("setnonblock error");
        ok = false;
    }
    if (ok && bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
        perror("bind error");
        ok = false;
    }
    // Kept even when it failed, as the caller may still close or retry it.
    socket_ = fd;
    return ok ? fd : -1;
}

int UDPSocket::CreateUDPClient(const char* kp_serverip, unsigned k_serverport, bool b_nonblocking, bool b_connect) {
    CloseUDPSocket();
    bconnect_ = false;
    sockaddr_in peer;
    {
        std::lock_guard<std::mutex> lock(addresses_);
        if (k_serverport != 0) {
            serveraddr_.sin_family = AF_INET;
            serveraddr_.sin_port = htons(static_cast<uint16_t>(k_serverport));
            if (kp_serverip != nullptr) serveraddr_.sin_addr.s_addr = box::ThisBoxTo(inet_addr(kp_serverip));
        }
        peer = serveraddr_;
    }

    // Set up whole before other threads see it, as a server is.
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        perror("can't create socket file");
        return -1;
    }
    bool ok = true;
    bool bound = false;
    bool connected = false;
    if (k_serverport != 0 && b_connect) {
        bound = box::BindToBox(fd) == 0;
        if (!bound) {
            perror("bind to the box address");
            ok = false;
        } else if (connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof(peer)) != 0) {
            perror("connect error");
            ok = false;
        } else {
            connected = true;
        }
    }
    if (ok && b_nonblocking && !SetFdNonBlocking(fd)) {
        perror("setnonblock error");
        ok = false;
    }
    box_checked_ = bound;
    bconnect_ = connected;
    socket_ = fd;
    return ok ? fd : -1;
}

void UDPSocket::CloseUDPSocket() {
    box_checked_ = false;
    last_unicast_ = false;
    const int unicast = unicast_.exchange(-1);
    if (unicast != -1) close(unicast);
    const int fd = socket_.exchange(-1);
    if (fd != -1) close(fd);
}

long UDPSocket::RecvFrom(char* p_message, long maxdatalen) {
    if (!LengthOk(maxdatalen)) return -1;
    const int fd = NextReadable();
    if (fd < 0) return -1;
    sockaddr_in from;
    std::memset(&from, 0, sizeof(from));
    socklen_t fromLength = sizeof(from);
    const long n = recvfrom(fd, p_message, static_cast<size_t>(maxdatalen), unicast_ < 0 ? 0 : MSG_DONTWAIT,
                            reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n >= 0) {
        std::lock_guard<std::mutex> lock(addresses_);
        clientaddr_ = from;
        socklen_ = fromLength;
    }
    return n;
}

int UDPSocket::WaitReadable(int timeout_ms) {
    const int unicast = unicast_.load();
    pollfd waiters[2] = {{socket_.load(), POLLIN, 0}, {unicast, POLLIN, 0}};
    return poll(waiters, unicast < 0 ? 1 : 2, timeout_ms);
}

int UDPSocket::NextReadable() {
    last_unicast_ = false;
    const int fd = socket_.load();
    const int unicast = unicast_.load();
    if (unicast < 0) return fd;
    int timeout_ms = -1;
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags >= 0 && (flags & O_NONBLOCK) != 0) {
        timeout_ms = 0;
    } else {
        timeval limit{};
        socklen_t size = sizeof(limit);
        if (getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, &size) == 0 && (limit.tv_sec > 0 || limit.tv_usec > 0))
            timeout_ms = static_cast<int>(limit.tv_sec * 1000 + (limit.tv_usec + 999) / 1000);
    }
    pollfd waiters[2] = {{fd, POLLIN, 0}, {unicast, POLLIN, 0}};
    const int ready = poll(waiters, 2, timeout_ms);
    if (ready < 0) return -1;
    if (ready == 0) {
        errno = EAGAIN;
        return -1;
    }
    // A pending error shows as readable too; the receive then reports it.
    if ((waiters[0].revents & (POLLIN | POLLERR)) != 0) return fd;
    if ((waiters[1].revents & (POLLIN | POLLERR)) == 0) {
        errno = EBADF;
        return -1;
    }
    last_unicast_ = true;
    return unicast;
}

long UDPSocket::SendTo(const char* kp_message, long maxdatalen) {
    sockaddr_in to;
    {
        std::lock_guard<std::mutex> lock(addresses_);
        to = serveraddr_;
    }
    if (to.sin_addr.s_addr == 0) {
        printf("please intput client_ip and client_port\n");
        return -1;
    }
    if (!LengthOk(maxdatalen)) return -1;
    if (!LeaveFromBox()) return -1;
    if (bconnect_) return write(socket_, kp_message, static_cast<size_t>(maxdatalen));
    return sendto(socket_, kp_message, static_cast<size_t>(maxdatalen), 0, reinterpret_cast<const sockaddr*>(&to),
                  sizeof(to));
}

long UDPSocket::SendTo(const char* kp_client_ip_, unsigned k_client_port_, const char* kp_message, long maxdatalen) {
    if (kp_client_ip_ == nullptr || kp_message == nullptr) return -1;
    if (!LengthOk(maxdatalen)) return -1;
    sockaddr_in to;
    std::memset(&to, 0, sizeof(to));
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = box::ThisBoxTo(inet_addr(kp_client_ip_));
    to.sin_port = htons(static_cast<uint16_t>(k_client_port_));
    if (!LeaveFromBox()) return -1;
    return sendto(socket_, kp_message, static_cast<size_t>(maxdatalen), 0, reinterpret_cast<const sockaddr*>(&to),
                  sizeof(to));
}

long UDPSocket::EchoTo(const char* kp_message, long maxdatalen, bool isPrint) {
    sockaddr_in to;
    socklen_t toLength;
    {
        std::lock_guard<std::mutex> lock(addresses_);
        to = clientaddr_;
        toLength = socklen_;
    }
    if (to.sin_addr.s_addr == 0) return -1;
    if (!LengthOk(maxdatalen)) return -1;
    if (isPrint) {
        char text[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &to.sin_addr, text, sizeof(text));
        printf("Receive client (%s:%u) on socket: %d  \nmessage:%.*s\n", text,
               static_cast<unsigned>(ntohs(to.sin_port)), socket_.load(),
               kp_message ? static_cast<int>(strnlen(kp_message, static_cast<size_t>(maxdatalen))) : 0,
               kp_message ? kp_message : "");
    }
    return sendto(ReplyDescriptor(), kp_message, static_cast<size_t>(maxdatalen), 0,
                  reinterpret_cast<const sockaddr*>(&to), toLength);
}

sockaddr_in UDPSocket::GetClientSockaddr() const {
    std::lock_guard<std::mutex> lock(addresses_);
    return clientaddr_;
}

std::string UDPSocket::GetClientSocketIP() const {
    const sockaddr_in client = GetClientSockaddr();
    char text[INET_ADDRSTRLEN] = "";
    if (!inet_ntop(AF_INET, &client.sin_addr, text, sizeof(text))) return std::string();
    return text;
}

bool UDPSocket::AddMemberShip(const char* kp_sendtoip, const char* kp_ethname, bool b_readdr, unsigned retry) {
    if (kp_sendtoip == nullptr) return false;
    for (;;) {
        bool joined = false;
        SetIntOption(IPPROTO_IP, IP_MULTICAST_LOOP, 1, "setsockopt():IP_MULTICAST_LOOP");
        if (b_readdr) SetIntOption(SOL_SOCKET, SO_REUSEADDR, 1, "setsockopt():SO_REUSEADDR");

        std::memset(&multicastreq_, 0, sizeof(multicastreq_));
        multicastreq_.imr_multiaddr.s_addr = inet_addr(kp_sendtoip);
        bool haveInterface = true;
        if (kp_ethname != nullptr) haveInterface = InterfaceAddress(kp_ethname, &multicastreq_.imr_interface.s_addr);
        if (haveInterface) {
            if (setsockopt(socket_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &multicastreq_, sizeof(multicastreq_)) == 0)
                joined = true;
            else
                perror("setsockopt():IP_ADD_MEMBERSHIP");
        }
        if (joined) return ListenOnGroup();
        if (retry == 0) return false;
        printf("AddMemberShip %s error, retry : %d", kp_sendtoip, static_cast<int>(retry));
        fflush(stdout);
        --retry;
    }
}

bool UDPSocket::DropMemberShip() {
    if (setsockopt(socket_, IPPROTO_IP, IP_DROP_MEMBERSHIP, &multicastreq_, sizeof(multicastreq_)) != 0) {
        perror("setsockopt():IP_DROP_MEMBERSHIP");
        return false;
    }
    return true;
}

bool UDPSocket::BindLocalAddr(const char* kp_ethname, unsigned k_loaclport, bool b_readdr) {
    if (b_readdr && !SetIntOption(SOL_SOCKET, SO_REUSEADDR, 1, "setsockopt():SO_REUSEADDR")) return false;
    sockaddr_in local;
    std::memset(&local, 0, sizeof(local));
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(k_loaclport));
    if (!InterfaceAddress(kp_ethname, &local.sin_addr.s_addr)) return false;
    if (bind(socket_, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
        perror("bind error");
        return false;
    }
    return true;
}

bool UDPSocket::AddBroadCast(const char* kp_ethname) {
    if (!SetIntOption(SOL_SOCKET, SO_BROADCAST, 1, "setsockopt():SO_BROADCAST")) return false;
    in_addr_t broadcast = htonl(INADDR_BROADCAST);
    if (kp_ethname != nullptr) {
        char text[kInfoTextSize] = "";
        if (!GetNetworkInfo(kp_ethname, kBRDADDR, text)) return false;
        printf("Broadcast IP: %s\n", text);
        broadcast = inet_addr(text);
    }
    std::lock_guard<std::mutex> lock(addresses_);
    serveraddr_.sin_family = AF_INET;
    serveraddr_.sin_addr.s_addr = broadcast;
    return true;
}

bool UDPSocket::SetRevBuf(int recvbuffsize) {
    return SetIntOption(SOL_SOCKET, SO_RCVBUF, recvbuffsize, "setsockopt():SO_RCVBUF");
}

bool UDPSocket::SetSndBuf(int sendbuffsize) {
    return SetIntOption(SOL_SOCKET, SO_SNDBUF, sendbuffsize, "setsockopt():SO_SNDBUF");
}

bool UDPSocket::SetMulticastTTL(int ttl) {
    return SetIntOption(IPPROTO_IP, IP_MULTICAST_TTL, ttl, "setsockopt():IP_MULTICAST_TTL");
}

bool UDPSocket::SetIpTTL(int ttl) { return SetIntOption(IPPROTO_IP, IP_TTL, ttl, "setsockopt():IP_TTL"); }

bool UDPSocket::SetReuseaddr(bool b_readdr) {
    return SetIntOption(SOL_SOCKET, SO_REUSEADDR, b_readdr ? 1 : 0, "setsockopt():SO_REUSEADDR");
}

bool UDPSocket::SetTimeOut(long sec, long usec) {
    timeval tv;
    tv.tv_sec = sec;
    tv.tv_usec = usec;
    if (setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv)) != 0) {
        perror("socket time out set failed\n");
        return false;
    }
    return true;
}

int UDPSocket::GetRevBuf() { return GetIntOption(SOL_SOCKET, SO_RCVBUF, "getsockopt():SO_RCVBUF"); }

int UDPSocket::GetSndBuf() { return GetIntOption(SOL_SOCKET, SO_SNDBUF, "getsockopt():SO_SNDBUF"); }

int UDPSocket::GetIpTTL() { return GetIntOption(IPPROTO_IP, IP_TTL, "getsockopt():IP_TTL"); }

int UDPSocket::GetMulticastTTL() { return GetIntOption(IPPROTO_IP, IP_MULTICAST_TTL, "getsockopt():IP_MULTICAST_TTL"); }

bool UDPSocket::EmptyRecvBuf() {
    char scratch[1024];
    for (;;) {
        const int unicast = unicast_.load();
        pollfd waiters[2] = {{socket_.load(), POLLIN, 0}, {unicast, POLLIN, 0}};
        int ready = poll(waiters, unicast < 0 ? 1 : 2, 1);
        if (ready == 0) return true;
        if (ready < 0) {
            perror("EmptyRecvBuf() select failed\n");
            return false;
        }
        bool drained = false;
        for (const pollfd& waiter : waiters) {
            if (waiter.fd < 0 || waiter.revents == 0) continue;
            // A pending socket error shows as readable too; the receive clears it.
            if ((waiter.revents & (POLLIN | POLLERR)) == 0) continue;
            sockaddr_in from;
            std::memset(&from, 0, sizeof(from));
            socklen_t fromLength = sizeof(from);
            if (recvfrom(waiter.fd, scratch, sizeof(scratch), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                         &fromLength) >= 0) {
                std::lock_guard<std::mutex> lock(addresses_);
                clientaddr_ = from;
                socklen_ = fromLength;
            }
            drained = true;
        }
        if (!drained) {
            perror("EmptyRecvBuf() select error\n");
            return false;
        }
    }
}

bool UDPSocket::SetIntOption(int level, int name, int value, const char* failure) {
    return SetFdIntOption(socket_, level, name, value, failure);
}

bool UDPSocket::SetFdIntOption(int fd, int level, int name, int value, const char* failure) {
    if (setsockopt(fd, level, name, &value, sizeof(value)) != 0) {
        perror(failure);
        return false;
    }
    return true;
}

int UDPSocket::GetIntOption(int level, int name, const char* failure) {
    int value = 0;
    socklen_t length = sizeof(value);
    if (getsockopt(socket_, level, name, &value, &length) != 0) {
        perror(failure);
        return -1;
    }
    return value;
}

bool UDPSocket::LeaveFromBox() {
    if (box_checked_) return true;
    const int fd = socket_.load();
    // Not made yet (or closed): the send fails as the system call would.
    if (fd < 0) {
        errno = EBADF;
        return false;
    }
    if (box::BindToBox(fd) != 0) {
        perror("bind to the box address");
        return false;
    }
    box_checked_ = true;
    return true;
}

bool UDPSocket::ListenOnGroup() {
    if (!box::HaveBoxAddress()) return true;
    sockaddr_in local;
    socklen_t length = sizeof(local);
    std::memset(&local, 0, sizeof(local));
    if (getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &length) != 0) return false;
    // A socket that only sends to the group has no port to listen on.
    if (local.sin_port == 0 || local.sin_addr.s_addr == multicastreq_.imr_multiaddr.s_addr) return true;

    // Bound to the box address, the socket would never see the group's
    // datagrams; a twin bound to the group takes its place under the same
    // descriptor, carrying over what was set on it. The box-address socket
    // stays open beside it: datagrams sent to this box alone arrive there,
    // and binding every address instead would take other boxes' unicast.
    int twin = socket(AF_INET, SOCK_DGRAM, 0);
    if (twin < 0) {
        perror("can't create socket file");
        return false;
    }
    const int one = 1;
    setsockopt(twin, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    const int intOptions[][2] = {{SOL_SOCKET, SO_RCVBUF},        {SOL_SOCKET, SO_SNDBUF},
                                 {SOL_SOCKET, SO_BROADCAST},     {IPPROTO_IP, IP_TTL},
                                 {IPPROTO_IP, IP_MULTICAST_TTL}, {IPPROTO_IP, IP_MULTICAST_LOOP}};
    for (const auto& option : intOptions) {
        int value = 0;
        socklen_t size = sizeof(value);
        if (getsockopt(socket_, option[0], option[1], &value, &size) == 0)
            setsockopt(twin, option[0], option[1], &value, size);
    }
    for (int name : {SO_RCVTIMEO, SO_SNDTIMEO}) {
        timeval value;
        socklen_t size = sizeof(value);
        if (getsockopt(socket_, SOL_SOCKET, name, &value, &size) == 0) setsockopt(twin, SOL_SOCKET, name, &value, size);
    }
    const int flags = fcntl(socket_, F_GETFL, 0);
    if (flags >= 0) fcntl(twin, F_SETFL, flags);

    sockaddr_in group = local;
    group.sin_addr = multicastreq_.imr_multiaddr;
    in_addr source;
    source.s_addr = box::BoxAddressOr(INADDR_ANY);
    const bool keepBox = unicast_ < 0;
    int boxSocket = keepBox ? dup(socket_) : -1;
    if (bind(twin, reinterpret_cast<const sockaddr*>(&group), sizeof(group)) != 0 ||
        setsockopt(twin, IPPROTO_IP, IP_MULTICAST_IF, &source, sizeof(source)) != 0 ||
        setsockopt(twin, IPPROTO_IP, IP_ADD_MEMBERSHIP, &multicastreq_, sizeof(multicastreq_)) != 0 ||
        (keepBox && boxSocket < 0) || dup2(twin, socket_) < 0) {
        perror("bind to the group");
        close(twin);
        if (boxSocket >= 0) close(boxSocket);
        return false;
    }
    close(twin);
    if (keepBox) unicast_ = boxSocket;
    box_checked_ = true;
    return true;
}

bool UDPSocket::SetNonBlocking() { return SetFdNonBlocking(socket_); }

bool UDPSocket::SetFdNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0) return false;
    return fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool UDPSocket::InterfaceAddress(const char* kp_ethname, in_addr_t* address) {
    char text[kInfoTextSize] = "";
    if (kp_ethname == nullptr || !GetNetworkInfo(kp_ethname, kADDR, text)) return false;
    *address = inet_addr(text);
    return true;
}
