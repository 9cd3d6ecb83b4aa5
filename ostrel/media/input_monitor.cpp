#include "media/input_monitor.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "box_addr.h"
#include "box_clock.h"
#include "box_files.h"
#include "box_root.h"
#include "common_fun.h"
#include "devices.h"
#include "settings/global.h"
#include "media/hi35xx_comm_fun.h"
#include "media/himpp_master.h"
#include "librtsp.h"
#include "media/pipeline_lock.h"
#include "process_support.h"
#include "settings/prt.h"
#include "singleton.h"
#include "settings/software_config.h"
#include "udp_socket.h"
#include "media/media_state.h"

namespace {

const char* const kInputStatusFile = "/tmp/vi0";
const char* const kSwitchBoard = "KTPA23010a_200_V1";
const int kNetlinkProtocol = 21;
const unsigned kNetlinkGroup = 5;
const size_t kNetlinkHeaderBytes = 16;
const size_t kNetlinkBufferBytes = 1040;
const long kUdpBufferBytes = 1024 * 1024;
// A rate above this is no video input; it never reaches a division.
const int kMaxFrameRate = 240;

std::atomic<bool> g_monitorStop{false};

bool StopRequested() { return g_monitorStop.load() || PendingSignal() != 0; }

int32_t ReadInt(const uint8_t* p) {
    int32_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

void WriteInputStatus(const std::string& text) {
    box::MakeBoxDirs("/tmp");
    if (!box::ReplaceFileAtomically(kInputStatusFile, text)) PRT("write %s failed\n", kInputStatusFile);
}

SoftwareConfig& Config() { return *Singleton<SoftwareConfig>::instance(); }

int Number(int id) { return str2int(Config().GetConfig(id)); }

// The stream settings that follow the input: width, height, frame rate.
struct StreamKeys {
    int width;
    int height;
    int rate;
};
const StreamKeys kStreamKeys[3] = {
    {SoftwareConfig::kChn0_M_VENC_W, SoftwareConfig::kChn0_M_VENC_H, SoftwareConfig::kChn0_M_DstFrmRate},
    {SoftwareConfig::kChn0_S0_VENC_W, SoftwareConfig::kChn0_S0_VENC_H, SoftwareConfig::kChn0_S0_DstFrmRate},
    {SoftwareConfig::kChn0_S1_VENC_W, SoftwareConfig::kChn0_S1_VENC_H, SoftwareConfig::kChn0_S1_DstFrmRate},
};

// Whether `addr` is one of this box's own addresses: the SDI helper runs on
// the box, so nobody else may set the capture format.
bool IsOwnAddress(in_addr_t addr) {
    if (box::HaveBoxAddress() && box::BoxAddressOr(0) == addr) return true;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool own = false;
    for (ifaddrs* i = list; i != nullptr && !own; i = i->ifa_next) {
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
        own = reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr == addr;
    }
    freeifaddrs(list);
    return own;
}

}  // namespace

bool ParseInputRecord(const uint8_t* data, size_t length, InputRecord* r) {
    if (data == nullptr || length < kInputRecordBytes) return false;
    r->width = ReadInt(data);
    r->height = ReadInt(data + 4);
    r->frame_rate = ReadInt(data + 8);
    r->scan_mode = ReadInt(data + 12);
    r->audio_rate = ReadInt(data + 20);
    return true;
}

InputMonitor::InputMonitor(InputMonitorKind kind, HimppMaster* himpp)
    : kind_(kind), himpp_(himpp != nullptr ? himpp : Singleton<HimppMaster>::instance().get()) {}

void StopInputMonitors() { g_monitorStop = true; }
void ResetInputMonitors() { g_monitorStop = false; }

InputMonitor::Verdict InputMonitor::Judge(const InputRecord& r) const {
    if (r.scan_mode != 0 && r.scan_mode != 1) return Verdict::kIgnored;
    if (r.scan_mode == 1 && g_params.vi_module != 0 && g_params.vi_module != 1) return Verdict::kIgnored;
    const int minWidth = g_params.v_type[0] == 2 ? 128 : 256;
    const bool size = r.width >= minWidth && r.height >= 128 && r.width % 2 == 0 && r.height % 2 == 0;
    const bool rate = r.frame_rate > 0 && r.frame_rate <= kMaxFrameRate;
    const bool scan = r.scan_mode == 0 || g_params.vi_module == 1;
    return size && rate && scan ? Verdict::kValid : Verdict::kInvalid;
}

void InputMonitor::OnRecord(const InputRecord& r) {
    const Verdict verdict = Judge(r);
    if (verdict == Verdict::kIgnored) return;
    if (verdict == Verdict::kInvalid) {
        NoSignal(r);
        return;
    }
    const bool changed = static_cast<unsigned>(r.width) != g_params.viParam.vi_width || r.height != last_height_ ||
                         r.scan_mode != g_params.viParam.vi_scan_mode || r.frame_rate != g_params.viParam.vi_frame_rate;
    if (changed) Accept(r);
}

void InputMonitor::StopLoops() {
    g_media.l_startloop.store(false);
    g_media.snap_running = 0;
    box::SleepMs(kind_ == InputMonitorKind::kHdmi ? 2000 : 1000);
}

void InputMonitor::TearDown() {
    HimppMaster* himpp = himpp_;
    for (int i = 0; i < g_params.viParam.stream_count && i < 3; ++i) crtsps_closestream(g_media.rtsp_stream[i]);
    himpp->VencModuleDestroy(0, static_cast<unsigned>(g_params.viParam.stream_count));
    if (g_params.viParam.snap_enable) himpp->SnapModuleDestroy();
    himpp->VpssModuleDestroy();
    himpp->DisableUserPic();
    if (g_params.viParam.out_same_in || kind_ == InputMonitorKind::kSdi) himpp->VoModuleDestroy();
    himpp->StopViModule();
    box::SleepMs(2);
}

void InputMonitor::StoreFormat(const InputRecord& r) {
    SoftwareConfig& cfg = Config();
    g_params.viParam.vi_width = static_cast<unsigned>(r.width);
    g_params.viParam.vi_height = static_cast<unsigned>(r.scan_mode == 1 ? r.height * 2 : r.height);
    last_height_ = r.height;
    g_params.viParam.vi_frame_rate = r.frame_rate;
    char status[64];
    snprintf(status, sizeof(status), "VI0:%u*%u@%d%c\n", g_params.viParam.vi_width.load(), g_params.viParam.vi_height.load(), g_params.viParam.vi_frame_rate.load(),
             r.scan_mode == 1 ? 'I' : 'P');
    WriteInputStatus(status);
    cfg.SetConfig(SoftwareConfig::kChn0_VI_W, static_cast<int>(g_params.viParam.vi_width));
    cfg.SetConfig(SoftwareConfig::kChn0_VI_H, static_cast<int>(g_params.viParam.vi_height));
    cfg.SetConfig(SoftwareConfig::kChn0_SrcFrmRate, g_params.viParam.vi_frame_rate);
    cfg.SetConfig(SoftwareConfig::kChn0_VI_InputScanMode, r.scan_mode);
    g_params.viParam.vi_scan_mode = r.scan_mode;

    g_params.viParam.vi_rect_x = 0;
    g_params.viParam.vi_rect_y = 0;
    g_params.viParam.vi_rect_width = g_params.viParam.vi_width;
    g_params.viParam.vi_rect_height = g_params.viParam.vi_height;
    for (int i = 0; i < 3; ++i) {
        if (g_params.viParam.same_input[i] != 1) continue;
        const StreamKeys& k = kStreamKeys[i];
        if (kind_ == InputMonitorKind::kSdi) cfg.SetConfig(k.rate, g_params.viParam.vi_frame_rate);
        cfg.SetConfig(k.width, static_cast<int>(g_params.viParam.vi_width));
        cfg.SetConfig(k.height, static_cast<int>(g_params.viParam.vi_height));
        if (kind_ == InputMonitorKind::kHdmi) cfg.SetConfig(k.rate, g_params.viParam.vi_frame_rate);
    }
}

void InputMonitor::Rebuild() {
    SoftwareConfig& cfg = Config();
    g_params.viParam.venc_size[0] = {std::min<unsigned>(static_cast<unsigned>(Number(kStreamKeys[0].width)), g_params.viParam.vi_rect_width),
                            std::min<unsigned>(static_cast<unsigned>(Number(kStreamKeys[0].height)), g_params.viParam.vi_rect_height)};
    for (int i = 1; i < 3; ++i)
        g_params.viParam.venc_size[i] = {static_cast<unsigned>(Number(kStreamKeys[i].width)),
                                static_cast<unsigned>(Number(kStreamKeys[i].height))};
    for (int i = 0; i < 3; ++i) g_params.viParam.dst_frame_rate[i] = std::min<int>(g_params.viParam.vi_frame_rate, Number(kStreamKeys[i].rate));
    ApplyCropToCapture();
    cfg.SaveConfig();

    HimppMaster* himpp = himpp_;
    himpp->VpssModuleInit();
    RECT_S rect = {static_cast<HI_S32>(g_params.viParam.vi_rect_x), static_cast<HI_S32>(g_params.viParam.vi_rect_y),
                   g_params.viParam.vi_rect_width, g_params.viParam.vi_rect_height};
    himpp->ViModuleInit(rect, g_params.viParam.vi_scan_mode, static_cast<unsigned>(g_params.viParam.vi_frame_rate));
    if (g_params.viParam.out_same_in || kind_ == InputMonitorKind::kSdi) himpp->VoModeuleInit();
    VencModuleInitFromParam(*himpp);
    if (g_params.viParam.snap_enable) himpp->SnapModuleInit(SIZE_S{g_params.viParam.snap_width, g_params.viParam.snap_height});

    g_params.viParam.ai_sample_rate = Number(SoftwareConfig::kAiSampleRate);
    OpenRtspStreams();
}

void InputMonitor::Accept(const InputRecord& r) {
    std::lock_guard<std::mutex> lock(PipelineLock());
    if (kind_ == InputMonitorKind::kHdmi) {
        PRT("#############IT66021FN message:width:%d height:%d frameRate:%d scanMode:%d audioSampleRate:%d\n", r.width,
            r.height, r.frame_rate, r.scan_mode, r.audio_rate);
        StopLoops();
        TearDown();
        StoreFormat(r);
    } else {
        PRT("#############gs2971a message:width:%d height:%d frameRate:%d scanMode:%d audioSampleRate:%d\n", r.width,
            r.height, r.frame_rate, r.scan_mode, r.audio_rate);
        StoreFormat(r);
        StopLoops();
        TearDown();
    }
    Rebuild();
    g_media.l_startloop.store(true);
    g_media.vi_flag = 1;
    g_media.snap_running = 1;
    no_signal_ = 0;
}

void InputMonitor::NoSignal(const InputRecord& r) {
    if (kind_ == InputMonitorKind::kHdmi && strcmp(g_params.hw_info_, kSwitchBoard) == 0 &&
        Config().GetConfig(SoftwareConfig::kViInputModel) == "AUTO" && no_signal_ > 2) {
        // No valid input on this side of the input switch: try the other.
        LinuxShell(toggle_ == 1 ? "/home/public/gpio 10_3 out high\n" : "/home/public/gpio 10_3 out low\n");
        toggle_ ^= 1;
        no_signal_ = 1;
        return;
    }
    if (no_signal_ != 1) {
        ++no_signal_;
        return;
    }

    std::lock_guard<std::mutex> lock(PipelineLock());
    HimppMaster* himpp = himpp_;
    himpp->EnableUserPic();
    g_params.viParam.vi_width = 1920;
    g_params.viParam.vi_height = 1080;
    g_params.viParam.vi_frame_rate = 30;
    g_media.vi_flag = 0;

    SoftwareConfig& cfg = Config();
    const int height = r.scan_mode == 1 ? r.height * 2 : r.height;
    const bool differs = Number(SoftwareConfig::kChn0_VI_W) != r.width || Number(SoftwareConfig::kChn0_VI_H) != height ||
                         Number(SoftwareConfig::kChn0_SrcFrmRate) != r.frame_rate ||
                         Number(SoftwareConfig::kChn0_VI_InputScanMode) != r.scan_mode;
    if (differs) {
        cfg.SetConfig(SoftwareConfig::kChn0_VI_W, r.width);
        cfg.SetConfig(SoftwareConfig::kChn0_VI_H, height);
        cfg.SetConfig(SoftwareConfig::kChn0_SrcFrmRate, r.frame_rate);
        cfg.SetConfig(SoftwareConfig::kChn0_VI_InputScanMode, r.scan_mode);
        cfg.SaveConfig();
        HI35xx_COMM_VENC_SetRcAttr(himpp->venc_chn(0), 5);
        HI35xx_COMM_VENC_SetRcAttr(himpp->venc_chn(1), 5);
        WriteInputStatus("VI0:0@0");
    }
    last_height_ = 0;
    if (kind_ == InputMonitorKind::kHdmi) no_signal_ = 2;
}

int it66021fn() { return RunHdmiMonitor(nullptr); }

void* udpServerProc(void* arg) {
    RunSdiMonitor(arg != nullptr ? *static_cast<unsigned*>(arg) : kSdiFormatPort, nullptr);
    return nullptr;
}

int RunHdmiMonitor(HimppMaster* himpp) {
    int fd = -1;
    while (fd < 0) {
        if (StopRequested()) return 1;
        fd = platform::NetlinkOpen(kNetlinkProtocol, netlink_group_mask(kNetlinkGroup));
        if (fd < 0) {
            PRT("create PF_NETLINK socket error\n");
            box::SleepMs(1000);
        }
    }
    std::vector<uint8_t> buffer(kNetlinkBufferBytes, 0);
    InputMonitor monitor(InputMonitorKind::kHdmi, himpp);
    while (!StopRequested()) {
        // Polled, so that a stop request is seen without an event.
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) continue;
        const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
        if (n < static_cast<ssize_t>(kNetlinkHeaderBytes)) continue;
        InputRecord record;
        // A message too short to hold a record says nothing about the input.
        if (!ParseInputRecord(buffer.data() + kNetlinkHeaderBytes, static_cast<size_t>(n) - kNetlinkHeaderBytes,
                              &record))
            continue;
        monitor.OnRecord(record);
    }
    close(fd);
    return 1;
}

void RunSdiMonitor(unsigned port, HimppMaster* himpp) {
    PRT("starting udp server at port: %d\n", static_cast<int>(port));
    std::unique_ptr<UDPSocket> socket(new UDPSocket());
    socket->CreateUDPServer(port, false, true);
    PRT("udpsv mcsocket creage ok");
    socket->SetTimeOut(1, 0);
    std::vector<char> buffer(static_cast<size_t>(kUdpBufferBytes));
    InputMonitor monitor(InputMonitorKind::kSdi, himpp);
    while (!StopRequested()) {
        const long n = socket->RecvFrom(buffer.data(), kUdpBufferBytes);
        if (n <= 0) continue;
        if (!IsOwnAddress(socket->GetClientSockaddr().sin_addr.s_addr)) continue;
        InputRecord record;
        if (!ParseInputRecord(reinterpret_cast<const uint8_t*>(buffer.data()), static_cast<size_t>(n), &record))
            continue;
        monitor.OnRecord(record);
    }
}
