// Per-frame time of the seat box's screen on the software platform: plain
// KVM mode with one 1920 x 1080 layer, the open OSD (composed picture over
// the canvas), and one OSD repaint, against the 16.7 ms period of 60 Hz and
// against a memcpy of one 1920 x 1080 NV12 frame. A timing harness, not a
// test: it prints numbers and never fails on them.
//
//   tools/netns-exec.sh build/<dir>/brenlow/brenlow_kvm_screen_bench [frames]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "shell/global.h"
#include "compositor/hi_lowlatency.h"
#include "compositor/hi_lowlatency_draw.h"
#include "media/hi_lowlatency_frame.h"
#include "kvm/kvm_screen.h"
#include "kvm/kvm.h"
#include "mpi_sys.h"
#include "mpi_vb.h"
#include "mpi_vpss.h"
#include "mpp_core.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr HI_U32 W = 1920, H = 1080;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5)];
}

bool SetUp(VB_POOL* src) {
    mpp::ResetPlatform();
    VB_CONF_S conf{};
    conf.u32MaxPoolCnt = 1;
    conf.astCommPool[0].u32BlkSize = 1920 * 1088 * 3 / 2;
    conf.astCommPool[0].u32BlkCnt = 4;
    if (HI_MPI_VB_SetConf(&conf) != HI_SUCCESS || HI_MPI_VB_Init() != HI_SUCCESS || HI_MPI_SYS_Init() != HI_SUCCESS)
        return false;
    g_shell.gVoSize = SIZE_S{W, H};
    g_compositor.irqfd = -1;
    g_shell.gb_master = 1;
    g_shell.gVdecChnMax = 0;
    if (HI35xx_VB_PoolInit(W + 64, H, 12) != 0) return false;
    HI35xx_SetVFrmInfo(&g_compositor.stVoFrmInfo[0], 0, W + 64, H);
    HI35xx_SetVFrmInfo(&g_compositor.stVoFrmInfo[VO_FRAME_GLYPH], VO_FRAME_GLYPH, 1920, 1080);
    KvmScreenStart();
    VPSS_GRP_ATTR_S attr{};
    attr.u32MaxW = W;
    attr.u32MaxH = H;
    attr.enPixFmt = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
    VPSS_CHN_MODE_S mode{};
    mode.enChnMode = VPSS_CHN_MODE_USER;
    mode.u32Width = W;
    mode.u32Height = H;
    mode.enPixelFormat = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
    if (HI_MPI_VPSS_CreateGrp(kLayerGrpBase, &attr) != HI_SUCCESS || HI_MPI_VPSS_EnableChn(kLayerGrpBase, 0) != HI_SUCCESS ||
        HI_MPI_VPSS_SetChnMode(kLayerGrpBase, 0, &mode) != HI_SUCCESS ||
        HI_MPI_VPSS_SetDepth(kLayerGrpBase, 0, 8) != HI_SUCCESS || HI_MPI_VPSS_StartGrp(kLayerGrpBase) != HI_SUCCESS)
        return false;
    g_compositor.in_layers[0] = WND_INFO_S{};
    g_compositor.in_layers[0].stRect = RECT_S{0, 0, W, H};
    g_compositor.layer_num = 1;
    *src = HI_MPI_VB_CreatePool(W * H * 3 / 2, 4, nullptr);
    return *src != VB_INVALID_POOLID;
}

void Feed(VB_POOL pool, uint8_t y) {
    VIDEO_FRAME_INFO_S f;
    if (mpp::AllocFrame(pool, W, H, PIXEL_FORMAT_YUV_SEMIPLANAR_420, &f) == VB_INVALID_HANDLE) return;
    std::memset(f.stVFrame.pVirAddr[0], y, static_cast<size_t>(f.stVFrame.u32Stride[0]) * H);
    HI_MPI_VPSS_SendFrame(kLayerGrpBase, &f, 0);
    mpp::FrameRelease(f);
}

void Report(const char* name, const std::vector<double>& v) {
    std::printf("%-34s p50 %7.3f ms  p99 %7.3f ms\n", name, Percentile(v, 0.5), Percentile(v, 0.99));
}

std::vector<double> Time(int n, const std::function<void(int)>& before, const std::function<void()>& body) {
    std::vector<double> out;
    for (int i = 0; i < n; ++i) {
        before(i);
        auto t0 = Clock::now();
        body();
        out.push_back(Ms(Clock::now() - t0));
    }
    return out;
}

// The whole seat at its start values, and the layers' ring positions.
void FreshSeat() {
    g_seat.Reset();
    for (int& v : g_compositor.vpss_index) v = 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
    VB_POOL pool = VB_INVALID_POOLID;
    if (!SetUp(&pool)) {
        std::fprintf(stderr, "platform set-up failed\n");
        return 0;
    }
    std::vector<uint8_t> a(W * H * 3 / 2, 1), b(W * H * 3 / 2, 2);
    auto copy = Time(frames, [](int) {}, [&] {
        std::memcpy(b.data(), a.data(), a.size());
        a[0] = b[1];
    });

    FreshSeat();
    KvmSeatSetForScreen(1, 1, false, false);
    auto plain = Time(frames, [&](int i) { Feed(pool, static_cast<uint8_t>(i)); },
                      [] { LowLatencyKvmMode(nullptr, nullptr); });

    FreshSeat();
    g_seatScreen.kvm_osd_mode = 1;
    g_seat.update_ui = 1;
    LowLatencyKvmMode(nullptr, nullptr);
    auto osd = Time(frames, [&](int i) { Feed(pool, static_cast<uint8_t>(i)); },
                    [] { LowLatencyKvmMode(nullptr, nullptr); });
    auto draw = Time(frames, [](int) {}, [] { DrawOSD(); });

    // Source preview page with the pointer here: a group of eight sources
    // in the strip, ten live tiles kept and restored around the rebuild of
    // the composed picture, the menu blended over the video.
    FreshSeat();
    g_seat.in_signal_num = 8;
    g_seat.in_group_num = 1;
    g_seat.in_groups[0].signal_count = 8;
    for (int i = 0; i < 8; ++i) g_seat.in_groups[0].signal_index[i] = i;
    g_seat.local_kvm.group_count = 1;
    g_seat.local_kvm.group_list[0] = 0;
    g_seat.local_kvm.sel_group_pos = 0;
    g_seat.sel_group = 0;
    g_seat.mouse_here = 1;
    g_seat.ui_mode = 0;
    for (int j = 0; j < 10; ++j) {
        g_seat.jpeg_info[j].state = 1;
        g_seat.jpeg_info[j].signal = j % 8;
        g_seat.jpeg_info[j].x = 20 + 240 * (j % 8);
        g_seat.jpeg_info[j].y = j < 8 ? 24 : 400;
        g_seat.jpeg_info[j].w = 200;
        g_seat.jpeg_info[j].h = 96;
    }
    g_seatScreen.kvm_osd_mode = 1;
    g_seat.update_ui = 1;
    LowLatencyKvmMode(nullptr, nullptr);
    auto page0 = Time(frames,
                      [&](int i) {
                          Feed(pool, static_cast<uint8_t>(i));
                          for (auto& t : g_seat.jpeg_info) t.running = 50;
                      },
                      [] { LowLatencyKvmMode(nullptr, nullptr); });
    auto draw0 = Time(frames, [](int) {}, [] { DrawOSD(); });

    std::printf("reference: frame period 16.667 ms at 60 Hz\n");
    Report("memcpy of one 1920x1080 NV12 frame", copy);
    Report("KVM mode, one 1920x1080 layer", plain);
    Report("OSD open (composed over canvas)", osd);
    Report("DrawOSD", draw);
    Report("OSD page 0, ten tiles over video", page0);
    Report("DrawOSD, page 0", draw0);
    std::printf("p50 KVM mode / memcpy: %.2f, OSD open / memcpy: %.2f\n",
                Percentile(plain, 0.5) / std::max(1e-6, Percentile(copy, 0.5)),
                Percentile(osd, 0.5) / std::max(1e-6, Percentile(copy, 0.5)));
    FreshSeat();
    g_compositor.layer_num = 0;
    HI35xx_VB_PoolDestroy();
    mpp::ResetPlatform();
    HI_MPI_SYS_Exit();
    HI_MPI_VB_Exit();
    return 0;
}
