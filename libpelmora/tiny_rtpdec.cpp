#include "tiny_rtpdec.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pelmora_log.h"
#include "sps_parser.h"

namespace {

const unsigned char kStartCode[4] = {0, 0, 0, 1};

void append(std::vector<unsigned char>& v, const unsigned char* p, size_t n) {
    v.insert(v.end(), p, p + n);
}

void append_unit(std::vector<unsigned char>& v, const unsigned char* p, size_t n) {
    append(v, kStartCode, 4);
    append(v, p, n);
}

// Text after `key` up to the end of its line.
std::string line_after(const std::string& text, size_t pos) {
    size_t end = text.find("\r\n", pos);
    return text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
}

std::string lower(std::string s) {
    for (char& c : s) c = char(tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

unsigned char* rtp_package::own(unsigned size) {
    // Grows only: a stream's packets are all about the same size.
    if (m_block.size() < size) m_block.resize(size);
    m_data = m_block.data();
    m_size = size;
    return m_data;
}

int rtp_package::load_data() {
    const unsigned char* d = m_data;
    unsigned size = m_size;
    if (!d || size <= 4 + 12) return -1;
    const unsigned char* h = d + 4;
    unsigned csrc = h[0] & 0x0f;
    bool extension = (h[0] & 0x10) != 0;
    unsigned offset = 4 + 12 + 4 * csrc;
    if (extension) {
        if (offset + 4 > size) return -1;
        unsigned words = (unsigned(d[offset + 2]) << 8) | d[offset + 3];
        offset += 4 + 4 * words;
    }
    if (offset >= size) return -1;
    unsigned len = size - offset;
    bool padding = (h[0] & 0x20) != 0;
    if (padding) {
        unsigned pad = d[size - 1];
        if (pad == 0 || pad > len) return -1;
        len -= pad;
    }
    if (len == 0) return -1;
    m_padding = padding;
    m_marker = (h[1] & 0x80) != 0;
    m_payload_type = h[1] & 0x7f;
    m_seq = uint16_t((h[2] << 8) | h[3]);
    m_rtp_timestamp = (uint32_t(h[4]) << 24) | (uint32_t(h[5]) << 16) | (uint32_t(h[6]) << 8) | h[7];
    m_payload_offset = offset;
    m_payload_len = len;
    return 0;
}

int rtp_package::getframetype() const {
    if (m_payload_type == 0 || m_payload_len < 2) return 0;
    const unsigned char* p = getpayloaddata();
    return (p[0] & 0x1f) == 28 ? (p[1] & 0x1f) : 0;
}

unsigned long long frame_clock::advance(uint32_t rtp, unsigned rate) {
    if (!m_started) {
        m_started = true;
        m_last = rtp;
    }
    int32_t step = int32_t(rtp - m_last);
    if (step > 0) m_ticks += uint64_t(step);
    m_last = rtp;
    return rate ? m_ticks * 1000 / rate : 0;
}

bool sdp_find_media(const std::string& sdp, const char* media, sdp_media* out) {
    size_t pos = sdp.find(media);
    if (pos == std::string::npos) return false;
    size_t avp = sdp.find("RTP/AVP ", pos);
    if (avp != std::string::npos) {
        std::string t = line_after(sdp, avp + 8);
        if (!t.empty()) out->type = atoi(t.c_str());
    }
    size_t ctl = sdp.find("a=control:", pos);
    if (ctl != std::string::npos) out->track = line_after(sdp, ctl + 10);
    return true;
}

// ---------------------------------------------------------------- parameter sets

void param_set_store::clear() {
    m_sets.clear();
    std::vector<unsigned char>().swap(m_bytes);
    m_dirty = false;
}

bool param_set_store::put(int rank, unsigned id, const unsigned char* nal, size_t len) {
    if (len == 0 || len > kMaxParamSet) return false;
    m_sets[{rank, id}].assign(nal, nal + len);
    m_dirty = true;
    return true;
}

const std::vector<unsigned char>& param_set_store::bytes() const {
    if (m_dirty) {
        m_bytes.clear();
        for (const auto& kv : m_sets) append_unit(m_bytes, kv.second.data(), kv.second.size());
        m_bytes.shrink_to_fit();
        m_dirty = false;
    }
    return m_bytes;
}

size_t param_set_store::held_bytes() const {
    size_t n = m_bytes.capacity();
    for (const auto& kv : m_sets) n += kv.second.capacity();
    return n;
}

// ---------------------------------------------------------------- video units

void tiny_rtpdec_video::reset(libpelmora_callback_i* callback, int id) {
    m_track.clear();
    m_type = m_width = m_height = 0;
    m_clock.reset();
    m_callback = callback;
    m_id = unsigned(id);
    m_param_sets.clear();
    std::vector<unsigned char>().swap(m_frame);
    m_in_fu = false;
    m_have_seq = false;
    m_told_bad_set = false;
}

bool tiny_rtpdec_video::frame_append(const unsigned char* p, size_t n) {
    size_t need = m_frame.size() + n;
    if (need > kMaxAccessUnit) {
        drop_frame();
        return false;
    }
    // Grow by doubling as usual, but never beyond the largest unit.
    if (need > m_frame.capacity()) m_frame.reserve(std::min(std::max(need, 2 * m_frame.capacity()), kMaxAccessUnit));
    m_frame.insert(m_frame.end(), p, p + n);
    return true;
}

bool tiny_rtpdec_video::frame_append_unit(const unsigned char* nal, size_t n) {
    return frame_append(kStartCode, 4) && frame_append(nal, n);
}

bool tiny_rtpdec_video::frame_append_param_sets() {
    const std::vector<unsigned char>& sets = m_param_sets.bytes();
    return frame_append(sets.data(), sets.size());
}

void tiny_rtpdec_video::drop_frame() {
    PELMORA_LOG("[%u] video unit of more than %zu bytes dropped\n", m_id, kMaxAccessUnit);
    std::vector<unsigned char>().swap(m_frame);
    m_in_fu = false;
}

void tiny_rtpdec_video::keep_param_set(int rank, unsigned id, bool id_valid, const unsigned char* nal, size_t len) {
    if (id_valid && m_param_sets.put(rank, id, nal, len)) return;
    // One line per set-up is enough: a stream that sends one broken set
    // usually sends it with every picture.
    if (!m_told_bad_set)
        PELMORA_LOG("[%u] parameter set (type %d, id %u, %zu bytes) refused\n", m_id,
                    m_video_type == VIDEO_H264 ? nal[0] & 0x1f : (nal[0] >> 1) & 0x3f, id, len);
    m_told_bad_set = true;
}

void tiny_rtpdec_video::deliver(uint32_t rtp_time) {
    if (!m_frame.empty()) onframe(m_frame.data(), int(m_frame.size()), rtp_time);
    m_frame.clear();
}

void tiny_rtpdec_video::onframe(void* data, int size, uint32_t rtp_time) {
    unsigned long long ts = m_clock.advance(rtp_time, 90000);
    if (m_callback)
        m_callback->on_video(m_video_type, m_width, m_height, data, unsigned(size), ts, m_id);
}

// ---------------------------------------------------------------- H.264

namespace {
// Whether a slice starts its picture (first_mb_in_slice, ue(v), is 0): only
// then may parameter sets go in front of it, since they would otherwise end
// the access unit in the middle of a multi-slice picture.
bool first_slice(unsigned char first_payload_byte) { return (first_payload_byte & 0x80) != 0; }

const unsigned kH264MaxSpsId = 31;
const unsigned kH264MaxPpsId = 255;
}  // namespace

void tiny_rtpdec_h264::keep(const unsigned char* nal, size_t len, unsigned other_id) {
    int type = nal[0] & 0x1f;
    unsigned id = 0;
    if (type == 7 || type == 8) {
        // A set too short to name its id still counts, as id 0.
        h264_param_set_id(nal, unsigned(len), &id);
        keep_param_set(type == 7 ? 0 : 1, id, id <= (type == 7 ? kH264MaxSpsId : kH264MaxPpsId), nal, len);
    } else {
        keep_param_set(2, other_id, true, nal, len);
    }
}

int tiny_rtpdec_h264::loadsdp(const std::string& sdp, libpelmora_callback_i* callback, int id) {
    reset(callback, id);
    int result = 0;

    size_t video = sdp.find("m=video");
    if (video == std::string::npos) return 0;
    sdp_media media;
    sdp_find_media(sdp, "m=video", &media);
    if (media.type >= 0) m_type = media.type;
    m_track = media.track;

    size_t rtpmap = sdp.find("a=rtpmap:", video);
    if (rtpmap != std::string::npos) {
        std::string line = line_after(sdp, rtpmap);
        if (line.find("H264") != std::string::npos || line.find("h264") != std::string::npos)
            result = 1;
    }

    std::string value;
    size_t sprop = sdp.find("sprop-parameter-sets=");
    if (sprop != std::string::npos) {
        result = 1;
        value = line_after(sdp, sprop + 21);
    } else {
        size_t audio = sdp.find("m=audio", video);
        std::string section = sdp.substr(video, audio == std::string::npos ? std::string::npos : audio - video);
        size_t config = section.find("config=");
        if (config == std::string::npos) return result;
        value = line_after(section, config + 7);
    }
    value = value.substr(0, value.find(';'));
    // Every comma-separated set in order; an SPS alone is fine too.
    size_t start = 0;
    unsigned index = 0;
    while (start <= value.size()) {
        size_t comma = value.find(',', start);
        std::string item = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!item.empty()) {
            unsigned n = 0;
            unsigned char* bytes = tiny_base64::base64_dec(item.c_str(), n);
            if (n > 0) {
                keep(bytes, n, index++);
                if ((bytes[0] & 0x1f) == 7) read_size(bytes, n);
            }
            delete[] bytes;
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return result;
}

void tiny_rtpdec_h264::read_size(const unsigned char* sps, unsigned len) {
    h264_sps_t out;
    memset(&out, 0, sizeof out);
    try {
        h264_parse_sequence_parameter_set(&out, sps, int(len * 8));
    } catch (BitstreamErr_t) {
        // A truncated SPS leaves the size unknown.
    }
    m_width = out.width;
    m_height = out.height;
}

void tiny_rtpdec_h264::drop_partial() {
    m_frame.clear();
    m_in_fu = false;
}

int tiny_rtpdec_h264::pushrtp(rtp_package& package) {
    const unsigned char* p = package.getpayloaddata();
    unsigned L = package.getpayloadlen();
    uint32_t t = package.gettimestamp();
    if (L == 0) return 0;

    // A gap in the sequence inside a fragmented unit loses that unit: gluing
    // the next one onto it would hand the decoder a corrupt slice.
    uint16_t seq = package.getseq();
    if (m_in_fu && m_have_seq && seq != m_next_seq) drop_partial();
    m_have_seq = true;
    m_next_seq = uint16_t(seq + 1);

    int type = p[0] & 0x1f;
    if (type != 28 && m_in_fu) drop_partial();
    switch (type) {
    case 2:
        return -1;
    case 24: {
        unsigned off = 1;
        while (off < L) {
            if (L - off < 2) {
                m_frame.clear();
                return -1;
            }
            unsigned size = (unsigned(p[off]) << 8) | p[off + 1];
            off += 2;
            if (size > L - off) {
                m_frame.clear();
                return -1;
            }
            if (!frame_append_unit(p + off, size)) return 0;
            off += size;
        }
        deliver(t);
        break;
    }
    case 28: {
        if (L < 2) return 0;
        unsigned char fu = p[1];
        if (fu & 0x80) {
            if (m_in_fu) drop_partial();
            if (package.getframetype() == 5 && L > 2 && first_slice(p[2]) && !m_param_sets.empty() &&
                !frame_append_param_sets())
                return 0;
            unsigned char header = static_cast<unsigned char>((p[0] & 0xe0) | (fu & 0x1f));
            if (!frame_append(kStartCode, 4) || !frame_append(&header, 1)) return 0;
            m_in_fu = true;
        } else if (!m_in_fu) {
            return 0;  // the start of this unit was lost (or the unit was dropped)
        }
        if (!frame_append(p + 2, L - 2)) return 0;
        if (fu & 0x40) {
            deliver(t);
            m_in_fu = false;
        }
        break;
    }
    case 29:
        break;
    case 7:
    case 8:
        keep(p, L, 0);
        if (type == 7 && m_width == 0) read_size(p, L);
        break;
    default:
        if (type == 5 && L > 1 && first_slice(p[1]) && !m_param_sets.empty() && !frame_append_param_sets())
            return 0;
        if (!frame_append_unit(p, L)) return 0;
        deliver(t);
        break;
    }
    return 0;
}

// ---------------------------------------------------------------- H.265

namespace {
bool h265_passed(int type) {
    return (type >= 0 && type <= 9) ||    // VCL, trailing and leading pictures
           (type >= 16 && type <= 21) ||  // IRAP pictures
           (type >= 32 && type <= 34) ||  // VPS, SPS, PPS
           type == 39 || type == 40;      // SEI
}
bool h265_irap(int type) { return type >= 16 && type <= 21; }
bool h265_param(int type) { return type >= 32 && type <= 34; }
}  // namespace

int tiny_rtpdec_h265::loadsdp(const std::string& sdp, libpelmora_callback_i* callback, int id) {
    reset(callback, id);
    m_inband_ps = false;

    sdp_media media;
    if (!sdp_find_media(sdp, "m=video", &media)) return 0;
    if (media.type >= 0) m_type = media.type;
    m_track = media.track;

    size_t pos = 0;
    const size_t n = sdp.size();
    while (pos < n) {
        while (pos < n && (sdp[pos] == ' ' || sdp[pos] == '\t' || sdp[pos] == '\r' || sdp[pos] == '\n'))
            ++pos;
        if (pos >= n) break;
        if (pos + 1 < n && sdp[pos + 1] == '=') {
            size_t begin = pos + 2;
            size_t end = sdp.find_first_of("\r\n", begin);
            if (end == std::string::npos) end = n;
            std::string value = sdp.substr(begin, std::min<size_t>(end - begin, 16383));
            sdp_parse_line(sdp[pos], value.c_str());
        }
        size_t lf = sdp.find('\n', pos);
        if (lf == std::string::npos) break;
        pos = lf + 1;
    }
    return 1;
}

void tiny_rtpdec_h265::sdp_parse_line(int letter, const char* value) {
    char* rest = nullptr;
    if (letter != 'a' || !has_prefix(value, "fmtp:", &rest)) return;
    std::string copy(rest);
    char* cursor = &copy[0];
    while (*cursor == ' ') ++cursor;
    while (*cursor && *cursor != ' ') ++cursor;
    while (*cursor == ' ') ++cursor;
    // VPS, SPS and PPS are kept by their ids (0-15, 0-15, 0-63); the SEI once.
    static const struct {
        const char* name;
        unsigned max_id;
    } kSets[] = {{"sprop-vps", 15}, {"sprop-sps", 15}, {"sprop-pps", 63}, {"sprop-sei", 0}};
    char attr[256], val[256];
    while (next_fmtp_pair(&cursor, attr, sizeof attr, val, sizeof val)) {
        int rank = 0;
        while (rank < 4 && strcmp(attr, kSets[rank].name)) ++rank;
        if (rank == 4) continue;
        unsigned size = 0;
        unsigned char* bytes = tiny_base64::base64_dec(val, size);
        if (size > 0) {
            unsigned id = 0;
            if (rank < 3) h265_param_set_id(bytes, size, &id);
            keep_param_set(rank, id, id <= kSets[rank].max_id, bytes, size);
            if (rank == 1) read_size(bytes, size);
        }
        delete[] bytes;
    }
}

void tiny_rtpdec_h265::read_size(const unsigned char* sps, unsigned len) {
    vc_params_t params;
    memset(&params, 0, sizeof params);
    ParseSequenceParameterSet(sps, int(len), params);
    m_width = params.width;
    m_height = params.height;
}

bool tiny_rtpdec_h265::append_nal(const unsigned char* nal, unsigned len) {
    int type = (nal[0] >> 1) & 0x3f;
    if (h265_param(type)) {
        m_inband_ps = true;
        if (type == 33 && m_width == 0) read_size(nal, len);
    }
    // Without parameter sets of its own the stream is undecodable from an
    // IRAP picture on, so the SDP's go in front of it.
    if (h265_irap(type) && len > 2 && first_slice(nal[2]) && !m_inband_ps && !m_param_sets.empty() &&
        !frame_append_param_sets())
        return false;
    return frame_append_unit(nal, len);
}

int tiny_rtpdec_h265::pushrtp(rtp_package& package) {
    const unsigned char* p = package.getpayloaddata();
    unsigned L = package.getpayloadlen();
    uint32_t t = package.gettimestamp();
    if (L < 2) return 0;

    uint16_t seq = package.getseq();
    if (m_in_fu && m_have_seq && seq != m_next_seq) {
        m_frame.clear();
        m_in_fu = false;
    }
    m_have_seq = true;
    m_next_seq = uint16_t(seq + 1);

    int type = (p[0] >> 1) & 0x3f;
    if (type != 49 && m_in_fu) {
        m_frame.clear();
        m_in_fu = false;
    }
    if (type == 48) {
        unsigned off = 2;
        while (off < L) {
            if (L - off < 2) {
                m_frame.clear();
                return -1;
            }
            unsigned size = (unsigned(p[off]) << 8) | p[off + 1];
            off += 2;
            if (size > L - off || size < 2) {
                m_frame.clear();
                return -1;
            }
            if (!append_nal(p + off, size)) return 0;
            off += size;
        }
        deliver(t);
    } else if (type == 49) {
        if (L <= 3) return -1;
        unsigned char fu = p[2];
        if ((fu & 0x80) && (fu & 0x40)) return -1;
        if (fu & 0x80) {
            m_frame.clear();
            unsigned char header[2] = {static_cast<unsigned char>((p[0] & 0x81) | ((fu & 0x3f) << 1)), p[1]};
            int nal_type = fu & 0x3f;
            if (h265_irap(nal_type) && first_slice(p[3]) && !m_inband_ps && !m_param_sets.empty() &&
                !frame_append_param_sets())
                return 0;
            if (!frame_append(kStartCode, 4) || !frame_append(header, 2)) return 0;
            m_in_fu = true;
        } else if (!m_in_fu) {
            return 0;  // the start of this unit was lost (or the unit was dropped)
        }
        if (!frame_append(p + 3, L - 3)) return 0;
        if (fu & 0x40) {
            deliver(t);
            m_in_fu = false;
        }
    } else if (h265_passed(type)) {
        if (!append_nal(p, L)) return 0;
        deliver(t);
    }
    return 0;
}


// ---------------------------------------------------------------- G.711

namespace {

int ulaw_to_linear(unsigned char u) {
    u = static_cast<unsigned char>(~u);
    int t = ((u & 0x0f) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return (u & 0x80) ? (0x84 - t) : (t - 0x84);
}

unsigned char linear_to_alaw(int pcm) {
    static const int seg_end[8] = {0x1f, 0x3f, 0x7f, 0xff, 0x1ff, 0x3ff, 0x7ff, 0xfff};
    pcm >>= 3;
    int mask;
    if (pcm >= 0) {
        mask = 0xd5;
    } else {
        mask = 0x55;
        pcm = -pcm - 1;
    }
    int seg = 0;
    while (seg < 8 && pcm > seg_end[seg]) ++seg;
    if (seg >= 8) return static_cast<unsigned char>(0x7f ^ mask);
    int aval = seg << 4;
    aval |= seg < 2 ? (pcm >> 1) & 0x0f : (pcm >> seg) & 0x0f;
    return static_cast<unsigned char>(aval ^ mask);
}

// Reads "rate/channels" behind a codec name.
void read_rate(const std::string& sdp, size_t pos, int* rate, int* channels) {
    std::string t = line_after(sdp, pos);
    int r = 0, c = 0;
    sscanf(t.c_str(), "%d/%d", &r, &c);
    *rate = r;
    *channels = c;
}

}  // namespace

unsigned char ulaw_to_alaw(unsigned char u) { return linear_to_alaw(ulaw_to_linear(u)); }

int tiny_rtpdec_pcma::loadsdp(const std::string& sdp, libpelmora_callback_i* callback, int id) {
    m_channels = m_samples = m_type = 0;
    m_track.clear();
    m_clock.reset();
    m_ulaw = false;
    m_callback = callback;
    m_id = unsigned(id);

    sdp_media media;
    if (sdp_find_media(sdp, "m=audio", &media)) {
        if (media.type >= 0) m_type = media.type;
        m_track = media.track;
    }
    size_t pos;
    if ((pos = sdp.find("pcma/")) != std::string::npos || (pos = sdp.find("PCMA/")) != std::string::npos) {
        read_rate(sdp, pos + 5, &m_samples, &m_channels);
    } else if (m_type == 8) {
        m_samples = 8000;
        m_channels = 1;
    } else if ((pos = sdp.find("pcmu/")) != std::string::npos ||
               (pos = sdp.find("PCMU/")) != std::string::npos) {
        read_rate(sdp, pos + 5, &m_samples, &m_channels);
        m_ulaw = true;
    } else {
        return 0;
    }
    if (m_samples <= 0) m_samples = 8000;
    if (m_channels <= 0) m_channels = 1;
    return 1;
}

int tiny_rtpdec_pcma::pushrtp(rtp_package& package) {
    unsigned char* p = package.getpayloaddata();
    unsigned L = package.getpayloadlen();
    if (L == 0) return 0;
    if (m_ulaw) {
        // Callers decode code 201 as A-law, so mu-law is translated here.
        m_alaw.resize(L);
        for (unsigned i = 0; i < L; ++i) m_alaw[i] = ulaw_to_alaw(p[i]);
        p = m_alaw.data();
    }
    onframe(p, int(L), package.gettimestamp());
    return 0;
}

void tiny_rtpdec_pcma::onframe(void* data, int size, uint32_t rtp_time) {
    unsigned long long ts = m_clock.advance(rtp_time, unsigned(m_samples));
    if (m_callback)
        m_callback->on_audio(AUDIO_PCMA, m_samples, m_channels, data, unsigned(size), ts, m_id);
}

// ---------------------------------------------------------------- AAC

namespace {

int fmtp_number(const std::string& lowered, const char* key, int fallback) {
    size_t pos = lowered.find(key);
    if (pos == std::string::npos) return fallback;
    return atoi(lowered.c_str() + pos + strlen(key));
}

class bit_reader {
public:
    bit_reader(const unsigned char* p, unsigned bits) : m_p(p), m_bits(bits) {}
    bool read(int n, unsigned* out) {
        unsigned v = 0;
        for (int i = 0; i < n; ++i) {
            if (m_pos >= m_bits) return false;
            v = (v << 1) | ((m_p[m_pos / 8] >> (7 - m_pos % 8)) & 1);
            ++m_pos;
        }
        *out = v;
        return true;
    }
    unsigned left() const { return m_bits - m_pos; }

private:
    const unsigned char* m_p;
    unsigned m_bits;
    unsigned m_pos = 0;
};

}  // namespace

int tiny_rtpdec_aac::loadsdp(const std::string& sdp, libpelmora_callback_i* callback, int id) {
    m_latm = false;
    m_cpresent = m_channels = m_samples = m_type = 0;
    m_clock.reset();
    m_mode = "AAC-hbr";
    m_track.clear();
    m_callback = callback;
    m_id = unsigned(id);

    sdp_media media;
    if (sdp_find_media(sdp, "m=audio", &media)) {
        if (media.type >= 0) m_type = media.type;
        m_track = media.track;
    }
    size_t pos;
    if ((pos = sdp.find("mpeg4-generic/")) != std::string::npos ||
        (pos = sdp.find("MPEG4-GENERIC/")) != std::string::npos) {
        read_rate(sdp, pos + 14, &m_samples, &m_channels);
        if (sdp.find("AAC-lbr") != std::string::npos) m_mode = "AAC-lbr";
        if (sdp.find("AAC-hbr") != std::string::npos) m_mode = "AAC-hbr";
    } else if ((pos = sdp.find("MP4A-LATM/")) != std::string::npos ||
               (pos = sdp.find("MP4A-latm/")) != std::string::npos) {
        m_latm = true;
        read_rate(sdp, pos + 10, &m_samples, &m_channels);
        size_t cp = sdp.find("cpresent=");
        if (cp != std::string::npos) m_cpresent = atoi(sdp.c_str() + cp + 9);
    } else {
        return 0;
    }
    if (m_samples <= 0) m_samples = 48000;
    if (m_channels <= 0) m_channels = 2;
    bool lbr = m_mode == "AAC-lbr";
    std::string lowered = lower(sdp);
    m_size_length = fmtp_number(lowered, "sizelength=", lbr ? 6 : 13);
    m_index_length = fmtp_number(lowered, "indexlength=", lbr ? 2 : 3);
    m_index_delta_length = fmtp_number(lowered, "indexdeltalength=", lbr ? 2 : 3);
    if (m_size_length < 0 || m_size_length > 16) m_size_length = 13;
    if (m_index_length < 0 || m_index_length > 16) m_index_length = 3;
    if (m_index_delta_length < 0 || m_index_delta_length > 16) m_index_delta_length = 3;
    return 1;
}

void tiny_rtpdec_aac::deliver(const unsigned char* data, unsigned size, uint32_t rtp_time) {
    unsigned long long ts = m_clock.advance(rtp_time, unsigned(m_samples));
    if (m_callback)
        m_callback->on_audio(AUDIO_AAC, m_samples, m_channels, const_cast<unsigned char*>(data), size,
                             ts, m_id);
}

int tiny_rtpdec_aac::pushrtp(rtp_package& package) {
    const unsigned char* p = package.getpayloaddata();
    unsigned L = package.getpayloadlen();
    uint32_t t = package.gettimestamp();
    if (!m_latm) {
        if (L < 2) return 0;
        unsigned header_bits = (unsigned(p[0]) << 8) | p[1];
        unsigned header_bytes = (header_bits + 7) / 8;
        if (2 + header_bytes > L) return 0;
        const unsigned char* data = p + 2 + header_bytes;
        unsigned left = L - 2 - header_bytes;
        if (m_size_length == 0) {
            if (left) deliver(data, left, t);
            return 0;
        }
        // Every AU header names one access unit; several may share a packet.
        bit_reader headers(p + 2, header_bits);
        uint32_t au_time = t;
        bool first = true;
        unsigned size = 0, index = 0;
        while (headers.left() > 0) {
            if (!headers.read(m_size_length, &size)) break;
            if (!headers.read(first ? m_index_length : m_index_delta_length, &index)) break;
            if (size == 0 || size > left) break;  // a fragment or a broken header
            deliver(data, size, au_time);
            data += size;
            left -= size;
            au_time += 1024;
            first = false;
        }
        return 0;
    }
    if (m_cpresent != 0) return 0;
    unsigned off = 0;
    std::vector<unsigned char> block;
    while (off < L) {
        unsigned len = 0;
        while (off < L) {
            unsigned char b = p[off++];
            len += b;
            if (b != 255) break;
        }
        if (len == 0 || len > L - off) break;
        block.assign(p + off, p + off + len);
        deliver(block.data(), len, t);
        off += len;
    }
    return 0;
}
