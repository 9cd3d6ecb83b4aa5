#include "players/signalsource.h"

#include <neaacdec.h>

#include <cstdio>
#include <cstring>

#include "elog.h"
#include "shell/global.h"
#include "log_mask.h"
#include "mpi_vdec.h"
#include "players/player_multicast.h"
#include "players/player_rtp.h"
#include "players/player_rtsp.h"
#include "players/signalsource_engine.h"
#include "udp_socket.h"

#define LOG_TAG "SignalSource"

SignalSource::SignalSource(unsigned vdchn)
    : vdchn_(vdchn),
      rtsp_player_(std::make_shared<player_rtsp>()),
      mcast_player_(std::make_shared<player_multicast>()),
      rtp_player_(std::make_shared<player_rtp>()) {
    char* id = nullptr;
    char* copyright = nullptr;
    NeAACDecGetVersion(&id, &copyright);
    log_d("faad2 version: %s", id ? id : "?");
    aacdec_.Open();
}

SignalSource::~SignalSource() {
    b_video_ = 0;
    b_audio_ = 0;
    for (const auto& w : GetVoChnVector()) CloseWindow(w.first);
    if (b_loop_) {
        CloseNetStream("multicast");
        b_loop_ = 0;
    }
    if (!b_closed_) CloseNetStream("");
    // A player opened under another protocol than protocol_ still runs
    // here: every player's threads end before the decoder and the relay
    // socket they use go away.
    if (!rtsp_player_->closed()) rtsp_player_->close();
    if (!mcast_player_->closed()) mcast_player_->close();
    if (!rtp_player_->closed()) rtp_player_->close();
    if (b_transmit_ || ts_socket_) DeleteTransmit();
    aacdec_.Close();
    log_d("~SignalSource: VdChn[%d], Url[%s]", static_cast<int>(vdchn_), url_.c_str());
    rtsp_player_.reset();
    mcast_player_.reset();
    rtp_player_.reset();
}

void SignalSource::StartDecoder() {
    if (!HasDecoder()) return;
    HI_S32 s = HI_MPI_VDEC_StartRecvStream(static_cast<VDEC_CHN>(vdchn_));
    if (s != HI_SUCCESS) log_e("HI_MPI_VDEC_StartRecvStream[%d] Failed with 0x%x!", static_cast<int>(vdchn_), s);
    b_vdec_started_ = true;
}

void SignalSource::StopDecoder() {
    // Only the decoder this source started: an audio-only source, or one
    // that never played video, leaves another signal's decoder alone.
    if (!HasDecoder() || !b_vdec_started_) return;
    HI_S32 s = HI_MPI_VDEC_StopRecvStream(static_cast<VDEC_CHN>(vdchn_));
    if (s != HI_SUCCESS) log_e("HI_MPI_VDEC_StopRecvStream[%d] Failed with 0x%x!", static_cast<int>(vdchn_), s);
    s = HI_MPI_VDEC_ResetChn(static_cast<VDEC_CHN>(vdchn_));
    if (s != HI_SUCCESS) log_e("HI_MPI_VDEC_ResetChn[%d] Failed with 0x%x!", static_cast<int>(vdchn_), s);
    b_vdec_started_ = false;
}

int SignalSource::PlayNetStream(const char* url, std::string protocol) {
    if (protocol.empty()) protocol = protocol_;
    if (protocol != "rtsp" && protocol != "pte" && protocol != "multicast" && protocol != "audio" &&
        protocol != "rtp") {
        log_e("protocol is Invalid format.");
        return 0;
    }
    // The player's thread reads these from its first frame on.
    ao_start_ = timeval{0, 0};
    b_first_estimate_ = 1;
    bool startedHere = false;
    if (protocol != "audio" && !b_vdec_started_) {
        StartDecoder();
        startedHere = true;
    }
    bool accepted = true;
    if (protocol == "rtsp") {
        accepted = rtsp_player_->open(url, vdchn_, media()) == 0;
    } else if (protocol == "multicast") {
        accepted = mcast_player_->open_video(url, vdchn_, media()) == 1;
    } else if (protocol == "audio") {
        accepted = mcast_player_->open_audio(url, vdchn_, media()) == 1;
    } else if (protocol == "rtp") {
        accepted = rtp_player_->open(url, vdchn_, media()) == 1;
    }
    if (!accepted) {
        // The player refused the URL: nothing plays, so the caller is told
        // and the decoder started for it is given back.
        log_e("PLAY> protocol: %s, url: %s refused", protocol.c_str(), MaskUrlCredentials(url ? url : "").c_str());
        if (startedHere) StopDecoder();
        return 0;
    }
    log_d("PLAY> protocol: %s, url: %s", protocol.c_str(), MaskUrlCredentials(url ? url : "").c_str());
    b_closed_ = 0;
    return 1;
}

int SignalSource::CloseNetStream(std::string protocol) {
    if (protocol.empty()) {
        protocol = protocol_;
        url_.clear();
        b_video_ = 0;
        b_audio_ = 0;
        b_closed_ = 1;
    }
    if (protocol == "rtsp") {
        rtsp_player_->close();
    } else if (protocol == "rtp") {
        rtp_player_->close();
    } else if (protocol == "multicast" || protocol == "audio") {
        mcast_player_->close();
    }
    if (protocol != "audio") StopDecoder();
    g_shell.gAoData = 0;
    if (mix_chn_ >= 0 && mix_chn_ <= 7) ss_engine::ClearMixSlot(mix_chn_);
    return 1;
}

int SignalSource::OpenWindow(unsigned vochn, hiRECT_S rect, unsigned mode) {
    if (mode <= 1) {
        if (!g_shell.gbLowLatency && ss_engine::SetVoSize(static_cast<int>(vochn), rect, static_cast<int>(mode)) != 0)
            return 0;
        std::lock_guard<std::mutex> lock(mutex_);
        if (vochn_map_.count(vochn)) return 1;
        vochn_map_[vochn] = mode;
        if (!g_shell.gbLowLatency) ss_engine::VoBindVpss(static_cast<int>(vochn), static_cast<int>(vochn), static_cast<int>(mode));
        return 1;
    }
    if (g_shell.gbLowLatency) return 1;
    return ss_engine::SetCropSize(static_cast<int>(vochn), rect) == 0 ? 1 : 0;
}

int SignalSource::CloseWindow(unsigned vochn) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = vochn_map_.find(vochn);
    if (it == vochn_map_.end()) return 1;
    if (!g_shell.gbLowLatency) {
        ss_engine::DisableVo(static_cast<int>(vochn), static_cast<int>(it->second));
        ss_engine::VoUnBindVpss(static_cast<int>(vochn), static_cast<int>(vochn), static_cast<int>(it->second));
    }
    vochn_map_.erase(it);
    return 1;
}

std::map<unsigned, unsigned> SignalSource::GetVoChnVector() {
    std::lock_guard<std::mutex> lock(mutex_);
    return vochn_map_;
}

// ---- relay ----

int SignalSource::InitTransmit() {
    if (b_transmit_) {
        log_w("[vdchn:%d] InitTransmit() has been run.", static_cast<int>(vdchn_));
        return 1;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ts_socket_) {
        char ip[sizeof ts_ip_ + 1] = {};
        std::memcpy(ip, ts_ip_, sizeof ts_ip_);
        ts_socket_ = new UDPSocket;
        ts_socket_->CreateUDPClient(ip, ts_port_, false, false);
        ts_socket_->AddMemberShip(ip, g_shell.gSysEthUser.c_str(), true, 0);
        ts_socket_->BindLocalAddr(g_shell.gSysEthUser.c_str(), 0, true);
        ts_socket_->SetRevBuf(32);
        ts_socket_->SetMulticastTTL(g_shell.gMltTTL);
    }
    b_transmit_ = 1;
    return 1;
}

int SignalSource::DeleteTransmit() {
    if (!b_transmit_ && !ts_socket_) {
        log_w("[vdchn:%d] DeleteTransmit() has been run.", static_cast<int>(vdchn_));
        return 1;
    }
    b_transmit_ = 0;
    loop_url_.clear();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (ts_socket_) {
            ts_socket_->DropMemberShip();
            ts_socket_->CloseUDPSocket();
            delete ts_socket_;
            ts_socket_ = nullptr;
        }
    }
    log_d("[vdchn:%d] DeleteTransmit() SUCCEED", static_cast<int>(vdchn_));
    return 1;
}

namespace {

void PutLe16(uint8_t* p, unsigned v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

// Called with mutex_ held.
int SignalSource::TransmitVideo(int type, int width, int height, const void* data, unsigned len, unsigned slot,
                                unsigned rate, unsigned counter) {
    constexpr unsigned kPayload = 1300;
    uint8_t pkt[16 + kPayload];
    unsigned prefix = static_cast<unsigned>(prefix_len_);
    unsigned total = prefix + len;
    unsigned count = (total + kPayload - 1) / kPayload;
    std::memset(pkt, 0, 16);
    pkt[0] = 'V';
    pkt[1] = 'N';
    pkt[2] = static_cast<uint8_t>(counter);
    PutLe16(pkt + 3, count);
    pkt[7] = static_cast<uint8_t>(slot);
    pkt[8] = static_cast<uint8_t>((b_key_ ? 1 : 0) | (type == VIDEO_H265 ? 2 : 0));
    pkt[9] = static_cast<uint8_t>(rate);
    PutLe16(pkt + 10, static_cast<unsigned>(width));
    PutLe16(pkt + 12, static_cast<unsigned>(height));
    pkt[15] = 'V';
    const uint8_t* frame = static_cast<const uint8_t*>(data);
    unsigned index = 0;
    unsigned done = 0;
    if (prefix > 0) {
        unsigned take = len < kPayload - prefix ? len : kPayload - prefix;
        PutLe16(pkt + 5, index);
        std::memcpy(pkt + 16, prefix_, prefix);
        std::memcpy(pkt + 16 + prefix, frame, take);
        if (!ts_socket_) return 0;
        ts_socket_->SendTo(reinterpret_cast<const char*>(pkt), 16 + prefix + take);
        ++index;
        done = take;
    }
    while (done < len) {
        unsigned take = len - done < kPayload ? len - done : kPayload;
        PutLe16(pkt + 5, index);
        std::memcpy(pkt + 16, frame + done, take);
        if (!ts_socket_) return 0;
        ts_socket_->SendTo(reinterpret_cast<const char*>(pkt), 16 + take);
        ++index;
        done += take;
    }
    return 1;
}

// Called with mutex_ held.
int SignalSource::TransmitAudio(int type, int rate, int channels, const void* data, unsigned len,
                                unsigned long long pts, unsigned counter) {
    (void)channels;
    (void)pts;
    constexpr unsigned kPayload = 1300;
    uint8_t pkt[16 + kPayload];
    std::memset(pkt, 0, 16);
    pkt[0] = 'V';
    pkt[1] = 'N';
    pkt[2] = static_cast<uint8_t>(counter);
    PutLe16(pkt + 3, (len + kPayload - 1) / kPayload);
    pkt[8] = type == AUDIO_AAC ? 1 : type == AUDIO_PCMA ? 2 : 0;
    PutLe16(pkt + 10, static_cast<unsigned>(rate));
    pkt[15] = 'A';
    const uint8_t* frame = static_cast<const uint8_t*>(data);
    unsigned index = 0;
    for (unsigned done = 0; done < len; ++index) {
        unsigned take = len - done < kPayload ? len - done : kPayload;
        PutLe16(pkt + 5, index);
        std::memcpy(pkt + 16, frame + done, take);
        if (!ts_socket_) return 0;
        ts_socket_->SendTo(reinterpret_cast<const char*>(pkt), 16 + take);
        done += take;
    }
    return 1;
}
