#include "udpsocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace tolvane {

int UDPSocket::CreateUDPServer(unsigned k_serverport, int time_s, bool b_nonblocking, bool b_readdr) {
    noblock = b_nonblocking;
    t_out_s = b_nonblocking ? time_s : 0;
    if (b_nonblocking) printf("set timeout -->%lds,%ldus\n", static_cast<long>(time_s), 0L);
    int fd = ::UDPSocket::CreateUDPServer(k_serverport, false, b_readdr);
    if (fd >= 0) SetIntOption(IPPROTO_IP, IP_PKTINFO, 1, "setsockopt():IP_PKTINFO");
    return fd;
}

long UDPSocket::Receive(char* p_message, long maxdatalen) {
    if (p_message == nullptr || maxdatalen <= 0) return -1;
    iovec iov{p_message, static_cast<size_t>(maxdatalen)};
    char control[CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr msg{};
    msg.msg_name = &clientaddr_;
    msg.msg_namelen = sizeof clientaddr_;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const int fd = NextReadable();
    if (fd < 0) return -1;
    ssize_t n = recvmsg(fd, &msg, 0);
    if (n < 0) return n;
    socklen_ = msg.msg_namelen;
    localaddr_.s_addr = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo info{};
            memcpy(&info, CMSG_DATA(c), sizeof info);
            // A group's datagram is answered from the interface's own address.
            if (!IN_MULTICAST(ntohl(info.ipi_addr.s_addr))) localaddr_ = info.ipi_addr;
        }
    }
    return n;
}

long UDPSocket::RecvFrom(char* p_message, long maxdatalen) {
    if (!noblock) return Receive(p_message, maxdatalen);
    int ready = WaitReadable(t_out_s * 1000);
    if (ready == 0) {
        printf("rcv timeout-->%lds:%ldus\n", static_cast<long>(t_out_s), 0L);
        return 0;
    }
    if (ready < 0) {
        printf("select rcvfrom timeout\n");
        return -1;
    }
    return Receive(p_message, maxdatalen);
}

long UDPSocket::EchoTo(const char* kp_message, long maxdatalen) {
    if (clientaddr_.sin_addr.s_addr == 0) return -1;
    if (localaddr_.s_addr == 0) return ::UDPSocket::EchoTo(kp_message, maxdatalen, false);
    iovec iov{const_cast<char*>(kp_message), static_cast<size_t>(maxdatalen)};
    char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr msg{};
    msg.msg_name = &clientaddr_;
    msg.msg_namelen = socklen_;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = IPPROTO_IP;
    c->cmsg_type = IP_PKTINFO;
    c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_spec_dst = localaddr_;
    memcpy(CMSG_DATA(c), &info, sizeof info);
    return sendmsg(ReplyDescriptor(), &msg, 0);
}

bool UDPSocket::delRcvBuff() {
    if (!noblock) return false;
    using Clock = std::chrono::steady_clock;
    // One budget for the whole drain, not renewed per datagram.
    const auto end = Clock::now() + std::chrono::milliseconds(100);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(end - Clock::now()).count();
        if (left < 0) left = 0;
        if (WaitReadable(static_cast<int>((left + 999) / 1000)) <= 0) break;
        const int fd = NextReadable();
        if (fd < 0) break;
        char scratch[128];
        socklen_ = sizeof clientaddr_;
        ssize_t n = recvfrom(fd, scratch, sizeof scratch, 0, reinterpret_cast<sockaddr*>(&clientaddr_), &socklen_);
        if (n < 0) break;
        printf("del buff-->%.*s\n", static_cast<int>(n), scratch);
    }
    printf("timeout rcvbuff del ok\n");
    return true;
}

}  // namespace tolvane
