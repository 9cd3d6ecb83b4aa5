#pragma once

// PLACEHOLDER media engine. Start-up brings the media platform up through
// these calls; until the media engine is built each of them only logs and
// records its name and arguments, so start-up, shutdown and their order can
// run and be checked on this host. The media-engine work replaces this file
// (and the placeholder display loop below) behind the same calls.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "hi_comm_video.h"
#include "himpp_types.h"

class HimppMaster {
public:
    HimppMaster();
    ~HimppMaster();
    HimppMaster(const HimppMaster&) = delete;
    HimppMaster& operator=(const HimppMaster&) = delete;

    void SetHardwareInfo(const std::string& boardId);
    // Brings the platform up and reports the output size and rate. When the
    // platform cannot be brought up it restarts the box and does not return.
    void InitHimpp(SIZE_S* voSizeOut, int* frameRateOut, int voIntfSync, SIZE_S maxPicture, int vdecChn,
                   int vpssGrp, int vencChn);
    int AllModuleInit(int aiMode, int aoMode, int sampleRate, int vdecMode, int rotate, int outputModel,
                      int hdmiMode, unsigned bgColor, unsigned noInputColor);
    void SetAiDevUser(int dev);
    void SetAoDevUser(int dev);
    int AoDevUser() const { return aoUser_; }
    void SetAudioVolume(int volume);
    void SetAudioMute(bool mute, bool fade, int fadeInRate, int fadeOutRate);
    void SetVoLayerCSC(int luma, int contrast, int hue, int saturation, int count);
    void StartAiStream();
    void StartIt66021fn();
    void StartViVoLoopOut(int viDev, int viChn, RECT_S rect, int voChn);
    void StartAudioLoopOut();
    void SetAudioDelay(int frames);

    // Encoders (encode mode) and display snapshots.
    void SetVencStreamParam(const VENC_INFO_S* list, unsigned n);
    void SetVencMcastStreamParam(VENC_MULTICAST_MOD_E mod, const MCAST_STREAM_PARAM_S& param);
    int VencModuleInit();
    int SnapInit(int chn, const VENC_INFO_S& info);
    int SetVencJpegQuality(int chn, unsigned quality);
    int SetVencFrmRate(int chn, unsigned dstFrmRate, unsigned srcFrmRate);
    int StartVenc();
    void SetSnapCropSize(const SIZE_S& size);
    int StartWbcSnap(SIZE_S maxSize, unsigned frameRate);
    // Everything the destructor releases, released once; later calls do
    // nothing. Start-up's orderly and abnormal ends call it on the main
    // thread.
    void Teardown();

    // What has been called, in order ("InitHimpp", "Teardown", ...).
    std::vector<std::string> Calls() const;

private:
    void Record(const std::string& call);

    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::string boardId_;
    int aoUser_ = 3;
    bool tornDown_ = false;
};

// Restart after a failed platform bring-up: within 39 s of boot the stored
// media layouts (/data/media.*) and /data/software.ini go first, since they
// may be what keeps the platform from starting; then "reboot -f" through
// the command runner. Returns the runner's status.
int RestartAfterFailedBringUp();

// PLACEHOLDER display loop (thread body): takes each new layout the command
// receiver hands over and logs it, until is_finishthd is raised.
extern std::atomic<int> is_finishthd;
void* LowLatencyShow(void* arg);
