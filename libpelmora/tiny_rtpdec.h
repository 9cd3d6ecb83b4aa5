#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "libpelmora.h"
#include "tiny_buffer.h"

// One interleaved frame: the 4-byte '$' header followed by an RTP packet.
class rtp_package {
public:
    explicit rtp_package(unsigned block_size);
    // Reads the RTP header: -1 when the packet is too short for its header
    // (fixed part, CSRC list and extension) or its padding.
    int load_data();

    unsigned char* get_data() const { return m_block->get_data(); }
    unsigned get_size() const { return m_block->get_size(); }
    unsigned char* getpayloaddata() const { return m_block->get_data() + m_payload_offset; }
    unsigned getpayloadlen() const { return m_payload_len; }
    int getpayloadtype() const { return m_payload_type; }
    uint32_t gettimestamp() const { return m_rtp_timestamp; }
    bool getpadding() const { return m_padding; }
    bool getmarker() const { return m_marker; }
    uint16_t getseq() const { return m_seq; }
    int getframetype() const;

private:
    bool m_padding = false;
    bool m_marker = false;
    int m_payload_type = 0;
    uint16_t m_seq = 0;
    uint32_t m_rtp_timestamp = 0;
    unsigned m_payload_offset = 0;
    unsigned m_payload_len = 0;
    std::shared_ptr<tiny_mb> m_block;
};

// Millisecond frame time: starts at 0 with the first frame after a set-up,
// grows by the forward steps of the RTP clock (across its 32-bit wrap) and
// stands still when the clock steps back.
class frame_clock {
public:
    void reset() { m_started = false; m_ticks = 0; m_last = 0; }
    unsigned long long advance(uint32_t rtp, unsigned rate);

private:
    bool m_started = false;
    uint64_t m_ticks = 0;
    uint32_t m_last = 0;
};

// Lines of an SDP that every depacketiser reads the same way.
struct sdp_media {
    int type = -1;           // payload type after "RTP/AVP ", -1 when absent
    std::string track;       // first a=control: after the media line
};
bool sdp_find_media(const std::string& sdp, const char* media, sdp_media* out);

// What the H.264 and H.265 depacketisers share: the track, the picture
// size, the parameter sets from the SDP, the unit being assembled, the
// sequence check of fragments and the hand-over to the callback.
class tiny_rtpdec_video {
public:
    void onframe(void* data, int size, uint32_t rtp_time);

    const std::string& gettrack() const { return m_track; }
    int gettype() const { return m_type; }
    int getwidth() const { return m_width; }
    int getheight() const { return m_height; }
    const std::vector<unsigned char>& param_sets() const { return m_param_sets; }

protected:
    explicit tiny_rtpdec_video(int video_type) : m_video_type(video_type) {}
    void deliver(uint32_t rtp_time);

    const int m_video_type;  // VIDEO_H264 or VIDEO_H265
    libpelmora_callback_i* m_callback = nullptr;
    unsigned m_id = 0;
    std::vector<unsigned char> m_param_sets;
    std::vector<unsigned char> m_frame;
    std::string m_track;
    int m_type = 0;
    int m_width = 0;
    int m_height = 0;
    frame_clock m_clock;
    bool m_in_fu = false;      // a fragmented unit is being assembled
    bool m_have_seq = false;
    uint16_t m_next_seq = 0;
};

class tiny_rtpdec_h264 : public tiny_rtpdec_video {
public:
    tiny_rtpdec_h264() : tiny_rtpdec_video(VIDEO_H264) {}
    int loadsdp(const std::string& sdp, libpelmora_callback_i* callback, int id);
    int pushrtp(rtp_package& package);

private:
    void drop_partial();
    void read_size(const unsigned char* sps, unsigned len);
};

class tiny_rtpdec_h265 : public tiny_rtpdec_video {
public:
    tiny_rtpdec_h265() : tiny_rtpdec_video(VIDEO_H265) {}
    int loadsdp(const std::string& sdp, libpelmora_callback_i* callback, int id);
    void sdp_parse_line(int letter, const char* value);
    int pushrtp(rtp_package& package);

private:
    void append_nal(const unsigned char* nal, unsigned len);
    void read_size(const unsigned char* sps, unsigned len);

    bool m_inband_ps = false;  // the stream carries its own parameter sets
};

class tiny_rtpdec_pcma {
public:
    int loadsdp(const std::string& sdp, libpelmora_callback_i* callback, int id);
    int pushrtp(rtp_package& package);
    void onframe(void* data, int size, uint32_t rtp_time);

    const std::string& gettrack() const { return m_track; }
    int gettype() const { return m_type; }
    int getchannels() const { return m_channels; }
    int getsamples() const { return m_samples; }
    bool is_ulaw() const { return m_ulaw; }

private:
    libpelmora_callback_i* m_callback = nullptr;
    unsigned m_id = 0;
    int m_channels = 0;
    int m_samples = 0;
    std::string m_track;
    int m_type = 0;
    frame_clock m_clock;
    bool m_ulaw = false;
    std::vector<unsigned char> m_alaw;
};

// mu-law byte to A-law byte through linear PCM.
unsigned char ulaw_to_alaw(unsigned char u);

class tiny_rtpdec_aac {
public:
    int loadsdp(const std::string& sdp, libpelmora_callback_i* callback, int id);
    int pushrtp(rtp_package& package);

    const std::string& gettrack() const { return m_track; }
    int gettype() const { return m_type; }
    int getchannels() const { return m_channels; }
    int getsamples() const { return m_samples; }
    const std::string& getmode() const { return m_mode; }

private:
    void deliver(const unsigned char* data, unsigned size, uint32_t rtp_time);

    libpelmora_callback_i* m_callback = nullptr;
    unsigned m_id = 0;
    bool m_latm = false;
    int m_cpresent = 0;
    int m_channels = 0;
    int m_samples = 0;
    int m_type = 0;
    frame_clock m_clock;
    std::string m_mode = "AAC-hbr";
    std::string m_track;
    int m_size_length = 13;
    int m_index_length = 3;
    int m_index_delta_length = 3;
};
