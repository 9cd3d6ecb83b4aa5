// The plane scaler against the centre-aligned bilinear rule written out
// pixel by pixel: whichever loop a pair of sizes takes, every output byte
// is the rule's value and nothing beside the output rectangle is touched.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mpp_pixels.h"

namespace {

struct Tap {
    int i0, i1, frac;
};

// Where output element d of dstLen samples a source of srcLen elements, in
// 1/256 of an element, centre on centre.
Tap TapOf(int d, int srcLen, int dstLen) {
    int64_t pos = ((2 * static_cast<int64_t>(d) + 1) * srcLen * 256) / (2 * static_cast<int64_t>(dstLen)) - 128;
    if (pos < 0) pos = 0;
    int i0 = static_cast<int>(pos >> 8), frac = static_cast<int>(pos & 255);
    if (i0 >= srcLen - 1) return {srcLen - 1, srcLen - 1, 0};
    return {i0, i0 + 1, frac};
}

// `n` bytes per element (1 luma, 2 chroma pairs).
uint8_t Expected(const std::vector<uint8_t>& src, int stride, int n, int sw, int sh, int dw, int dh, int x, int y, int c) {
    Tap tx = TapOf(x, sw, dw), ty = TapOf(y, sh, dh);
    auto at = [&](int col, int row) { return static_cast<int64_t>(src[static_cast<size_t>(row) * stride + col * n + c]); };
    int64_t top = at(tx.i0, ty.i0) * (256 - tx.frac) + at(tx.i1, ty.i0) * tx.frac;
    int64_t bottom = at(tx.i0, ty.i1) * (256 - tx.frac) + at(tx.i1, ty.i1) * tx.frac;
    return static_cast<uint8_t>((top * (256 - ty.frac) + bottom * ty.frac + 32768) >> 16);
}

struct Case {
    int sw, sh, dw, dh;
};

TEST(PlaneScalerTest, EverySizePairFollowsTheBilinearRule) {
    const Case cases[] = {
        {1920, 1080, 480, 270},  // quarter: the sixteen-window wall
        {1920, 1080, 960, 540},  // half: the four-window wall
        {1920, 1080, 640, 360},  // third
        {1280, 720, 640, 180},   // half across, quarter down
        {96, 64, 96, 16},        // width kept, quarter down
        {96, 64, 24, 64},        // quarter across, height kept
        {120, 60, 20, 10},       // sixth
        {160, 80, 20, 10},       // eighth
        {70, 70, 10, 10},        // seventh: a factor without its own row loop
        {100, 50, 30, 20},       // no whole factor
        {1280, 720, 480, 270},   // 720p into a quarter window
        {40, 30, 80, 60},        // enlarged
        {2, 2, 1, 1},            // smallest reduction
        {64, 2, 2, 1},           // thirty-two across
        {64, 32, 64, 32},        // same size: the rows copied
    };
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<uint8_t>(seed >> 16);
    };
    for (int n : {1, 2}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::to_string(n) + " byte(s): " + std::to_string(k.sw) + "x" + std::to_string(k.sh) + " -> " +
                         std::to_string(k.dw) + "x" + std::to_string(k.dh));
            // Strides wider than the rows; the guard bytes around the output
            // must keep their value.
            const int sstride = k.sw * n + 13, dstride = k.dw * n + 7;
            std::vector<uint8_t> src(static_cast<size_t>(sstride) * k.sh);
            for (auto& b : src) b = next();
            std::vector<uint8_t> dst(static_cast<size_t>(dstride) * (k.dh + 2), 0xA5);
            mpp::Plane s{src.data(), sstride, k.sw, k.sh};
            mpp::Plane d{dst.data() + dstride, dstride, k.dw, k.dh};
            if (n == 1)
                mpp::ScalePlane8(s, d);
            else
                mpp::ScalePlane16(s, d);
            int wrong = 0, guard = 0;
            for (int y = 0; y < k.dh + 2; ++y)
                for (int b = 0; b < dstride; ++b) {
                    const uint8_t got = dst[static_cast<size_t>(y) * dstride + b];
                    const bool inside = y >= 1 && y <= k.dh && b < k.dw * n;
                    if (!inside) {
                        guard += got != 0xA5;
                        continue;
                    }
                    const uint8_t want = Expected(src, sstride, n, k.sw, k.sh, k.dw, k.dh, b / n, y - 1, b % n);
                    if (got != want && ++wrong <= 3)
                        ADD_FAILURE() << "element " << b / n << "," << y - 1 << " byte " << b % n << ": " << int(got)
                                      << " != " << int(want);
                }
            EXPECT_EQ(wrong, 0);
            EXPECT_EQ(guard, 0) << "bytes outside the output rectangle changed";
        }
    }
}

}  // namespace
