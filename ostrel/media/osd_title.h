#pragma once

#include <atomic>

// The OSD title of the encoded picture: rendered once per change into two
// drawing frames (the title's colours on black, and a mask of 0xFF with the
// title's pixels set), which the video loop then merges into every captured
// frame by AND with the mask and OR with the colours. Text titles are
// rendered with FreeType from the box's font; picture titles come from
// ./osd1.yuv.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>

#include "hi_comm_video.h"

// One rendered character: rows x width bytes of coverage, and how far its
// top row stands above the baseline.
struct varneBmp_ {
    int rows;
    int width;
    int top;
    unsigned char* data;
};

// The title colour as B, G, R.
struct tagIMAGEDATA {
    uint8_t b;
    uint8_t g;
    uint8_t r;
};

constexpr int kMaxTitleGlyphs = 30;
constexpr int kMaxTitleBytes = 90;

// Renders kChn0_Osd_Name with kChn0_Osd_Size and kChn0_Osd_Color into the
// glyph cache; the number of glyphs (0 without a font), the tallest glyph's
// rows in *height.
int set_font(int* height);
// The cache of the last set_font.
int title_glyph_count();
const varneBmp_& title_glyph(int i);

// Draws a glyph's covered pixels at pos in the colour. Pixels outside the
// frame are never written.
void putTextFrame(varneBmp_ bmp, POINT_S pos, VIDEO_FRAME_INFO_S* frame, tagIMAGEDATA color, bool clip, int);
// Loads ./osd1.yuv as the title picture at rect->x, rect->y into the
// colour frame and its mask; fills rect's y, width and height. False, with
// the frames and rect untouched, when there is no usable picture.
bool putPicFrame(VIDEO_FRAME_INFO_S* color, VIDEO_FRAME_INFO_S* mask, RECT_S* rect);
// The code point of the UTF-8 character at text (one to three bytes).
uint16_t Get_Unicode(const char* text);
int clipValue(int v, int lo, int hi);

int font_init(int, FT_Face* face);
void setTypeSize(FT_Face* face, int width, int height);
// The glyph's 8-bit coverage image, rendered without hinting or embedded
// bitmaps; false when the glyph cannot be had.
bool freetype_draw(uint16_t code, FT_Face face, FT_Bitmap* bitmap, int* top);
void freetype_exit();

// Rebuilds the title in both modes into the two frames for a capture of
// capWidth x capHeight; the rectangle to merge (width 0: nothing). A
// picture title that cannot be loaded keeps the previous frames and
// rectangle and returns false.
bool RebuildTitle(VIDEO_FRAME_INFO_S* color, VIDEO_FRAME_INFO_S* mask, int capWidth, int capHeight, RECT_S* rect);
// Frees the glyph cache and the font.
void ReleaseTitle();
