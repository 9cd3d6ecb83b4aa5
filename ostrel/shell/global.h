#pragma once

// The encoder's live parameter block and the values derived beside it.

#include <memory>
#include <new>
#include <string>

struct VENC_SIZE_S {
    unsigned width;
    unsigned height;
};

struct VI_PARAM_S {
    unsigned vi_width;
    unsigned vi_height;
    int vi_frame_rate;
    unsigned vi_rect_x;
    unsigned vi_rect_y;
    unsigned vi_rect_width;
    unsigned vi_rect_height;
    int vi_scan_mode;
    int vi_icap_sel;
    int crop_enable;
    unsigned crop_x;
    unsigned crop_y;
    unsigned crop_width;
    unsigned crop_height;
    int vi_double_height;
    int same_input[3];
    int stream_count;
    VENC_SIZE_S venc_size[3];
    unsigned snap_x;
    unsigned snap_y;
    unsigned snap_width;
    unsigned snap_height;
    int gop[3];
    int profile[3];
    int bit_rate[3];
    int dst_frame_rate[3];
    int venc_type[3];
    int rc_mode[3];
    int min_qp[3];
    int max_qp[3];
    int min_i_prop[3];
    int max_i_prop[3];
    int min_i_qp[3];
    int i_qp[3];
    int p_qp[3];
    int stat_time[3];
    int snap_crop_enable;
    int snap_enable;
    int snap_quality;
    int snap_delay;
    int snap_len;
    int osd_enable;
    int osd_size;
    int osd_mode;
    int osd_x;
    int osd_y;
    int osd_reserved;
    int osd_high;
    int out_same_in;
    int mcast_enable[3];
    char mcast_ip[3][20];
    int mcast_port[3];
    int mcast_num[3];
    int au_mcast_enable;
    char au_mcast_ip[20];
    int au_mcast_port;
    int snap_mcast_enable;
    char snap_mcast_ip[20];
    int snap_mcast_port;
    int snap_mcast_freq;
    int snap_mcast_level;
    int audio_mode;
    int ai_coder_format;
    int ai_sample_rate;
    int ai_bit_rate;
    int ai_volume;
    int ao_volume;
    int rback_enable;
    char rback_ip[20];
    int rback_port;
    int rback_freq;
    int bg_mode;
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

    bool gb_master = false;
    bool vi_master = false;
    int vi_sync_time = 0;
    char masterIP[20] = {};
    char ip_map[20][20] = {};
    int ip_num = 0;
    int vi_module = 0;
    int ttl = 1;
    int MultCastCtrl_num = -1;
    int varne_rtsp = 0;
    int a_type = 0;
    int v_type[3] = {0, 0, 0};
    std::unique_ptr<aacenc> g_audio_aac;
    int audio_set = 5;
    int ao_set = 0;
    int vi_clk_edge = 2;
};

extern ParamState g_params;

// Puts a state back to its start values by building a fresh one in its
// place (tests, with the threads that use it stopped).
template <class State>
void RenewState(State& state) {
    state.~State();
    new (&state) State();
}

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
