#pragma once

// A datagram socket for tests that stand in for a peer of the box: the
// front end awaiting replies, an encoder's command port, a group member.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace box::testing {

class UdpPeer {
public:
    // Bound on loopback (port 0: one the system picks), or, with a group,
    // on any address and joined to the group on loopback.
    explicit UdpPeer(unsigned port = 0, const char* group = nullptr) {
        Open(htonl(group ? INADDR_ANY : INADDR_LOOPBACK), port, group);
    }
    // Bound to exactly `address`: a 127.x address, or a group it joins.
    UdpPeer(const char* address, unsigned port) {
        in_addr a{};
        inet_pton(AF_INET, address, &a);
        Open(a.s_addr, port, IN_MULTICAST(ntohl(a.s_addr)) ? address : nullptr);
    }
    ~UdpPeer() { close(fd_); }
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    int port() const { return port_; }
    bool bound() const { return bound_; }
    bool joined() const { return joined_; }

    // Room for a burst (a long reply, a stream) that comes before it is read.
    void SetReceiveBuffer(int bytes) { setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof(bytes)); }

    // One datagram, or false when none arrives within the wait.
    bool Recv(std::string* out, int timeoutMs = 3000) { return Recv(out, nullptr, timeoutMs); }
    // The same, with the sender's address when `from` is given.
    bool Recv(std::string* out, sockaddr_in* from, int timeoutMs) {
        pollfd pfd{fd_, POLLIN, 0};
        if (poll(&pfd, 1, timeoutMs) <= 0) return false;
        char buf[65536];
        sockaddr_in sender{};
        socklen_t len = sizeof(sender);
        ssize_t n = recvfrom(fd_, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&sender), &len);
        if (n < 0) return false;
        out->assign(buf, static_cast<size_t>(n));
        if (from) *from = sender;
        return true;
    }
    // One datagram with what the socket learnt of it: the sender, the IP
    // time-to-live it arrived with and the time of day it reached the socket.
    struct Datagram {
        std::string data;
        std::string from;
        int ttl = -1;
        int64_t atUs = 0;
    };
    bool Recv(Datagram* d, int timeoutMs) {
        pollfd pfd{fd_, POLLIN, 0};
        if (poll(&pfd, 1, timeoutMs) <= 0) return false;
        char buf[65536];
        char control[128];
        sockaddr_in sender{};
        iovec iov{buf, sizeof(buf)};
        msghdr msg{};
        msg.msg_name = &sender;
        msg.msg_namelen = sizeof(sender);
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof(control);
        ssize_t n = recvmsg(fd_, &msg, 0);
        if (n < 0) return false;
        d->data.assign(buf, static_cast<size_t>(n));
        char text[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &sender.sin_addr, text, sizeof(text));
        d->from = text;
        d->ttl = -1;
        d->atUs = 0;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL) memcpy(&d->ttl, CMSG_DATA(c), sizeof(int));
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMP) {
                timeval at{};
                memcpy(&at, CMSG_DATA(c), sizeof(at));
                d->atUs = static_cast<int64_t>(at.tv_sec) * 1000000 + at.tv_usec;
            }
        }
        return true;
    }
    // One datagram from this peer's address and port to ip:port.
    bool SendTo(const char* ip, unsigned port, const std::string& data) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, ip, &to.sin_addr);
        return sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) ==
               static_cast<ssize_t>(data.size());
    }
    // One datagram, or "<none>" when nothing came in time.
    std::string Receive(int timeoutMs = 2000) {
        std::string d;
        return Recv(&d, timeoutMs) ? d : "<none>";
    }
    void Drain() {
        std::string ignored;
        while (Recv(&ignored, 0)) {
        }
    }

private:
    void Open(in_addr_t address, unsigned port, const char* group) {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        setsockopt(fd_, IPPROTO_IP, IP_RECVTTL, &on, sizeof(on));
        setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMP, &on, sizeof(on));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = address;
        bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
        if (group) {
            ip_mreq req{};
            inet_pton(AF_INET, group, &req.imr_multiaddr);
            req.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
            joined_ = setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &req, sizeof(req)) == 0;
        }
        socklen_t len = sizeof(addr);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }

    int fd_ = -1;
    int port_ = 0;
    bool bound_ = false;
    bool joined_ = false;
};

}  // namespace box::testing
