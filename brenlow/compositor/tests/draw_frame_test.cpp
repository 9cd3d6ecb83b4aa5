// On-frame drawing on the software platform: glyph text, the spinner, raw
// and JPEG pictures and the boot logo, checked pixel by pixel in the
// compositor's frames.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "box_clock.h"
#include "tests/draw_fixture.h"
#include "shell/global.h"
#include "compositor/hi_lowlatency_draw.h"
#include "media/hi_lowlatency_frame.h"
#include "mpi_sys.h"
#include "mpi_vb.h"
#include "mpi_vdec.h"
#include "mpp_core.h"
#include "testing/temp_root.h"

namespace {

using namespace drawtest;
using DrawFrameTest = DrawFixture;

TEST_F(DrawFrameTest, ShowStringCopiesGlyphsOfTheColourBand) {
    Pattern(F(VO_FRAME_GLYPH), 0);
    Pattern(F(VO_FRAME_MERGE), 100);
    EXPECT_EQ(0, ShowString(&F(VO_FRAME_MERGE), "AB", POINT_S{100, 50}, 1));
    EXPECT_TRUE(SameBlock(F(VO_FRAME_MERGE), 100, 50, F(VO_FRAME_GLYPH), 0, 232, 32, 58));
    EXPECT_TRUE(SameBlock(F(VO_FRAME_MERGE), 132, 50, F(VO_FRAME_GLYPH), 32, 232, 32, 58));

    // Lower case from the third row of the band; digits and signs the first.
    EXPECT_EQ(0, ShowString(&F(VO_FRAME_MERGE), "a~0", POINT_S{200, 200}, 0));
    EXPECT_TRUE(SameBlock(F(VO_FRAME_MERGE), 200, 200, F(VO_FRAME_GLYPH), 0, 116, 32, 58));
    EXPECT_TRUE(SameBlock(F(VO_FRAME_MERGE), 232, 200, F(VO_FRAME_GLYPH), 928, 116, 32, 58));
    EXPECT_TRUE(SameBlock(F(VO_FRAME_MERGE), 264, 200, F(VO_FRAME_GLYPH), 16 * 32, 0, 32, 58));
}

TEST_F(DrawFrameTest, ShowStringStopsAtAnUnprintableCharacter) {
    Pattern(F(VO_FRAME_GLYPH), 0);
    for (const char* text : {"A\tB", "A\x7f", "A\xC3\xA9"}) {
        Pattern(F(VO_FRAME_MERGE), 100);
        EXPECT_EQ(-1, ShowString(&F(VO_FRAME_MERGE), text, POINT_S{10, 10}, 0)) << text;
        // What came before stays drawn, nothing after it is.
        EXPECT_TRUE(SameBlock(F(VO_FRAME_MERGE), 10, 10, F(VO_FRAME_GLYPH), 0, 58, 32, 58));
        EXPECT_EQ(static_cast<uint8_t>(42 * 3 + 10 * 7 + 100), Y(F(VO_FRAME_MERGE), 42, 10));
    }
    // A colour band outside the glyph picture draws nothing and fails.
    EXPECT_EQ(-1, ShowString(&F(VO_FRAME_MERGE), "A", POINT_S{10, 10}, 7));
}

TEST_F(DrawFrameTest, ShowSmallStringAlignsAndTakesBackTheSpill) {
    VIDEO_FRAME_INFO_S& font = F(VO_FRAME_SUBTITLE_TEXT);
    Pattern(font, 50);
    struct Case {
        int x, align, start;
    } cases[] = {{101, 0, 100}, {101, 1, 70}, {101, 2, 40}};
    const char* text = "HeLo!";
    for (const Case& c : cases) {
        Pattern(F(VO_FRAME_MERGE), 100);
        EXPECT_EQ(0, ShowSmallString(&F(VO_FRAME_MERGE), &font, text, POINT_S{c.x, 41}, 1, c.align));
        for (int i = 0; i < 5; ++i) {
            const int code = static_cast<unsigned char>(text[i]);
            EXPECT_TRUE(SameBlock(F(VO_FRAME_MERGE), c.start + 12 * i, 40, font, (code - 32) * 12, 24, 12, 24))
                << "align " << c.align << " char " << i;
        }
        // Right of the text the destination is as it was.
        for (int x = c.start + 60; x < c.start + 92; ++x)
            for (int y = 40; y < 68; ++y)
                ASSERT_EQ(static_cast<uint8_t>(x * 3 + y * 7 + 100), Y(F(VO_FRAME_MERGE), x, y)) << x << "," << y;
        EXPECT_EQ(static_cast<uint8_t>((c.start + 60) * 5 + 20 * 11 + 101), V(F(VO_FRAME_MERGE), c.start + 60, 40));
    }
    EXPECT_EQ(-1, ShowSmallString(&F(VO_FRAME_MERGE), &font, "a\nb", POINT_S{100, 40}, 0, 0));
}

TEST_F(DrawFrameTest, ShowWaitBlacksTheRectangleAndScalesTheSpinnerImage) {
    VIDEO_FRAME_INFO_S& g = F(VO_FRAME_GLYPH);
    Uniform(g, 1, 2, 3);
    // Each spinner image uniform in its own colour.
    for (int d = 0; d < 8; ++d) {
        const int x0 = 1100 + (d % 4) * 186, y0 = (d / 4) * 186;
        for (int y = y0; y < y0 + 186; ++y)
            for (int x = x0; x < x0 + 186; ++x) {
                Luma(g)[static_cast<size_t>(y) * 1920 + x] = static_cast<uint8_t>(100 + 10 * d);
                Chroma(g)[static_cast<size_t>(y / 2) * 1920 + (x & ~1)] = static_cast<uint8_t>(50 + d);
                Chroma(g)[static_cast<size_t>(y / 2) * 1920 + (x & ~1) + 1] = static_cast<uint8_t>(150 + d);
            }
    }
    struct Case {
        int step, image;
    } cases[] = {{9, 1}, {4, 4}, {0, 0}, {15, 7}};
    for (const Case& c : cases) {
        Uniform(F(VO_FRAME_MERGE), 77, 77, 77);
        ASSERT_EQ(0, ShowWait(&F(VO_FRAME_MERGE), RECT_S{101, 100, 200, 150}, c.step));
        VIDEO_FRAME_INFO_S& m = F(VO_FRAME_MERGE);
        // Square at ((101 + 100 - 32) & ~1, (100 + 75 - 32) & ~1) = (168, 142).
        EXPECT_EQ(100 + 10 * c.image, Y(m, 168, 142)) << c.step;
        EXPECT_EQ(100 + 10 * c.image, Y(m, 231, 205)) << c.step;
        EXPECT_EQ(50 + c.image, V(m, 200, 170));
        EXPECT_EQ(150 + c.image, U(m, 200, 170));
        // The rest of the rectangle is black, outside it untouched.
        EXPECT_EQ(0, Y(m, 167, 142));
        EXPECT_EQ(0, Y(m, 232, 206));
        EXPECT_EQ(128, U(m, 110, 110));
        EXPECT_EQ(128, V(m, 110, 110));
        EXPECT_EQ(77, Y(m, 302, 120));
        EXPECT_EQ(77, Y(m, 150, 250));
    }
}

TEST_F(DrawFrameTest, LoadYUV420ImageKeepsWhatFits) {
    // 800 x 400 into a 704 x 360 frame: the top-left part, row by row.
    const HI_U32 pw = 800, ph = 400;
    std::string data(pw * ph * 3 / 2, '\0');
    for (HI_U32 y = 0; y < ph; ++y)
        for (HI_U32 x = 0; x < pw; ++x) data[y * pw + x] = static_cast<char>(x + 2 * y);
    for (HI_U32 y = 0; y < ph / 2; ++y)
        for (HI_U32 x = 0; x < pw; ++x) data[pw * ph + y * pw + x] = static_cast<char>(x + 3 * y + 9);
    ASSERT_TRUE(root_.WriteFile("/big.yuv", data));
    VIDEO_FRAME_INFO_S& f = F(VO_FRAME_BACKGROUND);
    Uniform(f, 0, 0, 0);
    ASSERT_EQ(1, LoadYUV420Image("./big.yuv", SIZE_S{pw, ph}, VO_FRAME_BACKGROUND));
    for (int y : {0, 1, 200, 359})
        for (int x : {0, 5, 639, 703}) EXPECT_EQ(static_cast<uint8_t>(x + 2 * y), Y(f, x, y)) << x << "," << y;
    for (int y : {0, 178})
        for (int x : {0, 702}) EXPECT_EQ(static_cast<uint8_t>(x + 3 * (y / 2) + 9), V(f, x, y)) << x << "," << y;

    // A short file leaves the rest of the frame as it was.
    ASSERT_TRUE(root_.WriteFile("/short.yuv", std::string(704 * 10, '\x55')));
    Uniform(f, 7, 7, 7);
    ASSERT_EQ(1, LoadYUV420Image("short.yuv", SIZE_S{704, 360}, VO_FRAME_BACKGROUND));
    EXPECT_EQ(0x55, Y(f, 0, 9));
    EXPECT_EQ(7, Y(f, 0, 10));
    EXPECT_EQ(7, V(f, 0, 0));

    EXPECT_EQ(0, LoadYUV420Image("./missing.yuv", SIZE_S{704, 360}, VO_FRAME_BACKGROUND));
}

TEST_F(DrawFrameTest, BootLogoScaledToTheOutputAndHeld) {
    box::FakeClock clock;
    box::SetClock(&clock);
    const int64_t t0 = box::NowMs();
    // Missing: at once, no pause.
    EXPECT_EQ(0, ShowBootLogo("logo.yuv", SIZE_S{1920, 1080}));
    EXPECT_EQ(t0, box::NowMs());

    // A 320 x 180 logo fills the whole 640 x 360 output.
    std::string logo(320 * 180, '\xC8');
    for (int i = 0; i < 320 * 90; i += 2) logo += "\x5A\xA0";  // V 90, U 160
    ASSERT_TRUE(root_.WriteFile("/logo.yuv", logo));
    Uniform(F(VO_FRAME_DISPLAY), 0, 128, 128);
    EXPECT_EQ(1, ShowBootLogo("logo.yuv", SIZE_S{320, 180}));
    EXPECT_EQ(t0 + 5000, box::NowMs());
    VIDEO_FRAME_INFO_S& d = F(VO_FRAME_DISPLAY);
    for (int y : {0, 179, 180, 359})
        for (int x : {0, 319, 320, 639}) {
            EXPECT_EQ(0xC8, Y(d, x, y)) << x << "," << y;
            EXPECT_EQ(0x5A, V(d, x, y));
            EXPECT_EQ(0xA0, U(d, x, y));
        }
    EXPECT_EQ(0, Y(d, 650, 10));  // the spare columns right of the output
}

class DrawJpegTest : public DrawFrameTest {
protected:
    void SetUp() override {
        DrawFrameTest::SetUp();
        chn_ = g_shell.gVdecChnMax + 9;
        VDEC_CHN_ATTR_S attr{};
        attr.enType = PT_JPEG;
        attr.u32BufSize = 1920 * 1080 * 3;
        attr.u32Priority = 1;
        attr.u32PicWidth = 1920;
        attr.u32PicHeight = 1080;
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VDEC_CreateChn(chn_, &attr));
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VDEC_StartRecvStream(chn_));
    }
    void TearDown() override {
        HI_MPI_VDEC_StopRecvStream(chn_);
        HI_MPI_VDEC_DestroyChn(chn_);
        DrawFrameTest::TearDown();
    }
    std::string MakeJpeg(const std::string& name, const std::string& colour) {
        std::string path = root_.Host("/" + name);
        RunShell("ffmpeg -v error -y -f lavfi -i color=c=" + colour + ":s=320x240 -frames:v 1 -pix_fmt yuvj420p " +
                 path);
        return root_.ReadFile("/" + name);
    }
    size_t Sends() { return mpp::ReadTrace("HI_MPI_VDEC_SendStream").size(); }
    VDEC_CHN chn_ = 0;
};

TEST_F(DrawJpegTest, DecodesOnceAndScalesIntoTheRectangle) {
    const std::string jpeg = MakeJpeg("bk.jpg", "0xFFFFFF");
    ASSERT_GT(jpeg.size(), 100u);
    VIDEO_FRAME_INFO_S& bg = F(VO_FRAME_BACKGROUND);
    Uniform(bg, 16, 128, 128);
    int last = 0;
    const size_t sends = Sends();
    EXPECT_EQ(1, ShowJpegImageFromFile("./bk.jpg", VO_FRAME_BACKGROUND, RECT_S{40, 20, 160, 120}, last));
    EXPECT_EQ(static_cast<int>(jpeg.size()), last);
    EXPECT_EQ(sends + 1, Sends());
    EXPECT_GE(Y(bg, 40, 20), 230);
    EXPECT_GE(Y(bg, 199, 139), 230);
    EXPECT_NEAR(128, V(bg, 100, 100), 2);
    EXPECT_EQ(16, Y(bg, 38, 20));
    EXPECT_EQ(16, Y(bg, 200, 139));
    EXPECT_EQ(16, Y(bg, 100, 140));

    // Unchanged in size: not decoded again.
    Uniform(bg, 16, 128, 128);
    EXPECT_EQ(0, ShowJpegImageFromFile("./bk.jpg", VO_FRAME_BACKGROUND, RECT_S{40, 20, 160, 120}, last));
    EXPECT_EQ(sends + 1, Sends());
    EXPECT_EQ(16, Y(bg, 100, 100));
}

TEST_F(DrawJpegTest, IncompleteOrMissingFilesAreNotShown) {
    const std::string jpeg = MakeJpeg("good.jpg", "0x808080");
    ASSERT_GT(jpeg.size(), 100u);
    ASSERT_TRUE(root_.WriteFile("/cut.jpg", jpeg.substr(0, jpeg.size() - 2)));
    ASSERT_TRUE(root_.WriteFile("/text.jpg", "not a picture at all"));
    ASSERT_TRUE(root_.WriteFile("/tiny.jpg", "\xFF"));
    ASSERT_TRUE(root_.WriteFile("/empty.jpg", ""));
    std::string huge = jpeg.substr(0, jpeg.size() - 2) + std::string(6220800, '\0') + "\xFF\xD9";
    ASSERT_TRUE(root_.WriteFile("/huge.jpg", huge));
    const size_t sends = Sends();
    for (const char* name : {"./cut.jpg", "./text.jpg", "./tiny.jpg", "./empty.jpg", "./huge.jpg", "./none.jpg"}) {
        int last = -1;
        EXPECT_EQ(0, ShowJpegImageFromFile(name, VO_FRAME_BACKGROUND, RECT_S{0, 0, 160, 120}, last)) << name;
        EXPECT_EQ(-1, last) << name;
    }
    EXPECT_EQ(sends, Sends());
}

TEST_F(DrawJpegTest, PictureWithoutBaselineHeaderKeepsTheChannel) {
    // Begins and ends like a JPEG but has no baseline frame header: the
    // attempts fail, and the next proper picture is still decoded.
    std::string odd = "\xFF\xD8";
    odd += std::string(200, '\x11');
    odd += "\xFF\xD9";
    ASSERT_TRUE(root_.WriteFile("/odd.jpg", odd));
    int last = 0;
    EXPECT_EQ(1, ShowJpegImageFromFile("./odd.jpg", VO_FRAME_BACKGROUND, RECT_S{0, 0, 160, 120}, last));
    EXPECT_EQ(0, last);
    const std::string jpeg = MakeJpeg("good.jpg", "0xFFFFFF");
    ASSERT_GT(jpeg.size(), 100u);
    VIDEO_FRAME_INFO_S& bg = F(VO_FRAME_BACKGROUND);
    Uniform(bg, 16, 128, 128);
    EXPECT_EQ(1, ShowJpegImageFromFile("./good.jpg", VO_FRAME_BACKGROUND, RECT_S{0, 0, 160, 120}, last));
    EXPECT_EQ(static_cast<int>(jpeg.size()), last);
    EXPECT_GE(Y(bg, 80, 60), 230);
}

}  // namespace
