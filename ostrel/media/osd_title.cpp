#include "media/osd_title.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "box_root.h"
#include "common_fun.h"
#include "elog.h"
#include "glyph_text.h"
#include "settings/global.h"
#include "media/hi35xx_comm_fun.h"
#include "settings/prt.h"
#include "singleton.h"
#include "settings/software_config.h"

#undef LOG_TAG
#define LOG_TAG "NO_TAG"


namespace {

const char kFontPath[] = "/font/font.ttc";
const char kPicturePath[] = "./osd1.yuv";

FT_Library library = nullptr;
FT_Face face = nullptr;
bool fontTried = false;
std::vector<varneBmp_> chnBmp;
uint16_t testData[kMaxTitleGlyphs];
tagIMAGEDATA charColor;

void FreeGlyphs() {
    for (varneBmp_& g : chnBmp) free(g.data);
    chnBmp.clear();
}

uint8_t* Plane(VIDEO_FRAME_INFO_S* f, int plane) { return static_cast<uint8_t*>(f->stVFrame.pVirAddr[plane]); }

// The longest character a title takes.
constexpr size_t kMaxUtf8 = 3;

}  // namespace

int clipValue(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

uint16_t Get_Unicode(const char* text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    // Four-byte characters are not supported: their first three bytes are
    // read as one character.
    const size_t n = box::Utf8CharLength(p, strnlen(text, kMaxUtf8), kMaxUtf8);
    return static_cast<uint16_t>(box::Utf8CodePoint(p, n));
}

int font_init(int, FT_Face* out) {
    switch (box::OpenFont(kFontPath, &library, out)) {
        case box::FontOpen::kOk: return 1;
        case box::FontOpen::kNoLibrary: printf("Init library failed\n"); break;
        case box::FontOpen::kUnsupported: printf("the font is not supported\n"); break;
        case box::FontOpen::kCannotOpen: printf("the font file can't open\n"); break;
    }
    return 0;
}

void setTypeSize(FT_Face* f, int width, int height) {
    if (f != nullptr && *f != nullptr)
        FT_Set_Pixel_Sizes(*f, static_cast<FT_UInt>(std::max(width, 1)), static_cast<FT_UInt>(std::max(height, 1)));
}

bool freetype_draw(uint16_t code, FT_Face f, FT_Bitmap* bitmap, int* top) {
    // No hinting and no embedded bitmaps: every size is drawn from outlines.
    switch (box::LoadGlyph(f, code, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) {
        case box::GlyphLoad::kOk: break;
        case box::GlyphLoad::kLoadFailed: printf("FT_Load_Glyph failed\n"); return false;
        case box::GlyphLoad::kRenderFailed: printf("FT_Get_Glyph failed\n"); return false;
    }
    *bitmap = f->glyph->bitmap;
    *top = box::GlyphTop(f);
    return true;
}

void freetype_exit() {
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
    face = nullptr;
    library = nullptr;
    fontTried = false;
}

int set_font(int* height) {
    *height = 0;
    auto cfg = Singleton<SoftwareConfig>::instance();
    const std::string colour = cfg->GetConfig(SoftwareConfig::kChn0_Osd_Color);
    const unsigned long rgb = strtoul(colour.empty() ? "0" : colour.c_str() + 1, nullptr, 16);
    charColor = {static_cast<uint8_t>(rgb & 0xFF), static_cast<uint8_t>((rgb >> 8) & 0xFF),
                 static_cast<uint8_t>((rgb >> 16) & 0xFF)};
    const int size = str2int(cfg->GetConfig(SoftwareConfig::kChn0_Osd_Size));
    const std::string text = cfg->GetConfig(SoftwareConfig::kChn0_Osd_Name);
    if (!fontTried) {
        fontTried = true;
        font_init(0, &face);
    }
    setTypeSize(&face, size, size);
    FreeGlyphs();
    if (face == nullptr) return 0;
    size_t at = 0;
    while (at < text.size() && at < static_cast<size_t>(kMaxTitleBytes) && chnBmp.size() < kMaxTitleGlyphs) {
        const auto* p = reinterpret_cast<const uint8_t*>(text.data() + at);
        const size_t length = box::Utf8CharLength(p, text.size() - at, kMaxUtf8);
        const auto code = static_cast<uint16_t>(box::Utf8CodePoint(p, length));
        testData[chnBmp.size()] = code;
        at += length;
        FT_Bitmap bitmap;
        int top = 0;
        varneBmp_ glyph{0, 0, 0, nullptr};
        if (freetype_draw(code, face, &bitmap, &top)) {
            glyph.rows = static_cast<int>(bitmap.rows);
            glyph.width = static_cast<int>(bitmap.width);
            glyph.top = top;
            glyph.data = static_cast<unsigned char*>(calloc(static_cast<size_t>(glyph.rows * glyph.width) + 1, 1));
            for (int r = 0; r < glyph.rows; ++r)
                memcpy(glyph.data + r * glyph.width, bitmap.buffer + r * bitmap.pitch, static_cast<size_t>(glyph.width));
        }
        *height = std::max(*height, glyph.rows);
        chnBmp.push_back(glyph);
    }
    return static_cast<int>(chnBmp.size());
}

int title_glyph_count() { return static_cast<int>(chnBmp.size()); }
const varneBmp_& title_glyph(int i) { return chnBmp[static_cast<size_t>(i)]; }

void putTextFrame(varneBmp_ bmp, POINT_S pos, VIDEO_FRAME_INFO_S* frame, tagIMAGEDATA color, bool clip, int) {
    const VIDEO_FRAME_S& f = frame->stVFrame;
    box::GlyphCanvas canvas;
    canvas.luma = Plane(frame, 0);
    canvas.chroma = Plane(frame, 1);
    canvas.lumaStride = f.u32Stride[0];
    canvas.chromaStride = f.u32Stride[1];
    canvas.rows = f.u32Height;
    canvas.columnLimit = clip ? f.u32Stride[0] : f.u32Width;
    // Coverage is on or off: no blending with the picture.
    box::DrawCoverage(canvas, bmp.data, static_cast<unsigned>(std::max(bmp.rows, 0)),
                      static_cast<unsigned>(std::max(bmp.width, 0)), bmp.width, pos.s32X, pos.s32Y,
                      box::GlyphColour(color.r, color.g, color.b), nullptr);
}

bool putPicFrame(VIDEO_FRAME_INFO_S* color, VIDEO_FRAME_INFO_S* mask, RECT_S* rect) {
    const int height = g_params.viParam.osd_high;
    const int frameW = static_cast<int>(color->stVFrame.u32Width);
    const int frameH = static_cast<int>(color->stVFrame.u32Height);
    if (height <= 0) {
        // Without a height the picture's width cannot be known.
        log_e("title picture refused: height %d", height);
        return false;
    }
    FILE* f = fopen(box::HostPath(kPicturePath).c_str(), "r");
    if (f == nullptr) {
        printf("open osd.yuv error\n");
        return false;
    }
    struct stat st;
    const long size = fstat(fileno(f), &st) == 0 ? static_cast<long>(st.st_size) : 0;
    if (size <= 0) {
        printf("xxxxxxxxxxxxx pic error\n");
        fclose(f);
        return false;
    }
    const long width = (size * 2 / 3) / height;
    if (width <= 0 || width > frameW || height > frameH) {
        // The drawing frames cannot hold it; the previous title stays.
        log_e("title picture %ldx%d larger than %dx%d refused", width, height, frameW, frameH);
        fclose(f);
        return false;
    }
    HI35xx_PaddingYUV420FrameYUV(color, 0, 0, frameW, frameH, 0x000000);
    HI35xx_PaddingYUV420FrameYUV(mask, 0, 0, frameW, frameH, 0xFFFFFF);
    uint8_t* luma = Plane(color, 0);
    uint8_t* chroma = Plane(color, 1);
    const size_t stride = color->stVFrame.u32Stride[0];
    const size_t chromaStride = color->stVFrame.u32Stride[1];
    for (int r = 0; r < height; ++r)
        if (fread(luma + r * stride, 1, static_cast<size_t>(width), f) != static_cast<size_t>(width)) break;
    for (int r = 0; r < height / 2; ++r)
        if (fread(chroma + r * chromaStride, 1, static_cast<size_t>(width), f) != static_cast<size_t>(width)) break;
    fclose(f);
    uint8_t* maskLuma = Plane(mask, 0);
    uint8_t* maskChroma = Plane(mask, 1);
    const size_t maskStride = mask->stVFrame.u32Stride[0];
    const size_t maskChromaStride = mask->stVFrame.u32Stride[1];
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            const uint8_t* pair = chroma + (r / 2) * chromaStride + (c & ~1);
            if (luma[r * stride + c] == 0 && pair[0] == 0 && pair[1] == 0) continue;  // transparent
            maskLuma[r * maskStride + c] = 0;
            uint8_t* m = maskChroma + (r / 2) * maskChromaStride + (c & ~1);
            m[0] = m[1] = 0;
        }
    }
    rect->s32Y = std::max(0, std::min<int>(g_params.viParam.osd_y, static_cast<int>(g_params.viParam.vi_rect_height) - height));
    rect->u32Width = static_cast<HI_U32>(width);
    rect->u32Height = static_cast<HI_U32>(height);
    return true;
}

bool RebuildTitle(VIDEO_FRAME_INFO_S* color, VIDEO_FRAME_INFO_S* mask, int capWidth, int capHeight, RECT_S* rect) {
    const int frameW = static_cast<int>(color->stVFrame.u32Width);
    const int frameH = static_cast<int>(color->stVFrame.u32Height);
    if (g_params.viParam.osd_mode != 0) {
        RECT_S r = *rect;
        r.s32X = g_params.viParam.osd_x;
        if (!putPicFrame(color, mask, &r)) return false;
        *rect = r;
    } else {
        HI35xx_PaddingYUV420FrameYUV(color, 0, 0, frameW, frameH, 0x000000);
        HI35xx_PaddingYUV420FrameYUV(mask, 0, 0, frameW, frameH, 0xFFFFFF);
        int tallest = 0;
        const int n = set_font(&tallest);
        int topMost = 0;
        for (int i = 0; i < n; ++i) topMost = std::max(topMost, chnBmp[static_cast<size_t>(i)].top);
        int x = 0;
        int end = 0;
        for (int i = 0; i < n; ++i) {
            const varneBmp_& g = chnBmp[static_cast<size_t>(i)];
            const POINT_S pos = {x, topMost - g.top};
            if (x + g.width <= capWidth && pos.s32Y <= capHeight && g.data != nullptr) {
                putTextFrame(g, pos, color, charColor, false, 0);
                putTextFrame(g, pos, mask, charColor, false, 0);
            }
            end = x + g.width;
            const bool spaceNext = i + 1 < n && testData[i + 1] == 32;
            x += g.width + (spaceNext ? 30 : 6);
        }
        rect->s32X = g_params.viParam.osd_x;
        if (n == 0) {
            rect->u32Width = rect->u32Height = 0;
        } else {
            rect->s32Y = std::max(0, std::min<int>(g_params.viParam.osd_y, static_cast<int>(g_params.viParam.vi_rect_height) - tallest));
            rect->u32Width = static_cast<HI_U32>(std::min(end + 64, static_cast<int>(g_params.viParam.vi_rect_width)));
            rect->u32Height = static_cast<HI_U32>(std::max(tallest, 64));
        }
    }
    printf("xxxxxxxxxxxxx osd_x=%d, osd_y=%d, osd_w=%u, osd_h=%u\n", rect->s32X, rect->s32Y, rect->u32Width,
           rect->u32Height);
    return true;
}

void ReleaseTitle() {
    FreeGlyphs();
    freetype_exit();
}
