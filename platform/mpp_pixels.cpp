#include "mpp_pixels.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace mpp {

namespace {

struct Tap {
    int i0, i1;
    int frac;  // 0..256 weight of i1
};

// Centre-aligned source positions for every destination index, in 1/256.
std::vector<Tap> Taps(int srcLen, int dstLen) {
    std::vector<Tap> taps(dstLen);
    for (int d = 0; d < dstLen; ++d) {
        int64_t pos = ((2 * static_cast<int64_t>(d) + 1) * srcLen * 256) / (2 * static_cast<int64_t>(dstLen)) - 128;
        if (pos < 0) pos = 0;
        int i0 = static_cast<int>(pos >> 8);
        int frac = static_cast<int>(pos & 255);
        if (i0 >= srcLen - 1) {
            i0 = srcLen - 1;
            frac = 0;
        }
        taps[d] = {i0, std::min(i0 + 1, srcLen - 1), frac};
    }
    return taps;
}

template <int N>
void Scale(const Plane& src, const Plane& dst) {
    if (src.width <= 0 || src.height <= 0 || dst.width <= 0 || dst.height <= 0) return;
    if (src.width == dst.width && src.height == dst.height) {
        for (int y = 0; y < dst.height; ++y)
            std::memmove(dst.data + static_cast<size_t>(y) * dst.stride, src.data + static_cast<size_t>(y) * src.stride,
                         static_cast<size_t>(dst.width) * N);
        return;
    }
    std::vector<Tap> xs = Taps(src.width, dst.width);
    std::vector<Tap> ys = Taps(src.height, dst.height);
    // Byte offsets and weights per output element, laid out flat so the
    // horizontal pass is a plain loop.
    const int n = dst.width * N;
    std::vector<int> off0(n), off1(n);
    std::vector<uint16_t> w1(n);
    for (int x = 0; x < dst.width; ++x)
        for (int c = 0; c < N; ++c) {
            off0[x * N + c] = xs[x].i0 * N + c;
            off1[x * N + c] = xs[x].i1 * N + c;
            w1[x * N + c] = static_cast<uint16_t>(xs[x].frac);
        }
    if (dst.height < src.height) {
        // Shrinking vertically: blend the two source rows first (a straight
        // pass the compiler vectorises), then sample that one row. Same
        // products, same rounding as the other order.
        const int sn = src.width * N;
        std::vector<uint16_t> mixed(sn);
        for (int y = 0; y < dst.height; ++y) {
            const Tap& t = ys[y];
            const uint8_t* r0 = src.data + static_cast<size_t>(t.i0) * src.stride;
            const uint8_t* r1 = src.data + static_cast<size_t>(t.i1) * src.stride;
            uint16_t* m = mixed.data();
            const uint32_t f = static_cast<uint32_t>(t.frac), g = 256 - f;
            for (int i = 0; i < sn; ++i) m[i] = static_cast<uint16_t>(r0[i] * g + r1[i] * f);
            uint8_t* d = dst.data + static_cast<size_t>(y) * dst.stride;
            const int* o0 = off0.data();
            const int* o1 = off1.data();
            const uint16_t* wf = w1.data();
            for (int i = 0; i < n; ++i)
                d[i] = static_cast<uint8_t>((m[o0[i]] * (256u - wf[i]) + m[o1[i]] * static_cast<uint32_t>(wf[i]) + 32768) >> 16);
        }
        return;
    }
    std::vector<uint16_t> row0(n), row1(n);
    auto horizontal = [&](int sy, std::vector<uint16_t>& out) {
        const uint8_t* s = src.data + static_cast<size_t>(sy) * src.stride;
        const int* o0 = off0.data();
        const int* o1 = off1.data();
        const uint16_t* wf = w1.data();
        uint16_t* d = out.data();
        for (int i = 0; i < n; ++i) {
            int a = s[o0[i]], b = s[o1[i]];
            d[i] = static_cast<uint16_t>((a << 8) + (b - a) * wf[i]);  // 8.8 fixed point
        }
    };
    int have0 = -1, have1 = -1;
    for (int y = 0; y < dst.height; ++y) {
        const Tap& t = ys[y];
        if (have0 != t.i0) {
            if (have1 == t.i0) {
                row0.swap(row1);
                std::swap(have0, have1);
            } else {
                horizontal(t.i0, row0);
                have0 = t.i0;
            }
        }
        if (t.frac != 0 && have1 != t.i1) {
            horizontal(t.i1, row1);
            have1 = t.i1;
        }
        uint8_t* d = dst.data + static_cast<size_t>(y) * dst.stride;
        const uint16_t* r0 = row0.data();
        const uint16_t* r1 = row1.data();
        if (t.frac == 0) {
            for (int i = 0; i < n; ++i) d[i] = static_cast<uint8_t>((r0[i] + 128) >> 8);
        } else {
            const uint32_t f = static_cast<uint32_t>(t.frac), g = 256 - f;
            for (int i = 0; i < n; ++i) d[i] = static_cast<uint8_t>((r0[i] * g + r1[i] * f + 32768) >> 16);
        }
    }
}

template <int N>
void Rotate(const Plane& src, const Plane& dst, int quarter) {
    quarter &= 3;
    for (int y = 0; y < dst.height; ++y) {
        uint8_t* d = dst.data + static_cast<size_t>(y) * dst.stride;
        for (int x = 0; x < dst.width; ++x) {
            int sx, sy;
            switch (quarter) {
                case 1: sx = y; sy = src.height - 1 - x; break;             // 90 clockwise
                case 2: sx = src.width - 1 - x; sy = src.height - 1 - y; break;
                case 3: sx = src.width - 1 - y; sy = x; break;              // 270 clockwise
                default: sx = x; sy = y; break;
            }
            if (sx < 0 || sy < 0 || sx >= src.width || sy >= src.height) continue;
            std::memcpy(d + x * N, src.data + static_cast<size_t>(sy) * src.stride + sx * N, N);
        }
    }
}

uint8_t Clip(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

void ScalePlane8(const Plane& src, const Plane& dst) { Scale<1>(src, dst); }
void ScalePlane16(const Plane& src, const Plane& dst) { Scale<2>(src, dst); }
void RotatePlane8(const Plane& src, const Plane& dst, int quarter) { Rotate<1>(src, dst, quarter); }
void RotatePlane16(const Plane& src, const Plane& dst, int quarter) { Rotate<2>(src, dst, quarter); }

void FillPlane8(const Plane& dst, uint8_t value) {
    for (int y = 0; y < dst.height; ++y) std::memset(dst.data + static_cast<size_t>(y) * dst.stride, value, dst.width);
}

void FillPlane16(const Plane& dst, uint8_t first, uint8_t second) {
    if (dst.width <= 0 || dst.height <= 0) return;
    // One row is painted pair by pair; the others are copies of it.
    uint8_t* top = dst.data;
    for (int x = 0; x < dst.width; ++x) {
        top[2 * x] = first;
        top[2 * x + 1] = second;
    }
    for (int y = 1; y < dst.height; ++y)
        std::memcpy(dst.data + static_cast<size_t>(y) * dst.stride, top, static_cast<size_t>(dst.width) * 2);
}

Yuv RgbToYuv(int r, int g, int b) {
    int y = (77 * r + 150 * g + 29 * b + 128) >> 8;
    int u = ((-44 * r - 87 * g + 131 * b + 128) >> 8) + 128;
    int v = ((131 * r - 110 * g - 21 * b + 128) >> 8) + 128;
    return {Clip(y), Clip(u), Clip(v)};
}

Yuv RgbWordToYuv(uint32_t rgb) { return RgbToYuv((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255); }

void YuvToRgb(int y, int u, int v, uint8_t* r, uint8_t* g, uint8_t* b) {
    int d = u - 128, e = v - 128;
    *r = Clip(y + ((359 * e + 128) >> 8));
    *g = Clip(y - ((88 * d + 183 * e + 128) >> 8));
    *b = Clip(y + ((454 * d + 128) >> 8));
}

}  // namespace mpp
