#pragma once

// The one IPv4 datagram socket class of the programs: command replies,
// status datagrams, stream packets, snapshots, multicast listeners and
// control ports all go through it.
//
// Results: creating operations give the descriptor or -1; setters and
// group operations give true/false; send and receive give the system
// call's byte count or -1 (errno left as the call set it); getters give
// the value or -1. Failed system calls are reported with perror(). Nothing
// throws.
//
// One thread receives on an object; others may send and answer from it at
// the same time (a control port whose pictures leave from another thread).
// A receive rewrites the last sender that EchoTo() and GetClientSockaddr()
// read, under a lock of the object; a descriptor being made is seen by the
// other threads only once it is bound.
//
// Boxes side by side on one host (box_addr.h): servers bind the box address,
// sockets that send leave from it, destinations 127.0.0.1 mean this box,
// and a server that joins a group listens on the group and, through a
// second descriptor kept bound to the box address, on the box as well.

#include "network_info.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <mutex>
#include <string>

class UDPSocket : public NetworkInfo {
public:
    UDPSocket();
    ~UDPSocket();
    UDPSocket(const UDPSocket&) = delete;
    UDPSocket& operator=(const UDPSocket&) = delete;

    // Bound to every local address and the port (0: one the system picks).
    int CreateUDPServer(unsigned k_serverport, bool b_nonblocking, bool b_readdr);
    // Aimed at kp_serverip:k_serverport; port 0 means no destination (the
    // socket is only opened). With b_connect the socket is connected and
    // later sends write to the peer. The socket is not bound.
    int CreateUDPClient(const char* kp_serverip, unsigned k_serverport, bool b_nonblocking, bool b_connect);
    void CloseUDPSocket();

    long RecvFrom(char* p_message, long maxdatalen);
    // To the destination given at creation (or by AddBroadCast).
    long SendTo(const char* kp_message, long maxdatalen);
    long SendTo(const char* kp_client_ip_, unsigned k_client_port_, const char* kp_message, long maxdatalen);
    // Back to the sender of the last datagram received.
    long EchoTo(const char* kp_message, long maxdatalen, bool isPrint);
    sockaddr_in GetClientSockaddr() const;
    std::string GetClientSocketIP() const;

    // Joins the group on the named interface's address (the system's choice
    // when kp_ethname is null); `retry` extra attempts follow a failure.
    bool AddMemberShip(const char* kp_sendtoip, const char* kp_ethname, bool b_readdr, unsigned retry = 0);
    // Leaves the group of the last AddMemberShip.
    bool DropMemberShip();
    // Binds to the named interface's address so datagrams leave from it.
    bool BindLocalAddr(const char* kp_ethname, unsigned k_loaclport, bool b_readdr);
    // Allows broadcast and makes the interface's broadcast address (or
    // 255.255.255.255 without a name) the destination.
    bool AddBroadCast(const char* kp_ethname);

    bool SetRevBuf(int recvbuffsize);
    bool SetSndBuf(int sendbuffsize);
    bool SetMulticastTTL(int ttl);
    bool SetIpTTL(int ttl);
    bool SetReuseaddr(bool b_readdr);
    // Receive time-out; a blocking RecvFrom then gives -1 once it expires.
    bool SetTimeOut(long sec, long usec);

    int GetRevBuf();
    int GetSndBuf();
    int GetIpTTL();
    int GetMulticastTTL();

    // Throws away every datagram already queued; true once nothing more
    // arrives within 1 ms.
    bool EmptyRecvBuf();

    int GetSocket() const { return socket_.load(); }

protected:
    // Shared by the programs' own socket variants built on this class.
    bool SetIntOption(int level, int name, int value, const char* failure);
    int GetIntOption(int level, int name, const char* failure);
    bool SetNonBlocking();
    // IPv4 address of a named interface in network order; false when it has none.
    bool InterfaceAddress(const char* kp_ethname, in_addr_t* address);
    // Binds a socket nobody bound to the box address before it first sends.
    bool LeaveFromBox();
    // After a join: moves a server bound to the box address onto the group,
    // keeping the box-address socket beside it for unicast.
    bool ListenOnGroup();
    // Waits up to timeout_ms (negative: without limit) for a datagram on any
    // of the socket's descriptors: >0 when one is waiting, 0 on silence, -1
    // on failure.
    int WaitReadable(int timeout_ms);
    // The descriptor the next datagram is read from. With only one that is
    // socket_; a group listener of a box waits on both as a receive on
    // socket_ would wait (not at all when non-blocking, up to the receive
    // time-out, or without limit) and gives -1 (errno EAGAIN) on silence.
    int NextReadable();
    // The descriptor the last datagram came in on, so an answer leaves from
    // the address it was sent to.
    int ReplyDescriptor() const {
        const int unicast = unicast_.load();
        return last_unicast_ && unicast >= 0 ? unicast : socket_.load();
    }

    std::atomic<int> socket_;
    // The box-address socket of a group listener; -1 otherwise.
    std::atomic<int> unicast_;
    std::atomic<bool> last_unicast_;
    std::atomic<bool> bconnect_;
    std::atomic<bool> box_checked_;
    // Guards socklen_, serveraddr_ and clientaddr_: a sending thread reads
    // them while the receiving one writes them.
    mutable std::mutex addresses_;
    socklen_t socklen_;
    ip_mreq multicastreq_;
    sockaddr_in serveraddr_;
    sockaddr_in clientaddr_;

private:
    static bool SetFdIntOption(int fd, int level, int name, int value, const char* failure);
    static bool SetFdNonBlocking(int fd);
};
