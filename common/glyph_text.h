#pragma once

// Text titles drawn into pictures, as the processor's on-screen text and the
// encoder's title both do: UTF-8 walked character by character, each glyph
// rendered by FreeType from the box's font into an 8-bit coverage image, and
// the coverage written straight into a semi-planar 4:2:0 picture (chroma in
// V,U order) in one colour, without blending. What differs between the two
// programs (how a glyph is loaded, where writing stops, a background colour)
// comes in as parameters.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace box {

struct GlyphYuv {
    uint8_t y;
    uint8_t u;
    uint8_t v;
};

// The colour in the BT.601 integer rule, each component within 0..255.
GlyphYuv GlyphColour(int r, int g, int b);

// The length of the UTF-8 character at p, of at most `maxLength` bytes (its
// lead byte tells); a character cut off by the end (`remaining`) or whose
// continuation bytes are missing counts as one byte, so that no following
// character is swallowed.
size_t Utf8CharLength(const uint8_t* p, size_t remaining, size_t maxLength);
// The code point of the complete n-byte character at p (n 1..4).
uint32_t Utf8CodePoint(const uint8_t* p, size_t n);

// Where coverage goes: the two planes of a picture. Rows at or beyond
// `rows` and columns at or beyond `columnLimit` are never written; a limit
// beyond the stride lets a glyph run on into the next row, but nothing is
// ever written outside the planes.
struct GlyphCanvas {
    uint8_t* luma;
    uint8_t* chroma;
    size_t lumaStride;
    size_t chromaStride;
    size_t rows;
    size_t columnLimit;
};

// Writes a coverage image (rows x width bytes, `pitch` bytes apart) with its
// top-left corner at (x, y): covered pixels in `fg`, the others in `*bg`
// when one is given, else left alone. A pixel's chroma pair (at its column
// rounded down to even) takes the colour's V and U.
void DrawCoverage(const GlyphCanvas& canvas, const uint8_t* coverage, unsigned rows, unsigned width, int pitch,
                  long x, long y, GlyphYuv fg, const GlyphYuv* bg);

enum class FontOpen { kOk, kNoLibrary, kUnsupported, kCannotOpen };

// Face 0 of the font at the box path, in a new FreeType library. Anything
// but kOk leaves both handles null.
FontOpen OpenFont(const char* boxPath, FT_Library* library, FT_Face* face);

enum class GlyphLoad { kOk, kLoadFailed, kRenderFailed };

// Loads the glyph of the code point into the face's slot with `loadFlags`
// and renders it to 8-bit coverage unless it came as a bitmap already;
// FreeType's error in *error when given.
GlyphLoad LoadGlyph(FT_Face face, FT_ULong code, FT_Int32 loadFlags, FT_Error* error = nullptr);

// How far the loaded glyph's top stands above the baseline, in whole pixels.
int GlyphTop(FT_Face face);

}  // namespace box
