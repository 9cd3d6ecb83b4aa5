#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "libpelmora.h"
#include "tiny_buffer.h"

// One interleaved frame: the 4-byte '$' header followed by an RTP packet.
// The bytes are either its own block or, for a frame read whole, the
// caller's receive buffer, so that a packet is never copied just to be
// parsed; its own block keeps its allocation from packet to packet.
class rtp_package {
public:
    rtp_package() = default;
    explicit rtp_package(unsigned block_size) { own(block_size); }
    rtp_package(const rtp_package&) = delete;
    rtp_package& operator=(const rtp_package&) = delete;

    // Its own block, `size` bytes long (contents undefined); returns the bytes.
    unsigned char* own(unsigned size);
    // The caller's `size` bytes, which must outlive every use of the package.
    void view(unsigned char* data, unsigned size) {
        m_data = data;
        m_size = size;
    }
    // Reads the RTP header: -1 when the packet is too short for its header
    // (fixed part, CSRC list and extension) or its padding.
    int load_data();

    unsigned char* get_data() const { return m_data; }
    unsigned get_size() const { return m_size; }
    unsigned char* getpayloaddata() const { return m_data + m_payload_offset; }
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
    unsigned char* m_data = nullptr;
    unsigned m_size = 0;
    std::vector<unsigned char> m_block;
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

// The stream buffer of the decoders for their largest picture (3840 x 2160):
// a unit any bigger could never be decoded, so one that grows past it is
// broken or hostile and is dropped.
constexpr size_t kMaxAccessUnit = size_t(3840) * 2160 * 3;
// Real parameter sets are a few hundred bytes; this leaves ample room.
constexpr size_t kMaxParamSet = 16384;

// Parameter sets by kind and id, the newest of each: a stream that repeats
// them (or floods them) costs one copy per id. `rank` orders the kinds in
// the rendered bytes (VPS, SPS, PPS, ...); ids order each kind.
class param_set_store {
public:
    void clear();
    // False when the set is refused for its size.
    bool put(int rank, unsigned id, const unsigned char* nal, size_t len);
    // Every set behind a 00 00 00 01 start code.
    const std::vector<unsigned char>& bytes() const;
    bool empty() const { return m_sets.empty(); }
    size_t held_bytes() const;

private:
    std::map<std::pair<int, unsigned>, std::vector<unsigned char>> m_sets;
    mutable std::vector<unsigned char> m_bytes;
    mutable bool m_dirty = false;
};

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
    const std::vector<unsigned char>& param_sets() const { return m_param_sets.bytes(); }
    // Memory the depacketiser keeps between packets.
    size_t held_bytes() const { return m_frame.capacity() + m_param_sets.held_bytes(); }

protected:
    explicit tiny_rtpdec_video(int video_type) : m_video_type(video_type) {}
    void deliver(uint32_t rtp_time);
    void reset(libpelmora_callback_i* callback, int id);
    // Appends to the unit being assembled. Past kMaxAccessUnit the whole
    // unit is dropped (false), and the rest of a fragmented one with it.
    bool frame_append(const unsigned char* p, size_t n);
    bool frame_append_unit(const unsigned char* nal, size_t n);
    bool frame_append_param_sets();
    void drop_frame();
    void keep_param_set(int rank, unsigned id, bool id_valid, const unsigned char* nal, size_t len);

    const int m_video_type;  // VIDEO_H264 or VIDEO_H265
    libpelmora_callback_i* m_callback = nullptr;
    unsigned m_id = 0;
    param_set_store m_param_sets;
    std::vector<unsigned char> m_frame;
    std::string m_track;
    int m_type = 0;
    int m_width = 0;
    int m_height = 0;
    frame_clock m_clock;
    bool m_in_fu = false;      // a fragmented unit is being assembled
    bool m_have_seq = false;
    uint16_t m_next_seq = 0;
    bool m_told_bad_set = false;  // a refused parameter set was logged
};

class tiny_rtpdec_h264 : public tiny_rtpdec_video {
public:
    tiny_rtpdec_h264() : tiny_rtpdec_video(VIDEO_H264) {}
    int loadsdp(const std::string& sdp, libpelmora_callback_i* callback, int id);
    int pushrtp(rtp_package& package);

private:
    void drop_partial();
    void read_size(const unsigned char* sps, unsigned len);
    // Keeps an SPS or PPS by its id; anything else the SDP lists by its place.
    void keep(const unsigned char* nal, size_t len, unsigned other_id);
};

class tiny_rtpdec_h265 : public tiny_rtpdec_video {
public:
    tiny_rtpdec_h265() : tiny_rtpdec_video(VIDEO_H265) {}
    int loadsdp(const std::string& sdp, libpelmora_callback_i* callback, int id);
    void sdp_parse_line(int letter, const char* value);
    int pushrtp(rtp_package& package);

private:
    bool append_nal(const unsigned char* nal, unsigned len);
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
