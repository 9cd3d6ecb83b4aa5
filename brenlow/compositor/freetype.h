#pragma once

// UTF-8 text rendered into 8-bit glyph images with FreeType and the box's
// font "/font/font.ttc", and glyph images written straight into YUV frames.

#include <ft2build.h>

#include <cstdint>
#include <vector>
#include FT_FREETYPE_H
#include FT_GLYPH_H

#include "hi_comm_video.h"

// One rendered character: its coverage image and how far its top row
// stands above the baseline, in whole pixels.
typedef struct FT_Bitmap_EX_S {
    FT_Bitmap bitmap;
    int32_t top;
} FT_Bitmap_EX_S;

typedef struct COLOR_RGB_S {
    uint8_t r;
    uint8_t g;
    uint8_t b;
} COLOR_RGB_S;

typedef struct COLOR_YUV_S {
    uint8_t y;
    uint8_t u;
    uint8_t v;
} COLOR_YUV_S;

class FreeType {
public:
    FreeType();
    ~FreeType();
    FreeType(const FreeType&) = delete;
    FreeType& operator=(const FreeType&) = delete;

    void InitFreeType();
    void UnInitFreeType();

    bool SetTypeSize(unsigned int width, unsigned int height);
    bool SetTypeSize(unsigned int charWidth, unsigned int charHeight, unsigned int horzDpi, unsigned int vertDpi);
    bool SetTypeTransform(double angle);

    static uint16_t GetUnicode(const char* text);

    // Replaces the glyph list with the images of `text`; the images of the
    // previous list are released, so copies taken earlier go stale.
    bool GenerateTypeBmp(const char* text);
    std::vector<FT_Bitmap_EX_S> image_vect() const { return image_vect_; }
    void PrintOutTypeBmp();

    static void PutText2Frame(VIDEO_FRAME_INFO_S* frame, FT_Bitmap bitmap, POINT_S point, COLOR_RGB_S fg, bool bBack,
                              COLOR_RGB_S bg, bool bClip);
    static void PutText2Frame(VIDEO_FRAME_INFO_S* frame, FT_Bitmap bitmap, POINT_S point, COLOR_YUV_S fg, bool bBack,
                              COLOR_YUV_S bg, bool bClip);

private:
    void ReleaseGlyphs();
    FT_Error RenderGlyph(FT_ULong code, FT_Int32 loadFlags, FT_Glyph* out);

    std::vector<FT_Bitmap_EX_S> image_vect_;
    FT_Library library_;
    FT_Face face_;
    std::vector<FT_Glyph> glyphs_;  // owners of the buffers image_vect_ points into
};
