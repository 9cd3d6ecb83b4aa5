#include "kvm_draw.h"

#include <cstdint>

#include "media/hi_lowlatency_frame.h"
#include "kvm_screen.h"

namespace {

constexpr uint8_t kBlack = 0;
constexpr uint8_t kWhite = 255;
constexpr int kSpriteRows = 16;

// One sprite row as column spans: {first, last, luma}.
struct Span {
    int a, b;
    uint8_t v;
};

int ArrowRow(int r, Span out[3]) {
    if (r <= 10) {
        out[0] = {0, 0, kBlack};
        out[1] = {r + 1, r + 1, kBlack};
        out[2] = {1, r, kWhite};  // empty for row 0
        return r >= 1 ? 3 : 2;
    }
    if (r == 11) {
        out[0] = {0, 0, kBlack};
        out[1] = {5, 11, kBlack};
        out[2] = {1, 4, kWhite};
        return 3;
    }
    if (r <= 14) {
        out[0] = {0, 0, kBlack};
        out[1] = {16 - r, 16 - r, kBlack};
        out[2] = {1, 15 - r, kWhite};
        return 3;
    }
    out[0] = {0, 1, kBlack};
    return 1;
}

int CrossRow(int r, Span out[3]) {
    if (r == 0 || r == 15) {
        out[0] = {6, 9, kBlack};
        return 1;
    }
    if (r == 6 || r == 9) {
        out[0] = {0, 6, kBlack};
        out[1] = {9, 15, kBlack};
        out[2] = {7, 8, kWhite};
        return 3;
    }
    if (r == 7 || r == 8) {
        out[0] = {0, 0, kBlack};
        out[1] = {15, 15, kBlack};
        out[2] = {1, 14, kWhite};
        return 3;
    }
    out[0] = {6, 6, kBlack};
    out[1] = {9, 9, kBlack};
    out[2] = {7, 8, kWhite};
    return 3;
}

unsigned EvenDown(unsigned v) { return v & ~1u; }

}  // namespace

void DrawMouseSprite(VIDEO_FRAME_INFO_S* frame, unsigned x, unsigned y, bool cross, unsigned maxRows) {
    if (!frame || !frame->stVFrame.pVirAddr[0]) return;
    const VIDEO_FRAME_S& f = frame->stVFrame;
    const unsigned rowsLimit = maxRows < f.u32Height ? maxRows : f.u32Height;
    const unsigned width = f.u32Width;
    auto* luma = static_cast<uint8_t*>(f.pVirAddr[0]);
    for (int r = 0; r < kSpriteRows; ++r) {
        const unsigned row = y + static_cast<unsigned>(r);
        if (row >= rowsLimit || row < y) break;
        Span spans[3];
        const int n = cross ? CrossRow(r, spans) : ArrowRow(r, spans);
        uint8_t* line = luma + static_cast<size_t>(row) * f.u32Stride[0];
        for (int s = 0; s < n; ++s) {
            for (int c = spans[s].a; c <= spans[s].b; ++c) {
                const unsigned col = x + static_cast<unsigned>(c);
                // A pointer at the right edge is cut there instead of
                // spilling into the padding or the next row.
                if (col >= width || col < x) break;
                line[col] = spans[s].v;
            }
        }
    }
}

void DrawMouse(VIDEO_FRAME_INFO_S* frame, unsigned x, unsigned y) {
    DrawMouseSprite(frame, x, y, KvmSeatMarkFrame(), g_seat.kvm_size.u32Height);
}

void FillRGB(VIDEO_FRAME_INFO_S* frame, RECT_S r, COLOR_RGB_S c) {
    HI35xx_SetYUV420FrameRGB(frame, r.s32X, r.s32Y, r.u32Width, r.u32Height, MakeRGB(c.r, c.g, c.b));
}

void DrawMulti(VIDEO_FRAME_INFO_S* frame, RECT_S area, int cols, int rows, unsigned gap, COLOR_RGB_S cellClr,
               COLOR_RGB_S backClr, bool stretch) {
    const unsigned w = area.u32Width, h = area.u32Height;
    unsigned W = w, H = h;
    if (!stretch && cols > 0 && rows > 0) {
        const unsigned C = static_cast<unsigned>(cols), R = static_cast<unsigned>(rows);
        if (static_cast<uint64_t>(C) * h * 1920 <= static_cast<uint64_t>(R) * w * 1080)
            W = static_cast<unsigned>(static_cast<uint64_t>(C) * h * 1920 / (static_cast<uint64_t>(R) * 1080));
        else
            H = static_cast<unsigned>(static_cast<uint64_t>(R) * w * 1080 / (static_cast<uint64_t>(C) * 1920));
    }
    const int cx = area.s32X + static_cast<int>(w / 2);
    const int cy = area.s32Y + static_cast<int>(h / 2);
    FillRGB(frame,
            RECT_S{(cx - static_cast<int>(W / 2)) & ~1, (cy - static_cast<int>(H / 2)) & ~1, EvenDown(W), EvenDown(H)},
            backClr);
    if (rows <= 0 || cols <= 0) return;
    const int C = cols, R = rows, g = static_cast<int>(gap);
    const int cw = ((static_cast<int>(W) - g * (C + 1)) / C) & ~1;
    const int ch = ((static_cast<int>(H) - g * (R + 1)) / R) & ~1;
    if (cw <= 0 || ch <= 0) return;
    const int X = (cx - (g * (C + 1) + C * cw) / 2) & ~1;
    const int Y = ((cy - (g * (R + 1) + R * ch) / 2) & ~1) + g;
    for (int i = 0; i < R; ++i)
        for (int j = 0; j < C; ++j)
            FillRGB(frame, RECT_S{X + g + j * (cw + g), Y + i * (ch + g), static_cast<HI_U32>(cw), static_cast<HI_U32>(ch)},
                    cellClr);
}
