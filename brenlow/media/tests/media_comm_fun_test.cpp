// The platform set-up helpers against the software platform: user timing and
// its PLL words, the timing tables, encoder and decoder channel records,
// HDMI attributes, capture masks, overlay regions and the JPEG reader.

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devices.h"
#include "shell/global.h"
#include "media/hi35xx_comm_fun.h"
#include "media/himpp_types.h"
#include "mpi_hdmi.h"
#include "mpi_region.h"
#include "mpi_vb.h"
#include "mpi_vdec.h"
#include "mpi_venc.h"
#include "mpi_vo.h"
#include "mpp_core.h"
#include "sim_registers.h"
#include "testing/temp_root.h"

namespace {

class CommFunTest : public box::testing::BoxTest {
protected:
    void SetUp() override {
        mpp::ResetPlatform();
        platform::ClearRegisters();
        g_media.Reset();
        g_shell.gVdecChnMax = 8;
        g_shell.gbForceOutput = 1;
        g_shell.gbEnKvmMode = 0;
        savedUserRes_ = g_shell.gstUserRes;
    }
    void TearDown() override {
        g_shell.gstUserRes = savedUserRes_;
        mpp::ClearInjectedErrors();
        mpp::ResetPlatform();
    }
    USER_RES_S savedUserRes_{};
};

TEST_F(CommFunTest, UserTimingOf1080p60GivesBaseTiming12AndItsPllWords) {
    g_shell.gstUserRes = {1920, 148, 2200, 1080, 36, 1125, 60};
    platform::PresetRegister(0x12040014, 0x1000);  // reference divider 1

    EXPECT_EQ(HI_SUCCESS, HI35xx_COMM_VO_StartDevLayer(0, VO_OUTPUT_USER, 1920, 1080, 60, 0x000000));

    // i = 2, j = 2: F = 1,188,000 kHz, N = 49, K = 0x800000.
    EXPECT_EQ(0x22800000u, platform::PeekRegister(0x12040010));
    EXPECT_EQ(0x1031u, platform::PeekRegister(0x12040014));

    // The device was started once with the base timing, then with the user's.
    std::vector<mpp::TraceEntry> pub = mpp::ReadTrace("HI_MPI_VO_SetPubAttr");
    ASSERT_EQ(2u, pub.size());
    VO_PUB_ATTR_S attr;
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VO_GetPubAttr(0, &attr));
    EXPECT_EQ(VO_OUTPUT_USER, attr.enIntfSync);
    EXPECT_EQ(VO_INTF_HDMI, attr.enIntfType);  // the user timing counts as above 22
    const VO_SYNC_INFO_S& s = attr.stSyncInfo;
    EXPECT_FALSE(s.bSynm);
    EXPECT_TRUE(s.bIop);
    EXPECT_EQ(1080, s.u16Vact);
    EXPECT_EQ(36, s.u16Vbb);
    EXPECT_EQ(9, s.u16Vfb);
    EXPECT_EQ(1920, s.u16Hact);
    EXPECT_EQ(148, s.u16Hbb);
    EXPECT_EQ(132, s.u16Hfb);
    EXPECT_EQ(62, s.u16Hpw);
    EXPECT_EQ(6, s.u16Vpw);
    EXPECT_TRUE(s.bIhs);
    EXPECT_TRUE(s.bIvs);
    EXPECT_FALSE(s.bIdv);

    VO_VIDEO_LAYER_ATTR_S layer;
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VO_GetVideoLayerAttr(0, &layer));
    EXPECT_EQ(1920u, layer.stImageSize.u32Width);
    EXPECT_EQ(1080u, layer.stImageSize.u32Height);
    EXPECT_EQ(60u, layer.u32DispFrmRt);
    EXPECT_EQ(PIXEL_FORMAT_YUV_SEMIPLANAR_420, layer.enPixFormat);
}

TEST_F(CommFunTest, UserTimingCapsVerticalBlankingButNeverHorizontalFrontBlanking) {
    // 2560 x 1440 with a long vertical blanking and a wide horizontal one.
    g_shell.gstUserRes = {2560, 100, 3400, 1440, 300, 2000, 50};
    platform::PresetRegister(0x12040014, 0x1000);
    HI35xx_COMM_VO_StartDevLayer(0, VO_OUTPUT_USER, 2560, 1440, 50, 0);
    VO_PUB_ATTR_S attr;
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VO_GetPubAttr(0, &attr));
    EXPECT_EQ(256, attr.stSyncInfo.u16Vbb);
    EXPECT_EQ(256, attr.stSyncInfo.u16Vfb);  // 2000 - 1440 - 300 = 260
    EXPECT_EQ(740, attr.stSyncInfo.u16Hfb);
}

TEST_F(CommFunTest, PllSearchAndItsLimits) {
    HI35xx_PLL_S pll;
    ASSERT_TRUE(HI35xx_COMM_VO_CalcPll(148500000, 0x1000, &pll));
    EXPECT_EQ(0x22800000u, pll.u32Ctrl0);
    EXPECT_EQ(0x1031u, pll.u32Ctrl1);
    // The other fields of the divider register are kept.
    ASSERT_TRUE(HI35xx_COMM_VO_CalcPll(148500000, 0xABC01FFF, &pll));
    EXPECT_EQ(0xABC01031u, pll.u32Ctrl1);
    // Reference divider 2: R = 12,000 kHz, N = 99, K = 0.
    ASSERT_TRUE(HI35xx_COMM_VO_CalcPll(148500000, 0x2000, &pll));
    EXPECT_EQ(0x22000000u, pll.u32Ctrl0);
    EXPECT_EQ(0x2063u, pll.u32Ctrl1);
    // No divider pair reaches the VCO range for a very low clock, and a zero
    // reference divider is refused rather than divided by.
    EXPECT_FALSE(HI35xx_COMM_VO_CalcPll(1000, 0x1000, &pll));
    EXPECT_FALSE(HI35xx_COMM_VO_CalcPll(148500000, 0x0000, &pll));

    // With a zero divider read back, start-up leaves the PLL alone.
    g_shell.gstUserRes = {1920, 148, 2200, 1080, 36, 1125, 60};
    HI35xx_COMM_VO_StartDevLayer(0, VO_OUTPUT_USER, 1920, 1080, 60, 0);
    EXPECT_EQ(0u, platform::PeekRegister(0x12040010));
}

TEST_F(CommFunTest, CeilingTimingTable) {
    const struct {
        HI_U32 rate;
        VO_INTF_SYNC_E sync;
    } rows[] = {
        {0, VO_OUTPUT_640x480_60},          {25200000, VO_OUTPUT_640x480_60}, {25200001, VO_OUTPUT_576P50},
        {27027000, VO_OUTPUT_480P60},       {74250000, VO_OUTPUT_1080P30},    {148500000, VO_OUTPUT_1080P60},
        {148500001, VO_OUTPUT_1920x1200_60}, {297000000, VO_OUTPUT_3840x2160_30},
        {594000000, VO_OUTPUT_3840x2160_60}, {594000001, VO_OUTPUT_1080P60},  {0xFFFFFFFFu, VO_OUTPUT_1080P60},
    };
    for (const auto& r : rows) EXPECT_EQ(r.sync, HI35xx_Get_CeilingIntfSync(r.rate)) << r.rate;
}

TEST_F(CommFunTest, BufferConfigurations) {
    VB_CONF_S conf;
    memset(&conf, 0xAB, sizeof(conf));
    HI35xx_COMM_SysConf(&conf, SIZE_S{3840, 2160}, 32);
    EXPECT_EQ(1u, conf.u32MaxPoolCnt);
    EXPECT_EQ(16588800u, conf.astCommPool[0].u32BlkSize);
    EXPECT_EQ(32u, conf.astCommPool[0].u32BlkCnt);
    EXPECT_EQ(0u, conf.astCommPool[1].u32BlkSize);

    SIZE_S size = {3840, 2160};
    HI35xx_COMM_VDEC_ModCommPoolConf(&conf, PT_H264, &size, 8);
    EXPECT_EQ(256u, conf.u32MaxPoolCnt);
    EXPECT_EQ(829440u, conf.astCommPool[0].u32BlkSize);
    EXPECT_EQ(132u, conf.astCommPool[0].u32BlkCnt);
    EXPECT_EQ(3133440u, conf.astCommPool[1].u32BlkSize);
    EXPECT_EQ(48u, conf.astCommPool[1].u32BlkCnt);
    EXPECT_EQ(12533760u, conf.astCommPool[2].u32BlkSize);
    EXPECT_EQ(12u, conf.astCommPool[2].u32BlkCnt);
    EXPECT_EQ(0u, conf.astCommPool[3].u32BlkCnt);
}

TEST_F(CommFunTest, DecoderChannelsStartReceivingOnlyFromTheJpegChannelsUp) {
    VB_CONF_S conf;
    SIZE_S size = {1920, 1080};
    HI35xx_COMM_VDEC_ModCommPoolConf(&conf, PT_H264, &size, 8);

    VDEC_CHN_ATTR_S attr;
    HI35xx_COMM_VDEC_ChnAttr(&attr, PT_H264, SIZE_S{1920, 1080}, VIDEO_MODE_FRAME);
    EXPECT_EQ(1920u * 1080 * 3, attr.u32BufSize);
    EXPECT_EQ(5u, attr.stVdecVideoAttr.u32RefFrameNum);
    EXPECT_EQ(VIDEO_MODE_FRAME, attr.stVdecVideoAttr.enMode);
    EXPECT_FALSE(attr.stVdecVideoAttr.bTemporalMvpEnable);
    ASSERT_EQ(HI_SUCCESS, HI35xx_COMM_VDEC_Start(0, &attr, ROTATE_NONE));

    VDEC_CHN_ATTR_S jpeg;
    HI35xx_COMM_VDEC_ChnAttr(&jpeg, PT_JPEG, SIZE_S{256, 144}, VIDEO_MODE_STREAM);
    EXPECT_EQ(VIDEO_MODE_FRAME, jpeg.stVdecJpegAttr.enMode);
    EXPECT_EQ(JPG_COLOR_FMT_YCBCR420, jpeg.stVdecJpegAttr.enJpegFormat);
    ASSERT_EQ(HI_SUCCESS, HI35xx_COMM_VDEC_Start(8, &jpeg, ROTATE_NONE));

    VDEC_CHN_STAT_S stat;
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VDEC_Query(0, &stat));
    EXPECT_FALSE(stat.bStartRecvStream);
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VDEC_Query(8, &stat));
    EXPECT_TRUE(stat.bStartRecvStream);

    // Resize keeps type and rotation and takes the new size.
    ASSERT_EQ(HI_SUCCESS, HI35xx_COMM_VDEC_Resize(8, 640, 480));
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VDEC_GetChnAttr(8, &attr));
    EXPECT_EQ(PT_JPEG, attr.enType);
    EXPECT_EQ(640u, attr.u32PicWidth);
    EXPECT_EQ(480u * 640 * 3, attr.u32BufSize);

    EXPECT_EQ(HI_SUCCESS, HI35xx_COMM_VDEC_Stop(0));
    EXPECT_EQ(HI_SUCCESS, HI35xx_COMM_VDEC_Stop(8));
    EXPECT_NE(HI_SUCCESS, HI35xx_COMM_VDEC_Stop(8));
}

TEST_F(CommFunTest, EncoderChannelRecords) {
    VB_CONF_S conf;
    SIZE_S size = {1920, 1080};
    HI35xx_COMM_VDEC_ModCommPoolConf(&conf, PT_H264, &size, 1);
    // An unknown rate-control mode creates nothing.
    EXPECT_EQ(HI_FAILURE,
              HI35xx_COMM_VENC_Start(0, PT_H264, 1920, 1080, 1280, 720, 2, 2, 30, 4000, 30, 30, 0, 0, 0, 0, 0));
    EXPECT_TRUE(mpp::ReadTrace("HI_MPI_VENC_CreateChn").empty());
    // Audio payloads are not the encoder's.
    EXPECT_EQ(static_cast<HI_S32>(0xA0088008),
              HI35xx_COMM_VENC_Start(0, PT_PCMA, 1920, 1080, 1280, 720, 0, 2, 30, 4000, 30, 30, 0, 0, 0, 0, 0));

    // MJPEG is created as a JPEG channel.
    ASSERT_EQ(HI_SUCCESS,
              HI35xx_COMM_VENC_Start(3, PT_MJPEG, 1920, 1080, 640, 360, 0, 0, 0, 0, 30, 5, 0, 0, 0, 0, 0));
    VENC_CHN_ATTR_S attr;
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VENC_GetChnAttr(3, &attr));
    EXPECT_EQ(PT_JPEG, attr.stVeAttr.enType);
    EXPECT_EQ(640u, attr.stVeAttr.stAttrJpeg.u32PicWidth);
    EXPECT_EQ(1920u * 1080 * 3, attr.stVeAttr.stAttrJpeg.u32BufSize);

    // H.265 at constant bit rate: platform mode 14, profile 0.
    ASSERT_EQ(HI_SUCCESS,
              HI35xx_COMM_VENC_Start(1, PT_H265, 1920, 1080, 1280, 720, 0, 2, 25, 3000, 30, 25, 0, 0, 0, 0, 0));
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VENC_GetChnAttr(1, &attr));
    EXPECT_EQ(VENC_RC_MODE_H265CBR, attr.stRcAttr.enRcMode);
    EXPECT_EQ(0u, attr.stVeAttr.stAttrH265e.u32Profile);
    EXPECT_EQ(25u, attr.stRcAttr.stAttrH265Cbr.u32Gop);
    EXPECT_EQ(3000u, attr.stRcAttr.stAttrH265Cbr.u32BitRate);

    // JPEG quality: only 1..99 change the factor; the record is written back.
    VENC_PARAM_JPEG_S jpeg;
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VENC_GetJpegParam(3, &jpeg));
    const HI_U32 before = jpeg.u32Qfactor;
    for (HI_U32 q : {0u, 100u}) {
        size_t writes = mpp::ReadTrace("HI_MPI_VENC_SetJpegParam").size();
        EXPECT_EQ(HI_SUCCESS, HI35xx_COMM_VENC_SetJpegQuality(3, q));
        EXPECT_EQ(writes + 1, mpp::ReadTrace("HI_MPI_VENC_SetJpegParam").size());
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VENC_GetJpegParam(3, &jpeg));
        EXPECT_EQ(before, jpeg.u32Qfactor);
    }
    EXPECT_EQ(HI_SUCCESS, HI35xx_COMM_VENC_SetJpegQuality(3, 42));
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VENC_GetJpegParam(3, &jpeg));
    EXPECT_EQ(42u, jpeg.u32Qfactor);

    EXPECT_EQ(HI_SUCCESS, HI35xx_COMM_VENC_SetJpegSize(3, 320, 180));
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VENC_GetChnAttr(3, &attr));
    EXPECT_EQ(320u, attr.stVeAttr.stAttrJpeg.u32PicWidth);

    VENC_INFO_S info;
    memset(&info, 0x55, sizeof(info));
    HI35xx_COMM_VENC_Attr(&info, PT_H264, SIZE_S{3840, 2160}, SIZE_S{1280, 720}, 60, 30, 15, 2, 0, 11000, 1);
    EXPECT_EQ(96, info.s32PayloadType);
    EXPECT_EQ(3840, info.s32SrcWidth);
    EXPECT_EQ(720, info.s32DstHeight);
    EXPECT_EQ(60, info.s32SrcFrmRate);
    EXPECT_EQ(30, info.s32DstFrmRate);
    EXPECT_EQ(15, info.s32Gop);
    EXPECT_EQ(11000, info.s32BitRate);
    EXPECT_EQ(1, info.s32SameInput);
    EXPECT_EQ(0x55555555, info.s32Quality);  // left as it was
}

TEST_F(CommFunTest, HdmiAttributesByOutputModeAndAudio) {
    struct Case {
        VO_INTF_SYNC_E sync;
        int outputMode;
        HI_HDMI_VIDEO_MODE_E colour;
        HI_U32 audio;
        HI_HDMI_VIDEO_FMT_E fmt;
        bool hdmi, audioOn, avi;
        HI_HDMI_SAMPLE_RATE_E rate;
        HI_HDMI_VIDEO_MODE_E out;
    };
    const Case cases[] = {
        {VO_OUTPUT_1080P60, 1, HI_HDMI_VIDEO_MODE_YCBCR444, 64001, HI_HDMI_VIDEO_FMT_1080P_60, true, true, true,
         HI_HDMI_SAMPLE_RATE_48K, HI_HDMI_VIDEO_MODE_YCBCR444},
        {VO_OUTPUT_3840x2160_60, 0, HI_HDMI_VIDEO_MODE_RGB444, 64001, HI_HDMI_VIDEO_FMT_3840X2160P_60, false, false,
         false, HI_HDMI_SAMPLE_RATE_48K, HI_HDMI_VIDEO_MODE_RGB444},
        {VO_OUTPUT_720P50, 0, HI_HDMI_VIDEO_MODE_YCBCR422, 44100, HI_HDMI_VIDEO_FMT_720P_50, false, true, true,
         HI_HDMI_SAMPLE_RATE_44K, HI_HDMI_VIDEO_MODE_RGB444},
        // The user timing has no HDMI format of its own.
        {VO_OUTPUT_USER, 1, HI_HDMI_VIDEO_MODE_RGB444, 64001, HI_HDMI_VIDEO_FMT_1080P_60, true, true, true,
         HI_HDMI_SAMPLE_RATE_48K, HI_HDMI_VIDEO_MODE_RGB444},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sync);
        ASSERT_EQ(HI_SUCCESS, HI35xx_COMM_HdmiInit(c.sync, c.outputMode, c.colour, c.audio));
        HI_HDMI_ATTR_S attr;
        ASSERT_EQ(HI_SUCCESS, HI_MPI_HDMI_GetAttr(HI_HDMI_ID_0, &attr));
        EXPECT_EQ(c.fmt, attr.enVideoFmt);
        EXPECT_EQ(c.hdmi, attr.bEnableHdmi == HI_TRUE);
        EXPECT_EQ(c.audioOn, attr.bEnableAudio == HI_TRUE);
        EXPECT_EQ(c.avi, attr.bEnableAviInfoFrame == HI_TRUE);
        EXPECT_EQ(c.rate, attr.enSampleRate);
        EXPECT_EQ(c.out, attr.enVidOutMode);
        EXPECT_FALSE(attr.bHDCPEnable);
        platform::HdmiState state = platform::GetHdmiState();
        EXPECT_TRUE(state.started);
        EXPECT_FALSE(state.hasCallback);
        EXPECT_EQ(c.outputMode == 1 ? 1 : 2, state.forceMode);
        HI35xx_COMM_HDMIDeInit();
        EXPECT_FALSE(platform::GetHdmiState().initialised);
    }
    const struct {
        int sync;
        HI_HDMI_VIDEO_FMT_E fmt;
    } formats[] = {{0, HI_HDMI_VIDEO_FMT_PAL},         {1, HI_HDMI_VIDEO_FMT_NTSC},
                   {9, HI_HDMI_VIDEO_FMT_1080i_50},    {21, HI_HDMI_VIDEO_FMT_VESA_1280X800_60},
                   {26, HI_HDMI_VIDEO_FMT_2560x1440_30}, {28, HI_HDMI_VIDEO_FMT_2560x1600_60},
                   {27, HI_HDMI_VIDEO_FMT_1080P_60},   {30, HI_HDMI_VIDEO_FMT_3840X2160P_30},
                   // The encoder's 1680x1050 timing is no output timing of the processor.
                   {22, HI_HDMI_VIDEO_FMT_1080P_60}};
    for (const auto& f : formats)
        EXPECT_EQ(f.fmt, HI35xx_COMM_HdmiConvertSync(static_cast<VO_INTF_SYNC_E>(f.sync))) << f.sync;
}

TEST_F(CommFunTest, CaptureComponentMasks) {
    const struct {
        VI_DEV dev;
        VI_INTF_MODE_E mode;
        HI_S32 ret;
        HI_U32 mask0, mask1;
    } rows[] = {
        {1, VI_MODE_BT1120_STANDARD, HI_SUCCESS, 0xFF0000, 0},
        {4, VI_MODE_BT1120_STANDARD, HI_SUCCESS, 0xFF000000, 0xFF0000},
        {2, VI_MODE_BT656, HI_SUCCESS, 0xFF000000, 0},
        {-1, VI_MODE_BT1120_STANDARD, HI_FAILURE, 7, 7},
    };
    for (const auto& r : rows) {
        VI_DEV_ATTR_S attr;
        memset(&attr, 0, sizeof(attr));
        attr.enIntfMode = r.mode;
        attr.au32CompMask[0] = attr.au32CompMask[1] = 7;
        EXPECT_EQ(r.ret, HI35xx_COMM_VI_SetMask(r.dev, &attr)) << r.dev;
        EXPECT_EQ(r.mask0, attr.au32CompMask[0]) << r.dev;
        EXPECT_EQ(r.mask1, attr.au32CompMask[1]) << r.dev;
    }
}

TEST_F(CommFunTest, OverlayOnAMissingGroupCreatesTheRegionButFailsToAttach) {
    EXPECT_EQ(HI_FAILURE, HI35xx_OSD_Start(0, 77, 0, 720, 576, 0, 0, 0, 255));
    RGN_ATTR_S attr;
    ASSERT_EQ(HI_SUCCESS, HI_MPI_RGN_GetAttr(0, &attr));  // created, not destroyed
    EXPECT_EQ(PIXEL_FORMAT_RGB_1555, attr.unAttr.stOverlay.enPixelFmt);
    EXPECT_EQ(720u, attr.unAttr.stOverlay.stSize.u32Width);
}

// ---- JPEG file scan ----

std::vector<HI_U8> Bytes(std::initializer_list<int> list) {
    std::vector<HI_U8> v;
    for (int b : list) v.push_back(static_cast<HI_U8>(b));
    return v;
}

TEST(JpegScan, MarkerCases) {
    struct Case {
        const char* name;
        std::vector<HI_U8> data;
        bool found;
        HI_U32 start;
        HI_U32 len;
    };
    const Case cases[] = {
        {"plain", Bytes({0xFF, 0xD8, 0xFF, 0xDB, 1, 2, 3, 0xFF, 0xD9, 0, 0}), true, 0, 7},
        {"leading bytes", Bytes({9, 9, 0xFF, 0xD8, 0xFF, 0xC0, 5, 0xFF, 0xD9, 0, 0}), true, 2, 5},
        // APP0 and APP1 are stepped over: the end marker inside APP1 (an
        // embedded thumbnail) does not end the stream.
        {"thumbnail in APP1",
         Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 1, 2, 0xFF, 0xE1, 0, 6, 0xFF, 0xD8, 0xFF, 0xD9, 0xFF, 0xDB, 7, 0xFF,
                0xD9, 0, 0}),
         true, 0, 19},
        {"no end marker", Bytes({0xFF, 0xD8, 0xFF, 0xDB, 1, 2, 3, 4}), true, 0, 8},
        // An end marker in the last two bytes lies outside the search.
        {"end marker at the very end", Bytes({0xFF, 0xD8, 0xFF, 0xDB, 1, 0xFF, 0xD9}), true, 0, 7},
        {"one byte", Bytes({0xFF}), false, 0, 0},
        {"empty", Bytes({}), false, 0, 0},
        {"start marker in the last two bytes", Bytes({1, 2, 0xFF, 0xD8}), false, 0, 0},
        {"text", Bytes({'h', 'e', 'l', 'l', 'o', ' ', 'j', 'p', 'g'}), false, 0, 0},
        // An application segment whose length runs past the data ends the
        // walk without reading beyond it.
        {"segment longer than the file", Bytes({0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xF0, 1, 2, 3, 4}), true, 0, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HI_U32 start = 99, len = 99;
        bool found = HI35xx_FindJpegStream(c.data.data(), static_cast<HI_U32>(c.data.size()), &start, &len);
        EXPECT_EQ(c.found, found);
        if (c.found) {
            EXPECT_EQ(c.start, start);
            EXPECT_EQ(c.len, len);
        }
    }
}

TEST_F(CommFunTest, ReadJpegRefusesWhatItCannotSend) {
    VDEC_CHN_ATTR_S attr;
    HI35xx_COMM_VDEC_ChnAttr(&attr, PT_JPEG, SIZE_S{1920, 1080}, VIDEO_MODE_FRAME);
    ASSERT_EQ(HI_SUCCESS, HI35xx_COMM_VDEC_Start(g_shell.gVdecChnMax, &attr, ROTATE_NONE));

    EXPECT_EQ(HI_FAILURE, HI35xx_READ_JPEG(nullptr, 0, 1920, 1080));
    EXPECT_EQ(HI_FAILURE, HI35xx_READ_JPEG("/data/missing.jpg", 0, 1920, 1080));
    root_.WriteFile("/data/empty.jpg", "");
    EXPECT_EQ(HI_FAILURE, HI35xx_READ_JPEG("/data/empty.jpg", 0, 1920, 1080));
    root_.WriteFile("/data/one.jpg", "x");
    EXPECT_EQ(HI_FAILURE, HI35xx_READ_JPEG("/data/one.jpg", 0, 1920, 1080));
    root_.WriteFile("/data/text.jpg", "this is not a picture at all\n");
    EXPECT_EQ(HI_FAILURE, HI35xx_READ_JPEG("/data/text.jpg", 0, 1920, 1080));
    EXPECT_TRUE(mpp::ReadTrace("HI_MPI_VDEC_SendStream").empty());

    // A file larger than the buffer is cut at w * h * 3 / 2 bytes and sent
    // without an end marker, followed by the end-of-stream record.
    std::string big("\xFF\xD8\xFF\xDB", 4);
    big += std::string(200, 'a');
    root_.WriteFile("/data/big.jpg", big);
    HI35xx_READ_JPEG("/data/big.jpg", 0, 8, 8);  // 96 bytes of it
    std::vector<mpp::TraceEntry> sends = mpp::ReadTrace("HI_MPI_VDEC_SendStream");
    ASSERT_GE(sends.size(), 1u);
    EXPECT_NE(std::string::npos, sends[0].detail.find("len=96")) << sends[0].detail;
}

}  // namespace
