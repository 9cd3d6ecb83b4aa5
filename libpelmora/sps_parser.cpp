#include "sps_parser.h"

#include <cstring>
#include <vector>

void CBitstream::init(const unsigned char* data, unsigned bits) {
    m_state = State();
    m_state.pos = data;
    m_state.budget = bits;
    m_bookmarked = false;
}

unsigned CBitstream::GetBits(unsigned n) {
    if (n > 32) throw BITSTREAM_TOO_MANY_BITS;
    unsigned value = 0;
    while (n > 0) {
        if (m_state.byte_bits == 0) {
            if (m_state.budget == 0) throw BITSTREAM_PAST_END;
            m_state.byte = *m_state.pos++;
            if (m_state.budget >= 8) {
                m_state.byte_bits = 8;
                m_state.budget -= 8;
            } else {
                // Only the top bits of a last byte that the budget partly covers.
                m_state.byte_bits = m_state.budget;
                m_state.byte >>= (8 - m_state.budget);
                m_state.budget = 0;
            }
        }
        unsigned take = n < m_state.byte_bits ? n : m_state.byte_bits;
        unsigned shift = m_state.byte_bits - take;
        unsigned bits = (m_state.byte >> shift) & ((1u << take) - 1);
        value = take == 32 ? bits : (value << take) | bits;
        m_state.byte_bits -= take;
        n -= take;
    }
    return value;
}

unsigned CBitstream::PeekBits(unsigned n) {
    bookmark(1);
    unsigned v;
    try {
        v = GetBits(n);
    } catch (...) {
        bookmark(0);
        throw;
    }
    bookmark(0);
    return v;
}

void CBitstream::bookmark(int set) {
    if (set) {
        m_saved = m_state;
        m_bookmarked = true;
    } else if (m_bookmarked) {
        m_state = m_saved;
        m_bookmarked = false;
    }
}

int CBitstream::bits_remain() const { return int(m_state.byte_bits + m_state.budget); }

namespace {
// A window that would leave no picture is taken for a broken one and ignored,
// as decoders do.
void apply_crop(uint64_t* width, uint64_t* height, uint64_t unit_x, uint64_t unit_y, const uint64_t crop[4]) {
    uint64_t cut_x = (crop[0] + crop[1]) * unit_x;
    uint64_t cut_y = (crop[2] + crop[3]) * unit_y;
    if (cut_x >= *width || cut_y >= *height) return;
    *width -= cut_x;
    *height -= cut_y;
}

int leading_zeros(unsigned byte) {
    int zeros = 0;
    for (unsigned mask = 0x80; mask && !(byte & mask); mask >>= 1) ++zeros;
    return zeros;
}
}  // namespace

unsigned h264_ue(CBitstream* bs) {
    int zeros = 0;
    unsigned peek;
    for (;;) {
        int remain = bs->bits_remain();
        if (remain >= 8) {
            peek = bs->PeekBits(8);
            if (peek == 0) {
                bs->GetBits(8);
                zeros += 8;
                continue;
            }
        } else {
            peek = remain > 0 ? bs->PeekBits(unsigned(remain)) << (8 - remain) : 0;
        }
        break;
    }
    int more = leading_zeros(peek);
    bs->GetBits(unsigned(more));
    zeros += more;
    return bs->GetBits(unsigned(zeros + 1)) - 1;
}

int h264_se(CBitstream* bs) {
    unsigned k = h264_ue(bs);
    return (k & 1) ? int((k + 1) / 2) : -int(k / 2);
}

void h264_check_0s(CBitstream* bs, int n) { bs->GetBits(unsigned(n)); }

void scaling_list(unsigned count, CBitstream* bs) {
    int last = 8, next = 8;
    for (unsigned j = 0; j < count; ++j) {
        if (next != 0) {
            // A hostile stream may code any 32-bit delta; the sum is taken
            // modulo 256 as for the small deltas real encoders write.
            long long delta = h264_se(bs);
            next = static_cast<int>(((last + delta) % 256 + 256) % 256);
        }
        if (next != 0) last = next;
    }
}

void h264_parse_sequence_parameter_set(h264_sps_t* out, const unsigned char* data, int bits) {
    int size = bits / 8;
    std::vector<unsigned char> rbsp;
    rbsp.reserve(size_t(size > 0 ? size : 0));
    int zeros = 0;
    for (int i = 0; i < size; ++i) {
        if (zeros >= 2 && data[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = data[i] == 0 ? zeros + 1 : 0;
        rbsp.push_back(data[i]);
    }
    CBitstream bs;
    bs.init(rbsp.data(), unsigned(rbsp.size() * 8));
    bs.GetBits(1);
    out->nal_ref_idc = uint8_t(bs.GetBits(2));
    out->nal_unit_type = uint8_t(bs.GetBits(5));
    if (out->nal_unit_type != 7) return;
    out->profile_idc = uint8_t(bs.GetBits(8));
    bs.GetBits(4);  // constraint_set0..3
    h264_check_0s(&bs, 4);
    bs.GetBits(8);  // level_idc
    h264_ue(&bs);   // seq_parameter_set_id
    // The profiles whose SPS carries the chroma format and bit depths; every
    // other profile is 4:2:0.
    unsigned chroma = 1;
    unsigned p = out->profile_idc;
    if (p == 100 || p == 110 || p == 122 || p == 244 || p == 44 || p == 83 || p == 86 || p == 118 ||
        p == 128 || p == 138 || p == 139 || p == 134 || p == 135 || p == 144) {
        chroma = h264_ue(&bs);
        out->chroma_format_idc = uint8_t(chroma);
        if (chroma == 3) out->separate_colour_plane_flag = uint8_t(bs.GetBits(1));
        out->bit_depth_luma_minus8 = h264_ue(&bs);
        out->bit_depth_chroma_minus8 = h264_ue(&bs);
        out->qpprime_y_zero_transform_bypass_flag = uint8_t(bs.GetBits(1));
        out->seq_scaling_matrix_present_flag = uint8_t(bs.GetBits(1));
        if (out->seq_scaling_matrix_present_flag) {
            for (int i = 0; i < 8; ++i)
                if (bs.GetBits(1)) scaling_list(i < 6 ? 16 : 64, &bs);
        }
    }
    out->log2_max_frame_num_minus4 = h264_ue(&bs);
    out->pic_order_cnt_type = h264_ue(&bs);
    if (out->pic_order_cnt_type == 0) {
        out->log2_max_pic_order_cnt_lsb_minus4 = h264_ue(&bs);
    } else if (out->pic_order_cnt_type == 1) {
        out->delta_pic_order_always_zero_flag = uint8_t(bs.GetBits(1));
        h264_se(&bs);
        h264_se(&bs);
        unsigned cycle = h264_ue(&bs);
        for (unsigned i = 0; i < cycle && bs.bits_remain() > 0; ++i) h264_se(&bs);
    }
    h264_ue(&bs);   // num_ref_frames
    bs.GetBits(1);  // gaps_in_frame_num_value_allowed_flag
    unsigned wmbs = h264_ue(&bs);
    unsigned hmaps = h264_ue(&bs);
    out->frame_mbs_only_flag = uint8_t(bs.GetBits(1));
    if (!out->frame_mbs_only_flag) bs.GetBits(1);
    bs.GetBits(1);  // direct_8x8_inference_flag
    uint64_t crop[4] = {0, 0, 0, 0};  // left, right, top, bottom
    if (bs.GetBits(1)) {
        for (uint64_t& c : crop) c = h264_ue(&bs);
    }
    uint64_t width = (uint64_t(wmbs) + 1) * 16;
    uint64_t height = (uint64_t(hmaps) + 1) * (2 - out->frame_mbs_only_flag) * 16;
    // The picture the decoder shows is the coded one less the cropping
    // window, counted in chroma samples (rows of a field pair when coded as fields).
    bool mono = chroma == 0 || out->separate_colour_plane_flag;
    uint64_t unit_x = mono || chroma == 3 ? 1 : 2;
    uint64_t unit_y = (mono || chroma != 1 ? 1 : 2) * (2 - out->frame_mbs_only_flag);
    apply_crop(&width, &height, unit_x, unit_y, crop);
    out->width = int32_t(width);
    out->height = int32_t(height);
}

void NALBitstream::Init(const void* data, int size) {
    m_data = static_cast<const unsigned char*>(data);
    m_size = size;
    m_pos = 0;
    m_bits = 0;
    m_byte = 0;
    m_zeros = 0;
    m_past_end = false;
}

unsigned char NALBitstream::GetBYTE() {
    if (m_pos >= m_size) {
        m_past_end = true;
        return 0;
    }
    unsigned char b = m_data[m_pos++];
    if (b == 0) {
        ++m_zeros;
        if (m_zeros == 2 && m_pos < m_size && m_data[m_pos] == 0x03) {
            ++m_pos;
            m_zeros = 0;
        }
    } else {
        m_zeros = 0;
    }
    return b;
}

unsigned NALBitstream::GetBit() {
    if (m_bits == 0) {
        m_byte = GetBYTE();
        m_bits = 8;
    }
    --m_bits;
    return (m_byte >> m_bits) & 1;
}

unsigned NALBitstream::GetWord(int n) {
    unsigned v = 0;
    for (int i = 0; i < n; ++i) v = (v << 1) | GetBit();
    return v;
}

unsigned NALBitstream::GetUE() {
    int zeros = 0;
    // The end of the data reads as zero bits; stop counting there.
    while (zeros < 32 && GetBit() == 0) {
        ++zeros;
        if (m_pos >= m_size && m_bits == 0) break;
    }
    if (zeros >= 32) return 0;
    return GetWord(zeros) + (1u << zeros) - 1;
}

namespace {

// Reads an H.265 SPS from behind its NAL unit header up to and including
// sps_seq_parameter_set_id; false when the sub-layer count or the id is out of range.
bool h265_sps_head(NALBitstream& bs, vc_params_t* params, unsigned* id) {
    bs.GetWord(4);  // sps_video_parameter_set_id
    unsigned maxSubLayersMinus1 = bs.GetWord(3);
    if (maxSubLayersMinus1 >= 7) return false;
    bs.GetWord(1);
    bs.GetWord(2);
    bs.GetWord(1);
    unsigned profile = bs.GetWord(5);
    bs.GetWord(32);
    bs.GetWord(4);
    bs.GetWord(32);
    bs.GetWord(12);  // 44 reserved bits
    unsigned level = bs.GetWord(8);
    if (params) {
        params->profile = int32_t(profile);
        params->level = int32_t(level);
    }
    unsigned profilePresent[8] = {0}, levelPresent[8] = {0};
    for (unsigned i = 0; i < maxSubLayersMinus1; ++i) {
        profilePresent[i] = bs.GetWord(1);
        levelPresent[i] = bs.GetWord(1);
    }
    if (maxSubLayersMinus1 > 0)
        for (unsigned i = maxSubLayersMinus1; i < 8; ++i) bs.GetWord(2);
    for (unsigned i = 0; i < maxSubLayersMinus1; ++i) {
        if (profilePresent[i]) {
            bs.GetWord(8);
            bs.GetWord(32);
            bs.GetWord(4);
            bs.GetWord(32);
            bs.GetWord(12);
        }
        if (levelPresent[i]) bs.GetWord(8);
    }
    *id = bs.GetUE();
    return *id <= 15;
}

}  // namespace

bool ParseSequenceParameterSet(const unsigned char* data, int size, vc_params_t& params) {
    if (size < 20) return false;
    NALBitstream bs(data + 2, size - 2);
    unsigned id = 0;
    if (!h265_sps_head(bs, &params, &id)) return false;
    unsigned chroma = bs.GetUE();
    if (chroma > 3) return false;
    unsigned separate = chroma == 3 ? bs.GetWord(1) : 0;
    uint64_t width = bs.GetUE();
    uint64_t height = bs.GetUE();
    uint64_t window[4] = {0, 0, 0, 0};  // left, right, top, bottom
    if (bs.GetWord(1)) {
        for (uint64_t& w : window) w = bs.GetUE();
    }
    // The conformance window, in chroma samples, is what a decoder outputs.
    bool mono = chroma == 0 || separate;
    apply_crop(&width, &height, mono || chroma == 3 ? 1 : 2, mono || chroma != 1 ? 1 : 2, window);
    params.width = int32_t(width);
    params.height = int32_t(height);
    return bs.GetUE() == bs.GetUE();
}

bool h264_param_set_id(const unsigned char* nal, unsigned len, unsigned* id) {
    *id = 0;
    if (len < 1) return false;
    int type = nal[0] & 0x1f;
    unsigned skip = type == 7 ? 4 : type == 8 ? 1 : 0;
    if (!skip || len <= skip) return false;
    NALBitstream bs(nal + skip, int(len - skip));
    unsigned value = bs.GetUE();
    if (bs.past_end()) return false;
    *id = value;
    return true;
}

bool h265_param_set_id(const unsigned char* nal, unsigned len, unsigned* id) {
    *id = 0;
    if (len < 3) return false;
    int type = (nal[0] >> 1) & 0x3f;
    NALBitstream bs(nal + 2, int(len - 2));
    unsigned value = 0;
    if (type == 32) {
        value = bs.GetWord(4);
    } else if (type == 33) {
        h265_sps_head(bs, nullptr, &value);
    } else if (type == 34) {
        value = bs.GetUE();
    } else {
        return false;
    }
    if (bs.past_end()) return false;
    *id = value;
    return true;
}

int copy_token_until(char* out, int out_size, const char* separators, char** cursor) {
    char* p = *cursor;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    int n = 0;
    while (*p && !strchr(separators, *p)) {
        if (n < out_size - 1) out[n++] = *p;
        ++p;
    }
    if (out_size > 0) out[n] = 0;
    *cursor = p;
    return n;
}

int copy_token_skip_slash(char* out, int out_size, const char* separators, char** cursor) {
    if (**cursor == '/') ++*cursor;
    return copy_token_until(out, out_size, separators, cursor);
}

bool has_prefix(const char* text, const char* prefix, char** rest) {
    size_t n = strlen(prefix);
    if (strncmp(text, prefix, n) != 0) return false;
    if (rest) *rest = const_cast<char*>(text + n);
    return true;
}

int next_fmtp_pair(char** cursor, char* attr, int attr_size, char* value, int value_size) {
    if (attr_size > 0) attr[0] = 0;
    if (value_size > 0) value[0] = 0;
    char* p = *cursor;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    *cursor = p;
    if (!*p) return 0;
    copy_token_skip_slash(attr, attr_size, "=", cursor);
    if (**cursor == '=') ++*cursor;
    copy_token_until(value, value_size, ";", cursor);
    if (**cursor == ';') ++*cursor;
    return 1;
}
