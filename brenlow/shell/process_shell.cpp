#include "shell/process_shell.h"

#include "devices.h"

#define LOG_TAG "MAIN"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "box_clock.h"
#include "box_root.h"
#include "json/commandmap.h"
#include "shell/display_hooks.h"
#include "kalve/commandmap_kalve.h"
#include "compositor/hi_lowlatency.h"
#include "common_fun.h"
#include "elog.h"
#include "shell/global.h"
#include "media/himpp_master.h"
#include "shell/recv_message.h"
#include "shell/recv_snap.h"
#include "sim_registers.h"
#include "singleton.h"
#include "shell/software_config.h"
#include "uvc/uvc_stream.h"
#include "shell/wndinfo.h"


namespace {


const char* const kWatchdogDevice = "/dev/watchdog";
const char* const kAbnormalLogDir = "/data/log";
const char* const kAbnormalOnceLog = "/data/log/abnormal_once.log";
const char* const kAbnormalLongLog = "/data/log/abnormal_long.log";

// Display controller's vertical-timing threshold register; its low 13 bits
// hold the threshold.
const unsigned kVoTthRegister = 0x1302C01C;
const unsigned kVoTthMask = 0x1FFF;

const int kWatchdogPeriodMs = 1000;
// Room for a starved machine: the feeders and the loop end at their next
// frame, which may come late; the process ends right after either way.
const int kDisplayStopWaitMs = 10000;

// Host paths prepared before any handler can run, so that the fault path
// needs no allocation.
char g_logDirHost[512];
char g_onceLogHost[512];
char g_longLogHost[512];

// "[<signo>]-signal was triggered\n" without printf, for the fault path.
size_t FormatSignalLine(int signo, char* out, size_t size) {
    char digits[12];
    size_t n = 0;
    unsigned v = signo < 0 ? 0u : static_cast<unsigned>(signo);
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0 && n < sizeof(digits));
    const char tail[] = "]-signal was triggered\n";
    size_t len = 0;
    if (len < size) out[len++] = '[';
    while (n > 0 && len < size) out[len++] = digits[--n];
    for (size_t i = 0; tail[i] != '\0' && len < size; ++i) out[len++] = tail[i];
    return len;
}

void WriteAll(int fd, const char* data, size_t len) {
    while (len > 0) {
        ssize_t n = write(fd, data, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        len -= static_cast<size_t>(n);
    }
}

// Both abnormal-end records: the once-file keeps only the last signal, the
// long-file every one. Async-signal-safe.
void WriteAbnormalRecords(int signo) {
    char line[64];
    size_t len = FormatSignalLine(signo, line, sizeof(line));
    mkdir(g_logDirHost, 0777);
    int fd = open(g_onceLogHost, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        WriteAll(fd, line, len);
        close(fd);
    }
    fd = open(g_longLogHost, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        WriteAll(fd, line, len);
        close(fd);
    }
}

void CopyPath(char* out, size_t size, const char* boxPath) {
    snprintf(out, size, "%s", box::HostPath(boxPath).c_str());
}

std::string Setting(SoftwareConfig& cfg, SoftwareConfig::SW_CFG_ID_E id) { return cfg.GetConfig(id); }

int SettingNumber(SoftwareConfig& cfg, SoftwareConfig::SW_CFG_ID_E id) { return str2int(cfg.GetConfig(id)); }

int Translated(SoftwareConfig& cfg, SoftwareConfig::SW_CFG_ID_E id) {
    return cfg.translate_params(id, cfg.GetConfig(id));
}

SIZE_S Size(int width, int height) {
    return SIZE_S{static_cast<HI_U32>(width), static_cast<HI_U32>(height)};
}

// A stream channel as start-up hands it over: only payload, destination
// size and rate, GOP, quality level and size-follows-input count.
VENC_INFO_S StreamChannel(int payload, int width, int height, int frameRate, int gop, int quality, int sameInput) {
    VENC_INFO_S info;
    memset(&info, 0, sizeof(info));
    info.s32PayloadType = payload;
    info.s32DstWidth = width;
    info.s32DstHeight = height;
    info.s32DstFrmRate = frameRate;
    info.s32Gop = gop;
    info.s32Quality = quality;
    info.s32SameInput = sameInput;
    return info;
}

MCAST_STREAM_PARAM_S McastTarget(SoftwareConfig& cfg, SoftwareConfig::SW_CFG_ID_E enable,
                                 SoftwareConfig::SW_CFG_ID_E ip, SoftwareConfig::SW_CFG_ID_E port) {
    MCAST_STREAM_PARAM_S param;
    memset(&param, 0, sizeof(param));
    param.bEnable = SettingNumber(cfg, enable) != 0;
    snprintf(param.szIp, sizeof(param.szIp), "%s", cfg.GetConfig(ip).c_str());
    param.s32Port = SettingNumber(cfg, port);
    return param;
}

void StartEncoders(SoftwareConfig& cfg, HimppMaster& himpp) {
    typedef SoftwareConfig C;
    VENC_INFO_S venc[3] = {
        StreamChannel(Translated(cfg, C::kChn0_M_VENC_Type), SettingNumber(cfg, C::kChn0_M_VENC_W),
                      SettingNumber(cfg, C::kChn0_M_VENC_H), SettingNumber(cfg, C::kChn0_M_DstFrmRate),
                      SettingNumber(cfg, C::kChn0_M_Gop), SettingNumber(cfg, C::kChn0_M_StreamQuality),
                      SettingNumber(cfg, C::kChn0_M_VENC_SAME_INPUT)),
        StreamChannel(Translated(cfg, C::kChn0_S0_VENC_Type), SettingNumber(cfg, C::kChn0_S0_VENC_W),
                      SettingNumber(cfg, C::kChn0_S0_VENC_H), SettingNumber(cfg, C::kChn0_S0_DstFrmRate),
                      SettingNumber(cfg, C::kChn0_S0_Gop), SettingNumber(cfg, C::kChn0_S0_StreamQuality),
                      SettingNumber(cfg, C::kChn0_S0_VENC_SAME_INPUT)),
        StreamChannel(96, 320, 180, 15, 30, 2, 0),
    };
    himpp.SetVencStreamParam(venc, 3);

    himpp.SetVencMcastStreamParam(VENC_MCAST_MAIN,
                                  McastTarget(cfg, C::kChn0_M_McastEnable, C::kChn0_M_McastIp, C::kChn0_M_McastPort));
    himpp.SetVencMcastStreamParam(VENC_MCAST_SUB, McastTarget(cfg, C::kChn0_S0_McastEnable, C::kChn0_S0_McastIp,
                                                              C::kChn0_S0_McastPort));
    himpp.SetVencMcastStreamParam(VENC_MCAST_AUDIO,
                                  McastTarget(cfg, C::kAu_McastEnable, C::kAu_McastIp, C::kAu_McastPort));
    himpp.SetVencMcastStreamParam(VENC_MCAST_SNAP, McastTarget(cfg, C::kChn0_Snap_McastEnable,
                                                               C::kChn0_Snap_McastIp, C::kChn0_Snap_McastPort));

    if (g_shell.gbEnUVCMode) {
        // The USB camera takes the place of the engine's own encoders.
        g_shell.guvc = new HiUVC("/dev/video0", 63, 0, 0, 1, 3);
        if (g_shell.guvc->StartUVCLoop() != 0) log_e("StartUVCLoop failed");
        return;
    }
    if (himpp.VencModuleInit() != 0) log_e("VencModuleInit failed!");
    VENC_INFO_S preview;
    memset(&preview, 0, sizeof(preview));
    preview.s32PayloadType = 26;
    preview.s32SrcWidth = 1920;
    preview.s32SrcHeight = 1080;
    preview.s32DstWidth = SettingNumber(cfg, C::kChn0_Snap_W);
    preview.s32DstHeight = SettingNumber(cfg, C::kChn0_Snap_H);
    if (himpp.SnapInit(3, preview) == 0) {
        himpp.SetVencJpegQuality(3, static_cast<unsigned>(SettingNumber(cfg, C::kChn0_Snap_Quality)));
        himpp.SetVencFrmRate(3, static_cast<unsigned>(g_shell.gEnCodeSnapFreq), 0);
    }
    himpp.StartVenc();
}

void StartDisplaySnapshots(SoftwareConfig& cfg, HimppMaster& himpp) {
    typedef SoftwareConfig C;
    const int kJpeg = 26;
    const int kMjpeg = 1002;
    memset(g_shell.gSnapSvrIp, 0, sizeof(g_shell.gSnapSvrIp));
    snprintf(g_shell.gSnapSvrIp, 23, "%s", cfg.GetConfig(C::kSnapIpAddr).c_str());
    g_shell.gSnapSvrPort = SettingNumber(cfg, C::kSnapPort);
    int dstRate = std::min(SettingNumber(cfg, C::kSnapFrmRate), g_shell.gDispFrmRt);
    int payload = Translated(cfg, C::kSnapType);
    int quality = SettingNumber(cfg, C::kSnapQuality);

    // The record the encoder set-up helper (HI35xx_COMM_VENC_Attr) fills:
    // every member but the quality level.
    VENC_INFO_S snap;
    memset(&snap, 0, sizeof(snap));
    snap.s32PayloadType = payload;
    snap.s32RcMode = 0;
    snap.s32SrcWidth = 1920;
    snap.s32SrcHeight = 1080;
    snap.s32DstWidth = SettingNumber(cfg, C::kSnapWidth);
    snap.s32DstHeight = SettingNumber(cfg, C::kSnapHeight);
    snap.s32Profile = 2;
    snap.s32Gop = SettingNumber(cfg, C::kSnapGop);
    snap.s32BitRate = static_cast<int>(quality / 100.0 * 20000);
    snap.s32SrcFrmRate = g_shell.gDispFrmRt;
    snap.s32DstFrmRate = dstRate;
    snap.s32SameInput = 0;
    himpp.SetSnapCropSize(Size(SettingNumber(cfg, C::kSnapCropWidth), SettingNumber(cfg, C::kSnapCropHeight)));
    if (himpp.SnapInit(4, snap) != 0) {
        log_a("HiMpp <snap module> init failed!");
        return;
    }
    if (payload == kJpeg || payload == kMjpeg) himpp.SetVencJpegQuality(4, static_cast<unsigned>(quality));
    if (payload == kMjpeg)
        himpp.SetVencFrmRate(4, static_cast<unsigned>(dstRate), static_cast<unsigned>(g_shell.gDispFrmRt));
    himpp.StartWbcSnap(Size(1920, 1080), 60);
}

}  // namespace

bool GenerateVersion(const SW_VERSION& sw_ver, int chipId) {
    char hwText[128];
    snprintf(hwText, sizeof(hwText), "%d_%s", chipId, GetKernelVersion());
    return WriteVersionFile(sw_ver.version, sw_ver.stage, hwText, nullptr);
}

void HandleSig(int signo) {
    if (IsTerminatingSignal(signo)) {
        RecordSignal(signo);
        return;
    }
    // A fault leaves the process in no state to tear anything down: leave
    // the records and go; the watchdog is closed by the exit itself.
    const char banner[] = "================================= fault signal, processor program exit abnormally!\n";
    WriteAll(STDOUT_FILENO, banner, sizeof(banner) - 1);
    WriteAbnormalRecords(signo);
    _exit(1);
}

void InstallSignalHandlers() {
    CopyPath(g_logDirHost, sizeof(g_logDirHost), kAbnormalLogDir);
    CopyPath(g_onceLogHost, sizeof(g_onceLogHost), kAbnormalOnceLog);
    CopyPath(g_longLogHost, sizeof(g_longLogHost), kAbnormalLongLog);
    PrepareSignalPipe();
    const int order[] = {SIGHUP, SIGFPE, SIGINT, SIGQUIT, SIGTSTP, SIGTERM, SIGABRT, SIGBUS, SIGSEGV};
    InstallSignalHandler(order, sizeof(order) / sizeof(order[0]), HandleSig);
}

// The display loop and its feeders use the engine's frames and pools until
// they notice the stop; tearing down under them would crash. A loop that
// does not stop in time (a starved machine) keeps the engine: the process
// ends right after, and ending without a teardown beats a fault in it.
static void TeardownMediaAfterDisplay() {
    if (!StopLowLatencyShow(kDisplayStopWaitMs)) {
        log_e("display loop still running at teardown; media left as it is");
        return;
    }
    Singleton<HimppMaster>::instance()->Teardown();
}

int FinishAfterSignal(int signo, int dogFd) {
    log_e("================================= signo: %d", signo);
    if (signo != SIGINT && signo != SIGTERM) WriteAbnormalRecords(signo);
    if (dogFd != 0) platform::DeviceClose(dogFd);
    g_shell.gbSnapRun = 0;
    g_shell.gbSendStream = 0;
    g_shell.gbAudioMixRun = 0;
    g_shell.l_recvrunning = false;
    if (g_shell.guvc != nullptr) {
        delete g_shell.guvc;
        g_shell.guvc = nullptr;
    }
    TeardownMediaAfterDisplay();
    log_a("processor program exit abnormally!");
    return 1;
}

int WatchDogInit() {
    std::string host = box::HostPath(kWatchdogDevice);
    struct stat st;
    // Opening a real watchdog device arms it; on this host only the plain
    // file standing in for it under the box root is ever opened.
    if (stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        log_e("open watchdog failed.\n");
        return 0;
    }
    int fd = platform::DeviceOpen(kWatchdogDevice, O_WRONLY);
    if (fd < 0) {
        log_e("open watchdog failed.\n");
        return 0;
    }
    return fd;
}

void FeedDog(int fd) {
    if (fd == 0) return;
    const char zero = 0;
    ssize_t ignored = write(fd, &zero, 1);
    (void)ignored;
}

int BrenlowMain(int argc, char** argv) {
    // 1. Logger.
    int level = LogLevelFromArgs(argc, argv);
    if (level >= 0) EasyloggerInit(static_cast<unsigned>(level));

    // 2-3. Identity files.
    if (!GenerateVersion(sw_version, 0)) log_e("generate version failed!");
    if (!GenerateUUID()) log_e("generate uuid failed!");

    // 4. Signals.
    InstallSignalHandlers();

    // 5. Settings.
    std::shared_ptr<SoftwareConfig> cfg = Singleton<SoftwareConfig>::instance();
    cfg->ReadConfig();
    cfg->PrintConfig();
    cfg->LoadConfigToGlobal();
    cfg->SetNetwork();
    cfg->SaveConfig(false);

    // 6. Audio mix weights.
    g_shell.g_vAudioMixWeight.assign(8, 1.0f);

    // 7. Board identity.
    std::string hwInfo;
    ReadHardwareInfo(hwInfo);
    log_d("hw_info: %s", hwInfo.c_str());

    // 8. Media engine.
    std::shared_ptr<HimppMaster> himpp = Singleton<HimppMaster>::instance();
    himpp->SetHardwareInfo(hwInfo);
    SIZE_S maxPicture = {3840, 2160};
    himpp->InitHimpp(&g_shell.gVoSize, &g_shell.gDispFrmRt, g_shell.gVoIntfSync, maxPicture, g_shell.gVdecChnMax, 42, g_shell.gbEnEncodeMode ? 5 : 1);
    himpp->AllModuleInit(Translated(*cfg, SoftwareConfig::kAiWorkMode), Translated(*cfg, SoftwareConfig::kAoWorkMode),
                         SettingNumber(*cfg, SoftwareConfig::kAoSampleRate),
                         Translated(*cfg, SoftwareConfig::kVdecMode), Translated(*cfg, SoftwareConfig::kSysRotate),
                         Translated(*cfg, SoftwareConfig::kVoOutputModel),
                         Translated(*cfg, SoftwareConfig::kOutColorSpace),
                         static_cast<unsigned>(strtol_(Setting(*cfg, SoftwareConfig::kVoBackGround), 16)),
                         static_cast<unsigned>(strtol_(Setting(*cfg, SoftwareConfig::kNoInputColor), 16)));
    himpp->SetAiDevUser(Translated(*cfg, SoftwareConfig::kAiDev));
    himpp->SetAoDevUser(Translated(*cfg, SoftwareConfig::kAoDev));
    g_shell.gAoDev = himpp->AoDevUser();
    himpp->SetAudioVolume(SettingNumber(*cfg, SoftwareConfig::kAoVolume));
    himpp->SetAudioMute(SettingNumber(*cfg, SoftwareConfig::kAudioMute) > 0, false, 7, 7);
    himpp->SetVoLayerCSC(SettingNumber(*cfg, SoftwareConfig::kLuma), SettingNumber(*cfg, SoftwareConfig::kContrast),
                         SettingNumber(*cfg, SoftwareConfig::kHue), SettingNumber(*cfg, SoftwareConfig::kSaturation),
                         4);

    // 9. Encode mode: encoder channels and JPEG preview.
    if (g_shell.gbEnEncodeMode) StartEncoders(*cfg, *himpp);

    // 10-12. Audio stream, HDMI input, loop-outs, audio delay.
    himpp->StartAiStream();
    himpp->StartIt66021fn();
    if (Setting(*cfg, SoftwareConfig::kEnLoopOut) == "1") {
        RECT_S rect = {0, 0, g_shell.gVoSize.u32Width, g_shell.gVoSize.u32Height};
        himpp->StartViVoLoopOut(1, 4, rect, 1);
    }
    if (Setting(*cfg, SoftwareConfig::kAudioLoop) == "1") himpp->StartAudioLoopOut();
    g_shell.gAoDelayFrm = SettingNumber(*cfg, SoftwareConfig::kAoDelay) / 20;
    himpp->SetAudioDelay(g_shell.gAoDelayFrm);

    // 13. Snapshots of the display.
    if (Setting(*cfg, SoftwareConfig::kSnapEnable) == "1") StartDisplaySnapshots(*cfg, *himpp);

    // 14. Initial media layout.
    std::shared_ptr<CommandMap> cmdmap = Singleton<CommandMap>::instance();
    std::shared_ptr<CommandMap_KALVe> cmdmapKalve;
    if (g_shell.gMCtrllProtocol == 0) cmdmap->LoadInitialMediaJson();
    if (g_shell.gMCtrllProtocol == 1) {
        cmdmapKalve = Singleton<CommandMap_KALVe>::instance();
        cmdmapKalve->LoadInitialMediaKALVe();
    }
    // The display loop starts from the replayed layout: it is handed over
    // before the command receiver runs, which changes the dispatchers' maps
    // from its first command on (and hands each change over itself).
    if (g_shell.gbLowLatency) {
        if (g_shell.gMCtrllProtocol == 0)
            CopyWndInfoMap(cmdmap->wndinfomap_);
        else if (g_shell.gMCtrllProtocol == 1)
            CopyWndInfoMap(cmdmapKalve->wndinfomap_);
    }

    // 15. Command receiver and snapshot control.
    if (CreateThread(recvMessageProc, 99, SCHED_FIFO, true, nullptr) == 0)
        log_a("pthread_create() failed: recvMessageProc");
    if (CreateThread(recvMessageProc_Snap, 88, SCHED_FIFO, true, nullptr) == 0)
        log_a("pthread_create() failed: recvMessageProc_Snap");

    // 16. Frame-clock master: the display timing threshold.
    if (Setting(*cfg, SoftwareConfig::kTickModule) == "master") {
        unsigned oldValue = 0;
        SAMPLE_SYS_GetReg(kVoTthRegister, &oldValue);
        unsigned tth = static_cast<unsigned>(SettingNumber(*cfg, SoftwareConfig::kVoTth)) & kVoTthMask;
        unsigned newValue = (oldValue & ~kVoTthMask) | tth;
        SAMPLE_SYS_SetReg(kVoTthRegister, newValue);
        log_d("---------------------------votth old value: %x\n", oldValue);
        log_d("---------------------------votth new value: %x\n", newValue);
    }

    // 17. Display loop, starting from the replayed layout.
    if (g_shell.gbLowLatency) {
        InstallDisplayLoopHooks();
        if (!StartLowLatencyShow(80, SCHED_FIFO))
            log_a("pthread_create() failed: LowLatencyShow");
    }

    // 18-19. Watchdog, fed once a second until the exit flag or a signal.
    const int dogFd = WatchDogInit();
    while (!cmdmap->b_exit_) {
        FeedDog(dogFd);
        int signo = WaitForSignal(kWatchdogPeriodMs);
        if (signo != 0) return FinishAfterSignal(signo, dogFd);
    }

    // 20. Orderly end.
    TeardownMediaAfterDisplay();
    log_i("processor program exit!");
    return 0;
}
