#pragma once

#include <atomic>

// Stream packets of the encoded video streams. One StreamSender per push
// thread: it decides per access unit whether packets go out (from a key
// frame on while the stream's multicast is enabled), to the multicast group
// or to each unicast requester (kMcastLevel against the live requesters),
// and sends them mcast_num times.

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "stream_packet.h"
#include "udp_socket.h"

class StreamSender {
public:
    // Both sockets leave from eth0's address with the multicast TTL `ttl`;
    // A blocks for at most 1 s per send, B never blocks.
    StreamSender(unsigned index, int channel);
    StreamSender(const StreamSender&) = delete;
    StreamSender& operator=(const StreamSender&) = delete;

    // One access unit of the stream: the frame-clock id from its time stamp,
    // the encode size. Counts the unicast lives down, chooses the mode,
    // sends when the send flag is set and numbers the unit.
    void SendUnit(const uint8_t* unit, size_t length, uint8_t frameId, unsigned width, unsigned height);

    int keyRun() const { return key_run_; }
    bool sending() const { return send_; }
    bool multicast() const { return multicast_; }

private:
    void Rejoin();
    // The group destination is the one the last sent unit went to.
    bool SameGroup() const;
    void SendPackets(int highest);
    // The unit's packets, each to every destination, through one socket.
    void SendAll(int socket, const std::vector<sockaddr_in>& to);

    unsigned index_;
    int channel_;
    UDPSocket a_;  // blocking: the group, and the last unicast receiver
    UDPSocket b_;  // non-blocking: the other unicast receivers
    uint16_t frame_number_ = 0;
    int key_run_ = 0;
    bool send_ = false;
    bool multicast_ = true;
    // Where the last multicast unit went.
    std::string sent_ip_;
    int sent_port_ = -1;
    int list_counter_ = 0;
    StreamPacketCutter cutter_;
    std::vector<uint8_t> headers_;
    std::vector<std::pair<const uint8_t*, size_t>> pieces_;
    std::vector<iovec> iov_;
    std::vector<mmsghdr> msgs_;
};

