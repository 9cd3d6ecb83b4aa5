// The seat pointer: frames of kestrow into pointer positions and flags,
// volume steps, and the rectangles of a drop on a wall.

#include "kvm/kvm_mouse.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "compositor/hi_rect.h"

namespace {

// One relative frame: buttons, dx, dy, wheel.
struct Move {
    int buttons, dx, dy, wheel;
    int x, y, flags;
};

bool Feed(SeatPointer* p, int buttons, int dx, int dy, int wheel, int cols = 2, int rows = 1) {
    const uint8_t f[7] = {0x57, 0xAB, 0x02, static_cast<uint8_t>(buttons), static_cast<uint8_t>(dx),
                          static_cast<uint8_t>(dy), static_cast<uint8_t>(wheel)};
    return AccumulatePointer(f, sizeof f, cols, rows, 1920, 1080, p);
}

TEST(SeatPointer, FramesMoveThePointerOverTheGridAndMakeFlags) {
    SeatPointer p;
    const Move moves[] = {
        // Clamped at the top-left corner.
        {0, -5, -5, 0, 0, 0, 0},
        {0, 100, 50, 0, 100, 50, 0},
        // A press, a release, a second press in the window and near: a
        // double click.
        {1, 0, 0, 0, 100, 50, kMousePress},
        {0, 10, 10, 0, 110, 60, kMouseRelease},
        {1, 0, 0, 0, 110, 60, kMouseDouble},
        {0, 0, 0, 0, 110, 60, kMouseRelease},
        // After a double click the next press is a press again.
        {1, 0, 0, 0, 110, 60, kMousePress},
        {0, 0, 0, 0, 110, 60, kMouseRelease},
        // Too far for a double click.
        {1, 21, 0, 0, 131, 60, kMousePress},
        {0, 0, 0, 0, 131, 60, kMouseRelease},
        // Middle and right buttons change the button state.
        {4, 0, 0, 0, 131, 60, kMouseMiddle},
        {4, 0, 0, 0, 131, 60, 0},
        {2, 0, 0, 0, 131, 60, kMouseRight},
        {0, 0, 0, 0, 131, 60, 0},
        // The wheel: a signed step in bits 8-15.
        {0, 0, 0, 3, 131, 60, 3 * 256},
        {0, 0, 0, -1, 131, 60, -256},
        // The far edge of a 2 x 1 grid.
        {0, 127, 127, 0, 258, 187, 0},
    };
    int i = 0;
    for (const Move& m : moves) {
        ASSERT_TRUE(Feed(&p, m.buttons, m.dx, m.dy, m.wheel));
        EXPECT_EQ(p.x, m.x) << "frame " << i;
        EXPECT_EQ(p.y, m.y) << "frame " << i;
        EXPECT_EQ(p.flags, m.flags) << "frame " << i;
        ++i;
    }
    for (int k = 0; k < 40; ++k) Feed(&p, 0, 127, 127, 0);
    EXPECT_EQ(p.x, 2 * 1920 - 1);
    EXPECT_EQ(p.y, 1080 - 1);

    // The display loop let the window run out: presses are presses.
    SeatPointer q;
    Feed(&q, 1, 0, 0, 0);
    Feed(&q, 0, 0, 0, 0);
    q.delay = 0;
    Feed(&q, 1, 0, 0, 0);
    EXPECT_EQ(q.flags, kMousePress);
}

// A seat text ("MOUSE:x,y,flags") may leave the pointer anywhere an int
// reaches; the next relative frame still lands it on the grid.
TEST(SeatPointer, FramesFromAPointerFarOffTheGridLandOnItsEdge) {
    const struct {
        int x, y, dx, dy, wantX, wantY;
    } cases[] = {
        {INT_MAX, INT_MAX, 5, 84, 2 * 1920 - 1, 1080 - 1},
        {INT_MIN, INT_MIN, -5, -84, 0, 0},
        {INT_MAX, INT_MIN, -128, 127, 2 * 1920 - 1, 0},
    };
    for (const auto& c : cases) {
        SeatPointer p;
        p.x = c.x;
        p.y = c.y;
        EXPECT_TRUE(Feed(&p, 0, c.dx, c.dy, 0));
        EXPECT_EQ(p.x, c.wantX) << c.x << " " << c.dx;
        EXPECT_EQ(p.y, c.wantY) << c.y << " " << c.dy;
    }
}

TEST(SeatPointer, OnlySevenByteRelativeFramesMove) {
    SeatPointer p;
    const uint8_t eight[8] = {0x57, 0xAB, 0x02, 0, 5, 5, 0, 0};
    const uint8_t key[7] = {0x57, 0xAB, 0x01, 0, 5, 5, 0};
    EXPECT_FALSE(AccumulatePointer(eight, sizeof eight, 1, 1, 1920, 1080, &p));
    EXPECT_FALSE(AccumulatePointer(key, sizeof key, 1, 1, 1920, 1080, &p));
    EXPECT_FALSE(AccumulatePointer(eight, 6, 1, 1, 1920, 1080, &p));
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
}

TEST(SeatVolume, MuteWheelAndMixWeight) {
    const struct {
        int in, out;
    } mute[] = {{990, -10}, {50, 1050}, {-10, 990}, {1200, 0}, {101, -100}, {100, 1100}};
    for (const auto& m : mute) EXPECT_EQ(ToggleMute(m.in), m.out) << m.in;

    const struct {
        int in, step, out;
        bool send;
    } wheel[] = {
        {-49, 3, -46, true}, {-1, 2, 1, false},   {0, 5, 1, false},     {-50, -5, -51, false},
        {-51, 1, -50, true}, {1010, 0, -1, true}, {940, 1, -48, true},  {-10, -1, -11, true},
    };
    for (const auto& w : wheel) {
        bool send = !w.send;
        EXPECT_EQ(WheelVolume(w.in, w.step, &send), w.out) << w.in << " + " << w.step;
        EXPECT_EQ(send, w.send) << w.in << " + " << w.step;
    }

    char text[40];
    const struct {
        int v;
        const char* text;
    } mix[] = {{5, "{SetAoMixWeight;-1:-100}"},
               {-50, "{SetAoMixWeight;-1:-50}"},
               {0, "{SetAoMixWeight;-1:0}"},
               {-51, "{SetAoMixWeight;-1:-100}"},
               {1010, "{SetAoMixWeight;-1:-100}"}};
    for (const auto& m : mix) {
        MixWeightText(m.v, text, sizeof text);
        EXPECT_STREQ(text, m.text) << m.v;
    }
}

TEST(SeatDrop, MultiViewFillsItsRectangleInMultiplesOfFour) {
    const RECT_S r{100, 50, 320, 204};
    std::vector<RECT_S> w = FillMultiView(r, 2, 2);
    ASSERT_EQ(w.size(), 4u);
    const RECT_S want[] = {{100, 50, 160, 100}, {260, 50, 160, 100}, {100, 150, 160, 104}, {260, 150, 160, 104}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(w[i], want[i]) << i;
        EXPECT_EQ(w[i].u32Width % 4, 0u);
        EXPECT_EQ(w[i].u32Height % 4, 0u);
    }
    // An odd size: the last column and row end at the edge rounded down.
    w = FillMultiView(RECT_S{0, 0, 1001, 603}, 3, 2);
    ASSERT_EQ(w.size(), 6u);
    EXPECT_EQ(w[2].s32X + static_cast<int>(w[2].u32Width), 1000);
    EXPECT_EQ(w[5].s32Y + static_cast<int>(w[5].u32Height), 600);
    for (const RECT_S& x : w) EXPECT_EQ(x.u32Width % 4 + x.u32Height % 4, 0u);
    EXPECT_TRUE(FillMultiView(r, 0, 2).empty());
}

TEST(SeatDrop, FreeDropStaysOnTheWallAndConvertsToWallPixels) {
    const RECT_S screen{252, 178, 1416, 398};
    const struct {
        int px, py;
        RECT_S rect;
    } cases[] = {
        {800, 300, {640, 198, 320, 204}},
        {260, 180, {252, 178, 320, 204}},
        {1660, 570, {1348, 372, 320, 204}},
    };
    for (const auto& c : cases) EXPECT_EQ(FreeDropRect(screen, c.px, c.py), c.rect) << c.px << "," << c.py;
    // A wall drawn smaller than the drop: the drop is cut to the wall.
    EXPECT_EQ(FreeDropRect(RECT_S{100, 100, 200, 100}, 150, 150), (RECT_S{100, 100, 200, 100}));

    EXPECT_EQ(ScreenToWall(RECT_S{252, 178, 708, 199}, screen, 3840, 1080), (RECT_S{0, 0, 1920, 540}));
    EXPECT_EQ(ScreenToWall(RECT_S{1, 1, 1, 1}, RECT_S{0, 0, 0, 0}, 3840, 1080), (RECT_S{0, 0, 0, 0}));
}

}  // namespace
