// Where the OSD puts the seat cells, the walls and their docks.

#include "kvm/kvm_osd_entry.h"

#include <gtest/gtest.h>

#include "compositor/hi_rect.h"

namespace {

TEST(OsdEntry, SeatCellsAndListEntriesFollowTheGrid) {
    const OsdScreen s;
    EXPECT_EQ(SeatCellRect(s, 1, 1, 0, 0), (RECT_S{850, 916, 216, 140}));
    EXPECT_EQ(SeatCellRect(s, 1, 4, 0, 3), (RECT_S{1180, 916, 216, 140}));
    EXPECT_EQ(SeatCellRect(s, 2, 4, 0, 0), (RECT_S{520, 772, 216, 140}));
    EXPECT_EQ(SeatCellRect(s, 2, 4, 1, 0), (RECT_S{520, 916, 216, 140}));

    EXPECT_EQ(WallAreaHeight(s, 1), 688);
    EXPECT_EQ(SeatListEntryHeight(688), 168);
    EXPECT_EQ(WallAreaHeight(s, 2), 544);
    EXPECT_EQ(SeatListEntryHeight(544), 132);
}

TEST(OsdEntry, WallsKeepTheirRatio) {
    const OsdScreen s;
    const struct {
        int w, h;
        RECT_S rect;
    } cases[] = {
        {3840, 1080, {252, 322, 1416, 398}},
        {1920, 1080, {348, 178, 1222, 688}},
        {0, 1080, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(WallScreenRect(s, 688, c.w, c.h), c.rect) << c.w << "x" << c.h;
}

TEST(OsdEntry, AWallWithoutDocksGetsOnePositionPerBox) {
    std::vector<RECT_S> d = BoxDocks(3840, 2160, 2, 2);
    ASSERT_EQ(d.size(), 4u);
    EXPECT_EQ(d[0], (RECT_S{0, 0, 1920, 1080}));
    EXPECT_EQ(d[1], (RECT_S{1920, 0, 1920, 1080}));
    EXPECT_EQ(d[2], (RECT_S{0, 1080, 1920, 1080}));
    EXPECT_EQ(d[3], (RECT_S{1920, 1080, 1920, 1080}));
    // Odd shares are kept even.
    d = BoxDocks(1001, 601, 3, 1);
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[1], (RECT_S{332, 0, 332, 600}));
}

TEST(OsdEntry, ALayoutChoiceMustBeOneOfTheWallsOwnButtons) {
    const struct {
        int choice, buttons, docks;
        bool offered;
    } cases[] = {
        {0, 0x02, 1, true},  {0, 0x1d, 1, false}, {1, 0x04, 2, true},    {2, 0x04, 2, true},
        {2, 0x0b, 2, false}, {100, 0x08, 1, true}, {100, 0x07, 1, false}, {-1, 0, 0, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LayoutChoiceOffered(c.choice, c.buttons, c.docks), c.offered)
            << c.choice << " with buttons 0x" << std::hex << c.buttons;
}

}  // namespace
