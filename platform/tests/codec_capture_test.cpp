// Capture channels: the moving test picture, crop, mirror and flip, frame
// rate, the no-signal picture and the frame queue.

#include <cstring>

#include <gtest/gtest.h>

#include "codec_test_util.h"
#include "devices.h"
#include "mpi_sys.h"
#include "mpi_vb.h"
#include "mpi_vi.h"
#include "mpp_codec_engine.h"
#include "mpp_core.h"
#include "testing/media_platform.h"

namespace {

using platform::codec::SemiPlanar;
using platform::codec::TestPattern;

constexpr HI_U32 kW = 320;
constexpr HI_U32 kH = 240;

class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::testing::StartMediaPlatform({{{kW * kH * 2, 16}}}));
        platform::SetVsyncManual(true);
        VI_DEV_ATTR_S d{};
        d.enIntfMode = VI_MODE_BT1120_STANDARD;
        d.stSynCfg.stTimingBlank.u32HsyncAct = kW;
        d.stSynCfg.stTimingBlank.u32VsyncVact = kH;
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VI_SetDevAttr(4, &d));
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VI_EnableDev(4));
    }
    void TearDown() override {
        mpp::ResetPlatform();
        platform::testing::StopMediaPlatform();
        platform::SetVsyncManual(false);
    }

    static VI_CHN_ATTR_S Plain() { return codectest::WholePictureAttr(kW, kH); }

    void Start(VI_CHN chn, const VI_CHN_ATTR_S& a, HI_U32 depth = 2) {
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VI_SetChnAttr(chn, &a));
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VI_SetFrameDepth(chn, depth));
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VI_EnableChn(chn));
    }

    // One capture sync, then the channel's newest picture: luma at (x, y).
    struct Grab {
        VIDEO_FRAME_INFO_S frame{};
        SemiPlanar view;
        int Y(int x, int y) const { return view.y[y * view.yStride + x]; }
    };
    bool Take(VI_CHN chn, Grab* g) {
        if (HI_MPI_VI_GetFrame(chn, &g->frame, 0) != HI_SUCCESS) return false;
        uint8_t* planes[3] = {nullptr, nullptr, nullptr};
        EXPECT_TRUE(mpp::FramePlanes(g->frame.stVFrame, planes));
        g->view.y = planes[0];
        g->view.vu = planes[1];
        g->view.yStride = static_cast<int>(g->frame.stVFrame.u32Stride[0]);
        g->view.vuStride = static_cast<int>(g->frame.stVFrame.u32Stride[1]);
        g->view.width = static_cast<int>(g->frame.stVFrame.u32Width);
        g->view.height = static_cast<int>(g->frame.stVFrame.u32Height);
        return true;
    }
};

TEST_F(CaptureTest, MovingPictureCountsFrames) {
    Start(16, Plain());
    platform::StepVsync(platform::VsyncLine::kCapture, 1);
    Grab a;
    ASSERT_TRUE(Take(16, &a));
    platform::StepVsync(platform::VsyncLine::kCapture, 1);
    Grab b;
    ASSERT_TRUE(Take(16, &b));
    EXPECT_EQ(kW, a.frame.stVFrame.u32Width);
    EXPECT_EQ(PIXEL_FORMAT_YUV_SEMIPLANAR_420, a.frame.stVFrame.enPixelFormat);
    int ca = TestPattern::ReadCounter(a.view);
    EXPECT_EQ(ca + 1, TestPattern::ReadCounter(b.view));
    EXPECT_GT(b.frame.stVFrame.u64pts, a.frame.stVFrame.u64pts);
    EXPECT_EQ(a.frame.stVFrame.u32TimeRef + 2, b.frame.stVFrame.u32TimeRef);
    EXPECT_EQ(HI_SUCCESS, HI_MPI_VI_ReleaseFrame(16, &a.frame));
    EXPECT_EQ(HI_SUCCESS, HI_MPI_VI_ReleaseFrame(16, &b.frame));
    EXPECT_NE(HI_SUCCESS, HI_MPI_VI_ReleaseFrame(16, &b.frame));
    EXPECT_NE(HI_SUCCESS, HI_MPI_VI_GetFrame(16, &a.frame, 0)) << "queue empty";
}

TEST_F(CaptureTest, CropMirrorFlipAndScale) {
    struct Row {
        const char* name;
        RECT_S crop;
        SIZE_S dest;
        bool mirror, flip;
        int expectTopLeft;  // luma at (2, 2)
    } rows[] = {
        {"plain", {0, 0, kW, kH}, {kW, kH}, false, false, TestPattern::BarLuma(0)},
        {"mirror", {0, 0, kW, kH}, {kW, kH}, true, false, TestPattern::BarLuma(7)},
        // Flipped, the top row shows the counter's first cell: bit 15, 0.
        {"flip", {0, 0, kW, kH}, {kW, kH}, false, true, 16},
        {"crop right half", {kW / 2, 0, kW / 2, kH}, {kW / 2, kH}, false, false, TestPattern::BarLuma(4)},
        {"crop scaled up", {kW / 2, 0, kW / 2, kH}, {kW, kH}, false, false, TestPattern::BarLuma(4)},
    };
    VI_CHN chn = 17;
    for (const Row& r : rows) {
        VI_CHN_ATTR_S a = Plain();
        a.stCapRect = r.crop;
        a.stDestSize = r.dest;
        a.bMirror = r.mirror ? HI_TRUE : HI_FALSE;
        a.bFlip = r.flip ? HI_TRUE : HI_FALSE;
        Start(chn, a);
        platform::StepVsync(platform::VsyncLine::kCapture, 1);
        Grab g;
        ASSERT_TRUE(Take(chn, &g)) << r.name;
        EXPECT_EQ(r.dest.u32Width, g.frame.stVFrame.u32Width) << r.name;
        EXPECT_NEAR(r.expectTopLeft, g.Y(2, 2), 3) << r.name;
        HI_MPI_VI_ReleaseFrame(chn, &g.frame);
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VI_DisableChn(chn));
    }
}

TEST_F(CaptureTest, UserPictureStandsInForAMissingSignal) {
    Start(18, Plain());
    platform::SetViInput(4, false);
    platform::StepVsync(platform::VsyncLine::kCapture, 2);
    Grab g;
    EXPECT_FALSE(Take(18, &g)) << "no signal, no user picture: nothing captured";

    VI_USERPIC_ATTR_S pic{};
    pic.bPub = HI_TRUE;
    pic.enUsrPicMode = VI_USERPIC_MODE_BGC;
    pic.unUsrPic.stUsrPicBg.u32BgColor = 0x00FF00;
    EXPECT_NE(HI_SUCCESS, HI_MPI_VI_EnableUserPic(19)) << "no picture set for it yet";
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VI_SetUserPic(18, &pic));
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VI_EnableUserPic(18));
    platform::StepVsync(platform::VsyncLine::kCapture, 1);
    ASSERT_TRUE(Take(18, &g));
    EXPECT_EQ(149, g.Y(100, 100));  // (150 x 255 + 128) / 256
    HI_MPI_VI_ReleaseFrame(18, &g.frame);

    // The input returns, but the user picture still shows until disabled.
    platform::SetViInput(4, true);
    platform::StepVsync(platform::VsyncLine::kCapture, 1);
    ASSERT_TRUE(Take(18, &g));
    EXPECT_EQ(149, g.Y(2, 2));
    HI_MPI_VI_ReleaseFrame(18, &g.frame);
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VI_DisableUserPic(18));
    platform::StepVsync(platform::VsyncLine::kCapture, 1);
    ASSERT_TRUE(Take(18, &g));
    EXPECT_NEAR(TestPattern::BarLuma(0), g.Y(2, 2), 3);
    HI_MPI_VI_ReleaseFrame(18, &g.frame);
}

// A picture given as the user picture, at the channel's own size or scaled,
// comes out with its colour as well as its brightness.
TEST_F(CaptureTest, UserPictureKeepsItsColour) {
    VIDEO_FRAME_INFO_S red{};
    ASSERT_NE(VB_INVALID_HANDLE, mpp::AllocFrame(VB_INVALID_POOLID, kW, kH, PIXEL_FORMAT_YUV_SEMIPLANAR_420, &red));
    uint8_t* planes[3] = {nullptr, nullptr, nullptr};
    ASSERT_TRUE(mpp::FramePlanes(red.stVFrame, planes));
    for (HI_U32 r = 0; r < kH; ++r) memset(planes[0] + r * red.stVFrame.u32Stride[0], 81, kW);
    for (HI_U32 r = 0; r < kH / 2; ++r)
        for (HI_U32 c = 0; c < kW; c += 2) {
            planes[1][r * red.stVFrame.u32Stride[1] + c] = 240;     // V
            planes[1][r * red.stVFrame.u32Stride[1] + c + 1] = 90;  // U
        }
    VI_USERPIC_ATTR_S pic{};
    pic.bPub = HI_TRUE;
    pic.enUsrPicMode = VI_USERPIC_MODE_PIC;
    pic.unUsrPic.stUsrPicFrm = red;
    platform::SetViInput(4, false);
    struct Row {
        VI_CHN chn;
        HI_U32 w, h;
    } rows[] = {{16, kW, kH}, {17, kW / 2, kH / 2}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.w);
        VI_CHN_ATTR_S a = Plain();
        a.stDestSize = SIZE_S{r.w, r.h};
        Start(r.chn, a);
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VI_SetUserPic(r.chn, &pic));
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VI_EnableUserPic(r.chn));
        platform::StepVsync(platform::VsyncLine::kCapture, 1);
        Grab g;
        ASSERT_TRUE(Take(r.chn, &g));
        for (int y : {0, static_cast<int>(r.h) / 2, static_cast<int>(r.h) - 2}) {
            const uint8_t* pair = g.view.vu + (y / 2) * g.view.vuStride + (static_cast<int>(r.w) / 2 & ~1);
            EXPECT_EQ(81, g.Y(static_cast<int>(r.w) / 2, y));
            EXPECT_NEAR(240, pair[0], 2) << "V at row " << y;
            EXPECT_NEAR(90, pair[1], 2) << "U at row " << y;
        }
        HI_MPI_VI_ReleaseFrame(r.chn, &g.frame);
    }
    mpp::FrameRelease(red);
}

TEST_F(CaptureTest, FrameRateControlAndBadAttributes) {
    VI_CHN_ATTR_S a = Plain();
    a.s32SrcFrameRate = 60;
    a.s32DstFrameRate = 20;
    Start(19, a, 8);
    platform::StepVsync(platform::VsyncLine::kCapture, 12);
    int n = 0;
    Grab g;
    while (Take(19, &g)) {
        ++n;
        HI_MPI_VI_ReleaseFrame(19, &g.frame);
    }
    EXPECT_EQ(4, n);

    VI_CHN_ATTR_S bad = Plain();
    bad.enPixFormat = PIXEL_FORMAT_RGB_8888;
    EXPECT_NE(HI_SUCCESS, HI_MPI_VI_SetChnAttr(21, &bad));
    bad = Plain();
    bad.stDestSize = SIZE_S{100000, 10};
    EXPECT_NE(HI_SUCCESS, HI_MPI_VI_SetChnAttr(21, &bad));
    EXPECT_NE(HI_SUCCESS, HI_MPI_VI_SetChnAttr(99, &a));
    EXPECT_NE(HI_SUCCESS, HI_MPI_VI_EnableChn(22)) << "no attributes";
    EXPECT_NE(HI_SUCCESS, HI_MPI_VI_SetChnAttr(21, nullptr));
    EXPECT_NE(HI_SUCCESS, HI_MPI_VI_DisableDev(4)) << "a channel still runs on it";
    VI_CHN_BIND_ATTR_S bind{};
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VI_GetChnBind(21, &bind));
    EXPECT_EQ(5, bind.ViDev);
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VI_UnBindChn(21));
    EXPECT_EQ(HI_ERR_VI_FAILED_NOTBIND, HI_MPI_VI_GetChnBind(21, &bind));
}

// The capture timer keeps drawing while the program tears the media system
// down and builds it again: once a teardown call returns, no picture may
// still be written into the pools it frees (4:2:2 pictures get their odd
// chroma rows after the drawing). A write into freed pool memory ends the
// process or shows under the sanitizer.
TEST(CaptureRebuildTest, NoPictureIsDrawnIntoPoolsAfterTheirTeardown) {
    mpp::ResetPlatform();
    platform::SetVsyncManual(false);
    const unsigned rate = platform::VsyncRate(platform::VsyncLine::kCapture);
    platform::SetVsyncRate(platform::VsyncLine::kCapture, 240);
    constexpr HI_U32 kBigW = 1920, kBigH = 1080;
    for (int cycle = 0; cycle < 24; ++cycle) {
        SCOPED_TRACE(cycle);
        VB_CONF_S conf{};
        conf.u32MaxPoolCnt = 1;
        conf.astCommPool[0].u32BlkSize = kBigW * kBigH * 2;
        conf.astCommPool[0].u32BlkCnt = 8;
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VB_SetConf(&conf));
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VB_Init());
        ASSERT_EQ(HI_SUCCESS, HI_MPI_SYS_Init());
        VI_DEV_ATTR_S d{};
        d.enIntfMode = VI_MODE_BT1120_STANDARD;
        d.stSynCfg.stTimingBlank.u32HsyncAct = kBigW;
        d.stSynCfg.stTimingBlank.u32VsyncVact = kBigH;
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VI_SetDevAttr(0, &d));
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VI_EnableDev(0));
        // Two channels, so that one is still to be drawn when the other's
        // picture has just been taken.
        for (VI_CHN chn : {0, 1}) {
            VI_CHN_ATTR_S a = codectest::WholePictureAttr(kBigW, kBigH);
            a.enPixFormat = PIXEL_FORMAT_YUV_SEMIPLANAR_422;
            ASSERT_EQ(HI_SUCCESS, HI_MPI_VI_SetChnAttr(chn, &a));
            ASSERT_EQ(HI_SUCCESS, HI_MPI_VI_SetFrameDepth(chn, 1));
            ASSERT_EQ(HI_SUCCESS, HI_MPI_VI_EnableChn(chn));
        }
        VIDEO_FRAME_INFO_S f{};
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VI_GetFrame(0, &f, 30000)) << "the capture runs";
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VI_ReleaseFrame(0, &f));
        // Half the cycles stop the channels first, the others leave that to
        // the system exit.
        if (cycle % 2 == 0) {
            for (VI_CHN chn : {0, 1}) ASSERT_EQ(HI_SUCCESS, HI_MPI_VI_DisableChn(chn));
            ASSERT_EQ(HI_SUCCESS, HI_MPI_VI_DisableDev(0));
        }
        ASSERT_EQ(HI_SUCCESS, HI_MPI_SYS_Exit());
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VB_Exit());
    }
    mpp::ResetPlatform();
    platform::SetVsyncRate(platform::VsyncLine::kCapture, rate);
}

}  // namespace
