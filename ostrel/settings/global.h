#pragma once

// The encoder's live parameter block and the values derived beside it.

#include <memory>
#include <string>

#include "fresh_state.h"

struct VENC_SIZE_S {
    box::CopyableAtomic<unsigned> width;
    box::CopyableAtomic<unsigned> height;
};

struct VI_PARAM_S {
    box::CopyableAtomic<unsigned> vi_width;
    box::CopyableAtomic<unsigned> vi_height;
    box::CopyableAtomic<int> vi_frame_rate;
    box::CopyableAtomic<unsigned> vi_rect_x;
    box::CopyableAtomic<unsigned> vi_rect_y;
    box::CopyableAtomic<unsigned> vi_rect_width;
    box::CopyableAtomic<unsigned> vi_rect_height;
    box::CopyableAtomic<int> vi_scan_mode;
    box::CopyableAtomic<int> vi_icap_sel;
    box::CopyableAtomic<int> crop_enable;
    box::CopyableAtomic<unsigned> crop_x;
    box::CopyableAtomic<unsigned> crop_y;
    box::CopyableAtomic<unsigned> crop_width;
    box::CopyableAtomic<unsigned> crop_height;
    box::CopyableAtomic<int> vi_double_height;
    box::CopyableAtomic<int> same_input[3];
    box::CopyableAtomic<int> stream_count;
    VENC_SIZE_S venc_size[3];
    box::CopyableAtomic<unsigned> snap_x;
    box::CopyableAtomic<unsigned> snap_y;
    box::CopyableAtomic<unsigned> snap_width;
    box::CopyableAtomic<unsigned> snap_height;
    box::CopyableAtomic<int> gop[3];
    box::CopyableAtomic<int> profile[3];
    box::CopyableAtomic<int> bit_rate[3];
    box::CopyableAtomic<int> dst_frame_rate[3];
    box::CopyableAtomic<int> venc_type[3];
    box::CopyableAtomic<int> rc_mode[3];
    box::CopyableAtomic<int> min_qp[3];
    box::CopyableAtomic<int> max_qp[3];
    box::CopyableAtomic<int> min_i_prop[3];
    box::CopyableAtomic<int> max_i_prop[3];
    box::CopyableAtomic<int> min_i_qp[3];
    box::CopyableAtomic<int> i_qp[3];
    box::CopyableAtomic<int> p_qp[3];
    box::CopyableAtomic<int> stat_time[3];
    box::CopyableAtomic<int> snap_crop_enable;
    box::CopyableAtomic<int> snap_enable;
    box::CopyableAtomic<int> snap_quality;
    box::CopyableAtomic<int> snap_delay;
    box::CopyableAtomic<int> snap_len;
    box::CopyableAtomic<int> osd_enable;
    box::CopyableAtomic<int> osd_size;
    box::CopyableAtomic<int> osd_mode;
    box::CopyableAtomic<int> osd_x;
    box::CopyableAtomic<int> osd_y;
    box::CopyableAtomic<int> osd_reserved;
    box::CopyableAtomic<int> osd_high;
    box::CopyableAtomic<int> out_same_in;
    box::CopyableAtomic<int> mcast_enable[3];
    char mcast_ip[3][20];
    box::CopyableAtomic<int> mcast_port[3];
    box::CopyableAtomic<int> mcast_num[3];
    box::CopyableAtomic<int> au_mcast_enable;
    char au_mcast_ip[20];
    box::CopyableAtomic<int> au_mcast_port;
    box::CopyableAtomic<int> snap_mcast_enable;
    char snap_mcast_ip[20];
    box::CopyableAtomic<int> snap_mcast_port;
    box::CopyableAtomic<int> snap_mcast_freq;
    box::CopyableAtomic<int> snap_mcast_level;
    box::CopyableAtomic<int> audio_mode;
    box::CopyableAtomic<int> ai_coder_format;
    box::CopyableAtomic<int> ai_sample_rate;
    box::CopyableAtomic<int> ai_bit_rate;
    box::CopyableAtomic<int> ai_volume;
    box::CopyableAtomic<int> ao_volume;
    box::CopyableAtomic<int> rback_enable;
    char rback_ip[20];
    box::CopyableAtomic<int> rback_port;
    box::CopyableAtomic<int> rback_freq;
    box::CopyableAtomic<int> bg_mode;
};

struct AAC_ENCODER_S;

// The AAC encoder object the audio thread encodes with: the platform
// encoder's handle (none until the audio start opens it), its sample rate
// and bit rate.
struct aacenc {
    AAC_ENCODER_S* handle;
    int reserved;
    int sample_rate;
    int bit_rate;
    // Interleaves `bytes` bytes of left and right samples and encodes them
    // as one frame; the platform encoder's result.
    int enc(const short* left, const short* right, int bytes, unsigned char* out, int* outLen);
};

// The audio thread pushes to the RTSP sessions of the first streams only
// (main and first sub stream); the others are opened without an audio
// track, as a player waits for every announced track before it plays.
constexpr int kAudioRtspStreams = 2;

// The parameter block and what para_init derives beside it. para_init fills
// it once from the settings; afterwards the media threads read it and the
// command handlers and input monitors change it. Every member's start value
// is its initialiser: a fresh ParamState is the state the program starts in.
struct ParamState {
    // Board identity: the "board" member of /version/hardware_info.
    char hw_info_[128] = {};
    VI_PARAM_S viParam = {};

    box::CopyableAtomic<bool> gb_master = false;
    box::CopyableAtomic<bool> vi_master = false;
    box::CopyableAtomic<int> vi_sync_time = 0;
    char masterIP[20] = {};
    char ip_map[20][20] = {};
    box::CopyableAtomic<int> ip_num = 0;
    box::CopyableAtomic<int> vi_module = 0;
    box::CopyableAtomic<int> ttl = 1;
    box::CopyableAtomic<int> MultCastCtrl_num = -1;
    box::CopyableAtomic<int> varne_rtsp = 0;
    box::CopyableAtomic<int> a_type = 0;
    box::CopyableAtomic<int> v_type[3] = {0, 0, 0};
    std::unique_ptr<aacenc> g_audio_aac;
    box::CopyableAtomic<int> audio_set = 5;
    box::CopyableAtomic<int> ao_set = 0;
    box::CopyableAtomic<int> vi_clk_edge = 2;
};

extern ParamState g_params;

// Fills viParam and the globals above from the settings, drives the board's
// switching GPIO lines and makes the audio encoder object; saves the store.
void para_init();

class SoftwareConfig;

// The fourteen per-stream encoder arrays of viParam (gop ... stat_time)
// from the stored settings of the three streams.
void FillStreamArrays(SoftwareConfig& cfg);

// The crop rule: with cropping on, the main size is limited to the crop
// size, and the crop window becomes the capture rectangle (and the size of
// every stream that follows the input) only when it fits the input.
void ApplyCropToCapture();

// The board's gpio line ("12_2") that switches the loop-out between the
// hardware loop-through and the media platform's output; none on boards
// without one.
const char* LoopThroughGpioLine();

// The capture-timing state (vi_sync_time, masterIP, ip_map, ip_num) from
// the stored settings.
void RefreshViSyncState(SoftwareConfig& cfg);

// Copies a setting text into a fixed field of `size` bytes. A text that does
// not fit is refused with a log line, and the field keeps what it held, so
// that a long setting can never run past the field into its neighbours.
bool CopySettingText(char* field, size_t size, const std::string& text, const char* what);

// The address texts of the parameter block (the destinations, the timing
// master and slaves) are written by the command thread and by a sender
// joining its group again while the loops read them. CopySettingText and
// SetParamText write them under one lock; ParamText reads one whole.
std::string ParamText(const char* field);
void SetParamText(char* field, size_t size, const char* text);
