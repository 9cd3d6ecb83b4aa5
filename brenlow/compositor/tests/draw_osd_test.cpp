// Display overlays: the address title in the SD overlay region, the debug
// overlay and per-cut lines, link-speed colours and the lighten-screen mode.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "box_root.h"
#include "tests/draw_fixture.h"
#include "compositor/freetype.h"
#include "compositor/hi_lowlatency_osd.h"
#include "mpi_region.h"
#include "mpi_vpss.h"

namespace {

using namespace drawtest;

bool InstallFont(box::testing::TempRoot& root) {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    if (box::MakeBoxDirs("/font") != 0) return false;
    std::ofstream out(root.Host("/font/font.ttc"), std::ios::binary);
    out << in.rdbuf();
    return static_cast<bool>(out);
}

// Glyph (band, row, column) of a character in the glyph frame.
int GlyphX(char c) { return c <= 64 ? (c - 32) * 32 : c <= 96 ? (c - 65) * 32 : (c - 97) * 32; }
int GlyphY(char c, int color) { return 174 * color + (c <= 64 ? 0 : c <= 96 ? 58 : 116); }

using OsdTest = DrawFixture;

TEST(LinkSpeedTest, ColourOfTheCountLine) {
    struct Row {
        const char* speed;
        int color;
    } rows[] = {{"10", 1}, {"100", 2}, {"1000", 3}, {"10000", 0}, {"", 0}, {"-1", 0}};
    for (const Row& r : rows) EXPECT_EQ(r.color, LinkSpeedColor(r.speed)) << r.speed;
}

TEST_F(OsdTest, LinkSpeedFromTheInterfaceFile) {
    EXPECT_EQ(0, ReadLinkSpeedColor());
    ASSERT_TRUE(root_.WriteFile("/sys/class/net/eth0/speed", "1000\n"));
    EXPECT_EQ(3, ReadLinkSpeedColor());
    ASSERT_TRUE(root_.WriteFile("/sys/class/net/eth0/speed", "100\n"));
    EXPECT_EQ(2, ReadLinkSpeedColor());
}

TEST(CutDebugLineTest, Format) {
    const int ring[8] = {3, 4, -1, 6, 7, 8, 9, 10};
    EXPECT_EQ("02-05,PTS:07   | 03 04 -- 06 07 08 09 10 ", FormatCutDebugLine(2, 5, 7, 7, ring));
    EXPECT_EQ("02-05,PTS:06 X | 03 04 -- 06 07 08 09 10 ", FormatCutDebugLine(2, 5, 6, 7, ring));
    EXPECT_EQ("02-05,PTS:-1 X | 03 04 -- 06 07 08 09 10 ", FormatCutDebugLine(2, 5, -1, 7, ring));
}

TEST(VerboseTraceTest, Format) {
    const int ring[8] = {10, 11, -1, -1, 14, 15, 16, 17};
    EXPECT_EQ("[vd:0 | G:15 | L:03 02] Buf:10 11 -- -- 14 15 16 17 (exp:2)Exp:15 Use:15\n",
              FormatVerboseTrace(15, 3, 2, ring, 2, 15, 15));
    EXPECT_EQ("[vd:0 | G:15 | L:03 02] Buf:10 11 -- -- 14 15 16 17 (exp:2)Exp:15 Use:14 X\n",
              FormatVerboseTrace(15, 3, 2, ring, 2, 15, 14));
    EXPECT_EQ("[vd:0 | G:15 | L:03 02] Buf:10 11 -- -- 14 15 16 17 dma_using: -1\n",
              FormatVerboseTrace(15, 3, 2, ring, 2, 15, -1));
}

TEST_F(OsdTest, DebugOverlayColoursAndPlaces) {
    Pattern(F(VO_FRAME_GLYPH), 0);
    struct Case {
        bool master, synced;
        int color;
    } cases[] = {{true, false, 4}, {true, true, 4}, {false, true, 3}, {false, false, 5}};
    for (const Case& c : cases) {
        Pattern(F(VO_FRAME_MERGE), 100);
        ShowDebugOverlay(&F(VO_FRAME_MERGE), 1, "10.1", c.master, c.synced, 5, 0, 2);
        EXPECT_TRUE(SameBlock(F(VO_FRAME_MERGE), 20, 20, F(VO_FRAME_GLYPH), GlyphX('1'), GlyphY('1', c.color), 32, 58));
        EXPECT_TRUE(SameBlock(F(VO_FRAME_MERGE), 84, 20, F(VO_FRAME_GLYPH), GlyphX('.'), GlyphY('.', c.color), 32, 58));
        // Level 1: no count line.
        EXPECT_EQ(static_cast<uint8_t>(20 * 3 + 78 * 7 + 100), Y(F(VO_FRAME_MERGE), 20, 78));
    }
    // Level 2: "T:05,R:010,G:003" in the link-speed colour.
    Pattern(F(VO_FRAME_MERGE), 100);
    ShowDebugOverlay(&F(VO_FRAME_MERGE), 2, "10.1", false, true, 5, (3 << 16) | 10, 2);
    EXPECT_TRUE(SameBlock(F(VO_FRAME_MERGE), 20, 78, F(VO_FRAME_GLYPH), GlyphX('T'), GlyphY('T', 2), 32, 58));
    EXPECT_TRUE(SameBlock(F(VO_FRAME_MERGE), 20 + 32 * 3, 78, F(VO_FRAME_GLYPH), GlyphX('5'), GlyphY('5', 2), 32, 58));
    EXPECT_TRUE(SameBlock(F(VO_FRAME_MERGE), 20 + 32 * 9, 78, F(VO_FRAME_GLYPH), GlyphX('0'), GlyphY('0', 2), 32, 58));
    EXPECT_TRUE(SameBlock(F(VO_FRAME_MERGE), 20 + 32 * 15, 78, F(VO_FRAME_GLYPH), GlyphX('3'), GlyphY('3', 2), 32, 58));

    // Per-cut lines stand at 58 x (channel + 2) + 20, coloured by the match.
    const int ring[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    Pattern(F(VO_FRAME_MERGE), 100);
    ShowCutDebugLine(&F(VO_FRAME_MERGE), 0, 0, 8, 8, ring);
    ShowCutDebugLine(&F(VO_FRAME_MERGE), 2, 1, 7, 8, ring);
    EXPECT_TRUE(SameBlock(F(VO_FRAME_MERGE), 20, 136, F(VO_FRAME_GLYPH), GlyphX('0'), GlyphY('0', 3), 32, 58));
    EXPECT_TRUE(SameBlock(F(VO_FRAME_MERGE), 52, 252, F(VO_FRAME_GLYPH), GlyphX('2'), GlyphY('2', 1), 32, 58));
}

TEST_F(OsdTest, LightenScreenCyanThenOneBlackFrame) {
    const HI_U32 cyan = RGBToYUV(MakeRGB(0, 255, 255));
    const HI_U32 black = RGBToYUV(MakeRGB(0, 0, 0));
    uint8_t last = 0;
    const uint8_t saved = g_shell.gbBk_on;
    Uniform(F(VO_FRAME_MERGE), 50, 128, 128);
    LightenScreen(&last);
    EXPECT_EQ(50, Y(F(VO_FRAME_MERGE), 0, 0));
    g_shell.gbBk_on = 1;
    LightenScreen(&last);
    EXPECT_EQ(1, last);
    EXPECT_EQ(cyan & 0xFF, Y(F(VO_FRAME_MERGE), 0, 0));
    EXPECT_EQ(cyan & 0xFF, Y(F(VO_FRAME_MERGE), kW - 1, kH - 1));
    EXPECT_EQ((cyan >> 16) & 0xFF, V(F(VO_FRAME_MERGE), 10, 10));
    g_shell.gbBk_on = 0;
    LightenScreen(&last);
    EXPECT_EQ(0, last);
    EXPECT_EQ(black & 0xFF, Y(F(VO_FRAME_MERGE), 100, 100));
    // Only one black frame: the next composition stays.
    Uniform(F(VO_FRAME_MERGE), 60, 128, 128);
    LightenScreen(&last);
    EXPECT_EQ(60, Y(F(VO_FRAME_MERGE), 100, 100));
    g_shell.gbBk_on = saved;
}

TEST_F(OsdTest, SdOutputEveryThirdSync) {
    VPSS_GRP_ATTR_S grp{};
    grp.u32MaxW = 1920;
    grp.u32MaxH = 1080;
    grp.enPixFmt = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VPSS_CreateGrp(kSdVpssGroup, &grp));
    VPSS_CHN_MODE_S mode{};
    mode.enChnMode = VPSS_CHN_MODE_USER;
    mode.u32Width = 720;
    mode.u32Height = 576;
    mode.enPixelFormat = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VPSS_SetChnMode(kSdVpssGroup, 0, &mode));
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VPSS_SetDepth(kSdVpssGroup, 0, 2));
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VPSS_EnableChn(kSdVpssGroup, 0));
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VPSS_StartGrp(kSdVpssGroup));

    Uniform(F(VO_FRAME_SD), 0, 128, 128);
    Uniform(F(VO_FRAME_DISPLAY), 140, 70, 180);
    SendSdOutput(4);
    EXPECT_EQ(0, Y(F(VO_FRAME_SD), 360, 288));
    SendSdOutput(3);
    for (int y : {0, 288, 575})
        for (int x : {0, 360, 719}) {
            EXPECT_EQ(140, Y(F(VO_FRAME_SD), x, y)) << x << "," << y;
            EXPECT_EQ(180, V(F(VO_FRAME_SD), x, y));
            EXPECT_EQ(70, U(F(VO_FRAME_SD), x, y));
        }
    // Nothing left waiting in the group.
    VIDEO_FRAME_INFO_S left{};
    EXPECT_NE(HI_SUCCESS, HI_MPI_VPSS_GetChnFrame(kSdVpssGroup, 0, &left, 0));
    HI_MPI_VPSS_StopGrp(kSdVpssGroup);
    HI_MPI_VPSS_DisableChn(kSdVpssGroup, 0);
    HI_MPI_VPSS_DestroyGrp(kSdVpssGroup);
}

class TitleTest : public OsdTest {
protected:
    void CreateRegion(HI_U32 w, HI_U32 h) {
        RGN_ATTR_S attr{};
        attr.enType = OVERLAY_RGN;
        attr.unAttr.stOverlay.enPixelFmt = PIXEL_FORMAT_RGB_1555;
        attr.unAttr.stOverlay.stSize = SIZE_S{w, h};
        ASSERT_EQ(HI_SUCCESS, HI_MPI_RGN_Create(kAddressTitleRegion, &attr));
    }
    uint16_t At(int x, int y) {
        RGN_CANVAS_INFO_S info{};
        EXPECT_EQ(HI_SUCCESS, HI_MPI_RGN_GetCanvasInfo(kAddressTitleRegion, &info));
        const auto* p = reinterpret_cast<const uint8_t*>(info.u32VirtAddr) + static_cast<size_t>(y) * info.u32Stride +
                        static_cast<size_t>(x) * 2;
        return static_cast<uint16_t>(p[0] | (p[1] << 8));
    }
};

TEST_F(TitleTest, AddressInWhiteOnBlackBlocks) {
    ASSERT_TRUE(InstallFont(root_));
    CreateRegion(1920, 160);
    FreeType ft;
    ASSERT_EQ(0, DrawAddressTitle(&ft, "1.7"));
    FreeType ref;
    ref.InitFreeType();
    ASSERT_TRUE(ref.SetTypeSize(200, 150));
    ASSERT_TRUE(ref.GenerateTypeBmp("1.7"));
    const std::vector<FT_Bitmap_EX_S> g = ref.image_vect();
    ASSERT_EQ(3u, g.size());

    EXPECT_EQ(0, At(69, 0));
    EXPECT_EQ(0x8000, At(70, 0));
    EXPECT_EQ(0x8000, At(70 + static_cast<int>(g[0].bitmap.width) + 13, 149));
    // Every pixel of each glyph at its place: the first at x 70, each next
    // one 14 further than the end of the one before.
    int x = 70;
    for (size_t i = 0; i < g.size(); ++i) {
        if (i > 0) x += 14;
        const FT_Bitmap& b = g[i].bitmap;
        for (unsigned r = 0; r < b.rows; ++r)
            for (unsigned k = 0; k < b.width; ++k) {
                const int row = static_cast<int>(r) + 150 - g[i].top;
                if (row < 0 || row >= 160) continue;
                const uint16_t v = At(x + static_cast<int>(k), row);
                if (b.buffer[r * b.width + k]) {
                    ASSERT_EQ(0xFFFF, v) << i << ":" << k << "," << r;
                } else if (row < 150) {
                    ASSERT_EQ(0x8000, v) << i << ":" << k << "," << r;
                }
            }
        x += static_cast<int>(b.width);
    }
}

TEST_F(TitleTest, SmallCanvasOrMissingRegion) {
    ASSERT_TRUE(InstallFont(root_));
    FreeType ft;
    EXPECT_EQ(-1, DrawAddressTitle(&ft, "1.7"));  // no region
    CreateRegion(96, 40);                         // far smaller than the title
    FreeType ft2;
    EXPECT_EQ(0, DrawAddressTitle(&ft2, "192.168.100.200"));
    EXPECT_EQ(0x8000, At(70, 0));
}

}  // namespace
