// Decoder channels and display windows of the media engine on the software
// platform: a real H.264 stream made by ffmpeg decoded into a window that is
// cropped and scaled on the stand-in monitor, a JPEG picture in a window, and
// the window operations' edge cases.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "box_root.h"
#include "command_runner.h"
#include "devices.h"
#include "shell/global.h"
#include "media/himpp_master.h"
#include "media/media_state.h"
#include "monitor.h"
#include "mpi_sys.h"
#include "mpi_vdec.h"
#include "mpi_vo.h"
#include "mpi_vpss.h"
#include "mpp_core.h"
#include "sim_registers.h"
#include "testing/temp_root.h"

namespace {

// Runs an ffmpeg command line (test media only); true on success.
bool Ffmpeg(const std::string& args) {
    std::string cmd = "ffmpeg -hide_banner -loglevel error -y " + args + " </dev/null";
    return std::system(cmd.c_str()) == 0;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Yuv {
    int y, u, v;
};

Yuv At(const platform::Screen& s, int x, int y) { return {s.Y(x, y), s.U(x, y), s.V(x, y)}; }

// Limited-range BT.601 colours, within codec and scaler tolerance.
bool IsBlue(const Yuv& c) { return c.y < 70 && c.u > 200 && c.v < 140; }
bool IsRed(const Yuv& c) { return c.y > 60 && c.y < 110 && c.u < 120 && c.v > 200; }
bool IsGreen(const Yuv& c) { return c.y > 120 && c.u < 80 && c.v < 80; }

class WindowTest : public box::testing::BoxTest {
protected:
    void SetUp() override {
        mpp::ResetPlatform();
        platform::ClearRegisters();
        platform::SetVsyncManual(true);
        box::ClearCommandJournal();
        g_media.Reset();
        savedVdec_ = g_shell.gVdecChnMax;
        savedForce_ = g_shell.gbForceOutput;
        g_shell.gVdecChnMax = 8;
        g_shell.gbForceOutput = 1;
        root_.WriteFile("/proc/uptime", "3600.00 100.00\n");
        engine_ = std::make_unique<HimppMaster>();
    }
    void TearDown() override {
        engine_.reset();
        g_shell.gVdecChnMax = savedVdec_;
        g_shell.gbForceOutput = savedForce_;
        mpp::ClearInjectedErrors();
        mpp::ResetPlatform();
    }

    // 1920 x 1080 at 60 Hz, green background, decoders in stream mode.
    void BringUp() {
        engine_->SetHardwareInfo("KTPB2301fd_100_V1");
        SIZE_S size = {1920, 1080};
        int rate = 60;
        engine_->InitHimpp(&size, &rate, 12, SIZE_S{3840, 2160}, g_shell.gVdecChnMax, 42, 1);
        ASSERT_EQ(0, engine_->AllModuleInit(6, 6, 48000, 0, 0, 1, 2, 0x00FF00, 0x006020));
    }

    // Waits (bounded) until the monitor shows what `ok` accepts.
    template <typename Pred>
    bool WaitForScreen(platform::Screen* screen, Pred ok, int timeoutMs = 8000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            if (platform::CaptureScreen(0, screen) && ok(*screen)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    int savedVdec_ = 0;
    int savedForce_ = 0;
    std::unique_ptr<HimppMaster> engine_;
};

TEST_F(WindowTest, H264StreamShowsInItsWindowCroppedAndScaled) {
    // 320 x 240: left half red, right half blue.
    box::MakeBoxDirs("/tmp");
    const std::string file = root_.Host("/tmp/halves.h264");
    ASSERT_TRUE(Ffmpeg("-f lavfi -i color=c=red:s=160x240:d=1 -f lavfi -i color=c=blue:s=160x240:d=1 "
                       "-filter_complex hstack,format=yuv420p -frames:v 3 -c:v libx264 -bsf:v h264_mp4toannexb "
                       "-f h264 " + file));
    std::vector<uint8_t> stream = ReadAll(file);
    ASSERT_GT(stream.size(), 100u);

    BringUp();
    ASSERT_EQ(0, engine_->VdecProtocolSwitch(0, PT_H264, SIZE_S{320, 240}));
    VDEC_CHN_ATTR_S attr;
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VDEC_GetChnAttr(0, &attr));
    EXPECT_EQ(320u, attr.u32PicWidth);

    // Window 3 at (200, 100), 400 x 300, showing only the right (blue) half.
    const RECT_S window = {200, 100, 400, 300};
    ASSERT_EQ(0, engine_->SetVoSize(3, window, 0));
    ASSERT_EQ(0, engine_->SetCropSize(3, RECT_S{160, 0, 160, 240}));
    ASSERT_EQ(0, engine_->VdecBindVpss(0, 3));
    ASSERT_EQ(0, engine_->VoBindVpss(3, 3, 0));
    RECT_S got;
    ASSERT_EQ(0, engine_->GetVoSize(3, 0, &got));
    EXPECT_EQ(400u, got.u32Width);
    ASSERT_EQ(0, engine_->GetCropSize(3, &got));
    EXPECT_EQ(160, got.s32X);

    VDEC_STREAM_S st = {};
    st.pu8Addr = stream.data();
    st.u32Len = static_cast<HI_U32>(stream.size());
    st.u64PTS = 7;
    st.bEndOfFrame = HI_TRUE;
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VDEC_SendStream(0, &st, 1000));
    VDEC_STREAM_S eos = {};
    eos.bEndOfStream = HI_TRUE;
    HI_MPI_VDEC_SendStream(0, &eos, 1000);

    platform::Screen screen;
    auto shown = [&](const platform::Screen& s) { return IsBlue(At(s, 400, 250)); };
    ASSERT_TRUE(WaitForScreen(&screen, shown)) << "window never showed the picture";
    ASSERT_EQ(1920, screen.width);
    // The whole window holds the cropped half, scaled up to fill it.
    for (auto p : {std::pair<int, int>{204, 104}, {594, 104}, {204, 394}, {594, 394}, {400, 250}}) {
        Yuv c = At(screen, p.first, p.second);
        EXPECT_TRUE(IsBlue(c)) << p.first << "," << p.second << " " << c.y << "/" << c.u << "/" << c.v;
        EXPECT_FALSE(IsRed(c));
    }
    // Outside it, the output's background colour.
    for (auto p : {std::pair<int, int>{100, 50}, {196, 250}, {604, 250}, {400, 404}, {1800, 1000}}) {
        Yuv c = At(screen, p.first, p.second);
        EXPECT_TRUE(IsGreen(c)) << p.first << "," << p.second << " " << c.y << "/" << c.u << "/" << c.v;
    }

    // The window closes again and leaves no bind behind.
    EXPECT_EQ(0, engine_->DisableVo(3, 0));
    EXPECT_EQ(0, engine_->VdecUnbindVpss(0, 3));
    MPP_CHN_S dest = {HI_ID_VOU, 0, 3}, src;
    EXPECT_FALSE(mpp::BoundSource(dest, &src));
    dest = {HI_ID_VPSS, 3, 0};
    EXPECT_FALSE(mpp::BoundSource(dest, &src));
    engine_->Teardown();
}

TEST_F(WindowTest, JpegFileShowsInAWindowAndGoesAgain) {
    box::MakeBoxDirs("/data");
    const std::string file = root_.Host("/data/red.jpg");
    ASSERT_TRUE(Ffmpeg("-f lavfi -i color=c=red:s=256x144:d=1 -frames:v 1 -pix_fmt yuvj420p " + file));

    BringUp();
    ASSERT_EQ(0, engine_->ShowJpeg(2, "/data/red.jpg", RECT_S{0, 0, 640, 360}, 0));
    platform::Screen screen;
    auto shown = [&](const platform::Screen& s) { return IsRed(At(s, 320, 180)); };
    ASSERT_TRUE(WaitForScreen(&screen, shown)) << "JPEG never showed";
    EXPECT_TRUE(IsRed(At(screen, 4, 4)));
    EXPECT_TRUE(IsRed(At(screen, 634, 354)));
    EXPECT_TRUE(IsGreen(At(screen, 700, 400)));

    EXPECT_EQ(0, engine_->DestoryJpeg(2, 0));
    ASSERT_TRUE(WaitForScreen(&screen, [&](const platform::Screen& s) { return IsGreen(At(s, 320, 180)); }));
    // The JPEG decoder is ready for the next picture.
    VDEC_CHN_STAT_S stat;
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VDEC_Query(g_shell.gVdecChnMax, &stat));
    EXPECT_TRUE(stat.bStartRecvStream);
    EXPECT_EQ(-1, engine_->ShowJpeg(2, "/data/none.jpg", RECT_S{0, 0, 640, 360}, 0));
}

TEST_F(WindowTest, DecoderChannelSwitchCases) {
    BringUp();
    VDEC_CHN_ATTR_S before, after;
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VDEC_GetChnAttr(1, &before));

    // H.265 leaves the channel exactly as it was.
    mpp::ClearTrace();
    EXPECT_EQ(0, engine_->VdecProtocolSwitch(1, PT_H265, SIZE_S{1280, 720}));
    EXPECT_TRUE(mpp::ReadTrace().empty());
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VDEC_GetChnAttr(1, &after));
    EXPECT_EQ(before.enType, after.enType);
    EXPECT_EQ(before.u32PicWidth, after.u32PicWidth);

    // A side of 127 or less takes 1920 x 1080.
    EXPECT_EQ(0, engine_->VdecProtocolSwitch(1, PT_H264, SIZE_S{100, 720}));
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VDEC_GetChnAttr(1, &after));
    EXPECT_EQ(1920u, after.u32PicWidth);
    EXPECT_EQ(1080u, after.u32PicHeight);
    VDEC_CHN_STAT_S stat;
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VDEC_Query(1, &stat));
    EXPECT_TRUE(stat.bStartRecvStream);
    EXPECT_EQ(0, engine_->VdecProtocolSwitch(1, PT_H264, SIZE_S{1280, 720}));
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VDEC_GetChnAttr(1, &after));
    EXPECT_EQ(1280u, after.u32PicWidth);

    // A channel that does not exist reports the platform's code.
    EXPECT_NE(0, engine_->VdecProtocolSwitch(40, PT_H264, SIZE_S{1280, 720}));

    // A window whose signal has no decoder (-1) reaches neither a table nor
    // the platform.
    mpp::ClearTrace();
    EXPECT_EQ(-1, engine_->VdecProtocolSwitch(-1, PT_H264, SIZE_S{1280, 720}));
    EXPECT_EQ(-1, engine_->VdecBindVpss(-1, 3));
    EXPECT_EQ(-1, engine_->VdecUnbindVpss(-1, 3));
    EXPECT_TRUE(mpp::ReadTrace().empty());
}

TEST_F(WindowTest, WindowOperationCases) {
    BringUp();

    // A window without size touches nothing; one side 0 is passed on.
    mpp::ClearTrace();
    EXPECT_EQ(-1, engine_->SetVoSize(4, RECT_S{10, 10, 0, 0}, 0));
    EXPECT_EQ(-1, engine_->SetCropSize(4, RECT_S{10, 10, 0, 0}));
    EXPECT_TRUE(mpp::ReadTrace().empty());
    engine_->SetVoSize(4, RECT_S{10, 10, 0, 100}, 0);
    EXPECT_EQ(1u, mpp::ReadTrace("HI_MPI_VO_SetChnAttr").size());

    // Priority 1 puts the window on the picture-in-picture layer.
    ASSERT_EQ(0, engine_->SetVoSize(5, RECT_S{0, 0, 320, 180}, 1));
    VO_CHN_ATTR_S chn;
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VO_GetChnAttr(2, 5, &chn));
    EXPECT_EQ(1u, chn.u32Priority);
    EXPECT_NE(HI_SUCCESS, HI_MPI_VO_GetChnAttr(0, 5, &chn));

    // The same scaler size again leaves the channel alone.
    mpp::ClearTrace();
    EXPECT_EQ(0, engine_->SetScaleSize(12, 0, SIZE_S{1920, 1080}));
    EXPECT_TRUE(mpp::ReadTrace("HI_MPI_VPSS_DisableChn").empty());
    EXPECT_EQ(0, engine_->SetScaleSize(12, 0, SIZE_S{640, 360}));
    EXPECT_EQ(1u, mpp::ReadTrace("HI_MPI_VPSS_DisableChn").size());
    VPSS_CHN_MODE_S mode;
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VPSS_GetChnMode(12, 0, &mode));
    EXPECT_EQ(640u, mode.u32Width);
    EXPECT_EQ(VPSS_CHN_MODE_USER, mode.enChnMode);

    // Colour: only values of 100 or less, and only the first `count`.
    VO_CSC_S csc;
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VO_GetVideoLayerCSC(0, &csc));
    const HI_U32 contrast = csc.u32Contrast, saturation = csc.u32Satuature;
    const unsigned values[] = {50, 120, 30, 10};
    EXPECT_EQ(0, engine_->SetVoLayerCSC(values, 3));
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VO_GetVideoLayerCSC(0, &csc));
    EXPECT_EQ(50u, csc.u32Luma);
    EXPECT_EQ(contrast, csc.u32Contrast);
    EXPECT_EQ(30u, csc.u32Hue);
    EXPECT_EQ(saturation, csc.u32Satuature);
    EXPECT_EQ(0, engine_->SetVoLayerCSC(40, -1, 60, 70, 4));
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VO_GetVideoLayerCSC(0, &csc));
    EXPECT_EQ(40u, csc.u32Luma);
    EXPECT_EQ(contrast, csc.u32Contrast);
    EXPECT_EQ(70u, csc.u32Satuature);

    // Border and frame rate of a scaler group.
    ASSERT_EQ(0, engine_->SetVpssBorder(12, true, 0xFF0000, 4, 0));
    VPSS_CHN_ATTR_S chnAttr;
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VPSS_GetChnAttr(12, 0, &chnAttr));
    EXPECT_TRUE(chnAttr.bBorderEn);
    EXPECT_EQ(4u, chnAttr.stBorder.u32LeftWidth);
    EXPECT_EQ(0xFF0000u, chnAttr.stBorder.u32Color);
    ASSERT_EQ(0, engine_->SetVpssGrpFrameRate(12, 60, 30));
    VPSS_FRAME_RATE_S rate;
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VPSS_GetGrpFrameRate(12, &rate));
    EXPECT_EQ(30, rate.s32DstFrmRate);

    // The capture loop-out on the picture-in-picture layer, and back.
    ASSERT_EQ(0, engine_->StartViVoLoopOut(1, 4, RECT_S{0, 0, 1920, 1080}, 1));
    MPP_CHN_S dest = {HI_ID_VPSS, 4, 0}, src;
    ASSERT_TRUE(mpp::BoundSource(dest, &src));
    EXPECT_EQ(HI_ID_VIU, src.enModId);
    EXPECT_EQ(16, src.s32ChnId);
    EXPECT_EQ(0, engine_->StopViVoLoopOut(1, 4, 1));
    EXPECT_FALSE(mpp::BoundSource(dest, &src));
    EXPECT_EQ(1, engine_->EnableViUserPic());
    EXPECT_EQ(1, engine_->DisableViUserPic());
}

}  // namespace
