#pragma once

#include <cstdint>

// Readers that turn the parameter sets of an SDP into a picture size, and the
// fmtp attribute reader of the H.265 SDP.

enum BitstreamErr_t { BITSTREAM_TOO_MANY_BITS = 0, BITSTREAM_PAST_END = 1 };

// Bit reader with a bit budget; throws BitstreamErr_t when asked for more.
class CBitstream {
public:
    void init(const unsigned char* data, unsigned bits);
    unsigned GetBits(unsigned n);
    unsigned PeekBits(unsigned n);
    void bookmark(int set);
    int bits_remain() const;

private:
    struct State {
        const unsigned char* pos = nullptr;
        unsigned byte = 0;
        unsigned byte_bits = 0;   // bits of `byte` not yet read
        unsigned budget = 0;      // bits not yet loaded into `byte`
    };
    State m_state;
    State m_saved;
    bool m_bookmarked = false;
};

unsigned h264_ue(CBitstream* bs);
int h264_se(CBitstream* bs);
void h264_check_0s(CBitstream* bs, int n);
void scaling_list(unsigned count, CBitstream* bs);

struct h264_sps_t {
    uint8_t nal_ref_idc;
    uint8_t nal_unit_type;
    uint8_t profile_idc;
    uint8_t chroma_format_idc;
    uint8_t separate_colour_plane_flag;
    uint32_t bit_depth_luma_minus8;
    uint32_t bit_depth_chroma_minus8;
    uint8_t qpprime_y_zero_transform_bypass_flag;
    uint8_t seq_scaling_matrix_present_flag;
    uint32_t log2_max_frame_num_minus4;
    uint32_t pic_order_cnt_type;
    uint32_t log2_max_pic_order_cnt_lsb_minus4;
    uint8_t delta_pic_order_always_zero_flag;
    uint8_t frame_mbs_only_flag;
    int32_t width;
    int32_t height;
};

// Reads an SPS NAL unit of bits/8 bytes (header byte included); width and
// height are those of the cropped picture. May throw BitstreamErr_t when the
// data is shorter than its fields.
void h264_parse_sequence_parameter_set(h264_sps_t* out, const unsigned char* data, int bits);

// Bit reader over a NAL unit that drops emulation-prevention bytes. Reading
// past the end yields zero bits.
class NALBitstream {
public:
    NALBitstream() = default;
    NALBitstream(const void* data, int size) { Init(data, size); }
    void Init(const void* data, int size);
    unsigned char GetBYTE();
    unsigned GetBit();
    unsigned GetWord(int n);
    unsigned GetUE();
    // Whether a read went beyond the data (and so yielded made-up zero bits).
    bool past_end() const { return m_past_end; }

private:
    const unsigned char* m_data = nullptr;
    int m_size = 0;
    int m_pos = 0;
    int m_bits = 0;
    unsigned char m_byte = 0;
    int m_zeros = 0;
    bool m_past_end = false;
};

struct vc_params_t {
    int32_t width;
    int32_t height;
    int32_t profile;
    int32_t level;
    int32_t nal_length_size;  // not set by the parser
};

// Reads an H.265 SPS NAL unit (header included) as far as the bit depths.
// width and height are those of the conformance window.
bool ParseSequenceParameterSet(const unsigned char* data, int size, vc_params_t& params);

// The id of a parameter set NAL unit (header included): H.264 SPS and PPS,
// H.265 VPS, SPS and PPS. False (id 0) when the unit is of another type or
// too short to hold its id.
bool h264_param_set_id(const unsigned char* nal, unsigned len, unsigned* id);
bool h265_param_set_id(const unsigned char* nal, unsigned len, unsigned* id);

int copy_token_until(char* out, int out_size, const char* separators, char** cursor);
int copy_token_skip_slash(char* out, int out_size, const char* separators, char** cursor);
bool has_prefix(const char* text, const char* prefix, char** rest);
// One attribute=value pair of an fmtp line; 0 at the end of the text.
int next_fmtp_pair(char** cursor, char* attr, int attr_size, char* value, int value_size);
