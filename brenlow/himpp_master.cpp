#include "himpp_master.h"

#define LOG_TAG "MAIN"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "box_clock.h"
#include "box_root.h"
#include "command_runner.h"
#include "commandmap.h"
#include "commandmap_kalve.h"
#include "common_fun.h"
#include "elog.h"
#include "log_mask.h"
#include "singleton.h"
#include "wndinfo.h"

std::atomic<int> is_finishthd{0};

namespace {

// A box that fails this early after boot is most likely kept down by what
// it stored last; later failures keep the settings.
const long kFreshBootSeconds = 39;
// The display loop looks for a new layout this often.
const int64_t kDisplayPollMs = 16;

// Whole seconds since boot from /proc/uptime; -1 when unknown.
long UptimeSeconds() {
    std::string text = ReadSthFile("/proc/uptime", true);
    if (text == "null" || text.empty() || text[0] < '0' || text[0] > '9') return -1;
    return strtol(text.c_str(), nullptr, 10);
}

void RemoveStoredSettings() {
    std::string dataDir = box::HostPath("/data");
    if (DIR* dir = opendir(dataDir.c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (strncmp(entry->d_name, "media.", 6) == 0) unlink((dataDir + "/" + entry->d_name).c_str());
        }
        closedir(dir);
    }
    unlink(box::HostPath("/data/software.ini").c_str());
}

}  // namespace

HimppMaster::HimppMaster() = default;

HimppMaster::~HimppMaster() { Teardown(); }

void HimppMaster::Record(const std::string& call) {
    log_i("media engine (placeholder): %s", call.c_str());
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
}

std::vector<std::string> HimppMaster::Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

void HimppMaster::SetHardwareInfo(const std::string& boardId) {
    boardId_ = boardId;
    Record("SetHardwareInfo " + boardId);
}

void HimppMaster::InitHimpp(SIZE_S* voSizeOut, int* frameRateOut, int voIntfSync, SIZE_S maxPicture, int vdecChn,
                            int vpssGrp, int vencChn) {
    char text[160];
    snprintf(text, sizeof(text), "InitHimpp sync %d max %ux%u vdec %d vpss %d venc %d", voIntfSync,
             maxPicture.u32Width, maxPicture.u32Height, vdecChn, vpssGrp, vencChn);
    Record(text);
    // The placeholder platform always comes up, with the output as it was.
    bool platformUp = voSizeOut != nullptr && frameRateOut != nullptr;
    if (!platformUp) {
        log_a("media platform bring-up failed");
        RestartAfterFailedBringUp();
        exit(EXIT_FAILURE);
    }
}

int HimppMaster::AllModuleInit(int aiMode, int aoMode, int sampleRate, int vdecMode, int rotate, int outputModel,
                               int hdmiMode, unsigned bgColor, unsigned noInputColor) {
    char text[200];
    snprintf(text, sizeof(text), "AllModuleInit %d %d %d %d %d %d %d %#x %#x", aiMode, aoMode, sampleRate, vdecMode,
             rotate, outputModel, hdmiMode, bgColor, noInputColor);
    Record(text);
    return 0;
}

void HimppMaster::SetAiDevUser(int dev) { Record("SetAiDevUser " + std::to_string(dev)); }

void HimppMaster::SetAoDevUser(int dev) {
    aoUser_ = dev;
    Record("SetAoDevUser " + std::to_string(dev));
}

void HimppMaster::SetAudioVolume(int volume) { Record("SetAudioVolume " + std::to_string(volume)); }

void HimppMaster::SetAudioMute(bool mute, bool fade, int fadeInRate, int fadeOutRate) {
    Record("SetAudioMute " + std::to_string(mute) + " " + std::to_string(fade) + " " + std::to_string(fadeInRate) +
           " " + std::to_string(fadeOutRate));
}

void HimppMaster::SetVoLayerCSC(int luma, int contrast, int hue, int saturation, int count) {
    Record("SetVoLayerCSC " + std::to_string(luma) + " " + std::to_string(contrast) + " " + std::to_string(hue) +
           " " + std::to_string(saturation) + " " + std::to_string(count));
}

void HimppMaster::StartAiStream() { Record("StartAiStream"); }

void HimppMaster::StartIt66021fn() { Record("StartIt66021fn"); }

void HimppMaster::StartViVoLoopOut(int viDev, int viChn, RECT_S rect, int voChn) {
    char text[120];
    snprintf(text, sizeof(text), "StartViVoLoopOut %d %d %d,%d,%u,%u %d", viDev, viChn, rect.s32X, rect.s32Y,
             rect.u32Width, rect.u32Height, voChn);
    Record(text);
}

void HimppMaster::StartAudioLoopOut() { Record("StartAudioLoopOut"); }

void HimppMaster::SetAudioDelay(int frames) { Record("SetAudioDelay " + std::to_string(frames)); }

namespace {

std::string VencText(const VENC_INFO_S& v) {
    char text[160];
    snprintf(text, sizeof(text), "{%d %d %dx%d %dx%d %d %d %d %d %d %d %d}", v.s32PayloadType, v.s32RcMode,
             v.s32SrcWidth, v.s32SrcHeight, v.s32DstWidth, v.s32DstHeight, v.s32Profile, v.s32Gop, v.s32BitRate,
             v.s32Quality, v.s32SrcFrmRate, v.s32DstFrmRate, v.s32SameInput);
    return text;
}

}  // namespace

void HimppMaster::SetVencStreamParam(const VENC_INFO_S* list, unsigned n) {
    std::string text = "SetVencStreamParam";
    for (unsigned i = 0; i < n; ++i) text += " " + VencText(list[i]);
    Record(text);
}

void HimppMaster::SetVencMcastStreamParam(VENC_MULTICAST_MOD_E mod, const MCAST_STREAM_PARAM_S& param) {
    char text[120];
    snprintf(text, sizeof(text), "SetVencMcastStreamParam %d %d %.23s:%d", static_cast<int>(mod), param.bEnable,
             param.szIp, param.s32Port);
    Record(text);
}

int HimppMaster::VencModuleInit() {
    Record("VencModuleInit");
    return 0;
}

int HimppMaster::SnapInit(int chn, const VENC_INFO_S& info) {
    Record("SnapInit " + std::to_string(chn) + " " + VencText(info));
    return 0;
}

int HimppMaster::SetVencJpegQuality(int chn, unsigned quality) {
    Record("SetVencJpegQuality " + std::to_string(chn) + " " + std::to_string(quality));
    return 0;
}

int HimppMaster::SetVencFrmRate(int chn, unsigned dstFrmRate, unsigned srcFrmRate) {
    Record("SetVencFrmRate " + std::to_string(chn) + " " + std::to_string(dstFrmRate) + " " +
           std::to_string(srcFrmRate));
    return 0;
}

int HimppMaster::StartVenc() {
    Record("StartVenc");
    return 0;
}

void HimppMaster::SetSnapCropSize(const SIZE_S& size) {
    Record("SetSnapCropSize " + std::to_string(size.u32Width) + "x" + std::to_string(size.u32Height));
}

int HimppMaster::StartWbcSnap(SIZE_S maxSize, unsigned frameRate) {
    Record("StartWbcSnap " + std::to_string(maxSize.u32Width) + "x" + std::to_string(maxSize.u32Height) + " " +
           std::to_string(frameRate));
    return 0;
}

void HimppMaster::Teardown() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (tornDown_) return;
        tornDown_ = true;
    }
    Record("Teardown");
}

int RestartAfterFailedBringUp() {
    long up = UptimeSeconds();
    if (up >= 0 && up <= kFreshBootSeconds) {
        log_a("media platform failed %ld s after boot: stored media layouts and software settings removed", up);
        RemoveStoredSettings();
    }
    return box::RunCommand("reboot -f");
}

void* LowLatencyShow(void* /*arg*/) {
    std::shared_ptr<CommandMap> cmdmap = Singleton<CommandMap>::instance();
    std::shared_ptr<CommandMap_KALVe> cmdmapKalve = Singleton<CommandMap_KALVe>::instance();
    WndInfoMap layout;
    while (!is_finishthd) {
        if (TakeWndInfoMap(cmdmap->b_wndchanged_, cmdmapKalve->b_wndchanged_, &layout)) {
            log_d("display loop (placeholder): new layout of %zu windows", layout.size());
            for (const auto& wnd : layout) {
                log_d("  vo %u: vdchn %d rect %d,%d,%u,%u url %s", wnd.first, wnd.second.s32VdChn,
                      wnd.second.stRect.s32X, wnd.second.stRect.s32Y, wnd.second.stRect.u32Width,
                      wnd.second.stRect.u32Height, MaskUrlCredentials(wnd.second.strUrl).c_str());
            }
        }
        box::SleepMs(kDisplayPollMs);
    }
    return nullptr;
}
