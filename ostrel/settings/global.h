#pragma once

// The encoder's live parameter block and the values derived beside it.

#include <memory>
#include <string>

#include "settings/shared_value.h"

struct VENC_SIZE_S {
    Shared<unsigned> width;
    Shared<unsigned> height;
};

struct VI_PARAM_S {
    Shared<unsigned> vi_width;
    Shared<unsigned> vi_height;
    Shared<int> vi_frame_rate;
    Shared<unsigned> vi_rect_x;
    Shared<unsigned> vi_rect_y;
    Shared<unsigned> vi_rect_width;
    Shared<unsigned> vi_rect_height;
    Shared<int> vi_scan_mode;
    Shared<int> vi_icap_sel;
    Shared<int> crop_enable;
    Shared<unsigned> crop_x;
    Shared<unsigned> crop_y;
    Shared<unsigned> crop_width;
    Shared<unsigned> crop_height;
    Shared<int> vi_double_height;
    Shared<int> same_input[3];
    Shared<int> stream_count;
    VENC_SIZE_S venc_size[3];
    Shared<unsigned> snap_x;
    Shared<unsigned> snap_y;
    Shared<unsigned> snap_width;
    Shared<unsigned> snap_height;
    Shared<int> gop[3];
    Shared<int> profile[3];
    Shared<int> bit_rate[3];
    Shared<int> dst_frame_rate[3];
    Shared<int> venc_type[3];
    Shared<int> rc_mode[3];
    Shared<int> min_qp[3];
    Shared<int> max_qp[3];
    Shared<int> min_i_prop[3];
    Shared<int> max_i_prop[3];
    Shared<int> min_i_qp[3];
    Shared<int> i_qp[3];
    Shared<int> p_qp[3];
    Shared<int> stat_time[3];
    Shared<int> snap_crop_enable;
    Shared<int> snap_enable;
    Shared<int> snap_quality;
    Shared<int> snap_delay;
    Shared<int> snap_len;
    Shared<int> osd_enable;
    Shared<int> osd_size;
    Shared<int> osd_mode;
    Shared<int> osd_x;
    Shared<int> osd_y;
    Shared<int> osd_reserved;
    Shared<int> osd_high;
    Shared<int> out_same_in;
    Shared<int> mcast_enable[3];
    char mcast_ip[3][20];
    Shared<int> mcast_port[3];
    Shared<int> mcast_num[3];
    Shared<int> au_mcast_enable;
    char au_mcast_ip[20];
    Shared<int> au_mcast_port;
    Shared<int> snap_mcast_enable;
    char snap_mcast_ip[20];
    Shared<int> snap_mcast_port;
    Shared<int> snap_mcast_freq;
    Shared<int> snap_mcast_level;
    Shared<int> audio_mode;
    Shared<int> ai_coder_format;
    Shared<int> ai_sample_rate;
    Shared<int> ai_bit_rate;
    Shared<int> ai_volume;
    Shared<int> ao_volume;
    Shared<int> rback_enable;
    char rback_ip[20];
    Shared<int> rback_port;
    Shared<int> rback_freq;
    Shared<int> bg_mode;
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

    Shared<bool> gb_master = false;
    Shared<bool> vi_master = false;
    Shared<int> vi_sync_time = 0;
    char masterIP[20] = {};
    char ip_map[20][20] = {};
    Shared<int> ip_num = 0;
    Shared<int> vi_module = 0;
    Shared<int> ttl = 1;
    Shared<int> MultCastCtrl_num = -1;
    Shared<int> varne_rtsp = 0;
    Shared<int> a_type = 0;
    Shared<int> v_type[3] = {0, 0, 0};
    std::unique_ptr<aacenc> g_audio_aac;
    Shared<int> audio_set = 5;
    Shared<int> ao_set = 0;
    Shared<int> vi_clk_edge = 2;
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
