#include "compositor/freetype.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "box_root.h"

namespace {

constexpr const char* kFontPath = "/font/font.ttc";

// Length of the UTF-8 sequence that starts with `lead`, from its lead byte
// alone; a stray continuation byte counts as a character of its own.
size_t SequenceLength(uint8_t lead) {
    if (lead < 0xC0) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

// A sequence whose continuation bytes are missing (cut off at the end of
// the text, or interrupted by another character) is taken one byte at a
// time, so that no following character is swallowed.
size_t StepAt(const uint8_t* p, size_t remaining) {
    size_t n = SequenceLength(p[0]);
    if (n > remaining) return 1;
    for (size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 1;
    }
    return n;
}

// Full code point of a complete sequence of `n` bytes; the font lookup needs
// all of it (characters beyond U+FFFF would otherwise find a wrong glyph).
FT_ULong CodePoint(const uint8_t* p, size_t n) {
    switch (n) {
        case 2:
            return (static_cast<FT_ULong>(p[0] & 0x1F) << 6) | (p[1] & 0x3F);
        case 3:
            return (static_cast<FT_ULong>(p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        case 4:
            return (static_cast<FT_ULong>(p[0] & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) |
                   (p[3] & 0x3F);
        default:
            return p[0];
    }
}

bool IsGrayImage(const FT_Bitmap& b) {
    if (b.rows == 0 || b.width == 0) return true;
    return b.pixel_mode == FT_PIXEL_MODE_GRAY && b.pitch == static_cast<int>(b.width);
}

void WritePixels(VIDEO_FRAME_INFO_S* frame, const FT_Bitmap& bitmap, POINT_S point, COLOR_YUV_S fg, bool bBack,
                 COLOR_YUV_S bg, bool bClip) {
    if (!frame || bitmap.rows == 0 || !bitmap.buffer) return;
    const VIDEO_FRAME_S& f = frame->stVFrame;
    auto* luma = static_cast<uint8_t*>(f.pVirAddr[0]);
    auto* chroma = static_cast<uint8_t*>(f.pVirAddr[1]);
    if (!luma || !chroma) return;
    const size_t stride = f.u32Stride[0];
    const size_t height = f.u32Height;
    // Writes never leave the planes, whatever position the caller gives.
    const size_t lumaSize = stride * height;
    const size_t chromaSize = stride * ((height + 1) / 2);
    for (unsigned r = 0; r < bitmap.rows; ++r) {
        const long y = static_cast<long>(point.s32Y) + r;
        if (y < 0 || static_cast<size_t>(y) >= height) continue;
        const uint8_t* row = bitmap.buffer + static_cast<size_t>(r) * bitmap.width;
        for (unsigned c = 0; c < bitmap.width; ++c) {
            const long x = static_cast<long>(point.s32X) + c;
            if (x < 0) continue;
            if (bClip && static_cast<size_t>(x) >= stride) break;
            const COLOR_YUV_S* colour = row[c] ? &fg : (bBack ? &bg : nullptr);
            if (!colour) continue;
            const size_t lo = static_cast<size_t>(y) * stride + static_cast<size_t>(x);
            const size_t co = static_cast<size_t>(y / 2) * stride + (static_cast<size_t>(x) & ~static_cast<size_t>(1));
            if (lo >= lumaSize || co + 1 >= chromaSize) continue;
            luma[lo] = colour->y;
            chroma[co] = colour->v;
            chroma[co + 1] = colour->u;
        }
    }
}

COLOR_YUV_S RgbToYuv(COLOR_RGB_S c) {
    const int r = c.r, g = c.g, b = c.b;
    COLOR_YUV_S out;
    out.y = static_cast<uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
    out.u = static_cast<uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
    out.v = static_cast<uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
    return out;
}

}  // namespace

FreeType::FreeType() : library_(nullptr), face_(nullptr) {}

FreeType::~FreeType() {
    // The glyph images live in the library's memory: they go first.
    ReleaseGlyphs();
    UnInitFreeType();
}

void FreeType::ReleaseGlyphs() {
    image_vect_.clear();
    for (FT_Glyph g : glyphs_) FT_Done_Glyph(g);
    glyphs_.clear();
}

void FreeType::InitFreeType() {
    UnInitFreeType();
    if (FT_Init_FreeType(&library_) != 0) {
        library_ = nullptr;
        printf("[%s]-%d: ", __FUNCTION__, __LINE__);
        printf("FT_Init_FreeType error when Init Library\n");
        return;
    }
    const std::string path = box::HostPath(kFontPath);
    if (FT_New_Face(library_, path.c_str(), 0, &face_) != 0) {
        face_ = nullptr;
        printf("[%s]-%d: ", __FUNCTION__, __LINE__);
        printf("FT_New_Face error when Create Font\n");
        FT_Done_FreeType(library_);
        library_ = nullptr;
    }
}

void FreeType::UnInitFreeType() {
    // Glyph images cannot outlive the library that allocated them.
    ReleaseGlyphs();
    if (face_) {
        FT_Done_Face(face_);
        face_ = nullptr;
    }
    if (library_) {
        FT_Done_FreeType(library_);
        library_ = nullptr;
    }
}

bool FreeType::SetTypeSize(unsigned int width, unsigned int height) {
    if (!face_ || FT_Set_Pixel_Sizes(face_, width, height) != 0) {
        printf("[%s]-%d: ", __FUNCTION__, __LINE__);
        printf("FT_Set_Char_Size error when Set Font Size(px)\n");
        return false;
    }
    return true;
}

bool FreeType::SetTypeSize(unsigned int charWidth, unsigned int charHeight, unsigned int horzDpi,
                           unsigned int vertDpi) {
    if (!face_ || FT_Set_Char_Size(face_, static_cast<FT_F26Dot6>(charWidth) * 64,
                                   static_cast<FT_F26Dot6>(charHeight) * 64, horzDpi, vertDpi) != 0) {
        printf("[%s]-%d: ", __FUNCTION__, __LINE__);
        printf("FT_Set_Char_Size error when Set Font Size(pt)\n");
        return false;
    }
    return true;
}

bool FreeType::SetTypeTransform(double angle) {
    if (!face_) return true;
    FT_Matrix matrix;
    matrix.xx = static_cast<FT_Fixed>(std::cos(angle) * 0x10000L);
    matrix.xy = static_cast<FT_Fixed>(-std::sin(angle) * 0x10000L);
    matrix.yx = static_cast<FT_Fixed>(std::sin(angle) * 0x10000L);
    matrix.yy = static_cast<FT_Fixed>(std::cos(angle) * 0x10000L);
    FT_Vector pen;
    pen.x = 0;
    pen.y = 1280;  // 20 pixels up, in 26.6
    FT_Set_Transform(face_, &matrix, &pen);
    return true;
}

uint16_t FreeType::GetUnicode(const char* text) {
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    const uint8_t b0 = p[0];
    if (b0 < 0xC0) return b0;
    // Never read past the end of a zero-terminated text.
    const uint8_t b1 = p[1];
    if (b0 < 0xE0) return static_cast<uint16_t>(((b0 & 0x1F) << 6) | (b1 & 0x3F));
    const uint8_t b2 = b1 ? p[2] : 0;
    if (b0 < 0xF0) return static_cast<uint16_t>(((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F));
    const uint8_t b3 = (b1 && b2) ? p[3] : 0;
    return static_cast<uint16_t>(((b1 & 0x0F) << 12) | ((b2 & 0x3F) << 6) | (b3 & 0x3F));
}

FT_Error FreeType::RenderGlyph(FT_ULong code, FT_Int32 loadFlags, FT_Glyph* out) {
    const FT_UInt index = FT_Get_Char_Index(face_, code);
    FT_Error error = FT_Load_Glyph(face_, index, loadFlags);
    if (!error && face_->glyph->format != FT_GLYPH_FORMAT_BITMAP)
        error = FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_NORMAL);
    FT_Glyph glyph = nullptr;
    if (!error) error = FT_Get_Glyph(face_->glyph, &glyph);
    if (!error) {
        error = FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1);
        if (error) FT_Done_Glyph(glyph);
    }
    if (!error) *out = glyph;
    return error;
}

bool FreeType::GenerateTypeBmp(const char* text) {
    ReleaseGlyphs();
    if (!text) return true;
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    size_t remaining = strlen(text);
    while (remaining > 0) {
        const size_t step = StepAt(p, remaining);
        const FT_ULong code = CodePoint(p, step);
        p += step;
        remaining -= step;

        FT_Glyph glyph = nullptr;
        FT_Error error = face_ ? RenderGlyph(code, FT_LOAD_DEFAULT, &glyph) : FT_Err_Invalid_Face_Handle;
        // Callers step through an image by its width, one byte a pixel: an
        // embedded bitmap in another form is replaced by the outline's.
        if (!error && !IsGrayImage(reinterpret_cast<FT_BitmapGlyph>(glyph)->bitmap)) {
            FT_Done_Glyph(glyph);
            glyph = nullptr;
            error = RenderGlyph(code, FT_LOAD_NO_BITMAP, &glyph);
            if (!error && !IsGrayImage(reinterpret_cast<FT_BitmapGlyph>(glyph)->bitmap)) {
                FT_Done_Glyph(glyph);
                glyph = nullptr;
                error = FT_Err_Invalid_Pixel_Size;
            }
        }
        if (error) {
            printf("[%s]-%d: ", __FUNCTION__, __LINE__);
            printf("FT_Get_Glyph failed!, error: %d\n", error);
            continue;
        }
        glyphs_.push_back(glyph);
        FT_Bitmap_EX_S entry;
        entry.bitmap = reinterpret_cast<FT_BitmapGlyph>(glyph)->bitmap;
        entry.top = static_cast<int32_t>(face_->glyph->metrics.horiBearingY / 64);
        image_vect_.push_back(entry);
    }
    return true;
}

void FreeType::PrintOutTypeBmp() {
    for (const FT_Bitmap_EX_S& e : image_vect_) {
        const FT_Bitmap& b = e.bitmap;
        if (b.rows == 0 || !b.buffer) continue;
        for (unsigned r = 0; r < b.rows; ++r) {
            std::string line;
            line.reserve(b.width + 1);
            for (unsigned c = 0; c < b.width; ++c) line += b.buffer[static_cast<size_t>(r) * b.width + c] ? '+' : ' ';
            printf("%s\n", line.c_str());
        }
    }
}

void FreeType::PutText2Frame(VIDEO_FRAME_INFO_S* frame, FT_Bitmap bitmap, POINT_S point, COLOR_RGB_S fg, bool bBack,
                             COLOR_RGB_S bg, bool bClip) {
    if (bitmap.rows == 0) return;
    WritePixels(frame, bitmap, point, RgbToYuv(fg), bBack, RgbToYuv(bg), bClip);
}

void FreeType::PutText2Frame(VIDEO_FRAME_INFO_S* frame, FT_Bitmap bitmap, POINT_S point, COLOR_YUV_S fg, bool bBack,
                             COLOR_YUV_S bg, bool bClip) {
    WritePixels(frame, bitmap, point, fg, bBack, bg, bClip);
}
