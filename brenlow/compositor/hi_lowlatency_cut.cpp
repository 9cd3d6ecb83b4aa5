#include "compositor/hi_lowlatency_cut.h"

#include <utility>

#include "compositor/hi_rect.h"

namespace {

constexpr int kLineMax = 128;

inline int32_t EvenUp(int32_t v) { return static_cast<int32_t>((static_cast<uint32_t>(v) + 1u) & ~1u); }
inline uint32_t EvenUp(uint32_t v) { return (v + 1u) & ~1u; }

inline int32_t Right(const RECT_S& r) { return static_cast<int32_t>(static_cast<uint32_t>(r.s32X) + r.u32Width); }
inline int32_t Bottom(const RECT_S& r) { return static_cast<int32_t>(static_cast<uint32_t>(r.s32Y) + r.u32Height); }
inline bool Empty(const RECT_S& r) { return r.u32Width == 0 || r.u32Height == 0; }

// A strictly increasing list of cut lines. A value equal to an entry, or
// outside the first and last entries, or past the capacity, is dropped.
struct LineList {
    int32_t v[kLineMax];
    int n = 0;

    void Reset(int32_t first, int32_t last) {
        v[0] = first;
        v[1] = last;
        n = 2;
    }
    void Insert(int32_t value) {
        if (n >= kLineMax) return;
        for (int j = 1; j < n; ++j) {
            if (v[j - 1] < value && value < v[j]) {
                for (int k = n; k > j; --k) v[k] = v[k - 1];
                v[j] = value;
                ++n;
                return;
            }
        }
    }
};

}  // namespace

int LayerToCut(WND_INFO_S* layers, int& layerNum, WND_INFO_S* cuts, RECT_S screen, bool narrow) {
    if (layerNum < 1) return 0;
    int count = layerNum < kLayerArraySize ? layerNum : kLayerArraySize;

    // 1. Alignment.
    screen.s32X = EvenUp(screen.s32X);
    screen.s32Y = EvenUp(screen.s32Y);
    screen.u32Width = EvenUp(screen.u32Width);
    screen.u32Height = EvenUp(screen.u32Height);
    for (int i = 0; i < count; ++i) {
        RECT_S& r = layers[i].stRect;
        r.s32X = EvenUp(r.s32X);
        r.s32Y = EvenUp(r.s32Y);
        r.u32Width = EvenUp(r.u32Width);
        r.u32Height = EvenUp(r.u32Height);
    }

    // 2. Visible layers (1-based numbers, bottom first) and horizontal lines.
    int visible[kLayerArraySize];
    int nVisible = 0;
    LineList ys;
    ys.Reset(screen.s32Y, Bottom(screen));
    for (int k = 1; k <= count; ++k) {
        RECT_S in = RectAndRect(layers[k - 1].stRect, screen);
        if (Empty(in)) continue;
        visible[nVisible++] = k;
        ys.Insert(in.s32Y);
        ys.Insert(Bottom(in));
    }

    // 3. Bands, cells and cuts.
    int nCuts = 0;
    RECT_S part[kLayerArraySize];  // each visible layer's part of the band
    LineList xs;
    for (int b = 0; b + 1 < ys.n; ++b) {
        RECT_S band{screen.s32X, ys.v[b], screen.u32Width,
                    static_cast<uint32_t>(ys.v[b + 1]) - static_cast<uint32_t>(ys.v[b])};
        xs.Reset(screen.s32X, Right(screen));
        for (int i = 0; i < nVisible; ++i) part[i] = RectAndRect(layers[visible[i] - 1].stRect, band);
        for (int i = nVisible - 1; i >= 0; --i) {
            if (Empty(part[i])) continue;
            const int32_t edges[2] = {part[i].s32X, Right(part[i])};
            for (int32_t e : edges) {
                bool covered = false;
                for (int u = i + 1; u < nVisible && !covered; ++u)
                    covered = !Empty(part[u]) && part[u].s32X <= e && e <= Right(part[u]);
                if (!covered) xs.Insert(e);
            }
        }
        for (int c = 0; c + 1 < xs.n; ++c) {
            RECT_S cell{xs.v[c], band.s32Y, static_cast<uint32_t>(xs.v[c + 1]) - static_cast<uint32_t>(xs.v[c]),
                        band.u32Height};
            int top = 0;
            for (int i = nVisible - 1; i >= 0 && top == 0; --i) {
                RECT_S in = RectAndRect(cell, layers[visible[i] - 1].stRect);
                if (in.u32Width == cell.u32Width && in.u32Height == cell.u32Height) top = visible[i];
            }
            if (top == 0) continue;  // nothing shows here: the merged frame keeps what it holds
            bool joined = false;
            for (int j = 0; j < nCuts && !joined; ++j) {
                RECT_S& r = cuts[j].stRect;
                if (cuts[j].s32Layer == top && Bottom(r) == cell.s32Y && r.s32X == cell.s32X &&
                    r.u32Width == cell.u32Width) {
                    r = RectOrRect(r, cell);
                    joined = true;
                }
            }
            if (joined) continue;
            if (nCuts >= kMaxCuts) continue;  // full: further cuts are dropped
            WND_INFO_S& cut = cuts[nCuts++];
            cut.s32Layer = top;
            cut.stRect = cell;
        }
    }

    // 4. Order by layer (an exchange sort; it fixes the order within a layer).
    for (int i = 0; i + 1 < nCuts; ++i)
        for (int j = i + 1; j < nCuts; ++j)
            if (cuts[j].s32Layer < cuts[i].s32Layer) std::swap(cuts[i], cuts[j]);

    // 5. Finishing each cut.
    for (int i = 0; i < nCuts; ++i) {
        WND_INFO_S& cut = cuts[i];
        const WND_INFO_S& layer = layers[cut.s32Layer - 1];
        RECT_S& r = cut.stRect;
        cut.s32VdChn = layer.s32VdChn;
        CUT_FORMAT_S form = CUT_NORMAL;
        if (!narrow || r.u32Width >= 32) {
            r.u32Width = EvenUp(r.u32Width);
        } else {
            const uint32_t x = static_cast<uint32_t>(r.s32X);
            CUT_FORMAT_S provisional;
            if (static_cast<uint32_t>(screen.s32X) + screen.u32Width < x + 32)
                provisional = CUT_AT_RIGHT_EDGE;
            else if (x + r.u32Width < static_cast<uint32_t>(screen.s32X) + 32)
                provisional = CUT_AT_LEFT_EDGE;
            else
                provisional = CUT_WIDENED;
            bool decided = false;
            for (int j = i + 1; j < nCuts && !decided; ++j) {
                const RECT_S& n = cuts[j].stRect;
                bool spans = n.s32Y <= r.s32Y && Bottom(r) <= Bottom(n);
                if (!spans) continue;
                if (Right(n) == r.s32X) {
                    if (provisional == CUT_AT_LEFT_EDGE) continue;
                    int32_t nx = r.s32X + static_cast<int32_t>(r.u32Width) - 32;
                    r.s32X = nx > 0 ? nx : 0;
                    r.u32Width = 32;
                    form = CUT_WIDENED;
                    decided = true;
                } else if (n.s32X == Right(r) && provisional != CUT_AT_RIGHT_EDGE) {
                    r.u32Width = 32;
                    form = CUT_WIDENED;
                    decided = true;
                }
            }
            if (!decided) {
                if (provisional == CUT_WIDENED) {
                    r.u32Width = 32;
                    form = CUT_WIDENED;
                } else {
                    r.u32Width = EvenUp(r.u32Width);
                    form = provisional;
                }
            }
        }
        SetCutForm(cut, form);
        r.s32X = EvenUp(r.s32X);
        r.s32Y = EvenUp(r.s32Y);
        r.u32Height = EvenUp(r.u32Height);
        cut.stCrop = {0, 0, static_cast<uint32_t>(layer.stRect.s32X), static_cast<uint32_t>(layer.stRect.s32Y)};
    }

    // 6. Layers that show nowhere go (the topmost always stays).
    for (int f = count - 1; f >= 1; --f) {
        bool shown = false;
        for (int i = 0; i < nCuts && !shown; ++i) shown = cuts[i].s32Layer == f;
        if (shown) continue;
        for (int k = f; k < count; ++k) std::swap(layers[k - 1], layers[k]);
        --count;
        for (int i = 0; i < nCuts; ++i)
            if (cuts[i].s32Layer > f) --cuts[i].s32Layer;
        if (count < 1) break;
    }
    layerNum = count;
    return nCuts;
}
