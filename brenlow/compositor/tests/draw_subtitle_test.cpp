// Subtitles: the scroll step and placement of the worked examples, the band
// composed into the merged frame (transparent and opaque), composition
// during a display hold, the text picture bounded by its frames, and the
// "[wall]MakeZero" datagram on loopback multicast between two instances.

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "tests/draw_fixture.h"
#include "compositor/hi_lowlatency_hooks.h"
#include "compositor/hi_lowlatency_osd.h"
#include "compositor/hi_lowlatency_subtitle.h"
#include "interface_names.h"
#include "monitor.h"
#include "mpi_vo.h"
#include "singleton.h"
#include "shell/software_config.h"
#include "udp_socket.h"

namespace {

using namespace drawtest;

constexpr int kBandY = 40;
constexpr int kHigh = 16;
constexpr int kTextW = 100;

// Text pixels: column pairs 0-1, 10-11, 20-21, ... of rows 0-1, 4-5, 8-9, ...
bool IsText(int col, int row) { return (col / 2) % 5 == 0 && (row / 2) % 2 == 0; }

// A text picture of w x h: luma 200 and chroma (V 60, U 90) on text pixels,
// all zero elsewhere.
std::string TextPicture(int w, int h) {
    std::string data(static_cast<size_t>(w) * h * 3 / 2, '\0');
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j)
            if (IsText(j, i)) data[static_cast<size_t>(i) * w + j] = static_cast<char>(200);
    for (int i = 0; i < h / 2; ++i)
        for (int j = 0; j < w; j += 2)
            if (IsText(j, 2 * i)) {
                data[static_cast<size_t>(w) * h + static_cast<size_t>(i) * w + j] = 60;
                data[static_cast<size_t>(w) * h + static_cast<size_t>(i) * w + j + 1] = 90;
            }
    return data;
}

class SubtitleTest : public DrawFixture {
protected:
    void SetUp() override {
        DrawFixture::SetUp();
        cfg_ = Singleton<SoftwareConfig>::instance();
        Set(SoftwareConfig::kOsdEnable, "1");
        Set(SoftwareConfig::kOsdMoveEnable, "0");
        Set(SoftwareConfig::kVideoWallID, "3");
        Set(SoftwareConfig::kOSDTotalLength, std::to_string(kW));
        Set(SoftwareConfig::kOsdPosX, "0");
        Set(SoftwareConfig::kOsdPosY, std::to_string(kBandY));
        Set(SoftwareConfig::kOsdHigh, std::to_string(kHigh));
        Set(SoftwareConfig::kOsdMoveCycle, "0");
        Set(SoftwareConfig::kOsdMoveDirection, "left");
        Set(SoftwareConfig::kOSDBGTransparent, "1");
        Set(SoftwareConfig::kOsdBGColor, "0xFF0000");
        Set(SoftwareConfig::kOsdTextXstart, "100");
        Set(SoftwareConfig::kEnTitleOSD, "0");
        savedLock_ = g_shell.gCmdLock.load();
        savedFrameId_ = g_shell.gFrameID.load();
        g_shell.gCmdLock = 0;
        g_shell.gFrameID = 1;
    }
    void TearDown() override {
        g_shell.gCmdLock = savedLock_;
        g_shell.gFrameID = savedFrameId_;
        DrawFixture::TearDown();
    }
    void Set(SoftwareConfig::SW_CFG_ID_E id, const std::string& v) { ASSERT_TRUE(cfg_->SetConfig(id, v)); }

    // Loads the settings and the text picture as the window-map pickup does.
    void Load(SubTitle* st) {
        *st = SubTitle();
        InitSubTitle(st);
        UploadSubtitleParams(st, SIZE_S{kW + 64, static_cast<HI_U32>(g_shell.gOsdMaxHeight)});
        st->loaded = 1;
    }

    std::shared_ptr<SoftwareConfig> cfg_;
    int savedLock_ = 0, savedFrameId_ = 0;
};

TEST_F(SubtitleTest, ScrollStepOfTheWallExamples) {
    // Three 1920-pixel screens, a 2000-pixel text entering from the right.
    Set(SoftwareConfig::kOsdMoveEnable, "1");
    Set(SoftwareConfig::kOSDTotalLength, "5760");
    Set(SoftwareConfig::kOsdTextXstart, "5760");
    Set(SoftwareConfig::kOsdPosX, "3840");
    Set(SoftwareConfig::kOsdHigh, "60");
    g_shell.gOsdMaxHeight = 128;
    struct Case {
        int width, cycle, total, step;
    } cases[] = {
        {2000, 10, 5760, 26},  // (5760 + 2000) / 300 = 25, made even
        {2000, 0, 5760, 0},    // no cycle: no movement
        {40, 10, 200, 2},      // below one pixel a move: 2
        {1000, 1, 5760, 226},  // 6760 / 30 = 225, made even
    };
    for (const Case& c : cases) {
        Set(SoftwareConfig::kOsdMoveCycle, std::to_string(c.cycle));
        Set(SoftwareConfig::kOSDTotalLength, std::to_string(c.total));
        ASSERT_TRUE(root_.WriteFile("/osd1.yuv", TextPicture(c.width, 60)));
        SubTitle st{};
        Load(&st);
        EXPECT_EQ(c.width, st.text_width);
        EXPECT_EQ(c.step, st.step) << c.width << " " << c.cycle;
        EXPECT_EQ(5760 - 3840, st.offset);
        EXPECT_STREQ("[3]MakeZero", st.name);
    }
    // The text moves by the step on even frame ids only.
    SubTitle st{};
    Set(SoftwareConfig::kOsdMoveCycle, "10");
    Set(SoftwareConfig::kOSDTotalLength, "5760");
    ASSERT_TRUE(root_.WriteFile("/osd1.yuv", TextPicture(2000, 60)));
    Load(&st);
    g_shell.gFrameID = 2;
    ShowSubtitle(&st, nullptr);
    EXPECT_EQ(1920 - 26, st.offset);
    g_shell.gFrameID = 3;
    ShowSubtitle(&st, nullptr);
    EXPECT_EQ(1920 - 26, st.offset);
}

TEST_F(SubtitleTest, PlacementOnTheScreen) {
    struct Case {
        int offset, posY, high, width;
        bool visible;
        RECT_S dst;
        int sx, padW, padH;
    } cases[] = {
        {-300, 0, 200, 2000, true, {0, 0, 1700, 200}, 300, 0, 0},       // columns 300.. at x 0
        {100, 1050, 60, 2000, true, {100, 1020, 1820, 128}, 0, 0, 68},  // kept on the screen, padded
        {1900, 0, 200, 2000, true, {1900, 0, 64, 200}, 0, 44, 0},       // last 20 columns, padded
        {1920, 0, 200, 2000, false, {}, 0, 0, 0},                       // right of the screen
        {-2000, 0, 200, 2000, false, {}, 0, 0, 0},                      // left of it
    };
    for (const Case& c : cases) {
        SubTitle st{};
        st.offset = c.offset;
        st.pos_y = c.posY;
        st.osd_high = c.high;
        st.text_width = c.width;
        RECT_S dst{};
        int32_t sx = -1;
        ASSERT_EQ(c.visible, SubtitlePlace(&st, SIZE_S{1920, 1080}, &dst, &sx)) << c.offset;
        if (!c.visible) continue;
        EXPECT_EQ(c.dst.s32X, dst.s32X) << c.offset;
        EXPECT_EQ(c.dst.s32Y, dst.s32Y) << c.offset;
        EXPECT_EQ(c.dst.u32Width, dst.u32Width) << c.offset;
        EXPECT_EQ(c.dst.u32Height, dst.u32Height) << c.offset;
        EXPECT_EQ(c.sx, sx);
        EXPECT_EQ(c.padW, st.pad_width);
        EXPECT_EQ(c.padH, st.pad_height);
    }
}

TEST_F(SubtitleTest, TransparentTextCoversOnlyItsOwnPixels) {
    ASSERT_TRUE(root_.WriteFile("/osd1.yuv", TextPicture(kTextW, kHigh)));
    SubTitle st{};
    Load(&st);
    ASSERT_EQ(kTextW, st.text_width);
    Uniform(F(VO_FRAME_MERGE), 50, 128, 128);
    ShowSubtitle(&st, nullptr);
    VIDEO_FRAME_INFO_S& m = F(VO_FRAME_MERGE);
    // Still text at offset 100 - 0.
    for (int i = 0; i < kHigh; ++i)
        for (int j = 0; j < kTextW; ++j) ASSERT_EQ(IsText(j, i) ? 200 : 50, Y(m, 100 + j, kBandY + i)) << j << "," << i;
    EXPECT_EQ(60, V(m, 100, kBandY));
    EXPECT_EQ(90, U(m, 100, kBandY));
    EXPECT_EQ(128, V(m, 102, kBandY));
    EXPECT_EQ(50, Y(m, 99, kBandY));
    EXPECT_EQ(50, Y(m, 100, kBandY - 1));
    EXPECT_EQ(50, Y(m, 100 + kTextW + 10, kBandY));

    // Before the next cuts the band goes back to the background picture.
    Uniform(F(VO_FRAME_BACKGROUND), 33, 128, 128);
    SubtitleRestoreBand(&st);
    EXPECT_EQ(33, Y(m, 100, kBandY));
    EXPECT_EQ(33, Y(m, 0, kBandY + kHigh - 1));
    EXPECT_EQ(50, Y(m, 100, kBandY + kHigh));
}

TEST_F(SubtitleTest, OpaqueBandInTheBackgroundColour) {
    Set(SoftwareConfig::kOSDBGTransparent, "0");
    ASSERT_TRUE(root_.WriteFile("/osd1.yuv", TextPicture(kTextW, kHigh)));
    SubTitle st{};
    Load(&st);
    Uniform(F(VO_FRAME_MERGE), 50, 128, 128);
    ShowSubtitle(&st, nullptr);
    const HI_U32 red = RGBToYUV(RGBFromHex(0xFF0000));
    const int ry = red & 0xFF, rv = (red >> 16) & 0xFF;
    VIDEO_FRAME_INFO_S& m = F(VO_FRAME_MERGE);
    EXPECT_EQ(ry, Y(m, 0, kBandY));
    EXPECT_EQ(ry, Y(m, kW - 1, kBandY + kHigh - 1));
    EXPECT_EQ(rv, V(m, 4, kBandY));
    EXPECT_EQ(ry, Y(m, 102, kBandY));
    EXPECT_EQ(200, Y(m, 100, kBandY));
    EXPECT_EQ(60, V(m, 100, kBandY));
    EXPECT_EQ(50, Y(m, 0, kBandY - 1));
    EXPECT_EQ(50, Y(m, 0, kBandY + kHigh));
}

TEST_F(SubtitleTest, HoldComposesIntoTheBandFrameAndShowsItOneFrameLater) {
    ASSERT_TRUE(root_.WriteFile("/osd1.yuv", TextPicture(kTextW, kHigh)));
    SubTitle st{};
    Load(&st);
    // A running frame keeps the picture under the band.
    Uniform(F(VO_FRAME_MERGE), 50, 128, 128);
    ShowSubtitle(&st, nullptr);

    // Held: the merged frame is being composed anew, the screen keeps its picture.
    g_shell.gCmdLock = 3;
    Uniform(F(VO_FRAME_MERGE), 99, 128, 128);
    Uniform(F(VO_FRAME_DISPLAY), 11, 128, 128);
    ShowSubtitle(&st, nullptr);
    EXPECT_EQ(1, st.band_ready);
    VIDEO_FRAME_INFO_S& band = F(VO_FRAME_SUBTITLE_BAND);
    VIDEO_FRAME_INFO_S& d = F(VO_FRAME_DISPLAY);
    for (int i = 0; i < kHigh; ++i)
        for (int j = 0; j < kTextW; ++j)
            ASSERT_EQ(IsText(j, i) ? 200 : 50, Y(band, 100 + j, kBandY + i)) << j << "," << i;
    EXPECT_EQ(11, Y(d, 100, kBandY));
    EXPECT_EQ(99, Y(F(VO_FRAME_MERGE), 100, kBandY));

    ShowSubtitle(&st, nullptr);
    for (int i = 0; i < kHigh; ++i)
        for (int j = 0; j < kTextW; ++j) ASSERT_EQ(IsText(j, i) ? 200 : 50, Y(d, 100 + j, kBandY + i)) << j << "," << i;
    EXPECT_EQ(11, Y(d, 100, kBandY - 1));
    EXPECT_EQ(99, Y(F(VO_FRAME_MERGE), 100, kBandY));
}

TEST_F(SubtitleTest, TextPictureIsBoundedByItsFrames) {
    // 3000 x 200 does not fit the 2048 x 128 text and mask frames.
    const int w = 3000, h = 200;
    std::string data(static_cast<size_t>(w) * h * 3 / 2, '\0');
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) data[static_cast<size_t>(i) * w + j] = static_cast<char>(1 + (i + j) % 250);
    ASSERT_TRUE(root_.WriteFile("/osd1.yuv", data));
    Set(SoftwareConfig::kOsdHigh, std::to_string(h));
    Uniform(F(VO_FRAME_SPARE), 7, 7, 7);
    SubTitle st{};
    Load(&st);
    EXPECT_EQ(2048, st.text_width);
    EXPECT_EQ(128, st.osd_high);
    VIDEO_FRAME_INFO_S& t = F(VO_FRAME_SUBTITLE_TEXT);
    EXPECT_EQ(1, Y(t, 0, 0));
    EXPECT_EQ(1 + (127 + 2047) % 250, Y(t, 2047, 127));
    EXPECT_EQ(1 + 127 % 250, Y(t, 0, 127));
    EXPECT_EQ(0, Y(F(VO_FRAME_SUBTITLE_MASK), 2047, 127));
    // The frame after the mask frame is untouched.
    EXPECT_EQ(7, Y(F(VO_FRAME_SPARE), 0, 0));
    EXPECT_EQ(7, V(F(VO_FRAME_SPARE), 0, 0));

    // Missing picture: the previous text and mask stay.
    ASSERT_EQ(0, unlink(root_.Host("/osd1.yuv").c_str()));
    Load(&st);
    EXPECT_EQ(1, Y(t, 0, 0));
    EXPECT_TRUE(st.enable);

    // Empty picture: the subtitle is switched off.
    ASSERT_TRUE(root_.WriteFile("/osd1.yuv", ""));
    Load(&st);
    EXPECT_FALSE(st.enable);
    EXPECT_FALSE(st.move);
    Uniform(F(VO_FRAME_MERGE), 50, 128, 128);
    ShowSubtitle(&st, nullptr);
    EXPECT_EQ(50, Y(F(VO_FRAME_MERGE), 100, kBandY));
}

TEST_F(SubtitleTest, MakeZeroDatagramRestartsTheOtherBoxesOfTheWall) {
    g_shell.gSysEthUser = "eth0";
    box::SetInterfaceName("eth0", "lo");
    Set(SoftwareConfig::kOsdMoveEnable, "1");
    Set(SoftwareConfig::kOsdMoveCycle, "10");
    Set(SoftwareConfig::kOSDTotalLength, "1280");
    ASSERT_TRUE(root_.WriteFile("/osd1.yuv", TextPicture(kTextW, kHigh)));

    // Box A at the wall's left edge, box B right of it, both of wall 3.
    SubTitle a{}, b{};
    Set(SoftwareConfig::kOsdPosX, "0");
    Load(&a);
    Set(SoftwareConfig::kOsdPosX, "640");
    Load(&b);
    UDPSocket sa, sb, other;
    ASSERT_TRUE(OpenSubtitleSyncSocket(&sa));
    ASSERT_TRUE(OpenSubtitleSyncSocket(&sb));
    ASSERT_GE(other.CreateUDPClient("127.0.0.1", 0, false, false), 0);

    auto waitOffset = [&](SubTitle* st, UDPSocket* s, int expected) {
        g_shell.gFrameID = 1;  // odd: no move and no end of pass
        for (int i = 0; i < 200 && st->offset != expected; ++i) {
            ShowSubtitle(st, s);
            if (st->offset != expected) box::SystemClock().SleepMs(5);
        }
        return st->offset;
    };

    // Another wall's datagram is ignored.
    b.offset = 300;
    const std::string wall4 = "[4]MakeZero";
    ASSERT_GT(other.SendTo(kSubtitleSyncGroup, kSubtitleSyncPort, wall4.c_str(), static_cast<long>(wall4.size())), 0);
    waitOffset(&b, &sb, -1);
    EXPECT_EQ(300, b.offset);

    // A's text has left the wall on the left at a second boundary: A sends
    // the datagram and restarts; B restarts on receiving it.
    a.offset = -200;
    g_shell.gFrameID = 0;
    ShowSubtitle(&a, &sa);
    EXPECT_EQ(1280, a.offset);
    EXPECT_EQ(1280 - 640, waitOffset(&b, &sb, 1280 - 640));

    // Scrolling right, the restart puts the text left of the wall.
    b.direction = "right";
    b.offset = 5;
    const std::string wall3 = "[3]MakeZero";
    ASSERT_GT(other.SendTo(kSubtitleSyncGroup, kSubtitleSyncPort, wall3.c_str(), static_cast<long>(wall3.size())), 0);
    EXPECT_EQ(-640 - kTextW, waitOffset(&b, &sb, -640 - kTextW));
}

TEST_F(SubtitleTest, MonitorShowsTheComposedSubtitleAndTitle) {
    // Output device 0 at the output size shows the display frame on layer 0.
    VO_PUB_ATTR_S pub{};
    pub.enIntfType = VO_INTF_HDMI;
    pub.enIntfSync = VO_OUTPUT_USER;
    pub.stSyncInfo.bIop = HI_TRUE;
    pub.stSyncInfo.u16Hact = kW;
    pub.stSyncInfo.u16Vact = kH;
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VO_SetPubAttr(0, &pub));
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VO_Enable(0));
    VO_VIDEO_LAYER_ATTR_S layer{};
    layer.stDispRect = RECT_S{0, 0, kW, kH};
    layer.stImageSize = SIZE_S{kW, kH};
    layer.u32DispFrmRt = 60;
    layer.enPixFormat = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VO_SetVideoLayerAttr(0, &layer));
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VO_EnableVideoLayer(0));
    VO_CHN_ATTR_S chn{};
    chn.stRect = RECT_S{0, 0, kW, kH};
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VO_SetChnAttr(0, 0, &chn));
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VO_EnableChn(0, 0));
    VIDEO_FRAME_INFO_S shown = F(VO_FRAME_DISPLAY);
    shown.stVFrame.u32Width = kW;  // the screen's part of the display frame
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VO_SendFrame(0, 0, &shown, -1));

    // One output frame: video, subtitle, the address line, then the hand-over.
    Pattern(F(VO_FRAME_GLYPH), 0);
    ASSERT_TRUE(root_.WriteFile("/osd1.yuv", TextPicture(kTextW, kHigh)));
    SubTitle st{};
    Load(&st);
    Uniform(F(VO_FRAME_MERGE), 80, 128, 128);
    ShowSubtitle(&st, nullptr);
    const std::string ip = "10.0.0.5";
    ShowDebugOverlay(&F(VO_FRAME_MERGE), 1, ip, true, false, 0, 0, 0);
    ASSERT_EQ(1, HI35xx_IVE_DmaCopy(&F(VO_FRAME_DISPLAY), &F(VO_FRAME_MERGE), 0, 0, 0, 0, kW, kH, HI_TRUE, HI_TRUE));

    // The reference, made here pixel by pixel in the same order.
    platform::Screen ref;
    ref.width = kW;
    ref.height = kH;
    ref.luma.assign(kW * kH, 80);
    ref.chroma.assign(kW * kH / 2, 128);
    for (int i = 0; i < kHigh; ++i)
        for (int j = 0; j < kTextW; ++j)
            if (IsText(j, i)) {
                ref.luma[(kBandY + i) * kW + 100 + j] = 200;
                ref.chroma[((kBandY + i) / 2) * kW + ((100 + j) & ~1)] = 60;
                ref.chroma[((kBandY + i) / 2) * kW + ((100 + j) & ~1) + 1] = 90;
            }
    VIDEO_FRAME_INFO_S& g = F(VO_FRAME_GLYPH);
    for (size_t k = 0; k < ip.size(); ++k) {
        const int c = ip[k];
        const int gx = (c - 32) * 32, gy = 174 * 4;  // digits and dot, colour 4
        for (int y = 0; y < 58; ++y)
            for (int x = 0; x < 32; ++x) {
                ref.luma[(20 + y) * kW + 20 + 32 * k + x] = Y(g, gx + x, gy + y);
                if (y % 2 == 0)
                    ref.chroma[((20 + y) / 2) * kW + 20 + 32 * k + x] =
                        Chroma(g)[static_cast<size_t>((gy + y) / 2) * 1920 + gx + x];
            }
    }

    platform::Screen screen;
    ASSERT_TRUE(platform::CaptureScreen(0, &screen));
    ASSERT_EQ(ref.width, screen.width);
    ASSERT_EQ(ref.height, screen.height);
    EXPECT_TRUE(ref.luma == screen.luma);
    EXPECT_TRUE(ref.chroma == screen.chroma);
    ASSERT_EQ(0, platform::WriteScreenImage(0, "/monitor.ppm"));
    ASSERT_EQ(0, platform::WriteScreenFile(ref, "/reference.ppm"));
    const std::string shot = root_.ReadFile("/monitor.ppm");
    EXPECT_GT(shot.size(), static_cast<size_t>(kW * kH));
    EXPECT_TRUE(shot == root_.ReadFile("/reference.ppm"));
}

TEST_F(SubtitleTest, StartUpAsksForTheFirstReloadWhenTheTitleIsOn) {
    // The flag the display loop reads (the JSON command map's, once handed in).
    std::atomic<bool>& changed = SubtitleChanged();
    changed = false;
    SubTitle st{};
    InitSubTitle(&st);
    EXPECT_FALSE(changed);
    EXPECT_EQ(0, st.loaded);
    Set(SoftwareConfig::kEnTitleOSD, "1");
    InitSubTitle(&st);
    EXPECT_TRUE(changed);
    EXPECT_EQ(100, st.offset);
    EXPECT_EQ(30, st.moves_per_second);
    changed = false;
}

}  // namespace
