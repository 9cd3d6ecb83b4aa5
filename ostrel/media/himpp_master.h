#pragma once

// The encoder's one media-pipeline object. It owns the numbers of every
// media resource (capture device and channels, scaler groups, encoder
// channels, the JPEG decoder channel, the loop-out, the audio devices), the
// board's audio device table and the module start and stop operations, and
// runs the long loops that move frames.
//
//   capture chn 16 --(video loop)--> encoder 0 (main stream)
//                                 \-> scaler 0 --> encoder 1 (chn 0), encoder 2 (chn 2)
//                                 \-> scaler 1 --> JPEG encoder (snapshots)
//   capture chn 17 --> scaler 2 --> display layer 0 (loop-out)

#include <map>
#include <mutex>
#include <string>

#include "hi_comm_aio.h"
#include "hi_comm_video.h"
#include "hi_comm_venc.h"
#include "hi_common.h"
#include "media/media_state.h"
#include "settings/global.h"

class UDPSocket;

enum AUDIO_DEV_E { AUDIO_DEV_HDMI = 0, AUDIO_DEV_35MM = 1, AUDIO_DEV_I2S = 2 };

class HimppMaster {
public:
    struct AUDIO_DEV_ATTR_S {
        int dev;        // audio device number, -1 absent
        int work_mode;  // platform I2S work mode; 6 marks an absent entry
        int codec;      // the TLV320 must be configured when this input is used
        int clk_sel;    // 1: the input runs on the output's clock
    };
    // Inputs HDMI, 3.5 mm, I2S, then outputs HDMI, 3.5 mm, I2S.
    struct AIO_DEV_ATTR_S {
        AUDIO_DEV_ATTR_S dev[6];
    };

    HimppMaster();
    // Releases everything (once; Release may have done it already).
    ~HimppMaster();
    // The destructor's work, for the stop after a signal: the singleton
    // itself lives on until the process ends.
    void Release();
    HimppMaster(const HimppMaster&) = delete;
    HimppMaster& operator=(const HimppMaster&) = delete;

    int InitHimpp();
    int VpssModuleInit();
    int ViModuleInit(RECT_S rect, int scanMode, unsigned frameRate);
    int VencModuleInit(SIZE_S size0, SIZE_S size1, SIZE_S size2, const box::CopyableAtomic<int>* payload,
                       const box::CopyableAtomic<int>* rcMode, const box::CopyableAtomic<int>* profile, const box::CopyableAtomic<int>* gop,
                       const box::CopyableAtomic<int>* bitRate, int srcFrameRate, const box::CopyableAtomic<int>* dstFrameRate,
                       const box::CopyableAtomic<int>* minQp, const box::CopyableAtomic<int>* maxQp, const box::CopyableAtomic<int>* minIQp,
                       const box::CopyableAtomic<int>* iQp, const box::CopyableAtomic<int>* pQp, const box::CopyableAtomic<int>* statTime,
                       const box::CopyableAtomic<int>* minIProp, const box::CopyableAtomic<int>* maxIProp);
    int SnapModuleInit(SIZE_S size);
    int VdecModuleInit(unsigned chn);
    int BindPreViewSys();
    int VencModuleDestroy(unsigned first, unsigned count);
    int SnapModuleDestroy();
    int VpssModuleDestroy();
    int VoModuleDestroy();
    int StopViModule();
    bool VoModeuleInit();

    // Audio devices, codec and AAC encoder (mode is not used).
    int AiModuleInit(int mode, int rate);
    int AoModuleInit(int rate);
    int AudioModuleInit(int mode, AUDIO_SAMPLE_RATE_E rate);
    int AiModuleDestroy();
    int AoModuleDestroy();
    int AudioModuleDestroy();
    int GetAiDev(AUDIO_DEV_E kind, AUDIO_DEV_ATTR_S* attr);
    int GetAoDev(AUDIO_DEV_E kind, AUDIO_DEV_ATTR_S* attr);

    // The no-signal picture.
    int SetUserPic();
    int ReSetUserPic();
    int EnableUserPic();
    int DisableUserPic();

    // Thread bodies.
    int StartVideoGet();
    bool StartPushVenc(unsigned index);
    int StartAudioEnc();
    // The snapshot loop on the JPEG channel (index is always 0): 0 when the
    // channel has no descriptor, else 1 when the loop ends.
    int GetVencRateSnap(unsigned index);
    // One JPEG as snapshot datagrams to ip:port, paced by snap_delay; with
    // levels the audio levels go behind it (data has room for them).
    // Returns 1.
    int SendSnap(unsigned char* data, unsigned length, unsigned chunk, UDPSocket* socket, const char* ip,
                 unsigned port, bool levels);

    // What the loops and tests read.
    int venc_chn(int i) const { return venc_chn_[i]; }
    int snap_venc_chn() const { return snap_venc_chn_; }
    int max_width() const { return max_width_; }
    int max_height() const { return max_height_; }
    SIZE_S venc_size(int i) const { return venc_size_[i]; }
    int ai_dev(int kind) const { return ai_dev_[kind]; }
    int ao_dev(int kind) const { return ao_dev_[kind]; }
    const std::map<std::string, AIO_DEV_ATTR_S>& board_audio() const { return board_audio_; }

private:
    int UserPicture(bool again);
    // ANDs the captured frame with the mark mask, then ORs the mark colours in.
    void DrawMarks(VIDEO_FRAME_INFO_S* frame);
    // ANDs the title's rectangle with its mask, then ORs its colours in.
    void DrawTitle(VIDEO_FRAME_INFO_S* frame, VIDEO_FRAME_INFO_S* color, VIDEO_FRAME_INFO_S* mask, const RECT_S& title);
    bool ResampleFor(int kind, int workMode) const;

    int max_width_ = 3840;
    int max_height_ = 2160;
    int vo_layer_ = 0;
    int vo_dev_ = 0;
    int vi_dev_ = 4;
    int vi_chn_ = 16;
    int vpss_grp_cnt_ = 3;
    int vpss_chn_cnt_ = 3;
    int vb_blk_cnt_ = 64;
    int venc_chn_[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    int snap_venc_chn_ = 0;
    int vo_chn_ = 0;
    int cap_width_ = 0;
    int cap_height_ = 0;
    SIZE_S venc_size_[3] = {};
    int in_width_ = 0;
    int in_height_ = 0;
    int in_frame_rate_ = 0;
    int ai_chn_ = 0;
    std::map<std::string, AIO_DEV_ATTR_S> board_audio_;
    int ao_dev_[3] = {-1, -1, -1};
    int ai_dev_[3] = {-1, -1, -1};
    // Held by the audio loop for each pass over the devices and by their
    // set-up and take-down.
    std::mutex audio_devices_;
    AIO_DEV_ATTR_S aio_dev_attr_ = {{{0, 1, 0, 0}, {2, 0, 0, 0}, {-1, 6, 0, 0}, {2, 0, 0, 0}, {0, 0, 0, 0}, {-1, 6, 0, 0}}};
    int ao_init_ok_ = 0;
    bool ai_resample_[3] = {false, false, false};
    bool user_pic_decoded_ = false;
    bool released_ = false;  // the start-up JPEG is held in g_media.bg_picture
};

// After a command forced GOP 1 to get key frames at once: the configured
// GOP is written back once four key frames came in a row, and only while an
// input signal is present.
void RestoreGop(int channel, int configuredGop, int keyRun);

// One RTSP session per encoded stream, "/0", "/1", "/2", handles in
// g_media.rtsp_stream.
void OpenRtspStreams();

// The encoder channels from the parameter block, as start-up makes them.
int VencModuleInitFromParam(HimppMaster& himpp);

// The module bring-up order of start-up, on the singleton or on the given
// object; returns 1.
int InitHisiSysterm();
int InitHisiSysterm(HimppMaster& himpp);
