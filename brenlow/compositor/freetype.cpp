#include "compositor/freetype.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "glyph_text.h"

namespace {

constexpr const char kFontPath[] = "/font/font.ttc";

bool IsGrayImage(const FT_Bitmap& b) {
    if (b.rows == 0 || b.width == 0) return true;
    return b.pixel_mode == FT_PIXEL_MODE_GRAY && b.pitch == static_cast<int>(b.width);
}

void WritePixels(VIDEO_FRAME_INFO_S* frame, const FT_Bitmap& bitmap, POINT_S point, COLOR_YUV_S fg, bool bBack,
                 COLOR_YUV_S bg, bool bClip) {
    if (!frame || bitmap.rows == 0 || !bitmap.buffer) return;
    const VIDEO_FRAME_S& f = frame->stVFrame;
    box::GlyphCanvas canvas;
    canvas.luma = static_cast<uint8_t*>(f.pVirAddr[0]);
    canvas.chroma = static_cast<uint8_t*>(f.pVirAddr[1]);
    // Both planes step by the luma stride here.
    canvas.lumaStride = canvas.chromaStride = f.u32Stride[0];
    canvas.rows = f.u32Height;
    // Without the clip flag a glyph runs on into the next row; writes never
    // leave the planes, whatever position the caller gives.
    canvas.columnLimit = bClip ? f.u32Stride[0] : SIZE_MAX;
    const box::GlyphYuv back = {bg.y, bg.u, bg.v};
    box::DrawCoverage(canvas, bitmap.buffer, bitmap.rows, bitmap.width, static_cast<int>(bitmap.width),
                      point.s32X, point.s32Y, box::GlyphYuv{fg.y, fg.u, fg.v}, bBack ? &back : nullptr);
}

COLOR_YUV_S RgbToYuv(COLOR_RGB_S c) {
    const box::GlyphYuv yuv = box::GlyphColour(c.r, c.g, c.b);
    COLOR_YUV_S out;
    out.y = yuv.y;
    out.u = yuv.u;
    out.v = yuv.v;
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
    switch (box::OpenFont(kFontPath, &library_, &face_)) {
        case box::FontOpen::kOk: return;
        case box::FontOpen::kNoLibrary:
            printf("[%s]-%d: ", __FUNCTION__, __LINE__);
            printf("FT_Init_FreeType error when Init Library\n");
            return;
        case box::FontOpen::kUnsupported:
        case box::FontOpen::kCannotOpen:
            printf("[%s]-%d: ", __FUNCTION__, __LINE__);
            printf("FT_New_Face error when Create Font\n");
            return;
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
    FT_Error error = 0;
    box::LoadGlyph(face_, code, loadFlags, &error);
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
        const size_t step = box::Utf8CharLength(p, remaining, 4);
        const FT_ULong code = box::Utf8CodePoint(p, step);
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
        entry.top = static_cast<int32_t>(box::GlyphTop(face_));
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
