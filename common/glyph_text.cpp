#include "glyph_text.h"

#include <algorithm>

#include "box_root.h"

namespace box {

GlyphYuv GlyphColour(int r, int g, int b) {
    auto clip = [](int v) { return static_cast<uint8_t>(std::min(std::max(v, 0), 255)); };
    GlyphYuv out;
    out.y = clip(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
    out.u = clip(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
    out.v = clip(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
    return out;
}

size_t Utf8CharLength(const uint8_t* p, size_t remaining, size_t maxLength) {
    if (remaining == 0) return 0;
    const uint8_t lead = p[0];
    size_t n = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    n = std::min(n, std::max<size_t>(maxLength, 1));
    if (n > remaining) return 1;
    for (size_t i = 1; i < n; ++i)
        if ((p[i] & 0xC0) != 0x80) return 1;
    return n;
}

uint32_t Utf8CodePoint(const uint8_t* p, size_t n) {
    switch (n) {
        case 2: return (static_cast<uint32_t>(p[0] & 0x1F) << 6) | (p[1] & 0x3F);
        case 3: return (static_cast<uint32_t>(p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        case 4:
            return (static_cast<uint32_t>(p[0] & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) |
                   (p[3] & 0x3F);
        default: return p[0];
    }
}

void DrawCoverage(const GlyphCanvas& canvas, const uint8_t* coverage, unsigned rows, unsigned width, int pitch,
                  long x, long y, GlyphYuv fg, const GlyphYuv* bg) {
    if (canvas.luma == nullptr || canvas.chroma == nullptr || coverage == nullptr) return;
    const size_t lumaSize = canvas.lumaStride * canvas.rows;
    const size_t chromaSize = canvas.chromaStride * ((canvas.rows + 1) / 2);
    for (unsigned r = 0; r < rows; ++r) {
        const long py = y + static_cast<long>(r);
        if (py < 0 || static_cast<size_t>(py) >= canvas.rows) continue;
        const uint8_t* line = coverage + static_cast<long>(r) * pitch;
        for (unsigned c = 0; c < width; ++c) {
            const long px = x + static_cast<long>(c);
            if (px < 0) continue;
            if (static_cast<size_t>(px) >= canvas.columnLimit) break;
            const GlyphYuv* colour = line[c] != 0 ? &fg : bg;
            if (colour == nullptr) continue;
            const size_t lo = static_cast<size_t>(py) * canvas.lumaStride + static_cast<size_t>(px);
            const size_t co = static_cast<size_t>(py / 2) * canvas.chromaStride + (static_cast<size_t>(px) & ~size_t{1});
            if (lo >= lumaSize || co + 1 >= chromaSize) continue;
            canvas.luma[lo] = colour->y;
            canvas.chroma[co] = colour->v;
            canvas.chroma[co + 1] = colour->u;
        }
    }
}

FontOpen OpenFont(const char* boxPath, FT_Library* library, FT_Face* face) {
    *library = nullptr;
    *face = nullptr;
    if (FT_Init_FreeType(library) != 0) {
        *library = nullptr;
        return FontOpen::kNoLibrary;
    }
    const FT_Error error = FT_New_Face(*library, HostPath(boxPath).c_str(), 0, face);
    if (error == 0) return FontOpen::kOk;
    FT_Done_FreeType(*library);
    *library = nullptr;
    *face = nullptr;
    return error == FT_Err_Unknown_File_Format ? FontOpen::kUnsupported : FontOpen::kCannotOpen;
}

GlyphLoad LoadGlyph(FT_Face face, FT_ULong code, FT_Int32 loadFlags, FT_Error* error) {
    FT_Error ignored = 0;
    FT_Error& e = error != nullptr ? *error : ignored;
    e = FT_Err_Invalid_Face_Handle;
    if (face == nullptr) return GlyphLoad::kLoadFailed;
    e = FT_Load_Glyph(face, FT_Get_Char_Index(face, code), loadFlags);
    if (e != 0) return GlyphLoad::kLoadFailed;
    if (face->glyph->format != FT_GLYPH_FORMAT_BITMAP) e = FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
    return e != 0 ? GlyphLoad::kRenderFailed : GlyphLoad::kOk;
}

int GlyphTop(FT_Face face) { return static_cast<int>(face->glyph->metrics.horiBearingY / 64); }

}  // namespace box
