#include "stream/stream_push.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cstdio>

#include "box_addr.h"
#include "settings/global.h"
#include "settings/prt.h"
#include "stream/send_sockets.h"
#include "settings/software_config.h"
#include "singleton.h"
#include "stream/ucast_list.h"
#include "stream/stream_state.h"


namespace {

const int kJpegPayload = 26;
const int kListPrintEvery = 600;

// The multicast address setting of each stream.
const SoftwareConfig::SoftWareConfigID kMcastIpSetting[3] = {
    SoftwareConfig::kChn0_M_McastIp, SoftwareConfig::kChn0_S0_McastIp, SoftwareConfig::kChn0_S1_McastIp};

}  // namespace

StreamSender::StreamSender(unsigned index, int channel) : index_(index), channel_(channel) {
    OpenSenderSocket(a_, true);
    OpenSenderSocket(b_, false);
}

void StreamSender::Rejoin() {
    CopySettingText(g_params.viParam.mcast_ip[index_], sizeof(g_params.viParam.mcast_ip[index_]),
                    Singleton<SoftwareConfig>::instance()->GetConfig(kMcastIpSetting[index_]), "stream multicast address");
    RejoinGroup(a_, ParamText(g_params.viParam.mcast_ip[index_]).c_str());
    g_stream.mcast_ship[index_] = 0;
}

void StreamSender::SendUnit(const uint8_t* unit, size_t length, uint8_t frameId, unsigned width, unsigned height) {
    int highest = -1;
    const int count = CountDownUcast(static_cast<int>(index_), &highest);
    multicast_ = g_params.MultCastCtrl_num < 0 || count > g_params.MultCastCtrl_num;
    if (!multicast_) {
        if (list_counter_ == 0 && count > 0) {
            const UCAST_SLOT_S& slot = g_stream.UcastList[index_];
            for (int i = 0; i <= highest; ++i) {
                const int life = slot.life[i].load();
                if (life >= 1) printf("stream[%u]: %d, %s, %d; ", index_, i, slot.ip[i], life);
            }
            printf("\n");
        }
        list_counter_ = (list_counter_ + 1) % kListPrintEvery;
    }

    const int venc = g_params.viParam.venc_type[index_];
    const bool key = StreamUnitIsKeyFrame(unit, length) || venc == kJpegPayload;
    if (key) {
        ++key_run_;
        send_ = g_params.viParam.mcast_enable[index_] != 0;
    } else {
        key_run_ = 0;
        if (g_params.viParam.mcast_enable[index_] == 0) send_ = false;
    }

    if (send_) {
        if (g_stream.mcast_ship[index_]) Rejoin();
        // A receiver at a new group address or port can only start decoding
        // at a key frame: until one comes, it gets nothing.
        if (multicast_ && !key && !SameGroup()) send_ = false;
    }
    if (send_) {
        if (multicast_) {
            sent_ip_ = ParamText(g_params.viParam.mcast_ip[index_]);
            sent_port_ = g_params.viParam.mcast_port[index_];
        }
        if (frame_number_ >= 256) frame_number_ = 0;
        StreamPacketInfo info;
        info.frameCounter = static_cast<uint8_t>(frame_number_);
        info.frameId = frameId;
        if (venc == kJpegPayload)
            info.flags = kStreamFlagJpeg;
        else
            info.flags = static_cast<uint8_t>((key ? kStreamFlagKeyFrame : 0) | (g_params.v_type[index_] == 2 ? kStreamFlagH265 : 0));
        info.frameRate = static_cast<uint8_t>(g_params.viParam.dst_frame_rate[index_] & 0xFF);
        info.width = static_cast<uint16_t>(width);
        info.height = static_cast<uint16_t>(height);
        info.channel = static_cast<uint8_t>(channel_);
        info.kind = 'V';
        if (cutter_.Start(info, unit, length)) SendPackets(highest);
    }
    frame_number_ = static_cast<uint16_t>(frame_number_ + 1);
}

bool StreamSender::SameGroup() const {
    return sent_port_ == g_params.viParam.mcast_port[index_] && sent_ip_ == ParamText(g_params.viParam.mcast_ip[index_]);
}

void StreamSender::SendPackets(int highest) {
    const int repeats = g_params.viParam.mcast_num[index_];
    if (repeats <= 0) return;
    const uint16_t port = htons(static_cast<uint16_t>(g_params.viParam.mcast_port[index_]));
    // Every receiver's address is resolved once per unit; each piece is
    // gathered from its header and the unit buffer, never copied.
    // An empty or unset destination ("", "0.0.0.0", port 0) is no place to
    // send to: on a box it would mean this host or the whole LAN.
    auto add = [port](const char* ip, std::vector<sockaddr_in>& list) {
        in_addr a{};
        if (port == 0 || inet_pton(AF_INET, ip, &a) != 1 || a.s_addr == 0) return;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = box::ThisBoxTo(a.s_addr);
        to.sin_port = port;
        list.push_back(to);
    };
    std::vector<sockaddr_in> others;
    std::vector<sockaddr_in> last;
    if (multicast_) {
        add(ParamText(g_params.viParam.mcast_ip[index_]).c_str(), last);
    } else {
        ForEachUnicastReceiver(static_cast<int>(index_), highest, a_, b_,
                               [&](const char* ip, UDPSocket& s) { add(ip, &s == &a_ ? last : others); });
    }
    const size_t count = cutter_.count();
    headers_.resize(count * kStreamPacketHeaderBytes);
    pieces_.resize(count);
    for (size_t p = 0; p < count; ++p) {
        const uint8_t* piece = nullptr;
        const size_t n = cutter_.Piece(p, &headers_[p * kStreamPacketHeaderBytes], &piece);
        pieces_[p] = {piece, n};
    }
    for (int r = 0; r < repeats; ++r) {
        SendAll(b_.GetSocket(), others);
        SendAll(a_.GetSocket(), last);
    }
}

void StreamSender::SendAll(int socket, const std::vector<sockaddr_in>& to) {
    if (to.empty()) return;
    const size_t count = pieces_.size();
    const size_t total = count * to.size();
    iov_.resize(total * 2);
    msgs_.resize(total);
    // Packet by packet, each to every receiver, in receiver order.
    size_t m = 0;
    for (size_t p = 0; p < count; ++p) {
        for (const sockaddr_in& dest : to) {
            iov_[2 * m] = {&headers_[p * kStreamPacketHeaderBytes], kStreamPacketHeaderBytes};
            iov_[2 * m + 1] = {const_cast<uint8_t*>(pieces_[p].first), pieces_[p].second};
            msghdr& h = msgs_[m].msg_hdr;
            h = msghdr{};
            h.msg_name = const_cast<sockaddr_in*>(&dest);
            h.msg_namelen = sizeof(sockaddr_in);
            h.msg_iov = &iov_[2 * m];
            h.msg_iovlen = 2;
            ++m;
        }
    }
    // Send errors are ignored: a datagram that cannot go is skipped.
    for (size_t at = 0; at < total;) {
        const unsigned batch = static_cast<unsigned>(std::min<size_t>(total - at, 1024));
        const int sent = sendmmsg(socket, &msgs_[at], batch, 0);
        at += sent > 0 ? static_cast<size_t>(sent) : 1;
    }
}
