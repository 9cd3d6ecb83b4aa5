// Capture -> scaler -> encoder -> decoder through the platform's calls,
// with Debian's ffprobe judging the encoded streams.

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec_test_util.h"
#include "devices.h"
#include "mpi_sys.h"
#include "mpi_vb.h"
#include "mpi_vdec.h"
#include "mpi_venc.h"
#include "mpi_vi.h"
#include "mpi_vpss.h"
#include "mpp_codec_engine.h"
#include "mpp_core.h"
#include "sample_comm_codec.h"
#include "testing/media_platform.h"
#include "testing/run_tool.h"
#include "testing/temp_root.h"

namespace {

using platform::codec::SemiPlanar;
using platform::codec::TestPattern;

constexpr HI_U32 kW = 640;
constexpr HI_U32 kH = 360;

struct Unit {
    std::vector<uint8_t> data;
    HI_U64 pts = 0;
    bool key = false;
    std::vector<int> naluTypes;
};

std::string RunCapture(const std::string& cmd) {
    return box::testing::RunShell(cmd, 0, box::testing::ToolStderr::kPassed).output;
}

class PipelineTest : public box::testing::BoxTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::testing::StartMediaPlatform({{{platform::testing::kFullPictureBlock, 24}}}));
        platform::SetVsyncManual(true);
    }
    void TearDown() override {
        mpp::ResetPlatform();
        platform::testing::StopMediaPlatform();
        platform::SetVsyncManual(false);
    }

    void StartCapture(VI_DEV dev, VI_CHN chn, const VI_CHN_ATTR_S* custom = nullptr) {
        VI_DEV_ATTR_S dattr{};
        dattr.enIntfMode = VI_MODE_BT1120_STANDARD;
        dattr.au32CompMask[0] = 0xFF000000;
        dattr.au32CompMask[1] = 0x00FF0000;
        dattr.enClkEdge = VI_CLK_EDGE_DOUBLE;
        dattr.stSynCfg.stTimingBlank.u32HsyncAct = kW;
        dattr.stSynCfg.stTimingBlank.u32VsyncVact = kH;
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VI_SetDevAttr(dev, &dattr));
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VI_EnableDev(dev));
        VI_CHN_ATTR_S a = custom ? *custom : codectest::WholePictureAttr(kW, kH);
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VI_SetChnAttr(chn, &a));
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VI_EnableChn(chn));
    }

    // Capture channel 0 feeds encoder channel `chn`.
    void FeedEncoder(VENC_CHN chn) {
        MPP_CHN_S vi{HI_ID_VIU, 0, 0};
        MPP_CHN_S venc{HI_ID_VENC, 0, chn};
        ASSERT_EQ(HI_SUCCESS, HI_MPI_SYS_Bind(&vi, &venc));
    }

    // An H.264 decoder channel for w x h pictures, fed whole frames or, in
    // stream mode, pieces.
    static VDEC_CHN_ATTR_S H264Decoder(HI_U32 w, HI_U32 h, VIDEO_MODE_E mode = VIDEO_MODE_FRAME) {
        VDEC_CHN_ATTR_S d{};
        d.enType = PT_H264;
        d.u32BufSize = kW * kH * 3;
        d.u32PicWidth = w;
        d.u32PicHeight = h;
        d.stVdecVideoAttr = VDEC_ATTR_VIDEO_S{5, mode, HI_FALSE};
        return d;
    }

    void StartScaler(VPSS_GRP grp) {
        VPSS_GRP_ATTR_S g{};
        g.u32MaxW = 1920;
        g.u32MaxH = 1080;
        g.enPixFmt = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VPSS_CreateGrp(grp, &g));
        VPSS_CHN_ATTR_S c{};
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VPSS_SetChnAttr(grp, 0, &c));
        VPSS_CHN_MODE_S mode{};
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VPSS_GetChnMode(grp, 0, &mode));
        mode.enChnMode = VPSS_CHN_MODE_USER;
        mode.u32Width = kW;
        mode.u32Height = kH;
        mode.enPixelFormat = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VPSS_SetChnMode(grp, 0, &mode));
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VPSS_EnableChn(grp, 0));
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VPSS_StartGrp(grp));
    }

    void StartEncoder(VENC_CHN chn, PAYLOAD_TYPE_E type, HI_U32 gop = 10) {
        VENC_CHN_ATTR_S a{};
        a.stVeAttr.enType = type;
        if (type == PT_JPEG) {
            a.stVeAttr.stAttrJpeg = VENC_ATTR_JPEG_S{kW, kH, kW * kH * 3, HI_TRUE, kW, kH, HI_FALSE};
        } else {
            VENC_ATTR_H264_S v{kW, kH, kW * kH * 2, 2, HI_TRUE, kW, kH, 0, 1};
            if (type == PT_H264) {
                a.stVeAttr.stAttrH264e = v;
                a.stRcAttr.enRcMode = VENC_RC_MODE_H264CBR;
            } else {
                a.stVeAttr.stAttrH265e = v;
                a.stRcAttr.enRcMode = VENC_RC_MODE_H265CBR;
            }
            a.stRcAttr.stAttrH264Cbr = VENC_ATTR_H264_CBR_S{gop, 1, 30, 30, 2000, 1};
        }
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VENC_CreateChn(chn, &a));
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VENC_StartRecvPic(chn));
    }

    // Capture syncs one at a time, each encoded before the next arrives.
    static void Step(int n, VENC_CHN chn = 0) {
        for (int i = 0; i < n; ++i) {
            platform::StepVsync(platform::VsyncLine::kCapture, 1);
            EXPECT_TRUE(platform::VencWaitIdle(chn, 5000));
        }
    }

    // Takes every waiting encoded frame of the channel.
    std::vector<Unit> Drain(VENC_CHN chn, bool h265 = false) {
        EXPECT_TRUE(platform::VencWaitIdle(chn, 5000));
        std::vector<Unit> units;
        while (true) {
            VENC_CHN_STAT_S st{};
            EXPECT_EQ(HI_SUCCESS, HI_MPI_VENC_Query(chn, &st));
            if (st.u32CurPacks == 0) break;
            std::vector<VENC_PACK_S> packs(st.u32CurPacks);
            VENC_STREAM_S s{};
            s.pstPack = packs.data();
            s.u32PackCount = st.u32CurPacks;
            if (HI_MPI_VENC_GetStream(chn, &s, 0) != HI_SUCCESS) break;
            Unit u;
            u.pts = s.pstPack[0].u64PTS;
            for (HI_U32 i = 0; i < s.u32PackCount; ++i) {
                const VENC_PACK_S& p = s.pstPack[i];
                u.data.insert(u.data.end(), p.pu8Addr + p.u32Offset, p.pu8Addr + p.u32Len);
                u.naluTypes.push_back(h265 ? static_cast<int>(p.DataType.enH265EType)
                                           : static_cast<int>(p.DataType.enH264EType));
            }
            u.key = (h265 ? s.stH265Info.enRefType : s.stH264Info.enRefType) == BASE_IDRSLICE;
            EXPECT_EQ(HI_SUCCESS, HI_MPI_VENC_ReleaseStream(chn, &s));
            units.push_back(std::move(u));
        }
        return units;
    }

    std::string WriteStream(const std::vector<Unit>& units, const std::string& name) {
        std::string path = root_.Host("/tmp/" + name);
        std::string all;
        for (const auto& u : units) all.append(reinterpret_cast<const char*>(u.data.data()), u.data.size());
        EXPECT_TRUE(root_.WriteFile("/tmp/" + name, all));
        return path;
    }

    static SemiPlanar View(const VIDEO_FRAME_INFO_S& f) {
        uint8_t* planes[3] = {nullptr, nullptr, nullptr};
        EXPECT_TRUE(mpp::FramePlanes(f.stVFrame, planes));
        SemiPlanar p;
        p.y = planes[0];
        p.vu = planes[1];
        p.yStride = static_cast<int>(f.stVFrame.u32Stride[0]);
        p.vuStride = static_cast<int>(f.stVFrame.u32Stride[1]);
        p.width = static_cast<int>(f.stVFrame.u32Width);
        p.height = static_cast<int>(f.stVFrame.u32Height);
        return p;
    }
};

struct CodecCase {
    PAYLOAD_TYPE_E type;
    const char* probeName;
    const char* file;
};

class PipelineRoundTrip : public PipelineTest, public ::testing::WithParamInterface<CodecCase> {};

TEST_P(PipelineRoundTrip, CaptureEncodeProbeDecode) {
    const CodecCase c = GetParam();
    StartCapture(0, 0);
    StartScaler(0);
    StartEncoder(0, c.type);
    MPP_CHN_S vi{HI_ID_VIU, 0, 0};
    MPP_CHN_S vpss{HI_ID_VPSS, 0, 0};
    ASSERT_EQ(HI_SUCCESS, HI_MPI_SYS_Bind(&vi, &vpss));
    ASSERT_EQ(HI_SUCCESS, SAMPLE_COMM_VENC_BindVpss(0, 0, 0));

    const int frames = 20;
    HI_U32 firstInput = platform::ViInputFrames(0) + 1;
    Step(frames);
    std::vector<Unit> units = Drain(0, c.type == PT_H265);
    ASSERT_EQ(static_cast<size_t>(frames), units.size());
    if (c.type != PT_JPEG) {
        EXPECT_TRUE(units[0].key);
        EXPECT_TRUE(units[10].key) << "GOP of 10";
        EXPECT_FALSE(units[5].key);
    }

    // Debian's ffprobe accepts the stream with the right size (and rate).
    std::string path = WriteStream(units, c.file);
    std::string probe = RunCapture("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height,"
                            "r_frame_rate -of csv=p=0 '" + path + "' 2>&1");
    EXPECT_NE(std::string::npos, probe.find(c.probeName)) << probe;
    EXPECT_NE(std::string::npos, probe.find("640,360")) << probe;
    if (c.type != PT_JPEG) {
        EXPECT_NE(std::string::npos, probe.find("30/1")) << probe;
    }

    // The same units through a decoder channel come back as the captured
    // pictures, each with the time stamp it was sent with.
    VDEC_CHN_ATTR_S d{};
    d.enType = c.type;
    d.u32BufSize = kW * kH * 3;
    d.u32Priority = 1;
    d.u32PicWidth = kW;
    d.u32PicHeight = kH;
    if (c.type == PT_JPEG) {
        d.stVdecJpegAttr = VDEC_ATTR_JPEG_S{VIDEO_MODE_FRAME, JPG_COLOR_FMT_YCBCR420};
    } else {
        d.stVdecVideoAttr = VDEC_ATTR_VIDEO_S{5, VIDEO_MODE_FRAME, HI_FALSE};
    }
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VDEC_CreateChn(3, &d));
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VDEC_StartRecvStream(3));
    for (int i = 0; i < frames; ++i) {
        VDEC_STREAM_S s{units[i].data.data(), static_cast<HI_U32>(units[i].data.size()),
                        (static_cast<HI_U64>(30) << 16) | static_cast<HI_U64>(i % 60), HI_TRUE, HI_FALSE};
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VDEC_SendStream(3, &s, -1));
        VIDEO_FRAME_INFO_S f{};
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VDEC_GetImage(3, &f, 1000)) << "picture " << i;
        EXPECT_EQ(s.u64PTS, f.stVFrame.u64pts);
        EXPECT_EQ(PIXEL_FORMAT_YUV_SEMIPLANAR_420, f.stVFrame.enPixelFormat);
        EXPECT_EQ(kW, f.stVFrame.u32Width);
        EXPECT_EQ(kH, f.stVFrame.u32Height);
        EXPECT_EQ(static_cast<int>(firstInput + i), TestPattern::ReadCounter(View(f)));
        SemiPlanar p = View(f);
        EXPECT_NEAR(TestPattern::BarLuma(5), p.y[(kH / 4) * p.yStride + kW * 11 / 16], 12);
        EXPECT_EQ(HI_SUCCESS, HI_MPI_VDEC_ReleaseImage(3, &f));
    }
    EXPECT_EQ(HI_SUCCESS, HI_MPI_VDEC_StopRecvStream(3));
    EXPECT_EQ(HI_SUCCESS, HI_MPI_VDEC_DestroyChn(3));
}

INSTANTIATE_TEST_SUITE_P(Codecs, PipelineRoundTrip,
                         ::testing::Values(CodecCase{PT_H264, "h264", "main.h264"},
                                           CodecCase{PT_H265, "hevc", "main.h265"},
                                           CodecCase{PT_JPEG, "mjpeg", "snap.mjpeg"}),
                         [](const ::testing::TestParamInfo<CodecCase>& i) { return std::string(i.param.probeName); });

TEST_F(PipelineTest, KeyFrameRequestMakesTheNextPackAKeyFrame) {
    for (PAYLOAD_TYPE_E type : {PT_H264, PT_H265}) {
        StartCapture(0, 0);
        StartEncoder(1, type, 100);
        ASSERT_NO_FATAL_FAILURE(FeedEncoder(1));
        Step(3, 1);
        std::vector<Unit> before = Drain(1, type == PT_H265);
        ASSERT_EQ(3u, before.size());
        EXPECT_FALSE(before[2].key);
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VENC_RequestIDR(1, HI_TRUE));
        Step(2, 1);
        std::vector<Unit> after = Drain(1, type == PT_H265);
        ASSERT_EQ(2u, after.size());
        EXPECT_TRUE(after[0].key);
        EXPECT_FALSE(after[1].key);
        // The key unit opens with its parameter set, the byte receivers test.
        ASSERT_GE(after[0].data.size(), 5u);
        EXPECT_EQ(type == PT_H264 ? 0x67 : 0x40, after[0].data[4]);
        EXPECT_EQ(type == PT_H264 ? static_cast<int>(H264E_NALU_SPS) : static_cast<int>(H265E_NALU_VPS),
                  after[0].naluTypes[0]);
        mpp::ResetPlatform();
        SetUp();
    }
}

TEST_F(PipelineTest, EncoderDescriptorIsReadableWhileAFrameWaits) {
    StartCapture(0, 0);
    StartEncoder(2, PT_H264);
    ASSERT_NO_FATAL_FAILURE(FeedEncoder(2));
    int fd = HI_MPI_VENC_GetFd(2);
    ASSERT_GE(fd, 0);
    auto readable = [fd] {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd, &set);
        timeval tv{0, 0};
        return select(fd + 1, &set, nullptr, nullptr, &tv) == 1;
    };
    EXPECT_FALSE(readable());
    Step(1, 2);
    EXPECT_TRUE(readable());
    EXPECT_EQ(1u, Drain(2).size());
    EXPECT_FALSE(readable());
}

TEST_F(PipelineTest, EncoderDescriptorOutlivesARebuildOfItsChannel) {
    StartCapture(0, 0);
    StartEncoder(2, PT_H264);
    ASSERT_NO_FATAL_FAILURE(FeedEncoder(2));
    const int fd = HI_MPI_VENC_GetFd(2);
    ASSERT_GE(fd, 0);
    // A stream thread keeps waiting on the descriptor it took at its start
    // while the channel is destroyed and made again.
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VENC_StopRecvPic(2));
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VENC_DestroyChn(2));
    StartEncoder(2, PT_H264);
    EXPECT_EQ(HI_MPI_VENC_GetFd(2), fd);
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    timeval tv{0, 0};
    EXPECT_EQ(select(fd + 1, &set, nullptr, nullptr, &tv), 0);
    Step(1, 2);
    FD_ZERO(&set);
    FD_SET(fd, &set);
    EXPECT_EQ(select(fd + 1, &set, nullptr, nullptr, &tv), 1);
    EXPECT_EQ(1u, Drain(2).size());
}

// A capture rectangle inside the input (an input smaller than the device's
// active size) is scaled out of the whole picture, and the encoders scale
// it again to their own sizes, all in the capture's thread. Each of these
// pairs keeps its scaler: set up anew at every picture, the capture fell so
// far behind that encoders went seconds without a picture.
TEST_F(PipelineTest, PartOfTheInputFeedsEncodersOfTwoSizesWithScalersSetUpOnce) {
    VI_CHN_ATTR_S part = codectest::WholePictureAttr(kW, kH);
    part.stCapRect = RECT_S{0, 0, 480, 270};
    part.stDestSize = SIZE_S{480, 270};
    StartCapture(0, 0, &part);
    struct Size {
        VENC_CHN chn;
        HI_U32 w, h;
    };
    for (const Size& s : {Size{0, kW, kH}, Size{1, 320, 180}}) {
        VENC_CHN_ATTR_S a{};
        a.stVeAttr.enType = PT_H264;
        a.stVeAttr.stAttrH264e = VENC_ATTR_H264_S{s.w, s.h, s.w * s.h * 2, 2, HI_TRUE, s.w, s.h, 0, 1};
        a.stRcAttr.enRcMode = VENC_RC_MODE_H264CBR;
        a.stRcAttr.stAttrH264Cbr = VENC_ATTR_H264_CBR_S{10, 1, 30, 30, 1000, 1};
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VENC_CreateChn(s.chn, &a));
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VENC_StartRecvPic(s.chn));
        FeedEncoder(s.chn);
    }
    auto step = [](int n) {
        for (int i = 0; i < n; ++i) {
            platform::StepVsync(platform::VsyncLine::kCapture, 1);
            EXPECT_TRUE(platform::VencWaitIdle(0, 5000));
            EXPECT_TRUE(platform::VencWaitIdle(1, 5000));
        }
    };
    step(2);
    const uint64_t setups = platform::codec::ScalerSetups();
    step(8);
    EXPECT_EQ(platform::codec::ScalerSetups(), setups) << "scalers set up again for pictures of the same sizes";
    // Every picture reached both encoders.
    EXPECT_EQ(Drain(0).size(), 10u);
    EXPECT_EQ(Drain(1).size(), 10u);
}

TEST_F(PipelineTest, UserFramesAndJpegQuality) {
    StartEncoder(6, PT_JPEG);
    VIDEO_FRAME_INFO_S f{};
    ASSERT_NE(VB_INVALID_HANDLE, mpp::AllocFrame(VB_INVALID_POOLID, kW, kH, PIXEL_FORMAT_YUV_SEMIPLANAR_420, &f));
    std::mt19937 rng(3);
    SemiPlanar p = View(f);
    TestPattern().Draw(p, 5);
    for (int y = 0; y < p.height / 2; ++y) {
        for (int x = 0; x < p.width; x += 3) p.y[y * p.yStride + x] = static_cast<uint8_t>(rng());
    }
    f.stVFrame.u64pts = 4242;
    size_t sizes[2] = {0, 0};
    HI_U32 qualities[2] = {90, 20};
    for (int i = 0; i < 2; ++i) {
        VENC_PARAM_JPEG_S q{};
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VENC_GetJpegParam(6, &q));
        q.u32Qfactor = qualities[i];
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VENC_SetJpegParam(6, &q));
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VENC_SendFrame(6, &f, -1));
        std::vector<Unit> units = Drain(6);
        ASSERT_EQ(1u, units.size());
        EXPECT_EQ(4242u, units[0].pts);
        ASSERT_GT(units[0].data.size(), 4u);
        EXPECT_EQ(0xFF, units[0].data[0]);
        EXPECT_EQ(0xD8, units[0].data[1]);
        EXPECT_EQ(0xD9, units[0].data.back());
        sizes[i] = units[0].data.size();
    }
    EXPECT_LT(sizes[1] * 2, sizes[0]) << "quality 20 is far smaller than 90";
    VENC_PARAM_JPEG_S bad{};
    bad.u32Qfactor = 100;
    EXPECT_NE(HI_SUCCESS, HI_MPI_VENC_SetJpegParam(6, &bad));
    // The sender's frame is its own again as soon as SendFrame returns.
    mpp::FrameRelease(f);
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VENC_StopRecvPic(6));
    EXPECT_NE(HI_SUCCESS, HI_MPI_VENC_SendFrame(6, &f, 0)) << "not receiving";
    EXPECT_EQ(HI_SUCCESS, SAMPLE_COMM_VENC_Stop(6));
    EXPECT_NE(HI_SUCCESS, HI_MPI_VENC_GetFd(6));
}

// A large still input is scaled once for a small JPEG channel; a change of
// its very last pixels still reaches the picture, which is then what a
// channel that never saw the still input makes of it.
TEST_F(PipelineTest, StillInputScaledOnceAndAChangeAtItsEndIsCoded) {
    const HI_U32 w = 320, h = 180;
    for (VENC_CHN chn : {6, 7}) {
        VENC_CHN_ATTR_S a{};
        a.stVeAttr.enType = PT_JPEG;
        a.stVeAttr.stAttrJpeg = VENC_ATTR_JPEG_S{w, h, w * h * 3, HI_TRUE, w, h, HI_FALSE};
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VENC_CreateChn(chn, &a));
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VENC_StartRecvPic(chn));
    }
    VIDEO_FRAME_INFO_S f{};
    ASSERT_NE(VB_INVALID_HANDLE, mpp::AllocFrame(VB_INVALID_POOLID, kW, kH, PIXEL_FORMAT_YUV_SEMIPLANAR_420, &f));
    SemiPlanar p = View(f);
    TestPattern().Draw(p, 5);
    auto code = [&](VENC_CHN chn) {
        EXPECT_EQ(HI_SUCCESS, HI_MPI_VENC_SendFrame(chn, &f, -1));
        std::vector<Unit> units = Drain(chn);
        EXPECT_EQ(1u, units.size());
        return units.empty() ? std::vector<uint8_t>() : units[0].data;
    };
    const std::vector<uint8_t> still = code(6);
    ASSERT_FALSE(still.empty());
    EXPECT_EQ(still, code(6));
    for (int y = p.height - 8; y < p.height; ++y)
        for (int x = p.width - 8; x < p.width; ++x) p.y[y * p.yStride + x] ^= 0x80;
    const std::vector<uint8_t> changed = code(6);
    EXPECT_NE(still, changed);
    EXPECT_EQ(code(7), changed);
    for (int y = p.height / 2 - 4; y < p.height / 2; ++y)
        for (int x = p.width - 8; x < p.width; ++x) p.vu[y * p.vuStride + x] = x % 2 ? 30 : 220;
    const std::vector<uint8_t> recoloured = code(6);
    EXPECT_NE(changed, recoloured);
    EXPECT_EQ(code(7), recoloured);
    mpp::FrameRelease(f);
    for (VENC_CHN chn : {6, 7}) EXPECT_EQ(HI_SUCCESS, SAMPLE_COMM_VENC_Stop(chn));
}

TEST_F(PipelineTest, FrameRateControlKeepsTheTargetShare) {
    StartCapture(0, 0);
    StartEncoder(0, PT_H264);
    VENC_FRAME_RATE_S rate{60, 15};
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VENC_SetFrameRate(0, &rate));
    ASSERT_NO_FATAL_FAILURE(FeedEncoder(0));
    Step(40);
    EXPECT_EQ(10u, Drain(0).size());
}

// The parameter sets declare the rate the pictures come at: a channel set
// up for 30 that is given 60 pictures a second must not tell every player
// to show them at half speed. Pictures stepped at an uneven pace are no
// rate and leave the channel's own, and neither do pictures of the channel's
// own pace of which some went missing on the way (a machine too busy).
struct TimingCase {
    const char* name;
    PAYLOAD_TYPE_E type;
    HI_U32 channelRate;
    VENC_FRAME_RATE_S conversion;
    std::vector<HI_U64> intervalsUs;  // repeated
    const char* declared;
};

class PictureTiming : public PipelineTest, public ::testing::WithParamInterface<TimingCase> {};

TEST_P(PictureTiming, ParameterSetsDeclareThePaceOfThePictures) {
    const TimingCase& t = GetParam();
    constexpr HI_U32 w = 192, h = 108;
    VENC_CHN_ATTR_S a{};
    a.stVeAttr.enType = t.type;
    VENC_ATTR_H264_S v{w, h, w * h * 2, 2, HI_TRUE, w, h, 0, 1};
    if (t.type == PT_H264) {
        a.stVeAttr.stAttrH264e = v;
        a.stRcAttr.enRcMode = VENC_RC_MODE_H264CBR;
    } else {
        a.stVeAttr.stAttrH265e = v;
        a.stRcAttr.enRcMode = VENC_RC_MODE_H265CBR;
    }
    a.stRcAttr.stAttrH264Cbr = VENC_ATTR_H264_CBR_S{30, 1, t.channelRate, t.channelRate, 500, 1};
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VENC_CreateChn(5, &a));
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VENC_StartRecvPic(5));
    if (t.conversion.s32SrcFrmRate > 0) {
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VENC_SetFrameRate(5, &t.conversion));
    }

    VIDEO_FRAME_INFO_S f{};
    ASSERT_NE(VB_INVALID_HANDLE, mpp::AllocFrame(VB_INVALID_POOLID, w, h, PIXEL_FORMAT_YUV_SEMIPLANAR_420, &f));
    // A frame-clock id in the time's top byte, as the programs keep it.
    HI_U64 pts = (HI_U64{7} << 56) + 5000000;
    std::vector<Unit> units;
    for (int i = 0; pts - (HI_U64{7} << 56) < 5000000 + 3500000; ++i) {
        TestPattern().Draw(View(f), i);
        f.stVFrame.u64pts = pts;
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VENC_SendFrame(5, &f, -1));
        std::vector<Unit> got = Drain(5, t.type == PT_H265);
        units.insert(units.end(), got.begin(), got.end());
        pts += t.intervalsUs[i % t.intervalsUs.size()];
    }
    mpp::FrameRelease(f);
    ASSERT_GT(units.size(), 20u);
    // The stream from its last key frame, as a player joining late sees it.
    size_t from = units.size() - 1;
    while (from > 0 && !units[from].key) --from;
    const std::vector<Unit> tail(units.begin() + static_cast<long>(from), units.end());
    const std::string path = WriteStream(tail, std::string(t.name) + (t.type == PT_H265 ? ".h265" : ".h264"));
    const std::string probe = RunCapture("ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate "
                                         "-of csv=p=0 '" + path + "' 2>&1");
    EXPECT_EQ(std::string(t.declared) + "\n", probe);
    EXPECT_EQ(HI_SUCCESS, SAMPLE_COMM_VENC_Stop(5));
}

INSTANTIATE_TEST_SUITE_P(
    Rates, PictureTiming,
    ::testing::Values(TimingCase{"h264_faster", PT_H264, 30, {-1, -1}, {16667}, "60/1"},
                      TimingCase{"h265_faster", PT_H265, 30, {-1, -1}, {16667}, "60/1"},
                      TimingCase{"h264_as_set", PT_H264, 30, {-1, -1}, {33333}, "30/1"},
                      TimingCase{"h264_slower", PT_H264, 60, {-1, -1}, {40000}, "25/1"},
                      TimingCase{"h264_halved", PT_H264, 60, {60, 30}, {16667}, "30/1"},
                      TimingCase{"h264_two_of_three", PT_H264, 60, {60, 40}, {16667}, "40/1"},
                      TimingCase{"h264_uneven", PT_H264, 30, {-1, -1}, {4000, 40000}, "30/1"},
                      TimingCase{"h264_lost_pictures", PT_H264, 60, {-1, -1},
                                 {16667, 16667, 16667, 16667, 16667, 33333}, "60/1"},
                      TimingCase{"h264_faster_lost_pictures", PT_H264, 30, {-1, -1},
                                 {16667, 16667, 16667, 16667, 16667, 33333}, "60/1"}),
    [](const ::testing::TestParamInfo<TimingCase>& i) { return std::string(i.param.name); });

TEST_F(PipelineTest, BadStreamsIntoTheDecoderNeverCrash) {
    StartCapture(0, 0);
    StartEncoder(0, PT_H264);
    ASSERT_NO_FATAL_FAILURE(FeedEncoder(0));
    Step(4);
    std::vector<Unit> units = Drain(0);
    ASSERT_EQ(4u, units.size());

    VDEC_CHN_ATTR_S d = H264Decoder(kW, kH);
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VDEC_CreateChn(0, &d));

    // Not receiving yet: refused, not decoded.
    VDEC_STREAM_S s{units[0].data.data(), static_cast<HI_U32>(units[0].data.size()), 1, HI_TRUE, HI_FALSE};
    EXPECT_NE(HI_SUCCESS, HI_MPI_VDEC_SendStream(0, &s, 0));
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VDEC_StartRecvStream(0));
    // Null data with a length, and more than the stream buffer holds.
    VDEC_STREAM_S nul{nullptr, 100, 0, HI_TRUE, HI_FALSE};
    EXPECT_NE(HI_SUCCESS, HI_MPI_VDEC_SendStream(0, &nul, 0));
    std::vector<uint8_t> huge(d.u32BufSize + 1, 0);
    VDEC_STREAM_S big{huge.data(), static_cast<HI_U32>(huge.size()), 0, HI_TRUE, HI_FALSE};
    EXPECT_NE(HI_SUCCESS, HI_MPI_VDEC_SendStream(0, &big, 0));

    std::mt19937 rng(11);
    int pictures = 0;
    for (int round = 0; round < 40; ++round) {
        std::vector<uint8_t> bad = units[round % 4].data;
        if (round % 2 == 0) bad.resize(1 + rng() % bad.size());  // truncated
        for (int k = 0; k < 16; ++k) bad[rng() % bad.size()] = static_cast<uint8_t>(rng());
        VDEC_STREAM_S b{bad.data(), static_cast<HI_U32>(bad.size()), static_cast<HI_U64>(round), HI_TRUE, HI_FALSE};
        HI_MPI_VDEC_SendStream(0, &b, 0);
        VIDEO_FRAME_INFO_S f{};
        while (HI_MPI_VDEC_GetImage(0, &f, 0) == HI_SUCCESS) {
            ++pictures;
            EXPECT_EQ(HI_SUCCESS, HI_MPI_VDEC_ReleaseImage(0, &f));
        }
    }
    // After the damage a clean key frame decodes again.
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VDEC_ResetChn(0));
    VDEC_STREAM_S good{units[0].data.data(), static_cast<HI_U32>(units[0].data.size()), 77, HI_TRUE, HI_FALSE};
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VDEC_SendStream(0, &good, 0));
    VIDEO_FRAME_INFO_S f{};
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VDEC_GetImage(0, &f, 500));
    EXPECT_EQ(77u, f.stVFrame.u64pts);
    EXPECT_EQ(HI_SUCCESS, HI_MPI_VDEC_ReleaseImage(0, &f));
    EXPECT_NE(HI_SUCCESS, HI_MPI_VDEC_ReleaseImage(0, &f)) << "released twice";
    VDEC_CHN_STAT_S st{};
    EXPECT_EQ(HI_SUCCESS, HI_MPI_VDEC_Query(0, &st));
    EXPECT_GT(st.u32RecvStreamFrames, 40u);
}

TEST_F(PipelineTest, StreamModeSplitsPiecesAndRotationTurnsPictures) {
    StartCapture(0, 0);
    StartEncoder(0, PT_H264);
    ASSERT_NO_FATAL_FAILURE(FeedEncoder(0));
    HI_U32 first = platform::ViInputFrames(0) + 1;
    Step(5);
    std::vector<Unit> units = Drain(0);
    ASSERT_EQ(5u, units.size());
    std::vector<uint8_t> all;
    for (const auto& u : units) all.insert(all.end(), u.data.begin(), u.data.end());

    VDEC_CHN_ATTR_S d = H264Decoder(kW, kH, VIDEO_MODE_STREAM);
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VDEC_CreateChn(1, &d));
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VDEC_SetRotate(1, ROTATE_90));
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VDEC_StartRecvStream(1));
    // Pieces that cut through access units anywhere.
    for (size_t at = 0; at < all.size(); at += 777) {
        size_t n = std::min<size_t>(777, all.size() - at);
        VDEC_STREAM_S s{all.data() + at, static_cast<HI_U32>(n), 0, HI_FALSE, HI_FALSE};
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VDEC_SendStream(1, &s, 0));
    }
    VDEC_STREAM_S end{nullptr, 0, 0, HI_FALSE, HI_TRUE};
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VDEC_SendStream(1, &end, 0));
    for (int i = 0; i < 5; ++i) {
        VIDEO_FRAME_INFO_S f{};
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VDEC_GetImage(1, &f, 500)) << i;
        ASSERT_EQ(kH, f.stVFrame.u32Width);
        ASSERT_EQ(kW, f.stVFrame.u32Height);
        SemiPlanar p = View(f);
        // Turned clockwise: the counter band runs down the left edge and the
        // white bar lies top right.
        EXPECT_NEAR(16, p.y[2 * p.yStride + 2], 12);
        EXPECT_NEAR(235, p.y[2 * p.yStride + kH - 3], 12);
        HI_U32 cells = 0;
        for (int bit = 0; bit < TestPattern::kCounterBits; ++bit) {
            int row = static_cast<int>(kW) * (2 * bit + 1) / (2 * TestPattern::kCounterBits);
            cells = (cells << 1) | (p.y[row * p.yStride + 4] > 128 ? 1u : 0u);
        }
        EXPECT_EQ(first + i, cells);
        EXPECT_EQ(HI_SUCCESS, HI_MPI_VDEC_ReleaseImage(1, &f));
    }
}

TEST_F(PipelineTest, DecoderBoundToScalerDeliversThere) {
    StartScaler(4);
    VPSS_CHN_MODE_S mode{};
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VPSS_GetChnMode(4, 0, &mode));
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VPSS_SetDepth(4, 0, 4));
    // Pictures come from an encoder fed by the capture channel.
    StartCapture(0, 0);
    StartEncoder(0, PT_H264);
    ASSERT_NO_FATAL_FAILURE(FeedEncoder(0));
    Step(2);
    std::vector<Unit> units = Drain(0);
    ASSERT_EQ(2u, units.size());

    VDEC_CHN_ATTR_S d = H264Decoder(1920, 1080);
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VDEC_CreateChn(5, &d));
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VDEC_StartRecvStream(5));
    ASSERT_EQ(HI_SUCCESS, SAMPLE_COMM_VDEC_BindVpss(5, 4));
    for (size_t i = 0; i < units.size(); ++i) {
        VDEC_STREAM_S s{units[i].data.data(), static_cast<HI_U32>(units[i].data.size()), 100 + i, HI_TRUE, HI_FALSE};
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VDEC_SendStream(5, &s, -1));
    }
    for (size_t i = 0; i < units.size(); ++i) {
        VIDEO_FRAME_INFO_S f{};
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VPSS_GetChnFrame(4, 0, &f, 500)) << i;
        EXPECT_EQ(100 + i, f.stVFrame.u64pts & 0xFFFF);
        EXPECT_EQ(HI_SUCCESS, HI_MPI_VPSS_ReleaseChnFrame(4, 0, &f));
    }
    VIDEO_FRAME_INFO_S none{};
    EXPECT_NE(HI_SUCCESS, HI_MPI_VDEC_GetImage(5, &none, 0)) << "bound pictures are not kept for GetImage";
}

}  // namespace
