#pragma once

// The processor's media engine: one object that owns the whole pipeline of
// the media platform (capture, scaler, display with its framebuffer layer,
// decoders, encoders, audio), the encoder and multicast settings, the RTSP
// stream-slot table and the per-board audio table. Exactly one exists per
// process, made on first use through Singleton<HimppMaster>.
//
// The object has no lock of its own: start-up, the command handlers, the
// display loop and the worker threads call it concurrently, and the settings
// below are plain fields that each user reads at the moment it uses them.

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "hi_comm_aio.h"
#include "hi_comm_hdmi.h"
#include "hi_comm_vdec.h"
#include "hi_comm_vi.h"
#include "hi_comm_video.h"
#include "hi_comm_vo.h"
#include "hi_comm_vpss.h"
#include "media/himpp_types.h"

class UDPSocket;

// The RTSP stream slots of the encoder channels. The last owner closes every
// open slot and stops the RTSP server.
struct server_rtsp {
    server_rtsp();
    ~server_rtsp();
    server_rtsp(const server_rtsp&) = delete;
    server_rtsp& operator=(const server_rtsp&) = delete;

    // RTSP slot of encoder channel i, -1 = closed. The commands reopen a
    // slot while the senders read it.
    std::atomic<int> streamHandle[4];
    int streamCount;      // slots in use, at most 4
    uint8_t bRunning;
    int videoType[10];    // 1 H.264, 2 H.265
    int audioType[10];    // 0 none, 1 AAC
};

// Frame slots of the encoded streams (the encoder's own numbering of the
// frames it sends, at a given rate).
class calc_pts {
public:
    explicit calc_pts(int frameRate) : frameRate_(frameRate) {}
    int FrameRate() const { return frameRate_; }

private:
    int frameRate_;
};

class HimppMaster {
public:
    // One audio device of a board: device number (-1 absent), AIO work mode
    // (0 I2S master, 1 slave, 6 none), TLV320 codec present, clock select.
    struct AUDIO_DEV_ATTR_S {
        int s32DevId;
        int s32WorkMode;
        int s32Codec;
        int s32ClkSel;
    };
    // AI HDMI, AI 3.5 mm, AI I2S, AO HDMI, AO 3.5 mm, AO I2S.
    struct AIO_DEV_ATTR_S {
        AUDIO_DEV_ATTR_S stAi[3];
        AUDIO_DEV_ATTR_S stAo[3];
    };

    HimppMaster();
    ~HimppMaster();
    HimppMaster(const HimppMaster&) = delete;
    HimppMaster& operator=(const HimppMaster&) = delete;

    // ---- board and settings ----
    void SetHardwareInfo(const std::string& board);
    std::string GetHardwareInfo() const;
    int GetAiDev(AUDIO_DEV_E dev, AUDIO_DEV_ATTR_S* out);
    int GetAoDev(AUDIO_DEV_E dev, AUDIO_DEV_ATTR_S* out);
    int AoDevUser() const;
    int AiDevUser() const;
    int GetMppModuleState(MODULE_NAME_E module) const;
    VENC_INFO_S GetVencStreamParam(int i) const;
    void SetVencStreamParam(int i, const VENC_INFO_S& info);
    void SetVencStreamParam(const VENC_INFO_S* list, unsigned n);
    MCAST_STREAM_PARAM_S GetVencMcastStreamParam(VENC_MULTICAST_MOD_E mod) const;
    void SetVencMcastStreamParam(VENC_MULTICAST_MOD_E mod, const MCAST_STREAM_PARAM_S& param);
    void SetSnapPackInterval(const unsigned& microseconds);
    void SetSnapCropSize(const hiSIZE_S& size);

    // ---- bring-up and teardown ----
    // Configures the system layer and pools and learns the output size and
    // rate; after a failed step the box is restarted (see the source).
    void InitHimpp(hiSIZE_S* voSizeOut, int* frameRateOut, int sync, hiSIZE_S maxPicture, int vdecChn, int vpssGrp,
                   int vencChn);
    // 0 when every module started, -1 when any failed (all are attempted).
    int AllModuleInit(int aiMode, int aoMode, int rate, int vdecMode, int rotate, int model, int hdmiMode,
                      unsigned bgColor, unsigned noInputColor);
    int AudioModuleInit(int aiMode, int aoMode, int rate);
    int AudioModuleDestroy();
    int VdecModuleInit(hiSIZE_S size, unsigned count, VIDEO_MODE_E mode, ROTATE_E rotate);
    int VdecModuleDestroy();
    int VpssModuleInit(hiSIZE_S chnSize, hiSIZE_S secondSize, unsigned groups);
    int VpssModuleDestroy();
    int VoModuleInit(VO_INTF_SYNC_E sync, hiSIZE_S size, unsigned rate, OUTPUT_MODEL_E model,
                     HI_HDMI_VIDEO_MODE_E hdmiMode, unsigned bgColor);
    int VoModuleDestroy();
    int FbModuleInit(VO_INTF_SYNC_E sync, hiSIZE_S size);
    int FbModuleDestory();
    int ViModuleInit(hiRECT_S capture, VI_SCAN_MODE_E scanMode, unsigned bgColor);
    int ViModuleDestroy();
    // Everything the destructor releases, released once; later calls do
    // nothing. Start-up's orderly and abnormal ends call it on the main
    // thread, so teardown never runs inside a signal handler.
    void Teardown();

    // ---- decoder channels and display windows ----
    int VdecProtocolSwitch(int chn, PAYLOAD_TYPE_E payload, hiSIZE_S size);
    int SetVoSize(int chn, hiRECT_S rect, int priority);
    int GetVoSize(int chn, int priority, hiRECT_S* out);
    int DisableVo(int chn, int priority);
    int SetScaleSize(int grp, int chn, hiSIZE_S size);
    int SetCropSize(int chn, hiRECT_S crop);
    int GetCropSize(int grp, hiRECT_S* out);
    int SetVpssBorder(int grp, bool enable, unsigned color, unsigned width, int chn);
    int SetVpssGrpFrameRate(int grp, int srcRate, int dstRate);
    int ShowJpeg(int chn, const std::string& path, hiRECT_S rect, int priority);
    int DestoryJpeg(int chn, int priority);
    int StartViVoLoopOut(int chn, int grp, hiRECT_S rect, int priority);
    int StopViVoLoopOut(int chn, int grp, int priority);
    int SetVoLayerCSC(const unsigned* values, unsigned count);
    // Start-up's form: luminance, contrast, hue, saturation and how many of
    // them apply.
    int SetVoLayerCSC(int luma, int contrast, int hue, int saturation, int count);
    int VdecBindVpss(int vdecChn, int grp);
    int VdecUnbindVpss(int vdecChn, int grp);
    int VencBindVpss(int vencChn, int grp);
    int VencUnbindVpss(int vencChn, int grp);
    int ViBindVpss(int viChn, int grp);
    int ViUnBindVpss(int viChn, int grp);
    int ViBindVenc(int viDev, int viChn, int vencChn);
    int ViUnBindVenc(int viDev, int viChn, int vencChn);
    int VoBindVpss(int voChn, int grp, int priority);
    int VoUnBindVpss(int voChn, int grp, int priority);
    int EnableViUserPic();
    int DisableViUserPic();

    // ---- audio, encoders, snapshots, HDMI input: start-up's calls
    // (himpp_master_{audio,venc,snap,hdmi}.cpp; himpp_master_least.cpp
    // stands in for any of them not built) ----
    void SetAiDevUser(int dev);
    void SetAoDevUser(int dev);
    void SetAudioVolume(int volume);
    void SetAudioMute(bool mute, bool fade, int fadeInRate, int fadeOutRate);
    void SetAudioDelay(int frames);
    void StartAudioLoopOut();
    void StopAudioLoopOut();
    void StartAiStream();
    // The audio track an RTSP stream registered now announces: AAC when the
    // capture thread will push AAC to it, none otherwise.
    int StreamAudioType() const;
    void StartIt66021fn();
    int VencModuleInit();
    int VencModuleDestroy();
    int SnapInit(int chn, const VENC_INFO_S& info);
    int SetVencJpegQuality(int chn, unsigned quality);
    int SetVencFrmRate(int chn, unsigned dstFrmRate, unsigned srcFrmRate);
    int StartVenc();
    int StartWbcSnap(hiSIZE_S maxSize, unsigned frameRate);
    int StopWbcSnap();

    // ---- fields read directly by other parts ----
    std::shared_ptr<server_rtsp> rtspServer;
    std::atomic<int> sendEnable{1};
    std::atomic<uint8_t> monitorRun{1};
    std::atomic<uint8_t> vencRun{0};
    std::atomic<uint8_t> audioRun{0};

    // ---- encode mode, audio, snapshots, HDMI input (himpp_master_{audio,venc,snap,hdmi}.cpp) ----
    int AiModuleInit(int rate, int mode);
    int AoModuleInit(int rate, int mode);
    int AiModuleDestroy();
    int AoModuleDestroy();
    // The codec of the chosen output set up for a new sample rate.
    void SetAoDevUser(const AUDIO_SAMPLE_RATE_E& rate);
    int GetAudioVolume(int* out);
    int GetAudioMuteStatus();
    // 64001 keeps the current rate.
    int AudioOutReset(AUDIO_SAMPLE_RATE_E rate);
    int SetVencJpegSize(int chn, hiSIZE_S size);
    int SnapDestroy(unsigned chn);
    // One encoded frame of the channel sent as snapshot datagrams (JPEG) or
    // stream packets; buffer holds kEncodeFrameBufferBytes.
    int VencDataGetAndSend(int chn, int payload, unsigned char* buffer, const char* unused, UDPSocket* socket,
                           const char* address, unsigned port);
    int JPEGDataSendto(unsigned char* data, int length, const char* unused, UDPSocket* socket, const char* address,
                       unsigned port);
    // Encode mode's worker threads still running (they are detached; the
    // object must outlive them).
    int EncodeThreadsRunning() const { return encodeThreads_.load(); }
    // Write-back snapshot senders still running: a stop (StopWbcSnap) is
    // complete, and channel 4 free to destroy, once this is 0.
    int SnapThreadsRunning() const { return snapThreads_.load(); }
    static constexpr size_t kEncodeFrameBufferBytes = 4147200;

private:
    static void* AiStreamProc(void* arg);
    static void* VencStreamProc(void* arg);
    static void* VencJpegPreviewProc(void* arg);
    static void* SnapStreamProc(void* arg);
    static void* it66021fn(void* arg);
    void AiStreamLoop();
    void VencStreamLoop();
    void VencJpegPreviewLoop();
    void SnapStreamLoop();
    void It66021fnLoop();
    void OnInputFormat(int width, int height, int fps, int scanMode, int audioRate);
    bool WbcGrabToSnapChannel();
    std::atomic<int> encodeThreads_{0};
    std::atomic<int> snapThreads_{0};
    unsigned snapFrameCounter_ = 0;
    // ---- end encode mode ----

private:
    void InitBoardTable();
    bool IsBoard(const char* board) const { return boardId == board; }

    struct WbcParam {
        int voDev;
        unsigned maxWidth;
        unsigned maxHeight;
        unsigned frameRate;
        UDPSocket* socket;
    };

    void* aacEncoder = nullptr;
    pthread_t monitorThread = static_cast<pthread_t>(-1);
    pthread_t vencThread = static_cast<pthread_t>(-1);
    pthread_t previewThread = static_cast<pthread_t>(-1);
    pthread_t audioThread = static_cast<pthread_t>(-1);
    std::string boardId;
    std::atomic<int> viDev{4};  // set by an input change while the preview binds
    std::atomic<int> viChn{16};  // set by an input change while the preview binds
    int aoDev[3] = {-1, -1, -1};
    int aiDev[3] = {-1, -1, -1};
    AUDIO_DEV_E aoUser = AUDIO_DEV_NONE;
    // Chosen by the command thread while the capture loop reads it.
    std::atomic<AUDIO_DEV_E> aiUser{AUDIO_DEV_NONE};
    AIO_DEV_ATTR_S audioAttr{};
    hiSIZE_S vdecSize = {1920, 1080};
    hiSIZE_S voSize = {1920, 1080};
    hiSIZE_S snapCropSize = {0, 0};
    hiSIZE_S sdSize = {720, 576};
    int aiChnCnt = 2;
    int aoChnCnt = 2;
    unsigned snapPackInterval = 0;
    int sdFrameRate = 25;
    int voFrameRate = 0;
    unsigned viBgColor = 0x006020;
    int aoVolume = -10;
    int voChnCnt = 0;
    int vdecChnCnt = 0;
    int vpssGrpCnt = 0;
    int fbFd = -1;
    ROTATE_E vdecRotate = ROTATE_NONE;
    VIDEO_MODE_E vdecVideoMode = VIDEO_MODE_FRAME;
    VO_INTF_SYNC_E voIntfSync = VO_OUTPUT_1080P60;
    int audioSampleRate = 48000;
    AIO_MODE_E aiMode = AIO_MODE_BUTT;
    AIO_MODE_E aoMode = AIO_MODE_BUTT;
    WbcParam wbcParam{};
    // The commands and the input monitor change the channels' parameters
    // while the stream loops read them: every access holds vencLock (the
    // loops read a copy through GetVencStreamParam).
    VENC_INFO_S snapInfo{};
    VENC_INFO_S vencInfo[4]{};
    mutable std::mutex vencLock;
    // The command thread sets a destination while the senders read theirs:
    // both sides go through Get/SetVencMcastStreamParam, under this lock.
    MCAST_STREAM_PARAM_S mcastParam[5]{};
    mutable std::mutex mcastLock;
    std::map<std::string, AIO_DEV_ATTR_S> boardTable;
    calc_pts* ptsCalc = nullptr;
    unsigned vencChnCnt = 3;
    // AI, AO, VDEC, VENC, VO, VPSS, VI.
    int moduleUp[7] = {0, 0, 0, 0, 0, 0, 0};
    VI_DEV_ATTR_S viDevAttr{};

    std::mutex teardownMutex_;
    bool tornDown_ = false;
};

// Restart after a failed platform bring-up: within 39 s of boot the stored
// media layouts (/data/media.*) and /data/software.ini go first, since they
// may be what keeps the platform from starting; then "reboot -f" through the
// command runner. Returns the runner's status.
int RestartAfterFailedBringUp();

// Largest number of stream decoders the per-channel tables hold; the
// configured count is clamped to it.
constexpr int kMaxStreamDecoders = 16;
