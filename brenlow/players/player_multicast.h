#pragma once

// The stream-packet player: joins the multicast group of an encoder's (or a
// relaying processor's) stream packets, asks the sender for the stream with
// stream requests to UDP 19997, reassembles video and audio frames from
// their packets and hands whole frames to its source. It also sends IGMPv2
// membership reports itself, so that switches keep forwarding the group
// where no router queries.
//
// One thread per open side (video, audio), each with its own epoll
// instance; close asks them to end through a socket pair and joins them.

#include <netinet/in.h>
#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "udp_socket.h"

class player_media;

// Internet checksum (ones' complement of the ones'-complement sum of the
// 16-bit words in memory order; an odd last byte counts as a word with that
// byte first).
uint16_t in_cksum(const uint16_t* addr, int len);
// The 28 bytes of an IGMPv2 membership report for the group, as an IPv4
// datagram from `source` (both in network order).
void BuildIgmpV2Report(uint8_t out[28], in_addr_t group, in_addr_t source, uint16_t id);
// Sends one report for `group` from `source` (dotted texts); 0, or -1 when
// the raw socket cannot be made.
int igmpV2_send(const char* group, const char* source, const char* group2);

// The reassembly one receive thread runs (the video thread's, which takes
// audio too, when `videoThread`), over datagrams given in arrival order;
// whole frames go to `owner` as the thread would hand them on.
void ReassembleStreamPackets(const std::vector<std::string>& datagrams, player_media* owner, unsigned vdchn,
                             bool videoThread);

class player_multicast {
public:
    static constexpr unsigned kHeaderSize = 16;
    static constexpr unsigned kPayloadSize = 1300;
    static constexpr unsigned kMaxPackets = 2000;
    static constexpr unsigned kAudioBufferSize = 5200;
    static constexpr unsigned kRequestPort = 19997;
    static constexpr const char* kRequestGroup = "224.168.2.0";

    player_multicast();
    ~player_multicast();
    player_multicast(const player_multicast&) = delete;
    player_multicast& operator=(const player_multicast&) = delete;

    // URL "udp://group:port@packetsize". 1 when the side opened or the
    // player already runs; 0 when the URL or its socket was refused.
    int open_video(const char* url, unsigned vdchn, player_media* owner);
    int open_audio(const char* url, unsigned vdchn, player_media* owner);
    // Ends both threads (joined) and leaves the groups.
    void close();

    bool closed() const { return closed_ != 0; }
    unsigned packet_size() const { return packet_size_; }
    const char* video_request() const { return video_request_; }
    const char* audio_request() const { return audio_request_; }

private:
    int Open(bool video, const char* url, unsigned vdchn, player_media* owner);
    static void* VideoThread(void* arg);
    static void* AudioThread(void* arg);
    void Run(bool video);
    void SendRequest(const char* to, const char* request);
    void StopSide(bool video);

    uint8_t closed_ = 1;
    unsigned packet_size_ = kPayloadSize;
    unsigned vdchn_ = 0;
    int video_socket_ = -1;
    int audio_socket_ = -1;
    int video_pair_[2] = {-1, -1};
    int audio_pair_[2] = {-1, -1};
    int video_epoll_ = -1;
    int audio_epoll_ = -1;
    char video_group_[24] = {};
    char audio_group_[24] = {};
    char video_request_[100] = {};
    char audio_request_[100] = {};
    pthread_t video_thread_ = 0;
    pthread_t audio_thread_ = 0;
    UDPSocket* video_udp_;
    UDPSocket* audio_udp_;
    UDPSocket* request_udp_;
    std::mutex request_mutex_;
    player_media* owner_ = nullptr;
};
