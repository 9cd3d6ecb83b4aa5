// A signal's video through the whole road: the player's frames are paced and
// fed to the decoder channel, the display loop's feeder scales the pictures
// into the window, and the window shows on the stand-in monitor.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "commandmap.h"
#include "comp_platform_fixture.h"
#include "hi_lowlatency.h"
#include "hi_lowlatency_draw.h"
#include "hi_lowlatency_window.h"
#include "interface_names.h"
#include "mpi_vdec.h"
#include "mpi_vo.h"
#include "mpi_vpss.h"
#include "players_fixture.h"
#include "signalsource.h"
#include "singleton.h"
#include "software_config.h"

using namespace comp_test;

namespace {

constexpr HI_U32 W = 640, H = 360;
const uint8_t kGreenY = 149;  // the background 0x00FF00

template <typename Pred>
bool WaitUntil(Pred pred, int ms = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::vector<std::vector<uint8_t>> SplitAnnexB(const std::vector<uint8_t>& s) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            starts.push_back(i + 3);
            i += 2;
        }
    std::vector<std::vector<uint8_t>> units;
    for (size_t k = 0; k < starts.size(); ++k) {
        size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : s.size();
        while (end > starts[k] && s[end - 1] == 0) --end;
        std::vector<uint8_t> u = {0, 0, 0, 1};
        u.insert(u.end(), s.begin() + static_cast<long>(starts[k]), s.begin() + static_cast<long>(end));
        units.push_back(u);
    }
    return units;
}

class PlayersDisplayTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        gVoSize = {W, H};
        gSyncCompensation = 0;
        gCmdLock = 0;
        gbEnKvmMode = 0;
        gb_master = 0;
        gbBk_on = 0;
        is_finishthd = 0;
        isUpdateBasemap = 1;
        gbLowLatency = 1;
        gbSendStream = 1;
        for (int i = 0; i < 16; ++i) gSignalPri[i] = i;
        ASSERT_EQ(0, HI35xx_VB_PoolInit(W + 64, H, 12));
        VO_PUB_ATTR_S pub{};
        pub.enIntfType = VO_INTF_HDMI;
        pub.enIntfSync = VO_OUTPUT_1080P60;
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VO_SetPubAttr(0, &pub));
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VO_Enable(0));
        VO_VIDEO_LAYER_ATTR_S layer{};
        layer.stDispRect = {0, 0, W, H};
        layer.stImageSize = {W, H};
        layer.u32DispFrmRt = 60;
        layer.enPixFormat = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VO_SetVideoLayerAttr(0, &layer));
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VO_EnableVideoLayer(0));
        auto config = Singleton<SoftwareConfig>::instance();
        config->SetConfig(SoftwareConfig::kTickModule, std::string("master"));
        config->SetConfig(SoftwareConfig::kNoSignalColor, std::string("0x0000FF"));
        config->SetConfig(SoftwareConfig::kBaseMapModel, std::string("pure"));
        config->SetConfig(SoftwareConfig::kBackgroundColour, std::string("0x00FF00"));
        config->SetConfig(SoftwareConfig::kSyncCntDown, std::string("0"));
        config->SetConfig(SoftwareConfig::kEnBootLogo, std::string("0"));
        config->SetConfig(SoftwareConfig::kEnLoopOut, std::string("0"));
        config->SetConfig(SoftwareConfig::kOsdDebug, std::string("0"));
    }
    void TearDown() override {
        Stop();
        PlatformTest::TearDown();
    }
    void MakeGroup(int layer, HI_U32 w, HI_U32 h) {
        VPSS_GRP grp = kLayerGrpBase + layer;
        VPSS_GRP_ATTR_S attr{};
        attr.u32MaxW = 1920;
        attr.u32MaxH = 1080;
        attr.enPixFmt = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VPSS_CreateGrp(grp, &attr));
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VPSS_EnableChn(grp, 0));
        VPSS_CHN_MODE_S mode{};
        mode.enChnMode = VPSS_CHN_MODE_USER;
        mode.u32Width = w;
        mode.u32Height = h;
        mode.enPixelFormat = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VPSS_SetChnMode(grp, 0, &mode));
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VPSS_SetDepth(grp, 0, 8));
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VPSS_StartGrp(grp));
        ASSERT_EQ(0, SetVPSSWindow(grp, RECT_S{0, 0, w, h}, RECT_S{0, 0, w, h}, 16, 16));
    }
    void Start() {
        loop_ = std::thread([this] { result_ = RunLowLatencyShow(); });
        running_ = true;
        ASSERT_TRUE(WaitUntil([] { return LowLatencyStarted(); }));
    }
    void Stop() {
        if (!running_) return;
        is_finishthd = 1;
        loop_.join();
        running_ = false;
        EXPECT_TRUE(WaitUntil([] { return LowLatencyLiveFeeders() == 0; }));
        is_finishthd = 0;
    }
    void Sync() {
        uint64_t before = LowLatencyFrameCount();
        platform::StepVsync(platform::VsyncLine::kDisplay, 1);
        ASSERT_TRUE(WaitUntil([&] { return LowLatencyFrameCount() > before; }));
    }
    uint8_t Shown(int x, int y) { return Y(stVoFrmInfo[VO_FRAME_DISPLAY], x, y); }

    std::thread loop_;
    bool running_ = false;
    int result_ = 0;
};

TEST_F(PlayersDisplayTest, SignalShowsInItsWindowOnTheMonitor) {
    std::string file = root_.path() + "/v.h264";
    ASSERT_TRUE(players_test::RunTool({"/usr/bin/ffmpeg", "-y", "-f", "lavfi", "-i",
                                       "color=c=0x808080:s=320x180:rate=25", "-frames:v", "30", "-c:v", "libx264",
                                       "-bf", "0", "-g", "30", "-pix_fmt", "yuv420p", "-f", "h264", file}));
    std::vector<std::vector<uint8_t>> units = SplitAnnexB(players_test::ReadAll(file));
    ASSERT_GT(units.size(), 10u);

    VDEC_CHN_ATTR_S attr{};
    attr.enType = PT_H264;
    attr.u32BufSize = 1920 * 1080 * 3;
    attr.u32PicWidth = 320;
    attr.u32PicHeight = 180;
    attr.stVdecVideoAttr = VDEC_ATTR_VIDEO_S{5, VIDEO_MODE_FRAME, HI_FALSE};
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VDEC_CreateChn(0, &attr));
    gVdecChnMax = 1;
    MakeGroup(0, 320, 180);

    // The handlers' road: the source opens its stream and window, and the
    // window map reaches the display loop.
    SignalSource s(0);
    ASSERT_EQ(1, s.PlayNetStream("", "pte"));
    s.b_video_ = 1;
    hiRECT_S rect = {100, 50, 320, 180};
    ASSERT_EQ(1, s.OpenWindow(0, rect, 0));
    WndInfoMap map;
    WND_INFO_S wnd;
    wnd.s32VdChn = 0;
    wnd.stCrop = {0, 0, 1920, 1080};
    wnd.stRect = RECT_S{100, 50, 320, 180};
    map[0] = wnd;
    CopyWndInfoMap(map);
    Singleton<CommandMap>::instance()->b_wndchanged_ = true;
    is_newcmd = 1;
    Start();
    Sync();
    ASSERT_TRUE(WaitUntil([] { return vpss_update[0] == 0; }));

    unsigned long long pts = 0;
    for (auto& u : units) {
        s.media()->on_video(VIDEO_H264, 320, 180, u.data(), static_cast<unsigned>(u.size()), pts, 0);
        int nal = u[4] & 0x1F;
        if (nal == 1 || nal == 5) {
            pts += 40;
            Sync();
        }
    }
    ASSERT_TRUE(WaitUntil([] { return (gRecvPackNum.load() >> 16) >= 1; }));
    Sync();
    Sync();
    EXPECT_NEAR(Shown(100, 50), 128, 4);
    EXPECT_NEAR(Shown(419, 229), 128, 4);
    EXPECT_EQ(kGreenY, Shown(99, 50));
    EXPECT_EQ(kGreenY, Shown(420, 229));
    Stop();
    EXPECT_EQ(1, s.CloseWindow(0));
    EXPECT_EQ(1, s.CloseNetStream(""));
}

}  // namespace
