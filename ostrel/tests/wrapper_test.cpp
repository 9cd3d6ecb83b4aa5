// The encoder's platform layer against the software platform: its tables
// (timings, formats, rate control), the engine limits of its drawing calls
// and the codec command list, read from the platform's journals.

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devices.h"
#include "settings/global.h"
#include "media/hi35xx_comm_fun.h"
#include "mpi_venc.h"
#include "mpp_core.h"
#include "sample_comm.h"
#include "testing/codec_journal.h"
#include "testing/temp_root.h"
#include "shell/shell_state.h"

namespace {

class WrapperTest : public box::testing::BoxTest {
protected:
    void SetUp() override {
        mpp::ResetPlatform();
        ResetOstrelState();
        VB_CONF_S conf;
        memset(&conf, 0, sizeof(conf));
        conf.u32MaxPoolCnt = 16;
        conf.astCommPool[0].u32BlkSize = 1920 * 1080 * 2;
        conf.astCommPool[0].u32BlkCnt = 4;
        ASSERT_EQ(SAMPLE_COMM_SYS_Init(&conf), 0);
        ASSERT_EQ(HI35xx_VB_PoolInit(3840, 2160, 7), 0);
        for (int i = 0; i < 6; ++i) HI35xx_StructureVFrmInfo(&frame_[i], i, 3840, 2160);
        mpp::ClearTrace();
    }
    void TearDown() override {
        HI35xx_VB_PoolDestroy();
        mpp::ResetPlatform();
    }
    static std::vector<std::string> Details(const char* call) {
        std::vector<std::string> out;
        for (const mpp::TraceEntry& e : mpp::ReadTrace(call)) out.push_back(e.detail + (e.result ? " failed" : ""));
        return out;
    }
    HI_U8 Luma(int i, int x, int y) {
        const VIDEO_FRAME_S& f = frame_[i].stVFrame;
        return static_cast<HI_U8*>(f.pVirAddr[0])[y * f.u32Stride[0] + x];
    }
    void SetLuma(int i, int x, int y, HI_U8 v) {
        const VIDEO_FRAME_S& f = frame_[i].stVFrame;
        static_cast<HI_U8*>(f.pVirAddr[0])[y * f.u32Stride[0] + x] = v;
    }
    VIDEO_FRAME_INFO_S frame_[6];
};

TEST_F(WrapperTest, DisplayTimingForAnInput) {
    struct Row {
        HI_U32 w, h, rate;
        int timing;
    } rows[] = {
        {1920, 1080, 60, 12}, {1920, 1080, 30, 6},  {3840, 2160, 50, 12}, {3840, 2160, 60, 32},
        {3840, 2160, 30, 30}, {720, 480, 60, 14},   {720, 480, 30, 1},    {640, 480, 30, 12},
        {1280, 720, 60, 8},   {2560, 1600, 60, 28}, {1024, 768, 45, 12},  {1000, 1000, 60, 12},
    };
    for (const Row& r : rows) {
        VO_INTF_SYNC_E sync;
        EXPECT_EQ(HI35xx_COMM_VO_GetWH(&sync, r.w, r.h, r.rate), 0);
        EXPECT_EQ(static_cast<int>(sync), r.timing) << r.w << "x" << r.h << "@" << r.rate;
    }
}

TEST_F(WrapperTest, HdmiFormatOfATiming) {
    const int pairs[][2] = {{0, 11}, {6, 2}, {8, 7}, {12, 0}, {14, 10}, {22, 31}, {30, 41}, {32, 43}, {2, 0}, {99, 0}};
    for (const auto& p : pairs)
        EXPECT_EQ(HI35xx_COMM_HdmiFormat(static_cast<VO_INTF_SYNC_E>(p[0])), p[1]) << p[0];
}

TEST_F(WrapperTest, ScalerChannelSizes) {
    struct Row {
        const char* what;
        HI_U32 viW, viH;
        int streams, outSameIn, snap;
        HI_U32 sub0W;
        VPSS_GRP grp;
        VPSS_CHN chn;
        HI_U32 w, h;
        PIXEL_FORMAT_E f;
    } rows[] = {
        {"first sub stream", 1920, 1080, 3, 0, 1, 960, 0, 0, 960, 540, PIXEL_FORMAT_YUV_SEMIPLANAR_420},
        {"unused channel, fixed output", 1920, 1080, 3, 0, 1, 960, 0, 1, 1920, 1080, PIXEL_FORMAT_YUV_SEMIPLANAR_420},
        {"unused channel, output follows", 3840, 2160, 3, 1, 1, 960, 0, 1, 3840, 2160, PIXEL_FORMAT_YUV_SEMIPLANAR_420},
        {"second sub stream", 1920, 1080, 3, 0, 1, 960, 0, 2, 480, 270, PIXEL_FORMAT_YUV_SEMIPLANAR_420},
        {"no second sub stream", 1280, 720, 2, 0, 1, 960, 0, 2, 1280, 720, PIXEL_FORMAT_YUV_SEMIPLANAR_420},
        {"snapshots", 1920, 1080, 3, 0, 1, 960, 1, 0, 320, 180, PIXEL_FORMAT_YUV_SEMIPLANAR_420},
        {"snapshots off", 1920, 1080, 3, 0, 0, 960, 1, 0, 1920, 1080, PIXEL_FORMAT_YUV_SEMIPLANAR_420},
        {"loop-out, fixed output", 3840, 2160, 3, 0, 1, 960, 2, 0, 1920, 1080, PIXEL_FORMAT_YUV_SEMIPLANAR_422},
        {"loop-out follows 1080p", 1920, 1080, 3, 1, 1, 960, 2, 0, 1920, 1080, PIXEL_FORMAT_YUV_SEMIPLANAR_422},
        {"loop-out follows 2160p", 3840, 2160, 3, 1, 1, 960, 2, 0, 3840, 2160, PIXEL_FORMAT_YUV_SEMIPLANAR_420},
        {"zero size", 1920, 1080, 3, 0, 1, 0, 0, 0, 1920, 1080, PIXEL_FORMAT_YUV_SEMIPLANAR_420},
    };
    for (const Row& r : rows) {
        ResetOstrelState();
        g_params.viParam.vi_width = r.viW;
        g_params.viParam.vi_height = r.viH;
        g_params.viParam.stream_count = r.streams;
        g_params.viParam.out_same_in = r.outSameIn;
        g_params.viParam.snap_enable = r.snap;
        g_params.viParam.venc_size[1] = {r.sub0W, r.sub0W * 9 / 16};
        g_params.viParam.venc_size[2] = {480, 270};
        g_params.viParam.snap_width = 320;
        g_params.viParam.snap_height = 180;
        HI_U32 w = 0, h = 0;
        PIXEL_FORMAT_E f = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
        HI35xx_COMM_VPSS_ChnSize(r.grp, r.chn, &w, &h, &f);
        EXPECT_EQ(w, r.w) << r.what;
        EXPECT_EQ(h, r.h) << r.what;
        EXPECT_EQ(f, r.f) << r.what;
    }
}

TEST_F(WrapperTest, BlockSizes) {
    struct Row {
        HI_U32 w, h;
        PIXEL_FORMAT_E f;
        HI_U32 align;
        COMPRESS_MODE_E c;
        HI_S32 size;
        HI_U32 widthAfter;
    } rows[] = {
        {3840, 2160, PIXEL_FORMAT_YUV_SEMIPLANAR_422, 16, COMPRESS_MODE_NONE, 16588800, 3840},
        {1920, 1080, PIXEL_FORMAT_YUV_SEMIPLANAR_420, 16, COMPRESS_MODE_NONE, 1920 * 1088 * 3 / 2, 1920},
        {1920, 1080, PIXEL_FORMAT_YUV_SEMIPLANAR_420, 64, static_cast<COMPRESS_MODE_E>(1),
         1920 * 1088 * 3 / 2 + 1088 * 24, 1920},
        {704, 576, PIXEL_FORMAT_YUV_SEMIPLANAR_422, 16, COMPRESS_MODE_NONE, 720 * 576 * 2, 720},
        {1920, 1080, static_cast<PIXEL_FORMAT_E>(5), 16, COMPRESS_MODE_NONE, -1, 1920},
        {1920, 1080, PIXEL_FORMAT_YUV_SEMIPLANAR_420, 8, COMPRESS_MODE_NONE, -1, 1920},
    };
    for (const Row& r : rows) {
        SIZE_S size = {r.w, r.h};
        EXPECT_EQ(HI35xx_COMM_SYS_CalcPicVbBlkSize(&size, r.f, r.align, r.c), r.size) << r.w << " " << r.f;
        EXPECT_EQ(size.u32Width, r.widthAfter);
    }
}

TEST_F(WrapperTest, EncoderRateControlMapping) {
    struct Row {
        PAYLOAD_TYPE_E payload;
        int mode;
        HI_U32 w, h;
        int bitRate;
        int platformMode;  // -1: refused
    } rows[] = {
        {PT_H264, 0, 1920, 1080, 4000, 1},  {PT_H264, 1, 1920, 1080, 4000, 2}, {PT_H264, 2, 1920, 1080, 4000, 3},
        {PT_H264, 3, 1920, 1080, 4000, 5},  {PT_H265, 0, 1920, 1080, 4000, 14}, {PT_H265, 2, 1920, 1080, 4000, 16},
        {PT_H265, 1, 1920, 1080, 4000, 15}, {PT_H264, 4, 1920, 1080, 4000, -1}, {PT_MJPEG, 2, 1920, 1080, 4000, -1},
        {static_cast<PAYLOAD_TYPE_E>(27), 0, 1920, 1080, 4000, -1},
    };
    for (const Row& r : rows) {
        HI_S32 rc = HI35xx_COMM_VENC_Start(0, r.payload, 3840, 2160, r.w, r.h, r.mode, 2, 30, r.bitRate, 60, 30, 10,
                                           51, 10, 25, 28, 30, 1, 20);
        if (r.platformMode < 0) {
            EXPECT_EQ(rc, -1) << r.payload << "/" << r.mode;
            continue;
        }
        ASSERT_EQ(rc, 0) << r.payload << "/" << r.mode;
        VENC_CHN_ATTR_S attr;
        ASSERT_EQ(HI_MPI_VENC_GetChnAttr(0, &attr), 0);
        EXPECT_EQ(static_cast<int>(attr.stRcAttr.enRcMode), r.platformMode) << r.payload << "/" << r.mode;
        int gop = 0;
        EXPECT_EQ(HI35xx_COMM_VENC_GetRcAttr(0, &gop), 0);
        EXPECT_EQ(gop, 30);
        VENC_FRAME_RATE_S rate;
        ASSERT_EQ(HI_MPI_VENC_GetFrameRate(0, &rate), 0);
        EXPECT_EQ(rate.s32SrcFrmRate, 60);
        EXPECT_EQ(rate.s32DstFrmRate, 30);
        ASSERT_EQ(SAMPLE_COMM_VENC_Stop(0), 0);
    }
}

TEST_F(WrapperTest, EncoderCapsFor2160p) {
    // 3840x2160: the bit rate is capped at 13000 and fixed QPs rise by 5.
    ASSERT_EQ(HI35xx_COMM_VENC_Start(0, PT_H264, 3840, 2160, 3840, 2160, 0, 2, 30, 20000, 30, 30, 10, 51, 10, 25, 28,
                                     30, 1, 20),
              0);
    VENC_CHN_ATTR_S attr;
    ASSERT_EQ(HI_MPI_VENC_GetChnAttr(0, &attr), 0);
    EXPECT_EQ(attr.stRcAttr.stAttrH264Cbr.u32BitRate, 13000u);
    ASSERT_EQ(SAMPLE_COMM_VENC_Stop(0), 0);
    ASSERT_EQ(HI35xx_COMM_VENC_Start(0, PT_H264, 3840, 2160, 3840, 2160, 3, 2, 30, 20000, 30, 30, 10, 51, 10, 25, 28,
                                     30, 1, 20),
              0);
    ASSERT_EQ(HI_MPI_VENC_GetChnAttr(0, &attr), 0);
    EXPECT_EQ(attr.stRcAttr.stAttrH264FixQp.u32IQp, 30u);
    EXPECT_EQ(attr.stRcAttr.stAttrH264FixQp.u32PQp, 33u);
    // A picture not above 1920x1080 keeps its QPs and its rate.
    ASSERT_EQ(SAMPLE_COMM_VENC_Stop(0), 0);
    ASSERT_EQ(HI35xx_COMM_VENC_Start(0, PT_H264, 3840, 2160, 1920, 1080, 3, 2, 30, 20000, 30, 30, 10, 51, 10, 25, 28,
                                     30, 1, 20),
              0);
    ASSERT_EQ(HI_MPI_VENC_GetChnAttr(0, &attr), 0);
    EXPECT_EQ(attr.stRcAttr.stAttrH264FixQp.u32IQp, 25u);
    EXPECT_EQ(SAMPLE_COMM_VENC_Stop(0), 0);
}

TEST_F(WrapperTest, EncoderFrameRateConversion) {
    ASSERT_EQ(HI35xx_COMM_VENC_Start(0, PT_H264, 1920, 1080, 1920, 1080, 0, 2, 30, 4000, 60, 60, 10, 51, 10, 25, 28,
                                     30, 1, 20),
              0);
    struct Row {
        int src, dst, wantSrc, wantDst;
    } rows[] = {{60, 75, 60, 60}, {60, 30, 60, 30}, {60, 0, -1, -1}, {0, 30, -1, -1}};
    for (const Row& r : rows) {
        EXPECT_EQ(HI35xx_COMM_VENC_SetFrameRate(0, r.src, r.dst), 0);
        VENC_FRAME_RATE_S rate;
        ASSERT_EQ(HI_MPI_VENC_GetFrameRate(0, &rate), 0);
        EXPECT_EQ(rate.s32SrcFrmRate, r.wantSrc) << r.src << "/" << r.dst;
        EXPECT_EQ(rate.s32DstFrmRate, r.wantDst) << r.src << "/" << r.dst;
    }
    EXPECT_EQ(SAMPLE_COMM_VENC_Stop(0), 0);
}

TEST_F(WrapperTest, IveCallsStayWithinTheEngineLimits) {
    ASSERT_EQ(Hi35xx_IVE_And(&frame_[0], &frame_[1], &frame_[2], 0, 0, 0, 0, 0, 0, 3000, 2000, true, true), 1);
    std::vector<std::string> and_ = Details("HI_MPI_IVE_And");
    // Two columns of 1500, two row bands of 1000, luma and chroma each.
    std::vector<std::string> want = {"1500x1000", "1500x500", "1500x1000", "1500x500",
                                     "1500x1000", "1500x500", "1500x1000", "1500x500"};
    EXPECT_EQ(and_, want);

    mpp::ClearTrace();
    ASSERT_EQ(Hi35xx_IVE_DmaFill(&frame_[0], 0, 0, 3840, 2160, 0x808010, true, true), 1);
    for (const std::string& d : Details("HI_MPI_IVE_DMA")) {
        int w = 0, h = 0;
        ASSERT_EQ(sscanf(d.c_str(), "set %dx%d", &w, &h), 2) << d;
        EXPECT_LE(w, 1920);
        EXPECT_LE(h, 1080);
    }
    EXPECT_EQ(Luma(0, 3839, 2159), 0x10);

    mpp::ClearTrace();
    EXPECT_EQ(Hi35xx_IVE_DmaCopy(&frame_[1], &frame_[0], 0, 0, 0, 0, 20, 100, true, true), 0);
    EXPECT_TRUE(Details("HI_MPI_IVE_DMA").empty());
    EXPECT_EQ(Hi35xx_IVE_And(&frame_[0], &frame_[1], &frame_[2], 0, 0, 0, 0, 0, 0, 62, 200, true, true), 0);
    EXPECT_TRUE(Details("HI_MPI_IVE_And").empty());
}

TEST_F(WrapperTest, DrawFillKeepsTheNeighbours) {
    ASSERT_EQ(HI35xx_PaddingYUV420FrameYUV(&frame_[0], 0, 0, 256, 64, 0x808040), 1);
    for (int x = 0; x < 256; ++x)
        for (int y = 0; y < 4; ++y) SetLuma(0, x, y, static_cast<HI_U8>(x));
    struct Row {
        int x, width;
    } rows[] = {{100, 10}, {40, 2}, {3840 - 10, 10}};
    for (const Row& r : rows) {
        if (r.x > 256) {
            for (int x = r.x - 40; x < 3840; ++x) SetLuma(0, x, 0, static_cast<HI_U8>(x & 0x7F));
        }
        ASSERT_EQ(DrawFill(&frame_[0], &frame_[4], 0x8080FF, r.x, 0, r.width, 2, true), 1) << r.x;
        for (int x = r.x - 32; x < r.x + r.width + 32 && x < 3840; ++x) {
            if (x < 0) continue;
            HI_U8 want = (x >= r.x && x < r.x + r.width) ? 0xFF : static_cast<HI_U8>(r.x > 256 ? (x & 0x7F) : x);
            EXPECT_EQ(Luma(0, x, 0), want) << "fill at " << r.x << " pixel " << x;
        }
    }
}

TEST_F(WrapperTest, CodecCommandList) {
    platform::ClearDeviceJournal();
    g_params.audio_set = 1;
    g_params.viParam.ai_volume = 16;
    ASSERT_EQ(HI35xx_Tlv320_CfgAudio(AIO_MODE_I2S_SLAVE, 48000, 0, 0), 0);
    std::vector<unsigned long> requests;
    for (const platform::IoctlRecord& r : platform::DeviceIoctlJournal()) {
        EXPECT_EQ(r.path, "/dev/tlv320aic31");
        requests.push_back(r.request);
    }
    std::vector<unsigned long> want = {51, 36, 52, 34, 33, 37, 38, 39, 40, 35, 22, 25, 23, 32, 48, 49, 0, 1, 3, 2, 8, 17};
    EXPECT_EQ(requests, want);

    platform::ClearDeviceJournal();
    ASSERT_EQ(HI35xx_Tlv320_CfgAudio(AIO_MODE_PCM_SLAVE_STD, 44100, 0, 0), 0);
    requests.clear();
    for (const platform::IoctlRecord& r : platform::DeviceIoctlJournal()) requests.push_back(r.request);
    want = {51, 36, 52, 34, 33, 37, 38, 39, 40, 53, 35, 22, 25, 23, 32, 48, 49, 0, 1, 3, 2, 8, 17};
    EXPECT_EQ(requests, want);

    platform::ClearDeviceJournal();
    ASSERT_EQ(HI35xx_Tlv320_CfgAudio_b(AIO_MODE_I2S_MASTER, 32000), 0);
    requests.clear();
    for (const platform::IoctlRecord& r : platform::DeviceIoctlJournal()) {
        EXPECT_EQ(r.path, "/dev/tlv320aic31b");
        requests.push_back(r.request);
    }
    want = {51, 36, 52, 34, 33, 37, 38, 39, 40, 35, 22, 25, 23, 32, 48, 49, 0, 1, 80, 3, 8, 17};
    EXPECT_EQ(requests, want);

    // A rate the codec cannot take: -1 and nothing sent.
    platform::ClearDeviceJournal();
    EXPECT_EQ(HI35xx_Tlv320_CfgAudio(AIO_MODE_I2S_SLAVE, 96000, 0, 0), -1);
    EXPECT_TRUE(platform::DeviceIoctlJournal().empty());
}

// The control word the codec driver receives with each command: which
// outputs are routed and powered, at which level, over the mode's bits.
TEST_F(WrapperTest, CodecWordOfEachCommand) {
    using platform::testing::CodecStep;
    const uint32_t R = platform::testing::kCodecRoute, P = platform::testing::kCodecPower;
    auto L = platform::testing::CodecLevel;
    struct Case {
        const char* name;
        std::function<int()> configure;
        const char* path;
        std::vector<CodecStep> steps;
    };
    // I2S slave at 48 kHz: the codec is master (bit 21); 3.5 mm selected.
    const uint32_t a = 1u << 21;
    // PCM master at 22.05 kHz on chip 3: codec slave, rate code 2 of the
    // 44.1 kHz family, PCM transfer; powered down for 40 and the outputs
    // after it until 23 powers up again; HDMI selected.
    const uint32_t b = 3u | (2u << 14) | (1u << 18) | (1u << 24);
    // The second codec, I2S master at 32 kHz: codec slave, rate code 1.
    const uint32_t c = 1u << 14;
    // A work mode the codec does not know: codec master, I2S, and powered
    // for 40 like an I2S mode.
    const uint32_t d = 1u | (1u << 21) | (10u << 14);
    const Case cases[] = {
        {"I2S slave, 3.5 mm input",
         [] {
             g_params.audio_set = 1;
             g_params.viParam.ai_volume = 16;
             return HI35xx_Tlv320_CfgAudio(AIO_MODE_I2S_SLAVE, 48000, 0, 0);
         },
         "/dev/tlv320aic31",
         {{51, 0},           {36, a},           {52, a},           {34, a},           {33, a},
          {37, a},           {38, a},           {39, a | P},       {40, a | P},       {35, a | P},
          {22, a | R | P},   {25, a | R | P},   {23, a | R | P | L(8)}, {32, a | R | P | L(8)},
          {48, a | P | L(16)}, {49, a | P | L(16)}, {0, a | P},     {1, a | P},
          {3, a | P | L(15)}, {2, a | P | L(15)}, {8, a | R | P | L(9)}, {17, a | R | P | L(9)}}},
        {"PCM master, HDMI input",
         [] {
             g_params.audio_set = 0;
             g_params.viParam.ai_volume = 40;
             return HI35xx_Tlv320_CfgAudio(AIO_MODE_PCM_MASTER_NSTD, 22050, 3, 0);
         },
         "/dev/tlv320aic31",
         {{51, 3},           {36, b & ~(1u << 24)}, {52, b},         {34, b},           {33, b},
          {37, b},           {38, b},           {39, b | P},       {40, b},           {53, b},
          {35, b},           {22, b | R},       {25, b | R},       {23, b | R | P | L(8)}, {32, b | R | P | L(8)},
          {48, b | P | L(40)}, {49, b | P | L(40)}, {0, b | P | L(15)}, {1, b | P | L(15)},
          {3, b | P},        {2, b | P},        {8, b | R | P | L(9)}, {17, b | R | P | L(9)}}},
        {"second codec",
         [] {
             g_params.audio_set = 0;
             g_params.viParam.ai_volume = 16;
             return HI35xx_Tlv320_CfgAudio_b(AIO_MODE_I2S_MASTER, 32000);
         },
         "/dev/tlv320aic31b",
         {{51, 0},           {36, c},           {52, c},           {34, c},           {33, c},
          {37, c},           {38, c},           {39, c | P},       {40, c | P},       {35, c | P},
          {22, c | R | P},   {25, c | R | P},   {23, c | R | P | L(8)}, {32, c | R | P | L(8)},
          {48, c | P | L(16)}, {49, c | P | L(16)}, {0, c | P},     {1, c | P},
          {80, c | P | L(15)}, {3, c | P | L(15)}, {8, c | R | P | L(9)}, {17, c | R | P | L(9)}}},
        {"unknown work mode",
         [] {
             g_params.audio_set = 1;
             g_params.viParam.ai_volume = 0;
             return HI35xx_Tlv320_CfgAudio(AIO_MODE_BUTT, 8000, 1, 0);
         },
         "/dev/tlv320aic31",
         {{51, 1},           {36, d},           {52, d},           {34, d},           {33, d},
          {37, d},           {38, d},           {39, d | P},       {40, d | P},       {35, d | P},
          {22, d | R | P},   {25, d | R | P},   {23, d | R | P | L(8)}, {32, d | R | P | L(8)},
          {48, d | P},       {49, d | P},       {0, d | P},        {1, d | P},
          {3, d | P | L(15)}, {2, d | P | L(15)}, {8, d | R | P | L(9)}, {17, d | R | P | L(9)}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        platform::ClearDeviceJournal();
        ASSERT_EQ(k.configure(), 0);
        platform::testing::ExpectCodecJournal(k.path, k.steps);
    }
}

TEST(TimeSubtractTest, LaterMinusEarlierWithABorrowedSecond) {
    struct Case {
        timeval earlier, later;
        int result;
        long sec, usec;  // 77, 77: left unwritten
    };
    const Case cases[] = {
        {{0, 900}, {1, 200}, 0, 0, 999300},
        {{1, 1}, {4, 2}, 0, 3, 1},
        {{2, 0}, {1, 999999}, -1, 77, 77},
        {{3, 500}, {3, 499}, -2, 77, 77},
    };
    for (const Case& k : cases) {
        timeval r = {77, 77};
        EXPECT_EQ(tim_subtract(&r, &k.earlier, &k.later), k.result);
        EXPECT_EQ(r.tv_sec, k.sec);
        EXPECT_EQ(r.tv_usec, k.usec);
    }
}

}  // namespace
