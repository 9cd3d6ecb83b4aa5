// Rectangle algebra and window layering into cuts, against the worked
// examples of the layout rules.

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "compositor/hi_lowlatency_cut.h"
#include "compositor/hi_rect.h"

namespace {

RECT_S R(int x, int y, unsigned w, unsigned h) { return RECT_S{x, y, w, h}; }

std::string Str(const RectList& l) {
    std::ostringstream os;
    for (const RECT_S& r : l) os << r;
    return os.str();
}

TEST(CompRectTest, IntersectionAndOverlap) {
    struct Row {
        RECT_S a, b, expect;
        bool overlap;
    } rows[] = {
        {R(0, 0, 100, 100), R(100, 0, 50, 50), R(0, 0, 0, 0), false},  // touching edges
        {R(0, 0, 100, 100), R(25, 25, 50, 50), R(25, 25, 50, 50), true},
        {R(0, 0, 100, 100), R(-10, -10, 200, 200), R(0, 0, 100, 100), true},
        {R(-101, -51, 301, 201), R(1, 1, 1919, 1079), R(1, 1, 199, 149), true},
        {R(0, 0, 100, 100), R(0, 100, 100, 10), R(0, 0, 0, 0), false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.a && r.b, r.overlap) << r.a << r.b;
        EXPECT_EQ(RectAndRect(r.a, r.b), r.expect) << r.a << r.b;
    }
}

TEST(CompRectTest, BoundingUnionIncludesZeroRectangle) {
    EXPECT_EQ(RectOrRect(R(0, 0, 0, 0), R(100, 100, 10, 10)), R(0, 0, 110, 110));
    EXPECT_EQ(RectOrRect(R(-10, 5, 20, 20), R(100, 100, 10, 10)), R(-10, 5, 120, 105));
}

TEST(CompRectTest, SubtractionPieces) {
    struct Row {
        RECT_S a, b;
        RectList expect;
    } rows[] = {
        {R(0, 0, 100, 100), R(100, 0, 50, 50), {R(0, 0, 100, 100)}},
        {R(0, 0, 100, 100), R(-10, -10, 200, 200), {}},
        {R(0, 0, 100, 100),
         R(25, 25, 50, 50),
         {R(0, 0, 100, 25), R(0, 25, 25, 50), R(75, 25, 25, 50), R(0, 75, 100, 25)}},
        {R(0, 0, 100, 100), R(50, 0, 100, 100), {R(0, 0, 50, 100)}},
        {R(0, 0, 0, 0), R(5, 5, 10, 10), {}},
        {R(0, 0, 0, 0), R(-5, -5, 10, 10), {}},
    };
    for (const Row& r : rows) EXPECT_EQ(Str(r.a - r.b), Str(r.expect)) << r.a << r.b;
}

TEST(CompRectTest, ListSubtractionKeepsOrder) {
    RectList l{R(0, 0, 100, 100), R(200, 0, 100, 100)};
    // Covers the first, cuts the left half of the second.
    EXPECT_EQ(Str(l - R(-10, -10, 260, 200)), Str({R(250, 0, 50, 100)}));
    EXPECT_TRUE((RectList{} - R(0, 0, 10, 10)).empty());
    EXPECT_EQ(Str(R(0, 0, 100, 100) - RectList{R(0, 0, 50, 100), R(50, 0, 50, 50)}), Str({R(50, 50, 50, 50)}));
}

TEST(CompRectTest, TextForm) {
    std::ostringstream os;
    os << R(10, -20, 30, 40) << POINT_S{-1, 2} << SIZE_S{3, 4};
    EXPECT_EQ(os.str(), "{10, -20, 30, 40}{-1, 2}{3, 4}");
}

// ---------------------------------------------------------------- cuts

struct Cut {
    int layer;
    RECT_S rect;
    CUT_FORMAT_S form;
};

std::string Str(const std::vector<Cut>& cuts) {
    std::ostringstream os;
    for (const Cut& c : cuts) os << "L" << c.layer << c.rect << "f" << c.form << " ";
    return os.str();
}

struct Layout {
    WND_INFO_S layers[kLayerArraySize];
    WND_INFO_S cuts[kMaxCuts];
    int count = 0;
    int nCuts = 0;

    explicit Layout(std::vector<RECT_S> rects) {
        for (const RECT_S& r : rects) {
            layers[count].s32VdChn = count + 100;
            layers[count].stRect = r;
            ++count;
        }
    }
    std::vector<Cut> Run(RECT_S screen = R(0, 0, 1920, 1080), bool narrow = true) {
        nCuts = LayerToCut(layers, count, cuts, screen, narrow);
        std::vector<Cut> out;
        for (int i = 0; i < nCuts; ++i) out.push_back({cuts[i].s32Layer, cuts[i].stRect, CutForm(cuts[i])});
        return out;
    }
};

TEST(CompCutTest, FullScreenLayerIsOneNormalCut) {
    Layout l({R(0, 0, 1920, 1080)});
    EXPECT_EQ(Str(l.Run()), Str({{1, R(0, 0, 1920, 1080), CUT_NORMAL}}));
    EXPECT_EQ(l.cuts[0].stCrop, R(0, 0, 0, 0));
    EXPECT_EQ(l.cuts[0].s32VdChn, 100);
}

TEST(CompCutTest, WindowOverBackgroundInCreationOrder) {
    Layout l({R(0, 0, 1920, 1080), R(100, 100, 400, 300)});
    EXPECT_EQ(Str(l.Run()), Str({{1, R(0, 0, 1920, 100), CUT_NORMAL},
                                 {1, R(0, 100, 100, 300), CUT_NORMAL},
                                 {1, R(500, 100, 1420, 300), CUT_NORMAL},
                                 {1, R(0, 400, 1920, 680), CUT_NORMAL},
                                 {2, R(100, 100, 400, 300), CUT_NORMAL}}));
    EXPECT_EQ(l.cuts[4].s32VdChn, 101);
    EXPECT_EQ(CutOriginX(l.cuts[4]), 100);
    EXPECT_EQ(CutOriginY(l.cuts[4]), 100);
}

TEST(CompCutTest, AlignmentClippingAndNegativeCoordinates) {
    {
        Layout l({R(101, 101, 399, 299)});
        EXPECT_EQ(Str(l.Run()), Str({{1, R(102, 102, 400, 300), CUT_NORMAL}}));
        EXPECT_EQ(l.layers[0].stRect, R(102, 102, 400, 300));
        EXPECT_EQ(l.cuts[0].stCrop, R(0, 0, 102, 102));
    }
    {
        Layout l({R(1800, 1000, 400, 300)});
        EXPECT_EQ(Str(l.Run()), Str({{1, R(1800, 1000, 120, 80), CUT_NORMAL}}));
        EXPECT_EQ(l.layers[0].stRect, R(1800, 1000, 400, 300));
        EXPECT_EQ(CutOriginX(l.cuts[0]), 1800);
    }
    {
        Layout l({R(-101, -51, 301, 201)});
        EXPECT_EQ(Str(l.Run(R(1, 1, 1919, 1079))), Str({{1, R(2, 2, 200, 150), CUT_NORMAL}}));
        EXPECT_EQ(l.layers[0].stRect, R(-100, -50, 302, 202));
        EXPECT_EQ(CutOriginX(l.cuts[0]), -100);
        EXPECT_EQ(CutOriginY(l.cuts[0]), -50);
    }
}

TEST(CompCutTest, LayerRemoval) {
    {
        Layout l({R(10, 10, 100, 100), R(10, 10, 100, 100)});
        EXPECT_EQ(Str(l.Run()), Str({{1, R(10, 10, 100, 100), CUT_NORMAL}}));
        EXPECT_EQ(l.count, 1);
        EXPECT_EQ(l.layers[0].s32VdChn, 101);
        EXPECT_EQ(l.cuts[0].s32VdChn, 101);
    }
    {
        // Covered middle layer goes; the top one's cut is renumbered.
        Layout l({R(0, 0, 1920, 1080), R(200, 200, 100, 100), R(100, 100, 400, 400)});
        std::vector<Cut> cuts = l.Run();
        EXPECT_EQ(l.count, 2);
        EXPECT_EQ(l.layers[1].s32VdChn, 102);
        EXPECT_EQ(cuts.back().layer, 2);
        EXPECT_EQ(cuts.back().rect, R(100, 100, 400, 400));
        // The covered layer's edges still split the background's side columns
        // into bands, re-joined vertically.
        int leftColumn = 0;
        for (const Cut& c : cuts)
            if (c.layer == 1 && c.rect.s32X == 0 && c.rect.s32Y == 100) {
                EXPECT_EQ(c.rect, R(0, 100, 100, 400));
                ++leftColumn;
            }
        EXPECT_EQ(leftColumn, 1);
    }
    {
        Layout l({R(2000, 0, 10, 10), R(0, 1100, 10, 10), R(-50, -50, 20, 20)});
        EXPECT_EQ(l.Run().size(), 0u);
        EXPECT_EQ(l.count, 1);
    }
}

TEST(CompCutTest, NarrowStrips) {
    struct Row {
        std::vector<RECT_S> layers;
        Cut expect;  // the background's narrow strip
    } rows[] = {
        {{R(0, 0, 1920, 1080), R(0, 0, 950, 1080), R(970, 0, 950, 1080)}, {1, R(938, 0, 32, 1080), CUT_WIDENED}},
        {{R(0, 0, 1920, 1080), R(0, 0, 1900, 1080)}, {1, R(1888, 0, 32, 1080), CUT_WIDENED}},
        {{R(0, 0, 1920, 1080), R(20, 0, 1900, 1080)}, {1, R(0, 0, 32, 1080), CUT_WIDENED}},
    };
    for (Row& row : rows) {
        Layout l(row.layers);
        std::vector<Cut> cuts = l.Run();
        ASSERT_FALSE(cuts.empty());
        EXPECT_EQ(Str({cuts[0]}), Str({row.expect}));
    }
}

TEST(CompCutTest, NarrowTopmostWindows) {
    {
        Layout l({R(0, 0, 1920, 1080), R(500, 100, 20, 200)});
        std::vector<Cut> cuts = l.Run();
        EXPECT_EQ(Str({cuts.back()}), Str({{2, R(500, 100, 32, 200), CUT_WIDENED}}));
    }
    {
        Layout l({R(0, 0, 1920, 1080), R(1890, 100, 20, 200)});
        std::vector<Cut> cuts = l.Run();
        EXPECT_EQ(Str({cuts.back()}), Str({{2, R(1890, 100, 20, 200), CUT_AT_RIGHT_EDGE}}));
        bool strip = false;
        for (const Cut& c : cuts)
            if (c.layer == 1 && c.rect.s32Y == 100 && c.rect.u32Height == 200 && c.rect.s32X >= 1800) {
                EXPECT_EQ(Str({c}), Str({{1, R(1888, 100, 32, 200), CUT_WIDENED}}));
                strip = true;
            }
        EXPECT_TRUE(strip);
    }
    {
        Layout l({R(0, 0, 1920, 1080), R(0, 0, 950, 1080), R(970, 0, 950, 1080)});
        std::vector<Cut> cuts = l.Run(R(0, 0, 1920, 1080), false);
        for (const Cut& c : cuts) EXPECT_EQ(c.form, CUT_NORMAL);
        EXPECT_EQ(cuts[0].rect, R(950, 0, 20, 1080));
    }
}

TEST(CompCutTest, ManyCrossingWindowsStopAtCapacity) {
    // 32 thin crossing windows need far more than 128 cuts.
    std::vector<RECT_S> rects;
    for (int i = 0; i < 16; ++i) rects.push_back(R(i * 110, 0, 60, 1080));
    for (int i = 0; i < 16; ++i) rects.push_back(R(0, i * 64, 1920, 34));
    Layout l(rects);
    std::vector<Cut> cuts = l.Run();
    EXPECT_EQ(cuts.size(), static_cast<size_t>(kMaxCuts));
    for (const Cut& c : cuts) {
        EXPECT_GE(c.layer, 1);
        EXPECT_LE(c.layer, l.count);
    }
}

}  // namespace
