// The open OSD stepped one output frame at a time on the software
// platform: the volume bar, the request time-outs with what they send, the
// seat list's unanswered calls and pushes, the pointer and the drag box on
// a seat of two boxes, and the live moving and resizing of a wall window.

#include <gtest/gtest.h>

#include <string>

#include "kvm/tests/kvm_screen_fixture.h"
#include "tests/comp_platform_fixture.h"
#include "shell/global.h"
#include "compositor/hi_rect.h"
#include "compositor/hi_lowlatency.h"
#include "compositor/hi_lowlatency_draw.h"
#include "media/hi_lowlatency_frame.h"
#include "kvm/kvm.h"
#include "kvm/kvm_geometry.h"
#include "kvm/kvm_osd_paint.h"
#include "kvm/kvm_seat.h"
#include "kvm/kvm_screen.h"
#include "kvm_pictures.h"
#include "mpi_vdec.h"
#include "testing/udp_peer.h"
#include "udp_socket.h"

namespace {

using comp_test::Y;

constexpr int W = 1920;
constexpr int H = 1080;
constexpr uint8_t kBack = 140;  // the background picture's luma

// A flat grey rectangle, by the platform's fill (a per-pixel loop is slow
// over whole frames under the sanitizer).
void Fill(const VIDEO_FRAME_INFO_S& f, int x, int y, int w, int h, uint8_t luma, uint8_t u, uint8_t v) {
    ASSERT_EQ(1, HI35xx_SetYUV420FrameYUV(const_cast<VIDEO_FRAME_INFO_S*>(&f), x, y, static_cast<HI_U32>(w),
                                          static_cast<HI_U32>(h), MakeYUV(luma, u, v)));
}

uint8_t LumaOf(uint8_t r, uint8_t g, uint8_t b) { return static_cast<uint8_t>(RGBToYUV(MakeRGB(r, g, b)) & 0xFF); }

class KvmOsdPageTest : public kvmtest::KvmScreenFixture {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(StartScreen(W, H));
        for (int i = 1; i <= 10; ++i) HI35xx_SetVFrmInfo(&g_compositor.stVoFrmInfo[i], i, 1920, 1080);
        for (int i = 0; i <= 10; ++i) Fill(g_compositor.stVoFrmInfo[i], 0, 0, i == 0 ? W + 64 : W, H, 0, 128, 128);
        Fill(g_compositor.stVoFrmInfo[2], 0, 0, W, H, kBack, 128, 128);
        for (int i = 0; i < kMaxPushes; ++i) g_seat.push_list[i].rect = RECT_S{0, 16 + 160 * i, 2 * 220 + 20, 144};
        g_seat.local_kvm.apply_rect = RECT_S{W - 240, 16, 240, 144};
        g_seat.local_kvm.call_rect = RECT_S{W - 240, 272, 240, 144};
        g_seat.local_ip = "127.0.0.2";
        g_seatScreen.kvm_osd_mode = 2;
        ASSERT_GE(sock_.CreateUDPClient("127.0.0.1", 0, false, false), 0);
    }
    void Step(int n = 1) {
        for (int k = 0; k < n; ++k) LowLatencyKvmMode(&sock_, nullptr);
    }
    // A seat of cols x 1 boxes 127.0.0.2, 127.0.0.5, ...; this box is `own`.
    void Seat(int cols, int own) {
        KvmSeatSetForScreen(cols, 1, false, false);
        const char* boxes[] = {"127.0.0.2", "127.0.0.5", "127.0.0.6", "127.0.0.8"};
        for (int c = 0; c < cols; ++c) g_seat.local_kvm.box_ip[0][c] = boxes[c];
        g_seat.local_kvm.own_col = own;
        g_seat.local_kvm.own_row = 0;
    }
    uint8_t Canvas(int x, int y) { return Y(g_compositor.stVoFrmInfo[1], x, y); }

    UDPSocket sock_;
};

TEST_F(KvmOsdPageTest, VolumeBarFollowsTheLevelAndShowsMuteInGrey) {
    g_seat.mouse_here = 1;
    g_seat.ui_mode = 0;
    const uint8_t box = LumaOf(0, 0, 64), orange = LumaOf(255, 128, 0), grey = LumaOf(64, 64, 64);
    struct Case {
        int volume;
        uint8_t bar;
        int height;
    } cases[] = {
        {-10, orange, 80},
        {990, grey, 80},   // muted at -10
        {-60, box, 0},     // below the scale: the dark box alone
        {0, orange, 100},
        {-50, box, 0},
    };
    for (const Case& c : cases) {
        g_seat.ao_volume = c.volume;
        g_seat.update_ui = 0;
        Step();
        int height = 0;
        for (int y = H - 9; y >= H - 110 && Y(g_compositor.stVoFrmInfo[1], W - 24, y) == c.bar && c.height; --y) ++height;
        EXPECT_EQ(c.height, height) << c.volume;
        EXPECT_NEAR(box, Canvas(W - 24, H - 109), 1) << c.volume;
        EXPECT_EQ(kBack, Canvas(W - 50, H - 50)) << "beside the bar: the background";
    }
}

TEST(KvmCountDown, WholeSecondsRoundedUp) {
    struct Case {
        int frames;
        const char* text;
    } cases[] = {{0, "1s..."}, {59, "1s..."}, {60, "2s..."}, {119, "2s..."}, {125, "3s..."}, {1800, "31s..."}};
    for (const Case& c : cases) EXPECT_EQ(c.text, kvm_paint::CountDown(c.frames)) << c.frames;
}

TEST_F(KvmOsdPageTest, AnExpiredPushEntryMovesTheOthersUpAndLeavesRequestModeAtOnce) {
    Seat(2, 0);
    box::testing::UdpPeer other("127.0.0.5", 41237);
    g_seat.mouse_here = 1;
    g_seat.ui_mode = 3;
    struct Entry {
        const char* ip;
        int user, seat, input, flags, level, timer;
    } entries[] = {{"127.0.0.20", 1, 2, 3, 1, 0, 0}, {"127.0.0.21", 4, 5, 6, 2, 1, 500}, {"127.0.0.22", 7, 8, 9, 3, 2, 700}};
    for (int i = 0; i < 3; ++i) {
        push_info& p = g_seat.push_list[i];
        p.ip = entries[i].ip;
        p.user = entries[i].user;
        p.seat = entries[i].seat;
        p.input = entries[i].input;
        p.flags = entries[i].flags;
        p.level = entries[i].level;
        p.timer = entries[i].timer;
    }
    g_seat.push_num = 3;
    Step();
    ASSERT_EQ(2, g_seat.push_num);
    for (int i = 0; i < 2; ++i) {
        const Entry& e = entries[i + 1];
        EXPECT_EQ(e.ip, g_seat.push_list[i].ip);
        EXPECT_EQ(e.user, g_seat.push_list[i].user);
        EXPECT_EQ(e.seat, g_seat.push_list[i].seat);
        EXPECT_EQ(e.input, g_seat.push_list[i].input);
        EXPECT_EQ(e.flags, g_seat.push_list[i].flags);
        EXPECT_EQ(e.level, g_seat.push_list[i].level);
        EXPECT_EQ(e.timer - 1, g_seat.push_list[i].timer) << "and counted down in the same frame";
        EXPECT_EQ(16 + 160 * i, g_seat.push_list[i].rect.s32Y) << "rectangles stay with their places";
    }
    EXPECT_EQ(-1, g_seat.push_list[2].input);
    std::string text;
    ASSERT_TRUE(other.Recv(&text, 10000));
    EXPECT_EQ("QUITMODE3:2", text);
    EXPECT_FALSE(other.Recv(&text, 200)) << text;
}

TEST_F(KvmOsdPageTest, RequestCountDownsRepaintEachSecondWithoutVideo) {
    g_seat.mouse_here = 1;
    g_seat.ui_mode = 3;
    g_seat.push_list[0].input = 1;
    g_seat.push_num = 1;
    struct Case {
        int timer;
        bool repaint;
    } cases[] = {{125, false}, {120, true}, {119, false}, {60, true}, {1, false}};
    for (const Case& c : cases) {
        g_seat.push_list[0].timer = c.timer;
        g_seat.update_ui = 0;
        Step();
        EXPECT_EQ(c.repaint, g_seat.update_ui != 0) << c.timer;
        EXPECT_EQ(c.timer - 1, g_seat.push_list[0].timer);
    }
}

TEST_F(KvmOsdPageTest, DialogsEndWhenTheirTimersRunOut) {
    Seat(2, 0);
    box::testing::UdpPeer other("127.0.0.5", 41237);
    g_seat.ui_mode = 3;
    g_seat.mouse_here = 0;  // the time-outs of the dialogs run with the pointer anywhere
    g_seat.local_kvm.apply_user = 1;
    g_seat.local_kvm.apply_ip = "127.0.0.30";
    g_seat.local_kvm.apply_input = 2;
    g_seat.local_kvm.apply_timer = 2;
    g_seat.local_kvm.call_user = 3;
    g_seat.local_kvm.call_ip = "127.0.0.31";
    g_seat.local_kvm.call_timer = 1;
    Step();
    EXPECT_EQ(1, g_seat.local_kvm.apply_timer);
    EXPECT_EQ(0, g_seat.local_kvm.call_timer);
    std::string text;
    EXPECT_FALSE(other.Recv(&text, 200)) << text;
    Step();
    EXPECT_EQ(-1, g_seat.local_kvm.call_user);
    EXPECT_TRUE(g_seat.local_kvm.call_ip.empty());
    ASSERT_TRUE(other.Recv(&text, 10000));
    EXPECT_EQ("QUITMODE3", text);
    Step();
    EXPECT_EQ(-1, g_seat.local_kvm.apply_user);
    EXPECT_TRUE(g_seat.local_kvm.apply_ip.empty());
    EXPECT_EQ(-1, g_seat.local_kvm.apply_input);
    ASSERT_TRUE(other.Recv(&text, 10000));
    EXPECT_EQ("QUITMODE3", text);
}

TEST_F(KvmOsdPageTest, UnansweredCallsAndPushesOfTheSeatListEnd) {
    g_seat.ui_mode = 2;
    g_seat.kvm_num = 2;
    g_seat.local_kvm.kvm_count = 2;
    g_seat.local_kvm.kvm_list[0] = 0;
    g_seat.local_kvm.kvm_list[1] = 1;
    // Seat 0 never acknowledges; seat 1 did.
    g_seat.kvms[0].ack = 0;
    g_seat.kvms[1].ack = 1;
    for (int k = 0; k < 2; ++k) {
        kvm_info& seat = g_seat.kvms[k];
        seat.call_state = 1;
        seat.call_timer = 1800;
        seat.push_count = 2;
        seat.push_input[0] = 4;
        seat.push_state[0] = 3;
        seat.push_timer[0] = 1800;
        seat.push_input[1] = 5;
        seat.push_state[1] = 1;
        seat.push_timer[1] = 0;
    }
    Step(60);
    EXPECT_EQ(1, g_seat.kvms[0].call_state) << "60 frames are granted";
    EXPECT_EQ(2, g_seat.kvms[0].push_count);
    Step(2);
    EXPECT_EQ(0, g_seat.kvms[0].call_state);
    EXPECT_EQ(0, g_seat.kvms[0].call_timer);
    ASSERT_EQ(1, g_seat.kvms[0].push_count) << "the waiting push of a silent seat goes";
    EXPECT_EQ(5, g_seat.kvms[0].push_input[0]);
    EXPECT_EQ(1, g_seat.kvms[0].push_state[0]);
    EXPECT_EQ(-1, g_seat.kvms[0].push_input[1]);
    EXPECT_EQ(1, g_seat.kvms[1].call_state) << "acknowledged: the call runs on";
    EXPECT_EQ(3, g_seat.kvms[1].push_state[0]);
    // Until the acknowledged call and push run out.
    g_seat.kvms[1].call_timer = 2;
    g_seat.kvms[1].push_timer[0] = 2;
    Step(2);
    EXPECT_EQ(1, g_seat.kvms[1].call_state);
    EXPECT_EQ(3, g_seat.kvms[1].push_state[0]);
    Step();
    EXPECT_EQ(0, g_seat.kvms[1].call_state);
    EXPECT_EQ(2, g_seat.kvms[1].push_count);
    EXPECT_EQ(1, g_seat.kvms[1].push_state[0]) << "unanswered";
}

// The pointer roams over a seat of two boxes side by side; each box draws
// it only when more than half of the drag box around it lies on the box.
TEST_F(KvmOsdPageTest, PointerAtTheBorderOfTwoBoxes) {
    g_seat.ui_mode = 2;
    g_seat.mouse_here = 1;
    struct Case {
        int global_x;
        int own;
        bool drawn;
    } cases[] = {
        {1919, 0, true}, {1919, 1, false}, {1920, 0, false}, {1920, 1, false},
        {1921, 0, false}, {1921, 1, false}, {1922, 0, false}, {1922, 1, true},
    };
    for (const Case& c : cases) {
        Seat(2, c.own);
        Fill(g_compositor.stVoFrmInfo[4], 0, 0, W, H, kBack, 128, 128);
        g_seat.real_global_mouse_x = c.global_x;
        g_seat.real_global_mouse_y = 540;
        g_seat.mouse_x = c.global_x % W;
        g_seat.mouse_y = 540;
        g_seat.update_ui = 0;
        Step();
        // The arrow's first column is its black outline.
        EXPECT_EQ(c.drawn ? 0 : kBack, Canvas(c.global_x % W, 545)) << c.global_x << " on box " << c.own;
    }
}

TEST_F(KvmOsdPageTest, DragBoxIsSharedByTheBoxesItStraddles) {
    g_seat.ui_mode = 2;
    g_seat.mouse_here = 1;
    g_seat.in_signal_num = 1;
    g_seat.sel_input = 0;
    g_seat.sel_multi = -1;
    g_seat.mouse_drag = 20;
    const int boxTop = H - 4 - 204;
    struct Case {
        int global_x;
        int own;
        int first, last;  // columns of the box on this screen, -1: none
    } cases[] = {
        {1910, 0, 1750, 1919},  // 10 px left of the border: 170 columns here ...
        {1910, 1, 0, 149},      // ... and 150 on the right box
        {1780, 0, 1620, 1919},
        {1780, 1, -1, -1},      // 20 columns would fall on the right box: none
    };
    for (const Case& c : cases) {
        Seat(2, c.own);
        Fill(g_compositor.stVoFrmInfo[4], 0, 0, W, H, kBack, 128, 128);
        Fill(g_compositor.stVoFrmInfo[3], 0, 0, W, H, 30, 128, 128);
        Fill(g_compositor.stVoFrmInfo[3], 0, boxTop, 320, 204, 200, 128, 128);
        g_seat.real_global_mouse_x = c.global_x;
        g_seat.real_global_mouse_y = 540;
        g_seat.mouse_x = 5;  // the pointer is drawn away from the probes
        g_seat.mouse_y = 5;
        g_seat.update_ui = 0;
        Step();
        const int top = 540 - 102;
        if (c.first < 0) {
            EXPECT_EQ(kBack, Canvas(10, top + 10)) << c.global_x;
            continue;
        }
        EXPECT_EQ(200, Canvas(c.first, top)) << c.global_x << " on box " << c.own;
        EXPECT_EQ(200, Canvas(c.last, top + 203));
        if (c.first > 0) {
            EXPECT_EQ(kBack, Canvas(c.first - 1, top + 10));
        }
        if (c.last < W - 1) {
            EXPECT_EQ(kBack, Canvas(c.last + 1, top + 10));
        }
        EXPECT_EQ(kBack, Canvas(c.first + 2, top - 1));
        EXPECT_EQ(kBack, Canvas(c.first + 2, top + 204));
    }
}

// A 3840 x 2160 wall drawn at {100, 100, 960, 540}: one screen pixel is
// four wall units, the least window edge m is 200 units (50 pixels).
class KvmWallEditTest : public KvmOsdPageTest {
protected:
    void SetUp() override {
        KvmOsdPageTest::SetUp();
        if (HasFatalFailure()) return;
        g_seat.panel_num = 1;
        panel_info& wall = g_seat.panels[0];
        wall.uuid = 7;
        wall.ip = "127.0.0.7";
        wall.size_w = 3840;
        wall.size_h = 2160;
        wall.screen_rect = RECT_S{100, 100, 960, 540};
        wall.window_count = 1;
        wall.window_name[0] = "127.0.0.3-0";
        wall.window_multi[0] = -1;
        Window(RECT_S{0, 0, 1920, 1080});
        g_seat.ui_mode = 1;
        g_seat.mouse_here = 1;
        g_seat.mouse_drag = 20;
        g_seat.sel_panel = 0;
        g_seat.sel_window = 0;
        g_seat.sel_multi = -1;
        g_seat.real_global_mouse_x = 600;
        g_seat.real_global_mouse_y = 300;
    }
    void Window(RECT_S r) {
        g_seat.panels[0].window_wall_rect[0] = r;
        g_seat.panels[0].window_screen_rect[0] = GetWindowRect(0, r);
    }
    void PointerAt(int x, int y) {
        g_seat.mouse_x = x;
        g_seat.mouse_y = y;
        g_seat.real_global_mouse_x = x;
        g_seat.real_global_mouse_y = y;
    }
    const RECT_S& WallRect() { return g_seat.panels[0].window_wall_rect[0]; }
    const RECT_S& ScreenRect() { return g_seat.panels[0].window_screen_rect[0]; }
};

TEST_F(KvmWallEditTest, MovingFollowsThePointerAndStaysOnTheWall) {
    g_seat.move_flg = 1;
    g_seat.move_bk_x = 400;  // gripped 100 pixels into the window
    g_seat.move_bk_y = 0;
    PointerAt(100 + 200, 100);
    Step();
    EXPECT_EQ(402, WallRect().s32X) << "100 pixels are 400 units, then +2 rounded down to even";
    EXPECT_EQ(2, WallRect().s32Y);
    EXPECT_EQ(1920u, WallRect().u32Width);
    EXPECT_EQ(GetWindowRect(0, WallRect()), ScreenRect());
    PointerAt(1059, 639);  // far right and down, still on the wall
    Step();
    EXPECT_LE(WallRect().s32X + static_cast<int>(WallRect().u32Width), 3840);
    EXPECT_LE(WallRect().s32Y + static_cast<int>(WallRect().u32Height), 2160);
    EXPECT_GE(WallRect().s32X, 1900);
    EXPECT_EQ(1, g_seat.move_flg);
}

TEST_F(KvmWallEditTest, ResizingStopsAtTheLeastEdge) {
    struct Case {
        int flags;
        int px, py;
        RECT_S wall, screen;
    } cases[] = {
        // The left edge dragged beyond the right edge stops m = 200 short of it.
        {1, 1000, 200, RECT_S{1720, 0, 200, 1080}, RECT_S{530, 100, 50, 270}},
        // The right edge dragged left of the left edge likewise.
        {2, 50, 200, RECT_S{0, 0, 200, 1080}, RECT_S{100, 100, 50, 270}},
        // The bottom edge pulled down to the wall's foot.
        {8, 300, 700, RECT_S{0, 0, 1920, 2160}, RECT_S{100, 100, 480, 540}},
        // Left wins over right, top over bottom.
        {1 | 2 | 4 | 8, 300, 200, RECT_S{800, 400, 1120, 680}, RECT_S{300, 200, 280, 170}},
    };
    for (const Case& c : cases) {
        Window(RECT_S{0, 0, 1920, 1080});
        g_seat.resize_flg = c.flags;
        PointerAt(c.px, c.py);
        Step();
        EXPECT_EQ(c.wall, WallRect()) << c.flags;
        EXPECT_EQ(c.screen, ScreenRect()) << c.flags;
    }
}

TEST_F(KvmWallEditTest, DraggedOffTheWallTheMoveStopsAndTheWallIsAskedOnce) {
    box::testing::UdpPeer wallBox("127.0.0.7", 41234);
    g_seat.move_flg = 1;
    g_seat.move_bk_x = 0;
    g_seat.move_bk_y = 0;
    PointerAt(300, 300);
    Step();
    const RECT_S last = ScreenRect();
    PointerAt(50, 300);  // left of the wall
    Step();
    EXPECT_EQ(0, g_seat.move_flg);
    EXPECT_NE(0, g_seat.update_ui.load());
    EXPECT_EQ(ScreenRect().s32X + 2, g_seat.jpeg_info[9].x.load());
    EXPECT_EQ(ScreenRect().s32Y + 2, g_seat.jpeg_info[9].y.load());
    EXPECT_EQ(static_cast<int>(ScreenRect().u32Width) - 4, g_seat.jpeg_info[9].w.load());
    EXPECT_EQ(static_cast<int>(ScreenRect().u32Height) - 4, g_seat.jpeg_info[9].h.load());
    EXPECT_EQ(100, ScreenRect().s32X) << "kept at the wall's edge";
    EXPECT_EQ(last.s32Y, ScreenRect().s32Y);
    std::string text;
    ASSERT_TRUE(wallBox.Recv(&text, 10000));
    EXPECT_EQ("{GetWindows;7;127.0.0.2,41237}", text);
    Step(3);
    EXPECT_FALSE(wallBox.Recv(&text, 200)) << text;
}

// A multi-view of two sources side by side is edited as one rectangle and
// laid out again as its grid.
TEST_F(KvmWallEditTest, AMultiViewGroupMovesAndResizesAsOne) {
    g_seat.in_signal_num = 2;
    g_seat.in_signals[0].name = "127.0.0.3-0";
    g_seat.in_signals[1].name = "127.0.0.3-1";
    g_seat.multi_signal_num = 1;
    g_seat.multi_signals[0] = multi_signal_info{};
    g_seat.multi_signals[0].cols = 2;
    g_seat.multi_signals[0].rows = 1;
    g_seat.multi_signals[0].signal_index[0][0] = 0;
    g_seat.multi_signals[0].signal_index[0][1] = 1;
    panel_info& wall = g_seat.panels[0];
    wall.window_count = 2;
    auto place = [&wall] {
        const RECT_S cells[] = {{0, 0, 960, 540}, {960, 0, 960, 540}};
        for (int i = 0; i < 2; ++i) {
            wall.window_name[i] = g_seat.in_signals[i].name;
            wall.window_multi[i] = 0;
            wall.window_wall_rect[i] = cells[i];
            wall.window_screen_rect[i] = GetWindowRect(0, cells[i]);
        }
    };
    place();
    g_seat.sel_window = 1;
    g_seat.sel_multi = 0;
    g_seat.move_flg = 1;
    g_seat.move_bk_x = 0;
    g_seat.move_bk_y = 0;
    PointerAt(100 + 200, 100);
    Step();
    EXPECT_EQ((RECT_S{802, 2, 960, 540}), wall.window_wall_rect[0]);
    EXPECT_EQ((RECT_S{1762, 2, 960, 540}), wall.window_wall_rect[1]);
    EXPECT_EQ(GetWindowRect(0, wall.window_wall_rect[1]), wall.window_screen_rect[1]);

    place();
    g_seat.move_flg = 0;
    g_seat.resize_flg = 2;
    PointerAt(100 + 750, 150);
    Step();
    EXPECT_EQ((RECT_S{0, 0, 1500, 540}), wall.window_wall_rect[0]);
    EXPECT_EQ((RECT_S{1500, 0, 1500, 540}), wall.window_wall_rect[1]);
    EXPECT_EQ(850, wall.window_screen_rect[1].s32X + static_cast<int>(wall.window_screen_rect[1].u32Width))
        << "the last column ends at the group's new right edge";
}

TEST_F(KvmWallEditTest, SizeLabelAboveTheWall) {
    // The glyph rows of the font picture as one flat luma.
    Fill(g_compositor.stVoFrmInfo[5], 0, 0, W, 24, 60, 128, 128);
    Fill(g_compositor.stVoFrmInfo[4], 0, 0, W, H, kBack, 128, 128);
    g_seat.show_size = 1;
    g_seat.mouse_drag = 0;
    g_seat.update_ui = 0;
    Window(RECT_S{0, 0, 1920, 1080});
    Step();
    // "(0,0),1920x1080" is 15 glyphs centred on x 580 in the row above the wall.
    EXPECT_EQ(60, Canvas(580, 76 + 12));
    EXPECT_EQ(60, Canvas(580 - 80, 76 + 12));
    EXPECT_EQ(kBack, Canvas(580 - 100, 76 + 12));
    EXPECT_EQ(kBack, Canvas(580, 76 + 30));
}

}  // namespace

// ---- The menu painted from the seat-list pictures ----

namespace {

class KvmOsdMenuTest : public KvmOsdPageTest {
protected:
    void SetUp() override {
        KvmOsdPageTest::SetUp();
        if (HasFatalFailure()) return;
        // Every cell and sprite of picture n reads as luma 200 + n.
        for (int n = 0; n < 4; ++n) Fill(g_compositor.stVoFrmInfo[5 + n], 0, 0, W, H, static_cast<uint8_t>(200 + n), 128, 128);
        g_seat.mouse_here = 1;
    }
    uint8_t Menu(int x, int y) { return Y(g_compositor.stVoFrmInfo[3], x, y); }
    uint8_t Composed(int x, int y) { return Y(g_compositor.stVoFrmInfo[4], x, y); }
    void Repaint() {
        g_seat.update_ui = 1;
        Step();
    }
};

TEST_F(KvmOsdMenuTest, ItemCellsComeFromTheirPicture) {
    // Item 21 is the first cell of picture 0's second column; item 147 the
    // first of picture 1; numbers past the fourth picture draw nothing.
    Fill(g_compositor.stVoFrmInfo[5], 220, 48, 220, 24, 70, 128, 128);
    Fill(g_compositor.stVoFrmInfo[5], 220, 72, 220, 24, 75, 128, 128);
    Fill(g_compositor.stVoFrmInfo[6], 0, 48, 220, 24, 90, 128, 128);
    Fill(g_compositor.stVoFrmInfo[6], 0, 72, 220, 24, 95, 128, 128);
    struct Case {
        int item;
        bool highlighted;
        uint8_t luma;
    } cases[] = {{21, false, 70}, {21, true, 75}, {147, false, 90}, {147, true, 95}, {4 * 147, false, 0}, {-1, false, 0}};
    for (const Case& c : cases) {
        Fill(g_compositor.stVoFrmInfo[3], 0, 0, 256, 64, 0, 128, 128);
        kvm_paint::Item(3, c.item, 10, 20, c.highlighted, 220);
        EXPECT_EQ(c.luma, Menu(10, 20)) << c.item;
        EXPECT_EQ(c.luma, Menu(229, 43)) << c.item;
        EXPECT_EQ(0, Menu(230, 20)) << c.item;
        EXPECT_EQ(0, Menu(10, 44)) << c.item;
    }
}

TEST_F(KvmOsdMenuTest, NarrowWindowsGetNoLabel) {
    g_seat.ui_mode = 1;
    g_seat.in_signal_num = 1;
    g_seat.in_signals[0].name = "127.0.0.3-0";
    g_seat.panel_num = 1;
    g_seat.local_kvm.panel_count = 1;
    g_seat.local_kvm.panel_list[0] = 0;
    g_seat.sel_panel = 0;
    panel_info& wall = g_seat.panels[0];
    wall.screen_rect = RECT_S{400, 200, 960, 540};
    wall.window_count = 2;
    wall.window_name[0] = wall.window_name[1] = "127.0.0.3-0";
    wall.window_multi[0] = wall.window_multi[1] = -1;
    wall.window_screen_rect[0] = RECT_S{500, 300, 36, 100};
    wall.window_screen_rect[1] = RECT_S{700, 300, 34, 100};
    Repaint();
    EXPECT_EQ(200, Menu(503, 303)) << "36 wide: a 32-pixel label";
    EXPECT_NE(200, Menu(703, 303)) << "34 wide: no label";
    EXPECT_EQ(LumaOf(32, 56, 100), Menu(503, 390)) << "the window's inside";
    EXPECT_EQ(LumaOf(0, 160, 255), Menu(700, 350)) << "the window's edge";
}

TEST_F(KvmOsdMenuTest, SeatListShowsAtMostFourSeats) {
    g_seat.ui_mode = 2;
    g_seat.kvm_num = 8;
    for (int k = 0; k < 8; ++k) g_seat.local_kvm.kvm_list[k] = k;
    const int top = g_seat.preview_h + 50;
    struct Case {
        int count, start;
        int shown;
    } cases[] = {{6, 0, 4}, {6, 5, 1}, {6, 6, 0}, {3, 7, 0}, {2, 0, 2}};
    g_seat.kvm_h = 120;  // four entries clear of the drag bar
    for (const Case& c : cases) {
        Fill(g_compositor.stVoFrmInfo[3], 0, 0, W, H, 0, 128, 128);
        g_seat.local_kvm.kvm_count = c.count;
        g_seat.sel_kvm_start = c.start;
        Repaint();
        for (int i = 0; i < 4; ++i) {
            const int y = top + i * (g_seat.kvm_h + 4) + 6;
            EXPECT_EQ(i < c.shown ? LumaOf(32, 56, 100) : 0, Menu(220 + 40, y)) << c.count << "-" << c.start << " entry " << i;
        }
    }
}

TEST_F(KvmOsdMenuTest, OpenWallListIsBlendedToItsEnd) {
    g_seat.ui_mode = 1;
    g_seat.panel_num = 2;
    g_seat.local_kvm.panel_count = 2;
    g_seat.local_kvm.panel_list[0] = 0;
    g_seat.local_kvm.panel_list[1] = 1;
    g_seat.sel_panel = 0;
    g_seat.panels[0].screen_rect = RECT_S{400, 200, 960, 540};
    const int x = W - 220 + 100;
    const int end = g_seat.preview_h + 24 + 2 * 24;
    for (int open : {0, 1}) {
        g_seat.panel_list_on = open;
        Repaint();
        const int bottom = open ? end : g_seat.preview_h + 24;
        EXPECT_NE(kBack, Composed(x, bottom - 2)) << open;
        EXPECT_EQ(kBack, Composed(x, bottom + 1)) << open;
    }
}

TEST_F(KvmOsdMenuTest, RequestModeWithoutEntriesIsAllBackground) {
    g_seat.ui_mode = 3;
    g_seat.push_num = 0;
    Fill(g_compositor.stVoFrmInfo[4], 0, 0, W, H, 0, 128, 128);
    Repaint();
    for (int y : {0, 20, 100, 500, 1079})
        for (int x : {0, 100, 470, 960, 1700, 1919}) EXPECT_EQ(kBack, Composed(x, y)) << x << "," << y;
}

}  // namespace

// ---- Live preview tiles ----

namespace {

class KvmOsdTileTest : public KvmOsdPageTest {
protected:
    void SetUp() override {
        KvmOsdPageTest::SetUp();
        if (HasFatalFailure()) return;
        for (int j = 0; j < kJpegTiles; ++j) {
            VDEC_CHN_ATTR_S attr{};
            attr.enType = PT_JPEG;
            attr.u32BufSize = 1920 * 1080;
            attr.u32Priority = 1;
            attr.u32PicWidth = 1920;
            attr.u32PicHeight = 1080;
            ASSERT_EQ(HI_SUCCESS, HI_MPI_VDEC_CreateChn(j, &attr));
            ASSERT_EQ(HI_SUCCESS, HI_MPI_VDEC_StartRecvStream(j));
            channels_ = j + 1;
        }
        // A flat grey snapshot of luma 180.
        platform::Screen pic;
        pic.width = 320;
        pic.height = 180;
        pic.luma.assign(320 * 180, 180);
        pic.chroma.assign(320 * 90, 128);
        ASSERT_EQ(0, platform::WriteJpegFile(pic, root_.Host("/tile.jpg")));
        jpeg_ = root_.ReadFile("/tile.jpg");
        ASSERT_FALSE(jpeg_.empty());
        g_seat.ui_mode = 0;
        g_seat.mouse_here = 1;
        g_seat.in_signal_num = 2;
        g_seat.in_group_num = 1;
        g_seat.local_kvm.group_count = 1;
        g_seat.local_kvm.group_list[0] = 0;
        g_seat.local_kvm.sel_group_pos = 0;
        g_seat.sel_group = 0;
        g_seat.real_global_mouse_x = 1500;  // the pointer away from the tiles
        g_seat.real_global_mouse_y = 600;
        g_seat.mouse_x = 1500;
        g_seat.mouse_y = 600;
    }
    void TearDown() override {
        for (int j = 0; j < channels_; ++j) {
            HI_MPI_VDEC_StopRecvStream(j);
            HI_MPI_VDEC_DestroyChn(j);
        }
        KvmOsdPageTest::TearDown();
    }
    void Tile(int j, int signal, RECT_S r) {
        g_seat.jpeg_info[j].state = 1;
        g_seat.jpeg_info[j].signal = signal;
        g_seat.jpeg_info[j].x = r.s32X;
        g_seat.jpeg_info[j].y = r.s32Y;
        g_seat.jpeg_info[j].w = static_cast<int>(r.u32Width);
        g_seat.jpeg_info[j].h = static_cast<int>(r.u32Height);
    }
    // One snapshot into tile j's decoder; true once the decoder has it.
    void Snapshot(int j) {
        VDEC_STREAM_S st{};
        st.pu8Addr = reinterpret_cast<HI_U8*>(&jpeg_[0]);
        st.u32Len = static_cast<HI_U32>(jpeg_.size());
        st.bEndOfFrame = HI_TRUE;
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VDEC_SendStream(j, &st, -1));
    }
    // The JPEG's full-range 180 as the decoder delivers it (video range).
    bool Grey(int frame, int x, int y) { return std::abs(Y(g_compositor.stVoFrmInfo[frame], x, y) - (16 + 180 * 219 / 255)) <= 3; }

    int channels_ = 0;
    std::string jpeg_;
};

TEST_F(KvmOsdTileTest, ATileKeepsItsLastPictureFiftyFramesThenSpins) {
    g_seat.in_groups[0].signal_count = 2;
    g_seat.in_groups[0].signal_index[0] = 0;
    g_seat.in_groups[0].signal_index[1] = 1;
    const RECT_S t{260, 24, 200, 96};
    Tile(1, 1, t);
    Snapshot(1);
    Step();
    EXPECT_TRUE(Grey(1, 300, 60)) << int(Y(g_compositor.stVoFrmInfo[1], 300, 60));
    EXPECT_EQ(50, g_seat.jpeg_info[1].running.load());
    Step(50);
    EXPECT_TRUE(Grey(1, 262, 26)) << "still the last picture";
    EXPECT_TRUE(Grey(1, 300, 60));
    Step();
    EXPECT_EQ(0, Y(g_compositor.stVoFrmInfo[1], 262, 26)) << "the spinner's black field";
}

TEST_F(KvmOsdTileTest, AMultiViewTileShowsThePictureInItsFirstSetCell) {
    g_seat.in_groups[0].signal_count = 0;
    g_seat.in_groups[0].multi_count = 1;
    g_seat.in_groups[0].multi_id[0] = 0;
    g_seat.multi_signal_num = 1;
    const RECT_S t{20, 24, 256, 144};
    const uint8_t cornflower = LumaOf(100, 149, 237);
    struct Case {
        int first, second;  // the view's first row
        int picture_x, empty_x;
    } cases[] = {{0, 1, 22, 150}, {-1, 1, 148, 40}};
    for (const Case& c : cases) {
        g_seat.multi_signals[0] = multi_signal_info{};
        g_seat.multi_signals[0].cols = 2;
        g_seat.multi_signals[0].rows = 2;
        g_seat.multi_signals[0].signal_index[0][0] = c.first;
        g_seat.multi_signals[0].signal_index[0][1] = c.second;
        Tile(0, 1, t);
        Snapshot(0);
        Step();
        // Cells of 128 x 72, the picture 124 x 68 inside the cell.
        EXPECT_TRUE(Grey(4, 20 + c.picture_x - 20, 26)) << c.first;
        EXPECT_TRUE(Grey(4, 20 + c.picture_x - 20 + 123, 26 + 67)) << c.first;
        EXPECT_EQ(cornflower, Y(g_compositor.stVoFrmInfo[4], 20 + c.picture_x - 20 + 125, 60)) << c.first;
        EXPECT_EQ(cornflower, Y(g_compositor.stVoFrmInfo[4], c.empty_x, 60)) << c.first;
        EXPECT_EQ(cornflower, Y(g_compositor.stVoFrmInfo[4], 40, 26 + 100)) << "second row" << c.first;
    }
}

TEST_F(KvmOsdTileTest, TheDraggedSourceIsLiveInTheDragBox) {
    g_seat.in_groups[0].signal_count = 1;
    g_seat.in_groups[0].signal_index[0] = 1;
    Tile(0, 1, RECT_S{20, 24, 200, 96});
    g_seat.sel_input = 1;
    g_seat.sel_multi = -1;
    Snapshot(0);
    Step();
    const int top = H + 20 - 204;
    EXPECT_TRUE(Grey(3, 2, top)) << int(Y(g_compositor.stVoFrmInfo[3], 2, top));
    EXPECT_TRUE(Grey(3, 317, top + 177));
    g_seat.sel_input = 0;  // another source: the box is left alone
    Fill(g_compositor.stVoFrmInfo[3], 0, top, 320, 178, 0, 128, 128);
    Snapshot(0);
    Step();
    EXPECT_EQ(0, Y(g_compositor.stVoFrmInfo[3], 10, top + 10));
}

}  // namespace
