// Text rendering: UTF-8 decoding and stepping, glyph images from a real
// font under the box root, and glyph images written into YUV frames.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "box_root.h"
#include "compositor/freetype.h"
#include "testing/temp_root.h"

namespace {

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kZenHei = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";

bool CopyFile(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    if (!in || !out) return false;
    out << in.rdbuf();
    return static_cast<bool>(out);
}

// The image FreeType itself makes for one code point, as an independent
// reference for what GenerateTypeBmp must yield.
struct Reference {
    unsigned rows = 0, width = 0;
    std::vector<uint8_t> pixels;
};

Reference RenderDirect(const std::string& font, FT_ULong code, unsigned px, unsigned py = 0) {
    Reference ref;
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&lib) != 0) return ref;
    if (FT_New_Face(lib, font.c_str(), 0, &face) == 0) {
        FT_Set_Pixel_Sizes(face, px, py ? py : px);
        if (FT_Load_Glyph(face, FT_Get_Char_Index(face, code), FT_LOAD_NO_BITMAP) == 0 &&
            FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
            const FT_Bitmap& b = face->glyph->bitmap;
            ref.rows = b.rows;
            ref.width = b.width;
            for (unsigned r = 0; r < b.rows; ++r)
                for (unsigned c = 0; c < b.width; ++c) ref.pixels.push_back(b.buffer[r * b.pitch + c]);
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
    return ref;
}

std::vector<uint8_t> Pixels(const FT_Bitmap& b) {
    return std::vector<uint8_t>(b.buffer, b.buffer + static_cast<size_t>(b.rows) * b.width);
}

class FreeTypeTest : public box::testing::BoxTest {
protected:
    bool InstallFont(const char* font) {
        return box::MakeBoxDirs("/font") == 0 && CopyFile(font, root_.Host("/font/font.ttc"));
    }
};

TEST(GetUnicodeTest, DecodesByLeadByte) {
    struct Row {
        const char* bytes;
        uint16_t code;
    } rows[] = {
        {"\x41", 0x41},           {"\xC3\xA9", 0xE9},
        {"\xE4\xB8\xAD", 0x4E2D}, {"\xF0\x9F\x98\x80", 0xF600},  // low 16 bits of U+1F600
        {"\x80", 0x80},                                          // stray continuation byte
        {"\xE4", 0x4000},                                        // cut short: stops at the terminator
    };
    for (const Row& r : rows) EXPECT_EQ(r.code, FreeType::GetUnicode(r.bytes)) << r.bytes;
}

TEST_F(FreeTypeTest, AddressTextGivesOneGrayImagePerCharacter) {
    ASSERT_TRUE(InstallFont(kDejaVu));
    FreeType ft;
    ft.InitFreeType();
    ASSERT_TRUE(ft.SetTypeSize(200, 150));
    ASSERT_TRUE(ft.GenerateTypeBmp("192.168.0.1"));
    std::vector<FT_Bitmap_EX_S> list = ft.image_vect();
    ASSERT_EQ(11u, list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        const FT_Bitmap& b = list[i].bitmap;
        EXPECT_EQ(FT_PIXEL_MODE_GRAY, b.pixel_mode);
        EXPECT_EQ(static_cast<int>(b.width), b.pitch);
        EXPECT_GT(b.rows, 0u);
    }
    // Digits stand about a glyph height above the baseline, dots barely.
    EXPECT_GT(list[0].top, 80);
    EXPECT_NEAR(list[0].top, list[1].top, 3);
    EXPECT_LT(list[3].top, 40);
    EXPECT_LT(list[7].top, 40);
    EXPECT_EQ(RenderDirect(kDejaVu, '1', 200, 150).pixels, Pixels(list[0].bitmap));
    EXPECT_EQ(RenderDirect(kDejaVu, '.', 200, 150).pixels, Pixels(list[3].bitmap));
}

TEST_F(FreeTypeTest, MultiByteCharactersAreSteppedByTheirLength) {
    ASSERT_TRUE(InstallFont(kDejaVu));
    FreeType ft;
    ft.InitFreeType();
    ASSERT_TRUE(ft.SetTypeSize(40, 40));

    // Two bytes: one image, the font's own e-acute.
    ASSERT_TRUE(ft.GenerateTypeBmp("a\xC3\xA9z"));
    std::vector<FT_Bitmap_EX_S> list = ft.image_vect();
    ASSERT_EQ(3u, list.size());
    Reference eacute = RenderDirect(kDejaVu, 0xE9, 40);
    ASSERT_GT(eacute.rows, 0u);
    EXPECT_EQ(eacute.rows, list[1].bitmap.rows);
    EXPECT_EQ(eacute.width, list[1].bitmap.width);
    EXPECT_EQ(eacute.pixels, Pixels(list[1].bitmap));
    EXPECT_EQ(RenderDirect(kDejaVu, 'z', 40).pixels, Pixels(list[2].bitmap));

    // Four bytes: one image (the font lacks the emoji, so its missing-glyph
    // image), and the character after it is intact.
    ASSERT_TRUE(
        ft.GenerateTypeBmp("A\xF0\x9F\x98\x80"
                           "B"));
    list = ft.image_vect();
    ASSERT_EQ(3u, list.size());
    EXPECT_EQ(RenderDirect(kDejaVu, 'B', 40).pixels, Pixels(list[2].bitmap));

    // A sequence cut off by the end of the text or by another character
    // swallows nothing.
    ASSERT_TRUE(
        ft.GenerateTypeBmp("x\xE4"
                           "y"));
    list = ft.image_vect();
    ASSERT_EQ(3u, list.size());
    EXPECT_EQ(RenderDirect(kDejaVu, 'y', 40).pixels, Pixels(list[2].bitmap));
}

TEST_F(FreeTypeTest, ThreeByteCjkCharacterFromTheCollection) {
    ASSERT_TRUE(InstallFont(kZenHei));
    FreeType ft;
    ft.InitFreeType();
    ASSERT_TRUE(ft.SetTypeSize(64, 64));
    ASSERT_TRUE(ft.GenerateTypeBmp("\xE4\xB8\xAD\xE6\x96\x87"));  // two CJK characters
    std::vector<FT_Bitmap_EX_S> list = ft.image_vect();
    ASSERT_EQ(2u, list.size());
    Reference zhong = RenderDirect(kZenHei, 0x4E2D, 64);
    ASSERT_GT(zhong.rows, 10u);
    EXPECT_EQ(zhong.width, list[0].bitmap.width);
    EXPECT_EQ(zhong.pixels, Pixels(list[0].bitmap));
    EXPECT_GT(list[0].top, 30);
}

TEST_F(FreeTypeTest, EmptyTextAndReplacement) {
    ASSERT_TRUE(InstallFont(kDejaVu));
    FreeType ft;
    ft.InitFreeType();
    ASSERT_TRUE(ft.SetTypeSize(30, 30));
    EXPECT_TRUE(ft.GenerateTypeBmp(""));
    EXPECT_TRUE(ft.image_vect().empty());
    ASSERT_TRUE(ft.GenerateTypeBmp("abcd"));
    EXPECT_EQ(4u, ft.image_vect().size());
    ASSERT_TRUE(ft.GenerateTypeBmp("x"));
    EXPECT_EQ(1u, ft.image_vect().size());
    // A space has no rows and prints nothing.
    ASSERT_TRUE(ft.GenerateTypeBmp(" "));
    ASSERT_EQ(1u, ft.image_vect().size());
    EXPECT_EQ(0u, ft.image_vect()[0].bitmap.rows);
    testing::internal::CaptureStdout();
    ft.PrintOutTypeBmp();
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    // Uninitialising drops the images with the library that owns them.
    ASSERT_TRUE(ft.GenerateTypeBmp("ab"));
    ft.UnInitFreeType();
    EXPECT_TRUE(ft.image_vect().empty());
}

TEST_F(FreeTypeTest, PrintOutDrawsCoverage) {
    ASSERT_TRUE(InstallFont(kDejaVu));
    FreeType ft;
    ft.InitFreeType();
    ASSERT_TRUE(ft.SetTypeSize(12, 12));
    ASSERT_TRUE(ft.GenerateTypeBmp("I"));
    ASSERT_EQ(1u, ft.image_vect().size());
    const FT_Bitmap_EX_S e = ft.image_vect()[0];
    testing::internal::CaptureStdout();
    ft.PrintOutTypeBmp();
    std::string out = testing::internal::GetCapturedStdout();
    std::string expected;
    for (unsigned r = 0; r < e.bitmap.rows; ++r) {
        for (unsigned c = 0; c < e.bitmap.width; ++c) expected += e.bitmap.buffer[r * e.bitmap.width + c] ? '+' : ' ';
        expected += '\n';
    }
    EXPECT_EQ(expected, out);
    EXPECT_NE(std::string::npos, out.find('+'));
}

TEST_F(FreeTypeTest, MissingFontRendersNothing) {
    FreeType ft;
    testing::internal::CaptureStdout();
    ft.InitFreeType();
    EXPECT_FALSE(ft.SetTypeSize(200, 150));
    EXPECT_TRUE(ft.GenerateTypeBmp("abc"));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("FT_New_Face error when Create Font\n"));
    size_t count = 0;
    for (size_t pos = out.find("FT_Get_Glyph failed!, error: "); pos != std::string::npos;
         pos = out.find("FT_Get_Glyph failed!, error: ", pos + 1))
        ++count;
    EXPECT_EQ(3u, count);
    EXPECT_TRUE(ft.image_vect().empty());
}

// ---- PutText2Frame on a plain frame in host memory ----

struct HostFrame {
    HostFrame(unsigned w, unsigned h, unsigned stride) : luma(stride * h, 0x11), chroma(stride * h / 2, 0x22) {
        info.stVFrame.u32Width = w;
        info.stVFrame.u32Height = h;
        info.stVFrame.u32Stride[0] = info.stVFrame.u32Stride[1] = stride;
        info.stVFrame.enPixelFormat = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
        info.stVFrame.pVirAddr[0] = luma.data();
        info.stVFrame.pVirAddr[1] = chroma.data();
    }
    uint8_t Y(unsigned x, unsigned y) const { return luma[y * info.stVFrame.u32Stride[0] + x]; }
    uint8_t V(unsigned x, unsigned y) const { return chroma[(y / 2) * info.stVFrame.u32Stride[0] + (x & ~1u)]; }
    uint8_t U(unsigned x, unsigned y) const { return chroma[(y / 2) * info.stVFrame.u32Stride[0] + (x & ~1u) + 1]; }
    VIDEO_FRAME_INFO_S info{};
    std::vector<uint8_t> luma, chroma;
};

// A 4 x 2 image: a diagonal-ish pattern of covered and empty pixels.
struct SmallBitmap {
    SmallBitmap() {
        bm.rows = 2;
        bm.width = 4;
        bm.pitch = 4;
        bm.pixel_mode = FT_PIXEL_MODE_GRAY;
        bm.num_grays = 256;
        bm.buffer = data;
    }
    uint8_t data[8] = {255, 0, 0, 40, 0, 0, 7, 0};
    FT_Bitmap bm{};
};

TEST(PutText2FrameTest, ForegroundBackgroundAndColourConversion) {
    SmallBitmap b;
    struct Case {
        COLOR_RGB_S fg;
        uint8_t y, u, v;
    } cases[] = {{{255, 255, 255}, 235, 128, 128}, {{0, 0, 0}, 16, 128, 128}};
    for (const Case& c : cases) {
        HostFrame f(32, 8, 32);
        FreeType::PutText2Frame(&f.info, b.bm, POINT_S{4, 2}, c.fg, false, COLOR_RGB_S{0, 0, 0}, false);
        EXPECT_EQ(c.y, f.Y(4, 2));
        EXPECT_EQ(c.v, f.V(4, 2));
        EXPECT_EQ(c.u, f.U(4, 2));
        EXPECT_EQ(c.y, f.Y(7, 2));
        EXPECT_EQ(c.y, f.Y(6, 3));
        // Empty pixels stay as they were without the background flag.
        EXPECT_EQ(0x11, f.Y(5, 2));
        EXPECT_EQ(0x11, f.Y(4, 3));
        EXPECT_EQ(0x11, f.Y(3, 2));
    }
    HostFrame f(32, 8, 32);
    FreeType::PutText2Frame(&f.info, b.bm, POINT_S{4, 2}, COLOR_YUV_S{200, 10, 20}, true, COLOR_YUV_S{50, 60, 70},
                            false);
    EXPECT_EQ(200, f.Y(4, 2));
    EXPECT_EQ(50, f.Y(5, 2));
    EXPECT_EQ(50, f.Y(4, 3));
    EXPECT_EQ(200, f.Y(6, 3));
    // The last pixel written to a chroma pair decides it: (7, 3), an empty
    // pixel painted with the background, comes after the foreground at (6, 3).
    EXPECT_EQ(70, f.V(6, 2));
    EXPECT_EQ(60, f.U(6, 2));
    EXPECT_EQ(0x11, f.Y(8, 2));
}

TEST(PutText2FrameTest, ClipAtStrideAndNoWriteOutsideThePlanes) {
    SmallBitmap b;
    HostFrame f(16, 4, 16);
    // Crosses the right edge: with the clip flag columns 16.. are dropped.
    FreeType::PutText2Frame(&f.info, b.bm, POINT_S{13, 0}, COLOR_YUV_S{200, 1, 2}, true, COLOR_YUV_S{90, 3, 4}, true);
    EXPECT_EQ(200, f.Y(13, 0));
    EXPECT_EQ(90, f.Y(15, 0));
    EXPECT_EQ(0x11, f.Y(0, 1));  // no wrap into the next row
    // Without the clip flag the row wraps on, but nothing lands outside the
    // frame's memory, whatever the position (ASan would catch it).
    FreeType::PutText2Frame(&f.info, b.bm, POINT_S{14, 3}, COLOR_YUV_S{1, 1, 1}, true, COLOR_YUV_S{2, 2, 2}, false);
    FreeType::PutText2Frame(&f.info, b.bm, POINT_S{-2, -1}, COLOR_YUV_S{3, 3, 3}, true, COLOR_YUV_S{4, 4, 4}, false);
    FreeType::PutText2Frame(&f.info, b.bm, POINT_S{0, 100}, COLOR_YUV_S{5, 5, 5}, true, COLOR_YUV_S{6, 6, 6}, false);
    EXPECT_EQ(4, f.Y(1, 0));  // bitmap row 1 at frame row 0, column 3 - 2
    FT_Bitmap empty{};
    FreeType::PutText2Frame(&f.info, empty, POINT_S{0, 0}, COLOR_YUV_S{9, 9, 9}, true, COLOR_YUV_S{9, 9, 9}, false);
    EXPECT_NE(9, f.Y(0, 0));
}

}  // namespace
