#pragma once

// The RTP program-stream player: listens on a local port p for an MPEG
// program stream carried in RTP (as cameras and recorders push it) and on
// p + 1 for RTCP. The video elementary stream goes to the source piece by
// piece, without reassembling frames; sender reports are answered with
// receiver reports. Audio in the program stream is ignored.
//
// Two threads while open, each with its own epoll instance and stop pair;
// close joins both.

#include <pthread.h>
#include <sys/time.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

#include "udp_socket.h"

class player_media;

// The program-stream parser of the RTP thread: one datagram (RTP header
// included) in, elementary-stream pieces out. Every length it reads from
// the stream is checked against the datagram and its scratch buffer.
class PsDepacketizer {
public:
    static constexpr size_t kScratchSize = 1500;
    using Deliver = std::function<void(int type, const uint8_t* data, unsigned len, unsigned long long counter)>;

    explicit PsDepacketizer(Deliver deliver) : deliver_(std::move(deliver)) {}
    void Datagram(const uint8_t* pkt, size_t n);

    bool waiting_for_pack() const { return waiting_; }
    unsigned long long frame_counter() const { return counter_; }
    int video_type() const { return type_; }

private:
    void Emit(const uint8_t* data, size_t len);
    void PackHeader(const uint8_t* p, size_t plen);
    void Continuation(const uint8_t* pkt, size_t n);

    Deliver deliver_;
    bool waiting_ = false;
    unsigned long long counter_ = 0;
    int type_ = 101;
    uint8_t scratch_[kScratchSize] = {};
};

// The 32-byte receiver report answering a sender report.
void BuildReceiverReport(uint8_t out[32], const uint8_t* sr, size_t srlen, int lost, uint16_t seq,
                         uint32_t delay65536);

class player_rtp {
public:
    player_rtp();
    ~player_rtp();
    player_rtp(const player_rtp&) = delete;
    player_rtp& operator=(const player_rtp&) = delete;

    // URL "rtp://@:port". 1 when listening (or already open), 0 when the URL
    // or a socket was refused.
    int open(const char* url, unsigned vdchn, player_media* owner);
    void close();

    bool closed() const { return closed_ != 0; }
    int port() const { return port_; }
    int lost_packets() const { return lost_; }

private:
    static void* RtpThread(void* arg);
    static void* RtcpThread(void* arg);
    void RunRtp();
    void RunRtcp();
    bool Register(int ep, int sock, int stop);

    int rtp_socket_ = -1;
    int rtcp_socket_ = -1;
    int rtp_pair_[2] = {-1, -1};
    int rtcp_pair_[2] = {-1, -1};
    int rtp_epoll_ = -1;
    int rtcp_epoll_ = -1;
    uint8_t closed_ = 1;
    unsigned vdchn_ = 0;
    int port_ = 0;
    pthread_t rtp_thread_ = 0;
    pthread_t rtcp_thread_ = 0;
    UDPSocket* rtp_udp_;
    UDPSocket* rtcp_udp_;
    player_media* owner_ = nullptr;
    std::atomic<int> lost_{0};
    std::atomic<uint16_t> seq_{0};
    uint16_t prev_seq_ = 0;
};
