// The media engine object on the software platform: board table and
// settings, bring-up for the output timings and a clean teardown, the
// restart rule after a failed bring-up, and the decoder-count clamp.

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command_runner.h"
#include "devices.h"
#include "shell/global.h"
#include "media/hi35xx_comm_fun.h"
#include "media/hi_lowlatency_frame.h"
#include "media/himpp_master.h"
#include "hifb.h"
#include "librtsp.h"
#include "mpi_hdmi.h"
#include "mpi_region.h"
#include "monitor.h"
#include "mpi_sys.h"
#include "mpi_vb.h"
#include "mpi_vdec.h"
#include "mpi_vi.h"
#include "mpi_vo.h"
#include "mpi_vpss.h"
#include "mpp_core.h"
#include "sim_registers.h"
#include "testing/temp_root.h"

namespace {

using Dev = HimppMaster::AUDIO_DEV_ATTR_S;

class HimppTest : public box::testing::BoxTest {
protected:
    void SetUp() override {
        mpp::ResetPlatform();
        platform::ClearRegisters();
        platform::SetVsyncManual(true);
        box::ClearCommandJournal();
        g_media.Reset();
        saved_ = {g_shell.gVdecChnMax, g_shell.gVoChnMax, g_shell.gbForceOutput, g_shell.gbEnKvmMode, g_shell.gstUserRes};
        g_shell.gVdecChnMax = 8;
        g_shell.gVoChnMax = 16;
        g_shell.gbForceOutput = 1;
        g_shell.gbEnKvmMode = 0;
        root_.WriteFile("/proc/uptime", "3600.00 100.00\n");
        engine_ = std::make_unique<HimppMaster>();
    }
    void TearDown() override {
        engine_.reset();
        g_shell.gVdecChnMax = saved_.vdec;
        g_shell.gVoChnMax = saved_.vo;
        g_shell.gbForceOutput = saved_.force;
        g_shell.gbEnKvmMode = saved_.kvm;
        g_shell.gstUserRes = saved_.user;
        mpp::ClearInjectedErrors();
        mpp::ResetPlatform();
    }

    // Start-up's two calls for one output timing.
    int BringUp(int sync, SIZE_S* size, int* rate, const std::string& board = "KTPB2301fd_100_V1") {
        engine_->SetHardwareInfo(board);
        engine_->InitHimpp(size, rate, sync, SIZE_S{3840, 2160}, g_shell.gVdecChnMax, 42, 1);
        return engine_->AllModuleInit(6, 6, 48000, 1, 0, 1, 2, 0x000000, 0x006020);
    }

    struct Saved {
        int vdec, vo, force, kvm;
        USER_RES_S user;
    } saved_{};
    std::unique_ptr<HimppMaster> engine_;
};

// ---- board table and settings ----

TEST_F(HimppTest, BoardTableGivesEachBoardsAudioDevices) {
    struct Row {
        const char* board;
        int ai[3];
        int ao[3];
    };
    const Row rows[] = {
        {"KTPB2301fd_100_V1", {0, 2, -1}, {2, 0, -1}},
        {"KTPA2301fd_400_V1", {0, 2, 1}, {2, 0, 1}},
        {"KTPA2301fd_310_V1", {2, 2, 0}, {2, 0, 1}},
        {"KTPB23015d_860_V1", {0, 1, -1}, {1, 0, -1}},
        {"KTPA2301fd_100_V1", {-1, -1, -1}, {2, 0, -1}},  // outputs, no inputs
        {"KTPB230240_100_V1", {-1, -1, -1}, {-1, -1, -1}},  // no audio at all
        {"KTPA230240_200_V1", {-1, 0, -1}, {1, 0, -1}},
        {"NOT_A_BOARD", {-1, -1, -1}, {-1, -1, -1}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.board);
        engine_->SetHardwareInfo(r.board);
        EXPECT_EQ(r.board, engine_->GetHardwareInfo());
        for (int d = 0; d < 3; ++d) {
            Dev dev = {7, 7, 7, 7};
            EXPECT_EQ(r.ai[d], engine_->GetAiDev(static_cast<AUDIO_DEV_E>(d), &dev)) << "ai " << d;
            EXPECT_EQ(r.ai[d], dev.s32DevId);
            dev = {7, 7, 7, 7};
            EXPECT_EQ(r.ao[d], engine_->GetAoDev(static_cast<AUDIO_DEV_E>(d), &dev)) << "ao " << d;
        }
    }
    // The output lookup also switches the audio output register on.
    EXPECT_EQ(1u, platform::PeekRegister(0x120F01BC));

    engine_->SetHardwareInfo("KTPA2301fd_300_V2");
    Dev dev;
    ASSERT_EQ(2, engine_->GetAiDev(AUDIO_DEV_JACK, &dev));
    EXPECT_EQ(1, dev.s32WorkMode);
    EXPECT_EQ(1, dev.s32Codec);
    ASSERT_EQ(0, engine_->GetAoDev(AUDIO_DEV_JACK, &dev));
    EXPECT_EQ(1, dev.s32WorkMode);
    engine_->SetHardwareInfo("KTPA230240_100_V1");
    ASSERT_EQ(0, engine_->GetAiDev(AUDIO_DEV_HDMI, &dev));
    EXPECT_EQ(1, dev.s32ClkSel);
}

TEST_F(HimppTest, EncoderAndMulticastSettings) {
    VENC_INFO_S v = engine_->GetVencStreamParam(0);
    EXPECT_EQ(96, v.s32PayloadType);
    EXPECT_EQ(10, v.s32Gop);
    EXPECT_EQ(10000, v.s32BitRate);
    EXPECT_EQ(1, v.s32SameInput);
    EXPECT_EQ(30, engine_->GetVencStreamParam(4).s32DstFrmRate);

    VENC_INFO_S zero;
    memset(&zero, 0, sizeof(zero));
    VENC_INFO_S five = engine_->GetVencStreamParam(5);
    EXPECT_EQ(0, memcmp(&zero, &five, sizeof(zero)));
    VENC_INFO_S changed = v;
    changed.s32Gop = 99;
    engine_->SetVencStreamParam(5, changed);
    for (int i = 0; i <= 4; ++i) EXPECT_NE(99, engine_->GetVencStreamParam(i).s32Gop);
    engine_->SetVencStreamParam(4, changed);
    EXPECT_EQ(99, engine_->GetVencStreamParam(4).s32Gop);

    // The list form fills at most the three stream channels.
    VENC_INFO_S list[5];
    for (int i = 0; i < 5; ++i) {
        list[i] = v;
        list[i].s32PayloadType = 265;
        list[i].s32DstWidth = 640 + i;
        list[i].s32DstFrmRate = 25;
        list[i].s32Gop = 50;
        list[i].s32Quality = i % 2;
        list[i].s32SameInput = 0;
    }
    engine_->SetVencStreamParam(list, 5);
    for (int i = 0; i < 3; ++i) {
        VENC_INFO_S got = engine_->GetVencStreamParam(i);
        EXPECT_EQ(265, got.s32PayloadType);
        EXPECT_EQ(3840, got.s32SrcWidth);
        EXPECT_EQ(2160, got.s32SrcHeight);
        EXPECT_EQ(60, got.s32SrcFrmRate);
        EXPECT_EQ(640 + i, got.s32DstWidth);
        EXPECT_EQ(25, got.s32DstFrmRate);
        EXPECT_EQ(50, got.s32Gop);
        EXPECT_EQ(2, got.s32Profile);
        EXPECT_EQ(20000 - 9000 * (i % 2), got.s32BitRate);
        EXPECT_EQ(0, got.s32SameInput);
    }
    EXPECT_EQ(96, engine_->GetVencStreamParam(3).s32PayloadType);

    MCAST_STREAM_PARAM_S m;
    memset(&m, 'x', sizeof(m));
    m.bEnable = 1;
    m.s32Port = 5000;
    engine_->SetVencMcastStreamParam(VENC_MCAST_SNAP, m);
    MCAST_STREAM_PARAM_S got = engine_->GetVencMcastStreamParam(VENC_MCAST_SNAP);
    EXPECT_EQ(5000, got.s32Port);
    EXPECT_EQ(23u, strlen(got.szIp));  // kept terminated
    EXPECT_EQ(0, engine_->GetVencMcastStreamParam(VENC_MCAST_MAIN).bEnable);

    EXPECT_EQ(0, engine_->GetMppModuleState(static_cast<MODULE_NAME_E>(6)));
}

// ---- RTSP stream slots ----

TEST_F(HimppTest, LastOwnerOfTheSlotTableClosesItsStreamsAndStopsTheServer) {
    ASSERT_EQ(0, crtsps_start(8554, nullptr, nullptr));
    int a = crtsps_openstream(VIDEO_H264, AUDIO_NULL, "/0", nullptr);
    int b = crtsps_openstream(VIDEO_H265, AUDIO_NULL, "/1", nullptr);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);

    auto table = std::make_shared<server_rtsp>();
    EXPECT_EQ(-1, table->streamHandle[0]);
    EXPECT_EQ(1, table->videoType[9]);
    EXPECT_EQ(0, table->audioType[0]);
    table->streamCount = 3;
    table->streamHandle[0] = a;
    table->streamHandle[2] = b;  // slot 1 stays closed
    std::shared_ptr<server_rtsp> second = table;
    unsigned char aud[] = {0, 0, 0, 1, 9, 0x10};
    table.reset();
    EXPECT_EQ(0, crtsps_pushvideo(a, aud, sizeof aud, false, 0, false)) << "closed while still owned";
    second.reset();

    // Every slot closed and the server stopped: nothing opens any more.
    EXPECT_EQ(-1, crtsps_pushvideo(a, aud, sizeof aud, false, 0, false));
    EXPECT_EQ(-1, crtsps_closestream(b));
    EXPECT_EQ(-1, crtsps_openstream(VIDEO_H264, AUDIO_NULL, "/3", nullptr));
}

// ---- bring-up and teardown ----

struct TimingCase {
    int sync;
    HI_U32 w, h;
    int rate;
    HI_U32 poolW, poolH;
    HI_U32 fbW, fbH;
    int fbX, fbY;
};

// Block size of the compositor's display-sized frame buffers.
HI_U32 FrameBlock(HI_U32 w, HI_U32 h) {
    auto a16 = [](HI_U32 v) { return (v + 15u) & ~15u; };
    return a16(a16(w) * 3 * h / 2);
}

void ExpectNothingLive() {
    for (int grp = 0; grp < 64; ++grp) {
        VPSS_GRP_ATTR_S attr;
        EXPECT_NE(HI_SUCCESS, HI_MPI_VPSS_GetGrpAttr(grp, &attr)) << "scaler group " << grp;
    }
    for (int chn = 0; chn < VDEC_MAX_CHN_NUM; ++chn) {
        VDEC_CHN_ATTR_S attr;
        EXPECT_NE(HI_SUCCESS, HI_MPI_VDEC_GetChnAttr(chn, &attr)) << "decoder " << chn;
    }
    for (HI_U32 pool = 0; pool < VB_MAX_POOLS; ++pool) {
        VB_POOL_STATUS_S st;
        EXPECT_NE(HI_SUCCESS, HI_MPI_VB_QueryPoolStatus(pool, &st)) << "pool " << pool;
    }
    for (int layer : {0, 2}) {
        for (int chn = 0; chn < 16; ++chn) {
            MPP_CHN_S dest = {HI_ID_VOU, layer, chn}, src;
            EXPECT_FALSE(mpp::BoundSource(dest, &src)) << "window " << layer << "/" << chn;
        }
    }
    platform::Screen screen;
    EXPECT_FALSE(platform::CaptureScreen(0, &screen));
    EXPECT_FALSE(platform::GetHdmiState().initialised);
}

TEST_F(HimppTest, BringUpForEachTimingAndTeardownLeavesNothingBehind) {
    const TimingCase cases[] = {
        {12, 1920, 1080, 60, 1984, 1080, 1920, 1080, 0, 0},
        {32, 3840, 2160, 60, 3904, 2160, 1920, 1080, 960, 540},
        {30, 3840, 2160, 30, 3904, 2160, 1920, 1080, 960, 540},
        {29, 3840, 2160, 25, 3904, 2160, 3840, 2160, 0, 0},
        {7, 1280, 720, 50, 1344, 720, 1280, 720, 0, 0},
        {0, 720, 576, 25, 784, 576, 720, 576, 0, 0},
        {27, 2560, 1440, 60, 2624, 1440, 2560, 1440, 0, 0},
    };
    for (const TimingCase& c : cases) {
        SCOPED_TRACE("timing " + std::to_string(c.sync));
        mpp::ResetPlatform();
        engine_ = std::make_unique<HimppMaster>();
        SIZE_S size = {1920, 1080};
        int rate = 60;
        ASSERT_EQ(0, BringUp(c.sync, &size, &rate));
        EXPECT_TRUE(box::ReadCommandJournal().empty());
        EXPECT_EQ(c.w, size.u32Width);
        EXPECT_EQ(c.h, size.u32Height);
        EXPECT_EQ(c.rate, rate);

        // The compositor's frame pool: six display-sized blocks first.
        std::vector<mpp::TraceEntry> pools = mpp::ReadTrace("HI_MPI_VB_CreatePool");
        ASSERT_FALSE(pools.empty());
        EXPECT_NE(std::string::npos,
                  pools[0].detail.find("size=" + std::to_string(FrameBlock(c.poolW, c.poolH)) + " count=6"))
            << pools[0].detail;

        // Layers 0 and 2 at the output size and rate.
        for (int layer : {0, 2}) {
            VO_VIDEO_LAYER_ATTR_S attr;
            ASSERT_EQ(HI_SUCCESS, HI_MPI_VO_GetVideoLayerAttr(layer, &attr));
            EXPECT_EQ(c.w, attr.stImageSize.u32Width);
            EXPECT_EQ(c.h, attr.stImageSize.u32Height);
            EXPECT_EQ(static_cast<HI_U32>(c.rate), attr.u32DispFrmRt);
        }
        VO_PUB_ATTR_S pub;
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VO_GetPubAttr(0, &pub));
        EXPECT_EQ(c.sync, pub.enIntfSync);
        EXPECT_EQ(c.sync <= 22 ? 0x34 : 0x20, pub.enIntfType);

        // The framebuffer layer.
        int fd = platform::DeviceOpen("/dev/fb0", 2);
        ASSERT_GE(fd, 0);
        fb_var_screeninfo var;
        ASSERT_EQ(0, platform::DeviceIoctl(fd, FBIOGET_VSCREENINFO, &var));
        EXPECT_EQ(c.fbW, var.xres);
        EXPECT_EQ(c.fbH, var.yres);
        EXPECT_EQ(c.w, var.xres_virtual);
        EXPECT_EQ(32u, var.bits_per_pixel);
        HIFB_POINT_S origin;
        ASSERT_EQ(0, platform::DeviceIoctl(fd, FBIOGET_SCREEN_ORIGIN_HIFB, &origin));
        EXPECT_EQ(c.fbX, origin.s32XPos);
        EXPECT_EQ(c.fbY, origin.s32YPos);
        platform::DeviceClose(fd);

        // Window groups 10..41 hand out output-sized pictures in user mode.
        VPSS_CHN_MODE_S mode;
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VPSS_GetChnMode(10, 0, &mode));
        EXPECT_EQ(VPSS_CHN_MODE_USER, mode.enChnMode);
        EXPECT_EQ(c.w, mode.u32Width);
        HI_U32 depth = 0;
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VPSS_GetDepth(41, 0, &depth));
        EXPECT_EQ(8u, depth);
        VPSS_GRP_ATTR_S grpAttr;
        EXPECT_NE(HI_SUCCESS, HI_MPI_VPSS_GetGrpAttr(42, &grpAttr));

        // Decoders: 0..7 H.264 at 320 x 180, 32 and 33, JPEG 8..16 small and
        // 17 full size.
        VDEC_CHN_ATTR_S attr;
        for (int chn : {0, 7, 32, 33}) {
            ASSERT_EQ(HI_SUCCESS, HI_MPI_VDEC_GetChnAttr(chn, &attr)) << chn;
            EXPECT_EQ(PT_H264, attr.enType);
            EXPECT_EQ(320u, attr.u32PicWidth);
        }
        for (int chn : {8, 16}) {
            ASSERT_EQ(HI_SUCCESS, HI_MPI_VDEC_GetChnAttr(chn, &attr)) << chn;
            EXPECT_EQ(PT_JPEG, attr.enType);
            EXPECT_EQ(256u, attr.u32PicWidth);
        }
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VDEC_GetChnAttr(17, &attr));
        EXPECT_EQ(1920u, attr.u32PicWidth);
        EXPECT_NE(HI_SUCCESS, HI_MPI_VDEC_GetChnAttr(18, &attr));

        EXPECT_EQ(0x410u, platform::PeekRegister(0x1302D02C));
        EXPECT_EQ(1, engine_->GetMppModuleState(MODULE_VO));
        EXPECT_EQ(1, engine_->GetMppModuleState(MODULE_VPSS));
        EXPECT_EQ(1, engine_->GetMppModuleState(MODULE_VDEC));

        engine_->Teardown();
        ExpectNothingLive();
        EXPECT_EQ(0, engine_->GetMppModuleState(MODULE_VO));
        engine_->Teardown();  // a second teardown does nothing
    }
}

TEST_F(HimppTest, StandardDefinitionBoardAddsItsOutputScalerAndOverlay) {
    SIZE_S size = {1920, 1080};
    int rate = 60;
    ASSERT_EQ(0, BringUp(12, &size, &rate, "KTPA2301fd_310_V1"));

    VO_PUB_ATTR_S pub;
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VO_GetPubAttr(2, &pub));
    EXPECT_EQ(VO_OUTPUT_PAL, pub.enIntfSync);
    EXPECT_EQ(VO_INTF_CVBS, pub.enIntfType);
    VO_CHN_ATTR_S chn;
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VO_GetChnAttr(3, 0, &chn));
    EXPECT_EQ(720u, chn.stRect.u32Width);
    EXPECT_EQ(576u, chn.stRect.u32Height);
    EXPECT_TRUE(chn.bDeflicker);

    VPSS_CHN_MODE_S mode;
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VPSS_GetChnMode(5, 0, &mode));
    EXPECT_EQ(VPSS_CHN_MODE_USER, mode.enChnMode);
    EXPECT_EQ(720u, mode.u32Width);
    EXPECT_EQ(576u, mode.u32Height);
    EXPECT_EQ(25, mode.stFrameRate.s32DstFrmRate);
    ROTATE_E rotate;
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VPSS_GetRotate(5, 0, &rotate));
    EXPECT_EQ(ROTATE_270, rotate);
    HI_U32 depth = 0;
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VPSS_GetDepth(5, 0, &depth));
    EXPECT_EQ(2u, depth);
    HI_U32 overlay = 0;
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VPSS_GetChnOverlay(5, 0, &overlay));
    EXPECT_EQ(0xFFu, overlay);
    MPP_CHN_S grp5 = {HI_ID_VPSS, 5, 0};
    RGN_CHN_ATTR_S region;
    ASSERT_EQ(HI_SUCCESS, HI_MPI_RGN_GetDisplayAttr(0, &grp5, &region));
    EXPECT_TRUE(region.bShow);
    EXPECT_EQ(255u, region.unChnAttr.stOverlayChn.u32FgAlpha);
    EXPECT_EQ(0u, region.unChnAttr.stOverlayChn.u32BgAlpha);

    engine_->Teardown();
    ExpectNothingLive();
    RGN_ATTR_S attr;
    EXPECT_NE(HI_SUCCESS, HI_MPI_RGN_GetAttr(0, &attr));
    platform::Screen screen;
    EXPECT_FALSE(platform::CaptureScreen(2, &screen));
}

TEST_F(HimppTest, UserTimingTakesItsSizeAndRate) {
    g_shell.gstUserRes = {2560, 80, 2720, 1440, 41, 1481, 50};
    platform::PresetRegister(0x12040014, 0x1000);
    SIZE_S size = {1920, 1080};
    int rate = 60;
    ASSERT_EQ(0, BringUp(33, &size, &rate));
    EXPECT_EQ(2560u, size.u32Width);
    EXPECT_EQ(1440u, size.u32Height);
    EXPECT_EQ(50, rate);
    std::vector<mpp::TraceEntry> pools = mpp::ReadTrace("HI_MPI_VB_CreatePool");
    ASSERT_FALSE(pools.empty());
    EXPECT_NE(std::string::npos, pools[0].detail.find("size=" + std::to_string(FrameBlock(2624, 1440))));
    VO_PUB_ATTR_S pub;
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VO_GetPubAttr(0, &pub));
    EXPECT_EQ(VO_OUTPUT_USER, pub.enIntfSync);
    EXPECT_NE(0u, platform::PeekRegister(0x12040010));
}

TEST_F(HimppTest, CaptureDeviceByBoard) {
    struct Row {
        const char* board;
        int dev, chn;
        bool registers;
        VI_CLK_EDGE_E edge;
        HI_BOOL rev;
    };
    const Row rows[] = {
        {"SOMETHING_ELSE", 4, 16, false, VI_CLK_EDGE_DOUBLE, HI_FALSE},
        {"KTPB2301fd_200_V1", 2, 8, false, VI_CLK_EDGE_DOUBLE, HI_FALSE},
        {"KTPB23014d4_7000_V1", 0, 0, true, VI_CLK_EDGE_SINGLE_UP, HI_TRUE},
        {"KTPB23015d_860_V1", 0, 0, true, VI_CLK_EDGE_DOUBLE, HI_FALSE},
        {"KTPA230240_100_V1", 0, 0, false, VI_CLK_EDGE_DOUBLE, HI_FALSE},
        {"KTPA2301fd_400_V1", 1, 4, false, VI_CLK_EDGE_SINGLE_UP, HI_FALSE},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.board);
        mpp::ResetPlatform();
        platform::ClearRegisters();
        engine_ = std::make_unique<HimppMaster>();
        engine_->SetHardwareInfo(r.board);
        ASSERT_EQ(0, engine_->ViModuleInit(RECT_S{0, 0, 1920, 1080}, VI_SCAN_PROGRESSIVE, 0x112233));
        VI_CHN_ATTR_S chn;
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VI_GetChnAttr(r.chn, &chn));
        EXPECT_EQ(1920u, chn.stDestSize.u32Width);
        EXPECT_EQ(PIXEL_FORMAT_YUV_SEMIPLANAR_420, chn.enPixFormat);
        VI_DEV_ATTR_S dev;
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VI_GetDevAttr(r.dev, &dev));
        EXPECT_EQ(r.edge, dev.enClkEdge);
        EXPECT_EQ(r.rev, dev.bDataRev);
        EXPECT_EQ(1920u, dev.stSynCfg.stTimingBlank.u32HsyncAct);
        EXPECT_EQ(r.registers ? 0xFF000008u : 0u, platform::PeekRegister(0x130D0310));
        EXPECT_EQ(0, engine_->ViModuleDestroy());
    }
}

// ---- failed bring-up ----

TEST_F(HimppTest, FailedBringUpRebootsAndDropsTheStoredLayoutOnlyEarlyAfterBoot) {
    struct Case {
        const char* uptime;
        int sync;
        const char* inject;  // platform call made to fail, or nullptr
        bool removed;
    };
    const Case cases[] = {
        {"20.00 5.00\n", 12, "HI_MPI_VB_CreatePool", true},
        {"40.00 5.00\n", 12, "HI_MPI_VB_CreatePool", false},
        {"39.90 5.00\n", 12, "HI_MPI_VB_Init", true},
        {"20.00 5.00\n", 28, nullptr, true},  // a timing the table does not know
        {"3600.00 5.00\n", 28, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.uptime) + " timing " + std::to_string(c.sync));
        mpp::ResetPlatform();
        mpp::ClearInjectedErrors();
        box::ClearCommandJournal();
        engine_ = std::make_unique<HimppMaster>();
        root_.WriteFile("/proc/uptime", c.uptime);
        root_.WriteFile("/data/media.json", "{}");
        root_.WriteFile("/data/media.kalve", "{SetWindows}");
        root_.WriteFile("/data/software.ini", "kVoIntfSync=28\n");
        root_.WriteFile("/data/net.ini", "kEth0Ip=10.0.0.2\n");
        if (c.inject) mpp::InjectError(c.inject, HI_FAILURE);

        SIZE_S size = {1280, 720};
        int rate = 33;
        engine_->InitHimpp(&size, &rate, c.sync, SIZE_S{3840, 2160}, 8, 42, 1);

        EXPECT_EQ(std::vector<std::string>{"reboot -f"}, box::ReadCommandJournal());
        EXPECT_EQ(!c.removed, root_.Exists("/data/media.json"));
        EXPECT_EQ(!c.removed, root_.Exists("/data/media.kalve"));
        EXPECT_EQ(!c.removed, root_.Exists("/data/software.ini"));
        EXPECT_TRUE(root_.Exists("/data/net.ini"));
        if (c.sync == 28) {
            // The outputs keep what was passed in, and the frame pool is made
            // from that size.
            EXPECT_EQ(1280u, size.u32Width);
            EXPECT_EQ(33, rate);
            std::vector<mpp::TraceEntry> pools = mpp::ReadTrace("HI_MPI_VB_CreatePool");
            ASSERT_FALSE(pools.empty());
            EXPECT_NE(std::string::npos, pools[0].detail.find("size=" + std::to_string(FrameBlock(1344, 720))));
        }
        engine_->Teardown();
    }
}

TEST_F(HimppTest, ModuleFailuresAreCountedButEveryModuleIsTried) {
    mpp::InjectError("HI_MPI_VPSS_CreateGrp", HI_FAILURE);
    SIZE_S size = {1920, 1080};
    int rate = 60;
    EXPECT_EQ(-1, BringUp(12, &size, &rate));
    EXPECT_EQ(0, engine_->GetMppModuleState(MODULE_VPSS));
    EXPECT_EQ(1, engine_->GetMppModuleState(MODULE_VO));
    EXPECT_EQ(1, engine_->GetMppModuleState(MODULE_VDEC));
    VI_CHN_ATTR_S chn;
    EXPECT_EQ(HI_SUCCESS, HI_MPI_VI_GetChnAttr(16, &chn));
    EXPECT_TRUE(box::ReadCommandJournal().empty());
}

// ---- the configured decoder count ----

TEST_F(HimppTest, DecoderCountIsClampedToWhatTheTablesHold) {
    g_shell.gVdecChnMax = 30;
    SIZE_S size = {1920, 1080};
    int rate = 60;
    engine_->SetHardwareInfo("KTPB2301fd_100_V1");
    engine_->InitHimpp(&size, &rate, 12, SIZE_S{3840, 2160}, 30, 42, 1);
    EXPECT_EQ(kMaxStreamDecoders, g_shell.gVdecChnMax);
    ASSERT_EQ(0, engine_->AllModuleInit(6, 6, 48000, 1, 0, 1, 2, 0, 0));
    VDEC_CHN_ATTR_S attr;
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VDEC_GetChnAttr(15, &attr));
    EXPECT_EQ(PT_H264, attr.enType);
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VDEC_GetChnAttr(16, &attr));
    EXPECT_EQ(PT_JPEG, attr.enType);
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VDEC_GetChnAttr(25, &attr));
    EXPECT_EQ(1920u, attr.u32PicWidth);
    for (int chn : {32, 33}) {
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VDEC_GetChnAttr(chn, &attr));
        EXPECT_EQ(PT_H264, attr.enType);
    }
    EXPECT_NE(HI_SUCCESS, HI_MPI_VDEC_GetChnAttr(26, &attr));
    EXPECT_TRUE(box::ReadCommandJournal().empty());
}

}  // namespace
