#pragma once

// The receiving end of one input signal. A source is bound for its whole
// life to one decoder channel and owns three players (RTSP through the
// client library, MPEG program streams in RTP, and the system's own stream
// packets by multicast); whichever is open hands its frames back here, where
// video is paced onto the display's frame clock and fed to the decoder,
// audio is decoded to the audio output or the mixer, and either can instead
// be relayed as stream packets to another address.
//
// The command handlers create, configure (through the public members) and
// destroy sources on the command receiver thread; frames arrive on the
// players' threads.

#include <sys/time.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "hi_comm_video.h"
#include "players/signalsource_aac.h"

// Media type codes passed with every frame (the client library defines the
// first four the same way).
#ifndef VIDEO_H264
#define VIDEO_H264 101
#endif
#ifndef VIDEO_H265
#define VIDEO_H265 102
#endif
#ifndef AUDIO_PCMA
#define AUDIO_PCMA 201
#endif
#ifndef AUDIO_AAC
#define AUDIO_AAC 202
#endif
#ifndef AUDIO_PCM
#define AUDIO_PCM 203
#endif

class UDPSocket;
class player_rtsp;
class player_multicast;
class player_rtp;

struct AUDIO_INFO_S {
    int status;    // 1 once an audio frame was accepted for decoding
    int type;      // media type code of that frame
    int sample;    // its sample rate in Hz; 0 while the audio loop-out runs
    int nchannel;  // its channel count as the player reported it
};

// What a player hands back to its source. `wnd` is the decode channel the
// player was opened for.
class player_media {
public:
    virtual ~player_media() = default;
    virtual void on_video(int type, int width, int height, void* data, unsigned len, unsigned long long pts,
                          unsigned wnd) = 0;
    // slotrate: frame slot in the low 16 bits, frame rate in the high 16 bits.
    virtual void on_loopvideo(int type, int width, int height, void* data, unsigned len, unsigned slotrate,
                              unsigned wnd, bool key) = 0;
    virtual void on_audio(int type, int rate, int channels, void* data, unsigned len, unsigned long long pts,
                          unsigned wnd) = 0;
    virtual void on_loopaudio(int type, int rate, int channels, void* data, unsigned len, unsigned long long pts,
                              unsigned wnd) = 0;
};

class SignalSource : private player_media {
public:
    // A channel that is negative as an int (the relay-only sources use -100)
    // never touches a decoder.
    explicit SignalSource(unsigned vdchn);
    ~SignalSource() override;
    SignalSource(const SignalSource&) = delete;
    SignalSource& operator=(const SignalSource&) = delete;

    // 1 when the player of the protocol took the stream (or already plays
    // one); 0 for an unknown protocol or a URL the player refused.
    int PlayNetStream(const char* url, std::string protocol);
    int CloseNetStream(std::string protocol);
    int OpenWindow(unsigned vochn, hiRECT_S rect, unsigned mode);
    int CloseWindow(unsigned vochn);
    std::map<unsigned, unsigned> GetVoChnVector();
    unsigned GetVdChn() const { return vdchn_; }
    AUDIO_INFO_S GetAudioInfo() const {
        std::lock_guard<std::mutex> lock(info_mutex_);
        return audio_info_;
    }

    // Relay (stream packets to ts_ip_:ts_port_).
    int InitTransmit();
    int DeleteTransmit();
    int TransmitVideo(int type, int width, int height, const void* data, unsigned len, unsigned slot, unsigned rate,
                      unsigned counter);
    int TransmitAudio(int type, int rate, int channels, const void* data, unsigned len, unsigned long long pts,
                      unsigned counter);

    // Receive paths, public for the players' tests and the relay loop.
    int DecodeVideo(const void* data, unsigned len, unsigned long long stamp, unsigned vdchn, int type, int width,
                    int height);
    int DecodeAudio(const void* data, unsigned len, unsigned pts, int type, int rate, int channels);
    // Writes a 7-byte ADTS header and the data to `out` (room for len + 7)
    // and adds 7 to len.
    static int AddAdtsHead(const void* data, unsigned char* out, unsigned& len, int rate, int channels);
    int PushOneFramePCM(const void* pcm, unsigned len, unsigned pts, int channels);

    // The player interface, for whoever holds the source as its sink.
    player_media* media() { return this; }

    // ---- written by the command handlers ----
    std::atomic<int> mix_chn_{-1};  // set by the audio commands while the stream plays
    // The players' threads test these on every frame while the command
    // thread turns them on and off.
    std::atomic<uint8_t> b_video_{0};
    std::atomic<uint8_t> b_audio_{0};
    std::atomic<uint8_t> b_unmute_{1};
    std::atomic<uint8_t> b_transmit_{0};
    uint8_t b_loop_ = 0;
    std::string protocol_;
    std::string url_;
    std::string loop_url_;
    char ts_protocol_[32] = {};
    char ts_ip_[24] = {};
    unsigned ts_port_ = 0;
    unsigned ts_length_ = 1300;
    unsigned ts_sleep_us_ = 0;

    // ---- receive state (read by tests and diagnostics) ----
    int fps_ = 60;
    std::atomic<int> ts_video_cnt_{0};  // counted by the player, read by the commands
    int ts_audio_cnt_ = 0;
    int frame_slot_ = 0;
    int video_type_ = -1;
    int prefix_len_ = 0;
    int last_frame_id_ = 0;
    int rate_cnt_ = 0;
    uint8_t b_closed_ = 1;
    uint8_t b_first_estimate_ = 0;
    // In a relay loop the RTSP thread relays while the stream-packet thread
    // decodes the copy: both set it.
    std::atomic<uint8_t> b_key_{0};
    uint8_t slot_map_[60] = {};
    static constexpr int kPrefixSize = 1300;
    uint8_t prefix_[kPrefixSize] = {};
    double pts_sum_ = 0;
    unsigned long long last_pts_ = ~0ull;
    unsigned ao_frames_ = 0;
    unsigned ao_full_cnt_ = 0;
    unsigned ao_empty_cnt_ = 0;
    int ao_offset_ = 0;
    timeval ao_start_ = {0, 0};
    timeval ao_now_ = {0, 0};

    // Rebuilds slot_map_ for a frame rate 10..60.
    void BuildSlotMap(int rate);

private:
    void on_video(int type, int width, int height, void* data, unsigned len, unsigned long long pts,
                  unsigned wnd) override;
    void on_loopvideo(int type, int width, int height, void* data, unsigned len, unsigned slotrate, unsigned wnd,
                      bool key) override;
    void on_audio(int type, int rate, int channels, void* data, unsigned len, unsigned long long pts,
                  unsigned wnd) override;
    void on_loopaudio(int type, int rate, int channels, void* data, unsigned len, unsigned long long pts,
                      unsigned wnd) override;

    // A decoder channel this source may use: not negative as an int.
    bool HasDecoder() const { return static_cast<int>(vdchn_) >= 0; }
    void StartDecoder();
    void StopDecoder();
    void UnmuteOnce();
    void AudioClockAdjust();
    bool HoldAsParameterSet(int type, const uint8_t* data, unsigned len) const;

    unsigned vdchn_;
    // The decoder receive this source started and has not stopped yet; a
    // source only ever stops or resets a decoder it started itself.
    bool b_vdec_started_ = false;
    std::mutex mutex_;
    std::map<unsigned, unsigned> vochn_map_;
    UDPSocket* ts_socket_ = nullptr;
    // Written by the audio player's thread, read by the command thread.
    mutable std::mutex info_mutex_;
    AUDIO_INFO_S audio_info_ = {0, 0, 0, 0};
    aacdec aacdec_;
    std::shared_ptr<player_rtsp> rtsp_player_;
    std::shared_ptr<player_multicast> mcast_player_;
    std::shared_ptr<player_rtp> rtp_player_;
};

// Decode budget of the decoders: true when the channel's frame must be
// dropped because higher-priority channels (and itself) already load the
// decoders to 280 pictures of 1080p a second; a shown channel keeps its key
// frames.
bool DecodeBudgetExceeded(unsigned wnd, bool key);
