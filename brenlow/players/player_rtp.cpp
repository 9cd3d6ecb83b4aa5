#include "players/player_rtp.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common_fun.h"
#include "elog.h"
#include "players/signalsource.h"

#define LOG_TAG "SignalSource"

namespace {

constexpr const char* kName = "player_rtp";
constexpr size_t kRtpHeader = 12;
constexpr size_t kDatagramMax = 1500;

bool StartCode3(const uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 1; }

void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

void PrintTime(unsigned vdchn) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    printf("<%s> ->>>>>>>>>>>>[m_wnd: %d]: %ld.%ld\n", kName, static_cast<int>(vdchn), static_cast<long>(ts.tv_sec),
           static_cast<long>(ts.tv_nsec));
}

}  // namespace

void PsDepacketizer::Emit(const uint8_t* data, size_t len) {
    if (len == 0) return;
    deliver_(type_, data, static_cast<unsigned>(len), counter_);
}

void PsDepacketizer::Datagram(const uint8_t* pkt, size_t n) {
    if (n <= kRtpHeader || n > kDatagramMax) return;
    const uint8_t* p = pkt + kRtpHeader;
    size_t plen = n - kRtpHeader;
    if (plen >= 4 && StartCode3(p)) {
        if (p[3] == 0xBA) {
            PackHeader(p, plen);
        } else if (p[3] == 0xE0) {
            // A PES that starts without a pack header.
            if (plen < 9) return;
            size_t header = 9 + static_cast<size_t>(p[8]);
            if (header >= plen) return;
            const uint8_t* es = p + header;
            size_t len = plen - header;
            size_t nal = (len >= 5 && es[0] == 0 && StartCode3(es + 1)) ? 4 : ((len >= 4 && StartCode3(es)) ? 3 : 0);
            if (nal != 0 && (es[nal] == 0x40 || es[nal] == 0x02 || es[nal] == 0x67 || es[nal] == 0x61)) ++counter_;
            Emit(es, len);
        }
        return;
    }
    Continuation(pkt, n);
}

void PsDepacketizer::PackHeader(const uint8_t* p, size_t plen) {
    if (plen < 14) return;
    size_t off = 14 + (p[13] & 7);
    if (off >= plen) return;
    const uint8_t* q = p + off;
    size_t r = plen - off;
    if (r >= 6 && StartCode3(q) && q[3] == 0xBB) {
        // The system header's whole 16-bit length.
        size_t skip = ((static_cast<size_t>(q[4]) << 8) | q[5]) + 6;
        if (skip >= r) return;
        q += skip;
        r -= skip;
    }
    if (r <= 3) return;
    for (;;) {
        if (r < 4 || !StartCode3(q)) {
            waiting_ = true;
            return;
        }
        if (q[3] == 0xBC) {
            waiting_ = false;
            if (r <= 5) return;
            size_t skip = ((static_cast<size_t>(q[4]) << 8) | q[5]) + 6;
            if (skip >= r) return;
            q += skip;
            r -= skip;
            if (r <= 3) return;
            continue;
        }
        if (q[3] == 0xE0) {
            waiting_ = false;
            if (r <= 9) {
                printf(">>>>>>>>>>>>>PayloadDataLen: %d\n", static_cast<int>(r));
                return;
            }
            size_t header = 9 + static_cast<size_t>(q[8]);
            if (header >= r) return;
            size_t len = r - header;
            if (len > kScratchSize) len = kScratchSize;
            std::memcpy(scratch_, q + header, len);
            // Cameras begin the PES with a 4-byte start code; a 3-byte one is
            // taken as well rather than losing the frame.
            size_t nal = 0;
            if (len >= 5 && scratch_[0] == 0 && StartCode3(scratch_ + 1))
                nal = 4;
            else if (len >= 4 && StartCode3(scratch_))
                nal = 3;
            if (nal != 0) {
                uint8_t h = scratch_[nal];
                if (h == 0x40 || h == 0x02 || h == 0x67 || h == 0x68 || h == 0x61) ++counter_;
                if (h == 0x40 || h == 0x02 || h == 0x26 || h == 0x4E || h == 0x42 || h == 0x44)
                    type_ = 102;
                else if (h == 0x61 || h == 0x65 || h == 0x67 || h == 0x68)
                    type_ = 101;
                Emit(scratch_, len);
            }
            return;
        }
        waiting_ = true;
        return;
    }
}

void PsDepacketizer::Continuation(const uint8_t* pkt, size_t n) {
    if (waiting_) return;
    if (n <= 28) {
        Emit(pkt + kRtpHeader, n - kRtpHeader);
        return;
    }
    // A new video PES may start inside; the last 14 bytes cannot hold one
    // with its header.
    size_t found = 0;
    for (size_t k = kRtpHeader; k + 14 < n; ++k) {
        if (StartCode3(pkt + k) && pkt[k + 3] == 0xE0) {
            found = k;
            break;
        }
    }
    if (found == 0) {
        Emit(pkt + kRtpHeader, n - kRtpHeader);
        return;
    }
    Emit(pkt + kRtpHeader, found - kRtpHeader);
    size_t start = found + 9 + pkt[found + 8];
    if (start < n) Emit(pkt + start, n - start);
}

void BuildReceiverReport(uint8_t out[32], const uint8_t* sr, size_t srlen, int lost, uint16_t seq,
                         uint32_t delay65536) {
    std::memset(out, 0, 32);
    out[0] = 0x81;
    out[1] = 201;
    out[3] = 7;
    if (srlen >= 8) {
        std::memcpy(out + 4, sr + 4, 4);
        std::memcpy(out + 8, sr + 4, 4);
    }
    out[14] = static_cast<uint8_t>(lost >> 8);
    out[15] = static_cast<uint8_t>(lost);
    out[17] = 1;
    out[18] = static_cast<uint8_t>(seq >> 8);
    out[19] = static_cast<uint8_t>(seq);
    if (srlen >= 14) std::memcpy(out + 24, sr + 10, 4);
    out[28] = static_cast<uint8_t>(delay65536 >> 24);
    out[29] = static_cast<uint8_t>(delay65536 >> 16);
    out[30] = static_cast<uint8_t>(delay65536 >> 8);
    out[31] = static_cast<uint8_t>(delay65536);
}

player_rtp::player_rtp() : rtp_udp_(new UDPSocket), rtcp_udp_(new UDPSocket) {}

player_rtp::~player_rtp() {
    if (!closed_) {
        printf("<%s> close rtp[wnd:%d]\n", kName, static_cast<int>(vdchn_));
        close();
    }
    delete rtp_udp_;
    delete rtcp_udp_;
}

int player_rtp::open(const char* url, unsigned vdchn, player_media* owner) {
    if (!closed_) return 1;
    vdchn_ = vdchn;
    owner_ = owner;
    char protocol[32] = {};
    char host[24] = {};
    int port = 0;
    int fields = url ? sscanf(url, "%31[^:/]://%23[^:]:%d", protocol, host, &port) : 0;
    printf("<%s> protocol: %s, ip: %s, prot: %d\n", kName, protocol, host, port);
    // Port p + 1 carries RTCP, so p stops one short of the top.
    if (fields < 3 || port <= 0 || port >= 65535 || std::strcmp(host, "@") != 0) {
        log_e("rtp url Invalid format.");
        return 0;
    }
    rtp_socket_ = rtp_udp_->CreateUDPServer(static_cast<unsigned>(port), true, true);
    rtcp_socket_ = rtcp_udp_->CreateUDPServer(static_cast<unsigned>(port + 1), true, true);
    rtp_epoll_ = epoll_create(16);
    rtcp_epoll_ = epoll_create(16);
    bool ok = rtp_socket_ >= 0 && rtcp_socket_ >= 0 && rtp_epoll_ >= 0 && rtcp_epoll_ >= 0;
    if (ok && (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, rtp_pair_) != 0 ||
               socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, rtcp_pair_) != 0)) {
        printf("<%s> socketpair error: %s\n", kName, strerror(errno));
        ok = false;
    }
    if (ok) {
        port_ = port;
        rtp_thread_ = CreateThread(&player_rtp::RtpThread, 80, 2, false, this);
        if (rtp_thread_ == 0) {
            printf("<%s> rtp video pthread_create() failed", kName);
            ok = false;
        }
    }
    if (ok) {
        rtcp_thread_ = CreateThread(&player_rtp::RtcpThread, 80, 2, false, this);
        if (rtcp_thread_ == 0) {
            printf("<%s> rtcp video pthread_create() failed", kName);
            ok = false;
        }
    }
    if (!ok) {
        log_e("rtp url Invalid format.");
        closed_ = 0;  // let close release whatever was made
        close();
        return 0;
    }
    closed_ = 0;
    return 1;
}

void player_rtp::close() {
    if (closed_) return;
    PrintTime(vdchn_);
    if (rtp_pair_[0] >= 0 && rtp_thread_ != 0) {
        ssize_t w = write(rtp_pair_[0], "(exit)\n", 7);
        (void)w;
    }
    if (rtcp_pair_[0] >= 0 && rtcp_thread_ != 0) {
        ssize_t w = write(rtcp_pair_[0], "(exit)\n", 7);
        (void)w;
    }
    // Both threads wait on their stop pairs; joining them means no frame
    // reaches the source after close.
    if (rtp_thread_ != 0) pthread_join(rtp_thread_, nullptr);
    if (rtcp_thread_ != 0) pthread_join(rtcp_thread_, nullptr);
    if (rtp_thread_ != 0 || rtcp_thread_ != 0) PrintTime(vdchn_);
    rtp_thread_ = 0;
    rtcp_thread_ = 0;
    rtp_udp_->CloseUDPSocket();
    rtcp_udp_->CloseUDPSocket();
    rtp_socket_ = -1;
    rtcp_socket_ = -1;
    for (int* fd : {&rtp_pair_[0], &rtp_pair_[1], &rtcp_pair_[0], &rtcp_pair_[1], &rtp_epoll_, &rtcp_epoll_})
        CloseFd(*fd);
    closed_ = 1;
}

void* player_rtp::RtpThread(void* arg) {
    static_cast<player_rtp*>(arg)->RunRtp();
    return nullptr;
}

void* player_rtp::RtcpThread(void* arg) {
    static_cast<player_rtp*>(arg)->RunRtcp();
    return nullptr;
}

bool player_rtp::Register(int ep, int sock, int stop) {
    epoll_event ev;
    std::memset(&ev, 0, sizeof ev);
    ev.events = EPOLLIN;
    ev.data.fd = sock;
    if (epoll_ctl(ep, EPOLL_CTL_ADD, sock, &ev) != 0) {
        printf("<%s> epoll_ctl error: %s\n", kName, strerror(errno));
        return false;
    }
    ev.data.fd = stop;
    if (epoll_ctl(ep, EPOLL_CTL_ADD, stop, &ev) != 0) {
        printf("<%s> epoll_ctl error: %s\n", kName, strerror(errno));
        return false;
    }
    printf("<%s> epollserver startup,socket %d, max connection is %d\n", kName, sock, 16);
    return true;
}

namespace {

// Hands every datagram that arrives on `udp` to `on` until the stop end of
// the pair becomes readable, then takes both off the epoll set; false when
// waiting failed.
template <typename OnDatagram>
bool ReceiveUntilStopped(int ep, int sock, int stop, UDPSocket* udp, OnDatagram on) {
    uint8_t buf[kDatagramMax];
    for (;;) {
        epoll_event events[2];
        int n = epoll_wait(ep, events, 2, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            printf("<%s> epoll_wait error: %s\n", kName, strerror(errno));
            return false;
        }
        bool stopped = false;
        for (int i = 0; i < n; ++i) {
            if (events[i].data.fd == stop) {
                stopped = true;
                continue;
            }
            long len = udp->RecvFrom(reinterpret_cast<char*>(buf), sizeof buf);
            if (len > 0) on(buf, len);
        }
        if (stopped) break;
    }
    epoll_ctl(ep, EPOLL_CTL_DEL, sock, nullptr);
    epoll_ctl(ep, EPOLL_CTL_DEL, stop, nullptr);
    return true;
}

}  // namespace

void player_rtp::RunRtp() {
    if (!Register(rtp_epoll_, rtp_socket_, rtp_pair_[1])) return;
    player_media* owner = owner_;
    unsigned vdchn = vdchn_;
    PsDepacketizer ps([owner, vdchn](int type, const uint8_t* data, unsigned len, unsigned long long counter) {
        if (owner) owner->on_video(type, 0, 0, const_cast<uint8_t*>(data), len, counter, vdchn);
    });
    auto onDatagram = [&](const uint8_t* buf, long len) {
        if (len >= 4) {
            uint16_t seq = static_cast<uint16_t>((buf[2] << 8) | buf[3]);
            if (prev_seq_ != 0 && prev_seq_ < seq) lost_ += seq - prev_seq_ - 1;
            prev_seq_ = seq;
            seq_ = seq;
        }
        ps.Datagram(buf, static_cast<size_t>(len));
    };
    bool stopped = ReceiveUntilStopped(rtp_epoll_, rtp_socket_, rtp_pair_[1], rtp_udp_, onDatagram);
    if (stopped) printf("<%s> video close succeed!\n", kName);
}

void player_rtp::RunRtcp() {
    if (!Register(rtcp_epoll_, rtcp_socket_, rtcp_pair_[1])) return;
    auto onReport = [this](const uint8_t* buf, long len) {
        timespec arrival{};
        clock_gettime(CLOCK_MONOTONIC, &arrival);
        uint32_t ssrc = 0;
        if (len >= 8) ssrc = (uint32_t(buf[4]) << 24) | (uint32_t(buf[5]) << 16) | (uint32_t(buf[6]) << 8) | buf[7];
        printf("RTCP[port:%d, vdchn:%d] - \n", port_ + 1, static_cast<int>(vdchn_));
        printf("SR recvlen: %ld, payloadtype: %d, ssrc: %d(%04x)\n", len, len >= 2 ? buf[1] : 0,
               static_cast<int>(ssrc), ssrc);
        if (len >= 8 && buf[1] == 200) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            double delay = (now.tv_sec - arrival.tv_sec) + (now.tv_nsec - arrival.tv_nsec) / 1e9;
            uint32_t delay65536 = static_cast<uint32_t>(delay * 65536.0);
            uint32_t lsr = 0;
            if (len >= 14) lsr = (uint32_t(buf[10]) << 24) | (uint32_t(buf[11]) << 16) | (uint32_t(buf[12]) << 8) | buf[13];
            printf("RR rtp seq: %d, lastSRTimestamp: %d, dalaySinceLastSRTimestamp: %d\n",
                   static_cast<int>(seq_.load()), static_cast<int>(lsr), static_cast<int>(delay65536));
            uint8_t rr[32];
            BuildReceiverReport(rr, buf, static_cast<size_t>(len), lost_.load(), seq_.load(), delay65536);
            rtcp_udp_->EchoTo(reinterpret_cast<const char*>(rr), sizeof rr, false);
        }
    };
    ReceiveUntilStopped(rtcp_epoll_, rtcp_socket_, rtcp_pair_[1], rtcp_udp_, onReport);
}
