#include "players/player_multicast.h"

#include <arpa/inet.h>
#include <netinet/ip.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "box_clock.h"
#include "common_fun.h"
#include "elog.h"
#include "shell/global.h"
#include "players/signalsource.h"

#define LOG_TAG "SignalSource"

namespace {

// A key frame of a 4K stream arrives as one burst of up to 2000 packets;
// the socket must hold it while the thread copies.
constexpr int kVideoRecvBuffer = 4 * 1024 * 1024;
constexpr unsigned kDatagramMax = player_multicast::kHeaderSize + player_multicast::kPayloadSize;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

struct VideoAssembly {
    int counter = -1;  // no frame yet
    unsigned count = 0;
    unsigned received = 0;
    unsigned length = 0;
    unsigned slot = 0;
    bool valid = false;
    bool key = false;
    std::vector<uint8_t> map = std::vector<uint8_t>(player_multicast::kMaxPackets);
    // Frames are assembled in place at index x 1300; on the heap, so the
    // thread needs no giant stack. Left uninitialised: a frame is handed on
    // only once every packet of it has been written, and zeroing 2.6 MB per
    // assembly at each player's start touched every page while commands ran.
    std::unique_ptr<uint8_t[]> buffer{new uint8_t[player_multicast::kMaxPackets * player_multicast::kPayloadSize]};
};

struct AudioAssembly {
    static constexpr unsigned kSlots = player_multicast::kAudioBufferSize / player_multicast::kPayloadSize;
    int counter = -1;
    unsigned count = 0;
    unsigned received = 0;
    unsigned length = 0;
    unsigned slot = 0;
    bool valid = false;
    uint8_t map[kSlots] = {};
    uint8_t buffer[player_multicast::kAudioBufferSize] = {};
};

// Reassembles the packets of one thread and hands whole frames on.
class Assembler {
public:
    Assembler(player_media* owner, unsigned vdchn, bool videoThread)
        : owner_(owner), vdchn_(vdchn), videoThread_(videoThread) {
        if (videoThread_) {
            video_.resize(2);
            audio_.resize(2);
        } else {
            audio_.resize(1);
        }
    }

    bool audio_seen() const { return audioSeen_; }

    void Packet(const uint8_t* p, size_t n) {
        if (n <= player_multicast::kHeaderSize || n > kDatagramMax) return;
        if (p[0] != 'V' || p[1] != 'N') return;  // foreign datagram
        if (p[15] == 'A') {
            audioSeen_ = true;
            Audio(p, n);
            return;
        }
        if (videoThread_) Video(p, n);
    }

private:
    void Video(const uint8_t* p, size_t n) {
        int ch = static_cast<int>(vdchn_);
        if (ch < 0) return;  // a source without decode channel shows nothing
        if (ch > 15) ch &= 15;
        int rate = p[9];
        if (rate < 10) rate = 10;
        if (rate > 60) rate = 60;
        g_shell.gStreamFrameRate[ch] = rate;
        int type = (p[8] & 2) ? VIDEO_H265 : VIDEO_H264;
        bool key = (p[8] & 1) != 0;
        if (DecodeBudgetExceeded(static_cast<unsigned>(ch), key)) return;

        VideoAssembly& a = video_[p[2] & 1];
        unsigned count = Le16(p + 3);
        unsigned index = Le16(p + 5);
        if (static_cast<int>(p[2]) != a.counter) {
            std::fill(a.map.begin(), a.map.end(), 0);
            a.length = 0;
            a.slot = p[7];
            a.counter = p[2];
            a.count = count;
            a.received = 0;
            a.valid = true;
        }
        if (count != a.count || index >= a.count || a.count >= player_multicast::kMaxPackets || a.map[index]) return;
        unsigned payload = static_cast<unsigned>(n) - player_multicast::kHeaderSize;
        std::memcpy(a.buffer.get() + static_cast<size_t>(index) * player_multicast::kPayloadSize,
                    p + player_multicast::kHeaderSize, payload);
        a.length += payload;
        a.received += 1;
        a.map[index] = 1;
        a.key = key;
        if (a.received == a.count && a.valid) {
            a.valid = false;
            unsigned slotrate = (a.slot & 0xFFFF) | (static_cast<unsigned>(rate) << 16);
            owner_->on_loopvideo(type, Le16(p + 10), Le16(p + 12), a.buffer.get(), a.length, slotrate, vdchn_,
                                 a.key);
            g_shell.gRecvPackNum += 1;
        }
    }

    void Audio(const uint8_t* p, size_t n) {
        AudioAssembly& a = audio_[videoThread_ ? (p[2] & 1) : 0];
        unsigned count = Le16(p + 3);
        unsigned index = Le16(p + 5);
        if (static_cast<int>(p[2]) != a.counter) {
            a.counter = p[2];
            a.length = 0;
            a.received = 0;
            a.valid = true;
            a.count = count;
            a.slot = p[7];
            std::memset(a.map, 0, sizeof a.map);
        }
        // A frame larger than the buffer could only be played cut short: it
        // is dropped whole, as are duplicates and strays.
        if (count != a.count || index >= a.count || a.count > AudioAssembly::kSlots || a.map[index]) return;
        int codec = (p[8] & 3) == 1 ? AUDIO_AAC : (p[8] & 3) == 2 ? AUDIO_PCMA : AUDIO_PCM;
        unsigned payload = static_cast<unsigned>(n) - player_multicast::kHeaderSize;
        std::memcpy(a.buffer + index * player_multicast::kPayloadSize, p + player_multicast::kHeaderSize, payload);
        a.length += payload;
        a.received += 1;
        a.map[index] = 1;
        if (a.received == a.count && a.valid) {
            a.valid = false;
            unsigned long long stamp = (a.slot & 0xFFFF) | (60u << 16);
            owner_->on_loopaudio(codec, Le16(p + 10), 2, a.buffer, a.length, stamp, vdchn_);
        }
    }

    player_media* owner_;
    unsigned vdchn_;
    bool videoThread_;
    bool audioSeen_ = false;
    std::vector<VideoAssembly> video_;
    std::vector<AudioAssembly> audio_;
};

void FormatRequest(char out[100], const char* group, int port, char kind) {
    std::memset(out, 0, 100);
    snprintf(out, 100, "udp://%s:%d/%c", group, port, kind);
}

void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

void ReassembleStreamPackets(const std::vector<std::string>& datagrams, player_media* owner, unsigned vdchn,
                             bool videoThread) {
    Assembler assembler(owner, vdchn, videoThread);
    for (const std::string& d : datagrams) assembler.Packet(reinterpret_cast<const uint8_t*>(d.data()), d.size());
}

uint16_t in_cksum(const uint16_t* addr, int len) {
    uint32_t sum = 0;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(addr);
    int i = 0;
    for (; i + 1 < len; i += 2) {
        uint16_t w;
        std::memcpy(&w, bytes + i, 2);
        sum += w;
    }
    if (i < len) {
        uint16_t w = 0;
        std::memcpy(&w, bytes + i, 1);
        sum += w;
    }
    sum = (sum >> 16) + (sum & 0xFFFF);
    sum += sum >> 16;
    return static_cast<uint16_t>(~sum);
}

void BuildIgmpV2Report(uint8_t out[28], in_addr_t group, in_addr_t source, uint16_t id) {
    std::memset(out, 0, 28);
    out[0] = 0x45;
    out[3] = 28;
    out[4] = static_cast<uint8_t>(id >> 8);
    out[5] = static_cast<uint8_t>(id);
    out[8] = 1;
    out[9] = 2;
    std::memcpy(out + 12, &source, 4);
    std::memcpy(out + 16, &group, 4);
    uint16_t ipsum;
    uint16_t words[10];
    std::memcpy(words, out, 20);
    ipsum = in_cksum(words, 20);
    std::memcpy(out + 10, &ipsum, 2);
    out[20] = 0x16;
    std::memcpy(out + 24, &group, 4);
    uint16_t igmp[4];
    std::memcpy(igmp, out + 20, 8);
    uint16_t isum = in_cksum(igmp, 8);
    std::memcpy(out + 22, &isum, 2);
}

int igmpV2_send(const char* group, const char* source, const char* group2) {
    (void)group2;
    int fd = socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_RAW);
    if (fd < 0) return -1;
    static thread_local std::mt19937 rng{std::random_device{}()};
    uint8_t pkt[28];
    in_addr_t g = inet_addr(group);
    in_addr from;
    from.s_addr = inet_addr(source ? source : "0.0.0.0");
    // Out of the interface whose address the report carries.
    if (from.s_addr != 0) setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &from, sizeof from);
    BuildIgmpV2Report(pkt, g, from.s_addr, static_cast<uint16_t>(rng()));
    sockaddr_in to;
    std::memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = g;
    sendto(fd, pkt, sizeof pkt, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    ::close(fd);
    return 0;
}

player_multicast::player_multicast()
    : video_udp_(new UDPSocket), audio_udp_(new UDPSocket), request_udp_(new UDPSocket) {
    video_epoll_ = epoll_create(16);
    audio_epoll_ = epoll_create(16);
    if (request_udp_->CreateUDPClient(nullptr, kRequestPort, true, false) >= 0) {
        request_udp_->AddMemberShip(kRequestGroup, g_shell.gSysEthUser.c_str(), true, 0);
        request_udp_->SetRevBuf(32);
    }
}

player_multicast::~player_multicast() {
    elog_i(LOG_TAG, "close multicast[wnd:%d]", static_cast<int>(vdchn_));
    if (!closed_) close();
    delete request_udp_;
    CloseFd(video_epoll_);
    delete video_udp_;
    CloseFd(audio_epoll_);
    delete audio_udp_;
}

int player_multicast::open_video(const char* url, unsigned vdchn, player_media* owner) {
    return Open(true, url, vdchn, owner);
}

int player_multicast::open_audio(const char* url, unsigned vdchn, player_media* owner) {
    return Open(false, url, vdchn, owner);
}

void player_multicast::SendRequest(const char* to, const char* request) {
    std::lock_guard<std::mutex> lock(request_mutex_);
    request_udp_->SendTo(to, kRequestPort, request, 100);
}

int player_multicast::Open(bool video, const char* url, unsigned vdchn, player_media* owner) {
    if (!closed_) return 1;
    owner_ = owner;
    vdchn_ = vdchn;
    std::memset(video_group_, 0, sizeof video_group_);
    std::memset(audio_group_, 0, sizeof audio_group_);
    char protocol[32] = {};
    int port = 0;
    long size = 0;
    if (url == nullptr || sscanf(url, "%31[^:/]://%23[^:]:%d@%ld", protocol, video_group_, &port, &size) < 3 ||
        std::strcmp(protocol, "udp") != 0 || port <= 0 || port > 65535 || video_group_[0] == '\0') {
        if (video_group_[0] == '\0' || port <= 0) log_e(video ? "add video multicast recv error" : "add audio multicast recv error");
        log_e("multicast url Invalid format.");
        return 0;
    }
    std::memcpy(audio_group_, video_group_, sizeof audio_group_);
    packet_size_ = size <= 0 ? kPayloadSize : static_cast<unsigned>(size);
    FormatRequest(video_request_, video_group_, port, 'v');
    FormatRequest(audio_request_, audio_group_, port, 'a');
    for (int i = 0; i < 3; ++i) {
        SendRequest(kRequestGroup, video_request_);
        SendRequest(kRequestGroup, audio_request_);
    }

    UDPSocket* udp = video ? video_udp_ : audio_udp_;
    int& sock = video ? video_socket_ : audio_socket_;
    int* pair = video ? video_pair_ : audio_pair_;
    sock = udp->CreateUDPServer(static_cast<unsigned>(port), true, true);
    if (sock < 0) {
        log_e(video ? "add video multicast recv error" : "add audio multicast recv error");
        log_e("multicast url Invalid format.");
        return 0;
    }
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (udp->AddMemberShip(video_group_, g_shell.gSysEthUser.c_str(), true, 0)) break;
        log_e(video ? "[video]%s AddMemberShip Err!Socket: %d" : "[audio]%s AddMemberShip Err!Socket: %d",
              video_group_, sock);
    }
    if (video) {
        // Raised above the system's limit where allowed (the programs run as
        // root); otherwise as far as the limit goes.
        if (setsockopt(sock, SOL_SOCKET, SO_RCVBUFFORCE, &kVideoRecvBuffer, sizeof kVideoRecvBuffer) != 0)
            udp->SetRevBuf(kVideoRecvBuffer);
    }
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        log_e("socketpair error: %s", strerror(errno));
        log_e("multicast url Invalid format.");
        udp->DropMemberShip();
        udp->CloseUDPSocket();
        sock = -1;
        return 0;
    }
    pthread_t& thread = video ? video_thread_ : audio_thread_;
    thread = CreateThread(video ? &player_multicast::VideoThread : &player_multicast::AudioThread, 80, 2, false, this);
    if (thread == 0) {
        log_e(video ? "video multicast recv pthread_create() failed" : "audio multicast recv pthread_create() failed");
        log_e("multicast url Invalid format.");
        udp->DropMemberShip();
        udp->CloseUDPSocket();
        sock = -1;
        CloseFd(pair[0]);
        CloseFd(pair[1]);
        return 0;
    }
    closed_ = 0;
    return 1;
}

void player_multicast::StopSide(bool video) {
    pthread_t& thread = video ? video_thread_ : audio_thread_;
    int* pair = video ? video_pair_ : audio_pair_;
    UDPSocket* udp = video ? video_udp_ : audio_udp_;
    int& sock = video ? video_socket_ : audio_socket_;
    if (thread != 0) {
        if (pair[0] >= 0) {
            ssize_t w = write(pair[0], "(exit)\n", 7);
            (void)w;
        }
        // The thread waits on its stop pair, so it ends promptly; joining
        // means nothing of it runs once the player is gone.
        pthread_join(thread, nullptr);
        thread = 0;
    }
    if (sock >= 0) {
        udp->DropMemberShip();
        udp->CloseUDPSocket();
        sock = -1;
    }
}

void player_multicast::close() {
    if (closed_) return;
    StopSide(true);
    StopSide(false);
    CloseFd(video_pair_[0]);
    CloseFd(video_pair_[1]);
    CloseFd(audio_pair_[0]);
    CloseFd(audio_pair_[1]);
    closed_ = 1;
}

void* player_multicast::VideoThread(void* arg) {
    static_cast<player_multicast*>(arg)->Run(true);
    return nullptr;
}

void* player_multicast::AudioThread(void* arg) {
    static_cast<player_multicast*>(arg)->Run(false);
    return nullptr;
}

void player_multicast::Run(bool video) {
    const char* side = video ? "video" : "audio";
    int ep = video ? video_epoll_ : audio_epoll_;
    int sock = video ? video_socket_ : audio_socket_;
    int stop = video ? video_pair_[1] : audio_pair_[1];
    UDPSocket* udp = video ? video_udp_ : audio_udp_;
    const char* group = video ? video_group_ : audio_group_;
    const char* request = video ? video_request_ : audio_request_;

    epoll_event ev;
    std::memset(&ev, 0, sizeof ev);
    ev.events = EPOLLIN;
    ev.data.fd = sock;
    bool ok = epoll_ctl(ep, EPOLL_CTL_ADD, sock, &ev) == 0;
    ev.data.fd = stop;
    ok = ok && epoll_ctl(ep, EPOLL_CTL_ADD, stop, &ev) == 0;
    if (!ok) {
        log_e("%s epoll_ctl error: %s[%d | %d]", side, strerror(errno), ep, sock);
        epoll_ctl(ep, EPOLL_CTL_DEL, sock, nullptr);
        epoll_ctl(ep, EPOLL_CTL_DEL, stop, nullptr);
        return;
    }
    log_i("open_multicast-%s[%s]", side, group);

    // The reports carry the address of the configured user interface.
    char source[NetworkInfo::kInfoTextSize] = {};
    if (!udp->GetNetworkInfo(g_shell.gSysEthUser.c_str(), NetworkInfo::kADDR, source)) std::strcpy(source, "0.0.0.0");

    Assembler assembler(owner_, vdchn_, video);
    std::vector<uint8_t> datagram(kDatagramMax);
    int64_t lastReport = -1;
    bool running = true;
    while (running) {
        if (g_shell.gbIgmpReply) {
            int64_t now = box::NowMs();
            if (lastReport < 0) {
                lastReport = now;
            } else if (now - lastReport >= static_cast<int64_t>(g_shell.gIgmpSendINVL) * 1000) {
                lastReport = now;
                igmpV2_send(group, source, group);
                std::string sender = udp->GetClientSocketIP();
                if (!sender.empty() && sender != "0.0.0.0") {
                    SendRequest(sender.c_str(), request);
                    if (video && assembler.audio_seen()) SendRequest(sender.c_str(), audio_request_);
                }
            }
        }
        epoll_event events[2];
        int n = epoll_wait(ep, events, 2, 1500);
        if (n < 0) {
            if (errno == EINTR) continue;
            log_e("%s epoll_wait error: %s", side, strerror(errno));
            break;
        }
        if (n == 0) {
            // Silence: ask again, the sender may have missed the first requests.
            SendRequest(kRequestGroup, request);
            if (video && assembler.audio_seen()) SendRequest(kRequestGroup, audio_request_);
            continue;
        }
        for (int i = 0; i < n; ++i) {
            if (events[i].data.fd == stop) {
                running = false;
                continue;
            }
            long len = udp->RecvFrom(reinterpret_cast<char*>(datagram.data()), static_cast<long>(datagram.size()));
            if (len <= 0) continue;
            if (!video && datagram[15] != 'A') continue;
            assembler.Packet(datagram.data(), static_cast<size_t>(len));
        }
    }
    epoll_ctl(ep, EPOLL_CTL_DEL, sock, nullptr);
    epoll_ctl(ep, EPOLL_CTL_DEL, stop, nullptr);
    if (video)
        log_i("multicast[wnd:%d] \"%s\" video close succeed!", static_cast<int>(vdchn_), group);
    else
        log_i("multicast[wnd:%d] audio close succeed!", static_cast<int>(vdchn_));
}
