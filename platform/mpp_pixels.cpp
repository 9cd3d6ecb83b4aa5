#include "mpp_pixels.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace mpp {

std::mutex& EngineMemoryMutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}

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

// A whole-number reduction (halves, thirds, quarters: the usual wall
// layouts) puts every sample at the same place inside its block of source
// pixels, exactly between two of them for even factors and on one for odd
// ones. The two-tap weights are then 1/2 or 1 in each direction and the
// bilinear result is a rounded average of four, two or one source values,
// bit for bit what the general loops below give. Written so that the
// compiler turns each row into vector code; the general loops gather
// through offset tables one element at a time.
struct Phase {
    int factor;  // source elements per output element
    int first;   // first source element sampled
    bool pair;   // whether its right or lower neighbour weighs in
};

Phase WholePhase(int srcLen, int dstLen) {
    if (dstLen <= 0 || srcLen % dstLen != 0) return {0, 0, false};
    int r = srcLen / dstLen;
    return {r, (r - 1) / 2, r % 2 == 0};
}

// One output row from source rows `a` and `b` (the same row when only one
// weighs in): `sum` takes the vertical sums, then every output element
// reads one or two of them. R is the factor, fixed at compile time so the
// strided reads become vector shuffles.
template <int N, int R>
void WholeRow(const uint8_t* a, const uint8_t* b, bool rows2, bool cols2, uint16_t* sum, uint8_t* out, int outLen) {
    if (rows2 && cols2) {
        // Even factors both ways: each output element is the rounded mean
        // of a 2 x 2 block, read straight from the two rows. Summing whole
        // rows first would add twice the columns the output needs.
        for (int d = 0; d < outLen; ++d)
            for (int c = 0; c < N; ++c) {
                const int i = d * R * N + c;
                out[d * N + c] = static_cast<uint8_t>((a[i] + a[i + N] + b[i] + b[i + N] + 2) >> 2);
            }
        return;
    }
    const int span = (R * (outLen - 1) + (cols2 ? 2 : 1)) * N;
    if (rows2) {
        for (int i = 0; i < span; ++i) sum[i] = static_cast<uint16_t>(a[i] + b[i]);
    } else {
        for (int i = 0; i < span; ++i) sum[i] = a[i];
    }
    const int shift = (rows2 ? 1 : 0) + (cols2 ? 1 : 0);
    const uint16_t round = static_cast<uint16_t>((1 << shift) >> 1);
    if (cols2) {
        for (int d = 0; d < outLen; ++d)
            for (int c = 0; c < N; ++c)
                out[d * N + c] =
                    static_cast<uint8_t>((sum[d * R * N + c] + sum[d * R * N + N + c] + round) >> shift);
    } else {
        for (int d = 0; d < outLen; ++d)
            for (int c = 0; c < N; ++c) out[d * N + c] = static_cast<uint8_t>((sum[d * R * N + c] + round) >> shift);
    }
}

template <int N>
using WholeRowFn = void (*)(const uint8_t*, const uint8_t*, bool, bool, uint16_t*, uint8_t*, int);

template <int N>
WholeRowFn<N> WholeRowFor(int factor) {
    switch (factor) {
        case 1: return WholeRow<N, 1>;
        case 2: return WholeRow<N, 2>;
        case 3: return WholeRow<N, 3>;
        case 4: return WholeRow<N, 4>;
        case 5: return WholeRow<N, 5>;
        case 6: return WholeRow<N, 6>;
        case 8: return WholeRow<N, 8>;
        default: return nullptr;
    }
}

// False when the sizes are not a whole-number reduction this path takes.
template <int N>
bool ScaleWhole(const Plane& src, const Plane& dst) {
    const Phase px = WholePhase(src.width, dst.width), py = WholePhase(src.height, dst.height);
    if (px.factor == 0 || py.factor == 0) return false;
    WholeRowFn<N> row = WholeRowFor<N>(px.factor);
    if (!row) return false;
    thread_local std::vector<uint16_t> sums;
    sums.resize(static_cast<size_t>(src.width) * N + N);
    const uint8_t* from = src.data + static_cast<size_t>(px.first) * N;
    const int span = (px.factor * (dst.width - 1) + 2) * N;
    for (int y = 0; y < dst.height; ++y) {
        const uint8_t* a = from + static_cast<size_t>(py.factor * y + py.first) * src.stride;
        // The rows of the next output row are asked for now: a reduction
        // skips rows, and the memory's own read-ahead stops at each skip.
        if (y + 1 < dst.height) {
            const uint8_t* next = a + static_cast<size_t>(py.factor) * src.stride;
            for (int i = 0; i < span; i += 64) {
                __builtin_prefetch(next + i);
                if (py.pair) __builtin_prefetch(next + src.stride + i);
            }
        }
        row(a, py.pair ? a + src.stride : a, py.pair, px.pair, sums.data(), dst.data + static_cast<size_t>(y) * dst.stride,
            dst.width);
    }
    return true;
}

template <int N>
void Scale(const Plane& src, const Plane& dst) {
    if (src.width <= 0 || src.height <= 0 || dst.width <= 0 || dst.height <= 0) return;
    if (src.width == dst.width && src.height == dst.height) {
        // A still display is written back frame after frame into the block
        // it was written to last time: a row that already holds the same
        // bytes is only read, which costs less than writing it again.
        const size_t bytes = static_cast<size_t>(dst.width) * N;
        for (int y = 0; y < dst.height; ++y) {
            uint8_t* to = dst.data + static_cast<size_t>(y) * dst.stride;
            const uint8_t* from = src.data + static_cast<size_t>(y) * src.stride;
            if (std::memcmp(to, from, bytes) != 0) std::memmove(to, from, bytes);
        }
        return;
    }
    if (ScaleWhole<N>(src, dst)) return;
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
