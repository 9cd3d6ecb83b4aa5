// Per-sync composition time of the display loop: 16 windows (a 4 x 4 grid)
// on a 1920 x 1080 output, against the 16.7 ms period of 60 Hz and against
// a plain memcpy of one output frame. A timing harness, not a test: it
// prints numbers and never fails on them.
//
//   tools/netns-exec.sh build/<dir>/brenlow/brenlow_comp_compose_bench [syncs]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "box_root.h"
#include "json/commandmap.h"
#include "devices.h"
#include "shell/global.h"
#include "compositor/hi_lowlatency.h"
#include "compositor/hi_lowlatency_draw.h"
#include "media/hi_lowlatency_frame.h"
#include "compositor/hi_lowlatency_window.h"
#include "mpi_sys.h"
#include "mpi_vb.h"
#include "mpi_vo.h"
#include "mpi_vpss.h"
#include "mpp_core.h"
#include "singleton.h"
#include "shell/display_hooks.h"
#include "shell/software_config.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr HI_U32 W = 1920, H = 1080, kCellW = W / 4, kCellH = H / 4;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(p * (v.size() - 1) + 0.5);
    return v[i];
}

bool SetUpPlatform() {
    mpp::ResetPlatform();
    platform::SetVsyncManual(true);
    VB_CONF_S conf{};
    conf.u32MaxPoolCnt = 1;
    conf.astCommPool[0].u32BlkSize = W * 1088 * 3 / 2;
    conf.astCommPool[0].u32BlkCnt = 4;
    if (HI_MPI_VB_SetConf(&conf) || HI_MPI_VB_Init() || HI_MPI_SYS_Init()) return false;
    g_shell.gOsdMaxWidth = 256;
    g_shell.gOsdMaxHeight = 64;
    if (HI35xx_VB_PoolInit(W + 64, H, 12) != 0) return false;
    VO_PUB_ATTR_S pub{};
    pub.enIntfType = VO_INTF_HDMI;
    pub.enIntfSync = VO_OUTPUT_1080P60;
    VO_VIDEO_LAYER_ATTR_S layer{};
    layer.stDispRect = {0, 0, W, H};
    layer.stImageSize = {W, H};
    layer.u32DispFrmRt = 60;
    layer.enPixFormat = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
    return HI_MPI_VO_SetPubAttr(0, &pub) == 0 && HI_MPI_VO_Enable(0) == 0 &&
           HI_MPI_VO_SetVideoLayerAttr(0, &layer) == 0 && HI_MPI_VO_EnableVideoLayer(0) == 0;
}

bool MakeGroup(int layer) {
    VPSS_GRP grp = kLayerGrpBase + layer;
    VPSS_GRP_ATTR_S attr{};
    attr.u32MaxW = 1920;
    attr.u32MaxH = 1080;
    attr.enPixFmt = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
    VPSS_CHN_MODE_S mode{};
    mode.enChnMode = VPSS_CHN_MODE_USER;
    mode.u32Width = kCellW;
    mode.u32Height = kCellH;
    mode.enPixelFormat = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
    return HI_MPI_VPSS_CreateGrp(grp, &attr) == 0 && HI_MPI_VPSS_EnableChn(grp, 0) == 0 &&
           HI_MPI_VPSS_SetChnMode(grp, 0, &mode) == 0 && HI_MPI_VPSS_SetDepth(grp, 0, 8) == 0 &&
           HI_MPI_VPSS_StartGrp(grp) == 0 &&
           SetVPSSWindow(grp, RECT_S{0, 0, kCellW, kCellH}, RECT_S{0, 0, kCellW, kCellH}, 16, 16) == 0;
}

void Send(VB_POOL pool, int layer, int id) {
    VIDEO_FRAME_INFO_S f;
    if (mpp::AllocFrame(pool, kCellW, kCellH, PIXEL_FORMAT_YUV_SEMIPLANAR_420, &f) == VB_INVALID_HANDLE) return;
    f.stVFrame.u64pts = static_cast<HI_U64>(id);
    HI_MPI_VPSS_SendFrame(kLayerGrpBase + layer, &f, 0);
    mpp::FrameRelease(f);
}

}  // namespace

int main(int argc, char** argv) {
    const int syncs = argc > 1 ? std::max(10, atoi(argv[1])) : 300;
    char rootTemplate[] = "/tmp/comp_bench_XXXXXX";
    if (!mkdtemp(rootTemplate)) return 1;
    box::SetRoot(rootTemplate);
    if (!SetUpPlatform()) {
        fprintf(stderr, "platform set-up failed\n");
        return 1;
    }
    g_shell.gVoSize = {W, H};
    g_shell.gVdecChnMax = 0;
    g_shell.gSyncCompensation = 0;
    auto config = Singleton<SoftwareConfig>::instance();
    config->SetConfig(SoftwareConfig::kTickModule, std::string("master"));
    config->SetConfig(SoftwareConfig::kBaseMapModel, std::string("pure"));
    config->SetConfig(SoftwareConfig::kSyncCntDown, std::string("0"));

    VB_POOL pool = HI_MPI_VB_CreatePool(kCellW * kCellH * 3 / 2, 4, nullptr);
    WndInfoMap map;
    for (int i = 0; i < 16; ++i) {
        if (!MakeGroup(i)) return 1;
        WND_INFO_S wnd;
        wnd.s32VdChn = i;
        wnd.stCrop = {0, 0, 1920, 1080};
        wnd.stRect = {static_cast<HI_S32>((i % 4) * kCellW), static_cast<HI_S32>((i / 4) * kCellH), kCellW, kCellH};
        map[static_cast<unsigned>(i)] = wnd;
    }
    CopyWndInfoMap(map);
    Singleton<CommandMap>::instance()->b_wndchanged_ = true;
    g_shell.is_newcmd = 1;

    InstallDisplayLoopHooks();
    std::thread loop([] { RunLowLatencyShow(); });
    while (!LowLatencyStarted()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    auto step = [] {
        uint64_t before = LowLatencyFrameCount();
        auto t0 = Clock::now();
        platform::StepVsync(platform::VsyncLine::kDisplay, 1);
        while (LowLatencyFrameCount() == before) std::this_thread::yield();
        return Ms(Clock::now() - t0);
    };
    step();  // the pickup
    for (int c = 0; c < 16; ++c) g_compositor.vdec_show_wait[c] = 0;
    std::vector<double> times;
    for (int n = 0; n < syncs; ++n) {
        // New pictures for every window between syncs, as the feeders would.
        for (int i = 0; i < 16; ++i) Send(pool, i, g_shell.gFrameID);
        times.push_back(step());
    }
    g_compositor.is_finishthd = 1;
    loop.join();
    while (LowLatencyLiveFeeders() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));

    std::vector<uint8_t> a(W * H * 3 / 2, 1), b(W * H * 3 / 2);
    std::vector<double> copies;
    for (int n = 0; n < syncs; ++n) {
        auto t0 = Clock::now();
        std::memcpy(b.data(), a.data(), a.size());
        copies.push_back(Ms(Clock::now() - t0));
        a[n % a.size()] = static_cast<uint8_t>(b[(n * 7) % b.size()] + 1);
    }
    printf("display loop, 16 windows at %ux%u, %d syncs\n", W, H, syncs);
    printf("  per sync  p50 %.3f ms  p99 %.3f ms  (period at 60 Hz: 16.667 ms)\n", Percentile(times, 0.5),
           Percentile(times, 0.99));
    printf("  memcpy of one output frame (%zu bytes)  p50 %.3f ms  p99 %.3f ms\n", a.size(), Percentile(copies, 0.5),
           Percentile(copies, 0.99));
    printf("  p50 ratio loop / memcpy: %.1f\n", Percentile(times, 0.5) / std::max(1e-6, Percentile(copies, 0.5)));
    HI35xx_VB_PoolDestroy();
    mpp::ResetPlatform();
    std::error_code ec;
    std::filesystem::remove_all(rootTemplate, ec);
    return 0;
}
