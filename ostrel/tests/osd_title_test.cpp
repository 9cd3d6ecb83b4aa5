// The OSD title rendered into its drawing frames: glyph layout of text
// titles with a font from Debian, the title rectangle, picture titles, and
// the pictures that are refused with the previous title kept.

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings/global.h"
#include "media/hi35xx_comm_fun.h"
#include "mpp_core.h"
#include "media/osd_title.h"
#include "settings_fixture.h"
#include "testing/temp_root.h"

namespace {

const char kFont[] = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";

class OsdTitleTest : public box::testing::BoxTest {
protected:
    void SetUp() override {
        mpp::ResetPlatform();
        ASSERT_EQ(HI35xx_VB_PoolInit(1920, 1080, 6), 0);
        HI35xx_StructureVFrmInfo(&color_, 2, 1920, 1080);
        HI35xx_StructureVFrmInfo(&mask_, 3, 1920, 1080);
        FILE* in = fopen(kFont, "rb");
        ASSERT_NE(in, nullptr) << "a CJK font from Debian (fonts-wqy-zenhei)";
        std::string font;
        char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, in)) > 0) font.append(buf, n);
        fclose(in);
        root_.WriteFile("/font/font.ttc", font);
        // The title picture is read from the working directory, as on the box.
        ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
        ASSERT_EQ(chdir(root_.path().c_str()), 0);
    }
    void TearDown() override {
        EXPECT_EQ(chdir(cwd_), 0);
        ReleaseTitle();
        HI35xx_VB_PoolDestroy();
        mpp::ResetPlatform();
    }
    void Settings(const std::string& venc) {
        ostrel_testing::StartSettings(root_, venc, "");
        g_params.viParam.vi_rect_width = 1920;
        g_params.viParam.vi_rect_height = 1080;
    }
    uint8_t Luma(VIDEO_FRAME_INFO_S& f, int x, int y) {
        return static_cast<uint8_t*>(f.stVFrame.pVirAddr[0])[y * f.stVFrame.u32Stride[0] + x];
    }
    // The widths of the gaps between inked column runs of the mask.
    std::vector<int> Gaps(int rows) {
        std::vector<int> gaps;
        int last = -1;
        for (int x = 0; x < 1920; ++x) {
            bool ink = false;
            for (int y = 0; y < rows && !ink; ++y) ink = Luma(mask_, x, y) != 0xFF;
            if (!ink) continue;
            if (last >= 0 && x - last > 1) gaps.push_back(x - last - 1);
            last = x;
        }
        return gaps;
    }

    char cwd_[4096] = "";
    VIDEO_FRAME_INFO_S color_, mask_;
    RECT_S rect_ = {0, 0, 0, 0};
};

}  // namespace

TEST_F(OsdTitleTest, TextGlyphsAreLaidOutWithWiderRoomBeforeASpace) {
    Settings("kChn0_Osd_Name=OSD TEST\nkChn0_Osd_Size=60\nkChn0_Osd_Color=#FF0000\nkChn0_Osd_X=100\nkChn0_Osd_Y=50\n");
    ASSERT_TRUE(RebuildTitle(&color_, &mask_, 1920, 1080, &rect_));
    EXPECT_EQ(title_glyph_count(), 8);
    EXPECT_EQ(Gaps(100), (std::vector<int>{6, 6, 36, 6, 6, 6})) << "30 after the D, then 6 after the space";
    EXPECT_EQ(rect_.s32X, 100);
    EXPECT_EQ(rect_.s32Y, 50);
    EXPECT_GE(rect_.u32Height, 64u);
    // Red in BT.601: Y 82; the mask carries the same colour on the title.
    bool found = false;
    for (int x = 0; x < 200 && !found; ++x)
        for (int y = 0; y < 80 && !found; ++y)
            if (Luma(mask_, x, y) != 0xFF) {
                found = true;
                EXPECT_EQ(Luma(mask_, x, y), 82);
                EXPECT_EQ(Luma(color_, x, y), 82);
            }
    EXPECT_TRUE(found);
    EXPECT_EQ(Luma(color_, 1900, 1000), 0) << "black away from the title";
}

TEST_F(OsdTitleTest, AtMostThirtyCharactersAndTheTitleStaysInTheCapture) {
    struct Row {
        std::string name;
        int glyphs;
    };
    std::string cjk;
    for (int i = 0; i < 40; ++i) cjk += "\xE4\xB8\xAD";  // U+4E2D
    const Row rows[] = {{std::string(40, 'A'), 30}, {cjk, 30}, {"\xE4\xB8\xAD\xE6\x96\x87", 2}};
    for (const Row& r : rows) {
        Settings("kChn0_Osd_Name=" + r.name + "\nkChn0_Osd_Size=32\nkChn0_Osd_Color=#FFFFFF\nkChn0_Osd_Y=1070\n");
        ASSERT_TRUE(RebuildTitle(&color_, &mask_, 1920, 1080, &rect_));
        EXPECT_EQ(title_glyph_count(), r.glyphs) << r.name;
        int tallest = 0;
        for (int i = 0; i < title_glyph_count(); ++i) tallest = std::max(tallest, title_glyph(i).rows);
        EXPECT_EQ(rect_.s32Y, 1080 - tallest) << "moved up to fit";
        EXPECT_LE(rect_.u32Width, 1920u);
    }
}

TEST_F(OsdTitleTest, PictureTitlesAndRefusedPictures) {
    Settings("kChn0_Osd_Mode=1\nkChn0_Osd_High=200\nkChn0_Osd_X=10\nkChn0_Osd_Y=20\n");
    // 1800 x 200: a grey bar on the left half, transparent on the right.
    std::string pic(540000, '\0');
    for (int r = 0; r < 200; ++r)
        for (int c = 0; c < 900; ++c) pic[static_cast<size_t>(r * 1800 + c)] = static_cast<char>(0x80);
    root_.WriteFile("/osd1.yuv", pic);
    ASSERT_TRUE(RebuildTitle(&color_, &mask_, 1920, 1080, &rect_));
    EXPECT_EQ(rect_.u32Width, 1800u);
    EXPECT_EQ(rect_.u32Height, 200u);
    EXPECT_EQ(rect_.s32X, 10);
    EXPECT_EQ(rect_.s32Y, 20);
    EXPECT_EQ(Luma(color_, 100, 100), 0x80);
    EXPECT_EQ(Luma(mask_, 100, 100), 0) << "opaque";
    EXPECT_EQ(Luma(mask_, 1500, 100), 0xFF) << "Y = U = V = 0 is transparent";

    // Refused: no height, wider than the drawing frames, no file. The
    // previous title stays as it was.
    const RECT_S before = rect_;
    struct Row {
        int high;
        size_t bytes;
        bool file;
    };
    const Row refused[] = {{0, 540000, true}, {10, 45000, true} /* 3000 wide */, {2000, 6000000, true},
                           {200, 0, false}};
    for (const Row& r : refused) {
        g_params.viParam.osd_high = r.high;
        if (r.file)
            root_.WriteFile("/osd1.yuv", std::string(r.bytes, '\x10'));
        else
            remove(root_.Host("/osd1.yuv").c_str());
        EXPECT_FALSE(RebuildTitle(&color_, &mask_, 1920, 1080, &rect_)) << r.high << " " << r.bytes;
        EXPECT_EQ(rect_.u32Width, before.u32Width);
        EXPECT_EQ(rect_.u32Height, before.u32Height);
        EXPECT_EQ(Luma(color_, 100, 100), 0x80);
        EXPECT_EQ(Luma(mask_, 1500, 100), 0xFF);
    }
}
