// The pointer in the open OSD ("MOUSE:" from the master box) and the OSD
// entry: volume, marking toolbar, drops on walls and seat cells, window
// stacking and removal, scene buttons; the OSD geometry of StartKVMMode.

#include <set>

#include "kvm/tests/kvm_pointer_fixture.h"

namespace kvmtest {
namespace {

TEST_F(PointerActionTest, OsdEntryPlacesCellsWallsAndDocks) {
    EXPECT_EQ(g_seatScreen.kvm_osd_mode, 1);
    EXPECT_EQ(g_seat.kvm_rect[0][0].s32Y, 916);
    EXPECT_EQ(g_seat.kvm_rect[0][0].u32Width, 216u);
    EXPECT_EQ(g_seat.kvm_rect[0][0].u32Height, 140u);
    EXPECT_EQ(g_seat.kvm_h, 168);
    EXPECT_EQ(g_seat.panels[0].screen_rect.u32Width, 1416u);
    EXPECT_EQ(g_seat.panels[0].screen_rect.u32Height, 398u);
    EXPECT_EQ(g_seat.panels[0].panel_buttons, 31);
    // Each opening asks the user's walls for their windows.
    {
        std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
        StartKVMMode(&sock_);
    }
    EXPECT_TRUE(Expect(kWall, 41234, "{GetWindows;7;127.0.0.11,41237}"));
}

TEST_F(PointerActionTest, OsdEntryDropsEmptyWallsAndChecksEachChoiceAgainstItsOwnButtons) {
    std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
    // Three walls: an empty one in the middle, a 2 x 2 wall without docks.
    g_seat.panel_num = 3;
    g_seat.panels[1] = panel_info();
    g_seat.panels[1].uuid = 8;
    g_seat.panels[1].size_w = 0;
    g_seat.panels[2] = panel_info();
    g_seat.panels[2].uuid = 9;
    g_seat.panels[2].size_w = 3840;
    g_seat.panels[2].size_h = 2160;
    g_seat.panels[2].scale_cols = 2;
    g_seat.panels[2].scale_rows = 2;
    g_seat.panels[2].layout_choice = 100;
    g_seat.users[0].panel_count = 3;
    g_seat.users[0].panel_index[0] = 0;
    g_seat.users[0].panel_param[0] = 0x02;
    g_seat.users[0].panel_index[1] = 1;
    g_seat.users[0].panel_param[1] = 0x1f;
    g_seat.users[0].panel_index[2] = 2;
    g_seat.users[0].panel_param[2] = 0x04;
    g_seat.panels[0].layout_choice = 0;
    StartKVMMode(&sock_);
    ASSERT_EQ(g_seat.panel_num, 2);
    EXPECT_EQ(g_seat.panels[1].uuid, 9);
    // The users' wall lists follow the removal.
    ASSERT_EQ(g_seat.users[0].panel_count, 2);
    EXPECT_EQ(g_seat.users[0].panel_index[1], 1);
    EXPECT_EQ(g_seat.users[0].panel_param[1], 0x04);
    // Four quarters for the 2 x 2 wall.
    ASSERT_EQ(g_seat.panels[1].dock_pos_count, 4);
    EXPECT_EQ(g_seat.panels[1].dock_rect[3].s32X, 1920);
    EXPECT_EQ(g_seat.panels[1].dock_rect[3].s32Y, 1080);
    EXPECT_EQ(g_seat.panels[1].dock_rect[3].u32Width, 1920u);
    // Free placement is no button of that wall; full wall is one of wall 0.
    EXPECT_EQ(g_seat.panels[1].layout_choice, -1);
    EXPECT_EQ(g_seat.panels[0].layout_choice, 0);
}

TEST_F(PointerActionTest, VolumeAndMute) {
    g_seat.ui_mode = 0;
    Mouse(500, 500, kMouseMiddle);
    EXPECT_TRUE(Expect(kOther, 41237, "Volume=990"));
    Mouse(500, 500, 3 << 8);
    EXPECT_TRUE(Expect(kOther, 41237, "Volume=-7"));
    Mouse(500, 500, kMouseMiddle);
    EXPECT_TRUE(Expect(kOther, 41237, "Volume=993"));
}

TEST_F(PointerActionTest, MarkingToolbarTextsGoToTheSourcesEncoder) {
    g_seat.ui_mode = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
        g_seat.local_kvm.cell_source[0][0] = "127.0.0.50-0";
    }
    ASSERT_EQ(g_seat.local_kvm.mark_id, 5);
    const struct {
        int x, y;
        std::vector<std::string> texts;
    } presses[] = {
        {10, 1070, {"{StartMark;5,5}"}},                  // open
        {40, 850, {}},                                     // column 1 row 0: black
        {10, 1015, {"{ClearMark;5}"}},                     // column 0 row 5
        {10, 1047, {"{StartMark;5,0}"}},                   // row 6: filling on
        {501, 401, {"{StartPt;5;500,400,6,0}"}},           // a stroke
        {10, 1070, {"{ClearMark;5}", "{EndMark;5}"}},      // row 7: clear and close
    };
    for (const auto& p : presses) {
        Mouse(p.x, p.y, kMousePress);
        EXPECT_EQ(Drain(kInput, 12346), p.texts) << p.x << "," << p.y;
        if (p.x == 501) Mouse(p.x, p.y, kMouseRelease);
    }
    EXPECT_EQ(g_seat.local_kvm.mark_colour, 0);
    EXPECT_EQ(g_seat.local_kvm.mark_state, 0);
    // Closing by its bar.
    Mouse(10, 1070, kMousePress);
    Mouse(40, 820, kMousePress);
    EXPECT_EQ(g_seat.local_kvm.mark_state, 0);
}

TEST_F(PointerActionTest, DropsOnWallsAndSeatCells) {
    g_seat.ui_mode = 1;
    panel_info& wall = g_seat.panels[0];
    const RECT_S s = wall.screen_rect;
    auto drag = [](int input) {
        g_seat.sel_input = input;
        g_seat.sel_multi = -1;
        g_seat.sel_item = 0;
        g_seat.mouse_drag = 20;
    };
    // Full wall.
    wall.layout_choice = 0;
    drag(0);
    Mouse(s.s32X + 100, s.s32Y + 100, kMouseRelease);
    ASSERT_EQ(wall.window_count, 1);
    EXPECT_EQ(wall.window_wall_rect[0].u32Width, 3840u);
    EXPECT_EQ(wall.window_url[0], "rtsp://127.0.0.50/0");
    std::vector<std::string> sent = WallTexts();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].rfind("{SetWindows;7;127.0.0.50-0,", 0), 0u) << sent[0];
    // Free placement: the drop size around the pointer, the sub stream.
    wall.layout_choice = 100;
    drag(1);
    Mouse(s.s32X + 700, s.s32Y + 200, kMouseRelease);
    ASSERT_EQ(wall.window_count, 2);
    EXPECT_EQ(wall.window_name[1], "127.0.0.51-0");
    EXPECT_EQ(wall.window_url[1], "rtsp://127.0.0.51/1");
    EXPECT_NEAR(static_cast<int>(wall.window_wall_rect[1].u32Width), 867, 4);
    // A drag that started on the wall drops nothing there.
    drag(0);
    g_seat.sel_item = 1;
    Mouse(s.s32X + 10, s.s32Y + 10, kMouseRelease);
    EXPECT_EQ(wall.window_count, 2);
    // Dragged off the wall and released away from everything: removed.
    drag(1);
    g_seat.sel_item = 1;
    g_seat.sel_window = 1;
    WallTexts();
    Mouse(100, 700, kMouseRelease);
    EXPECT_EQ(wall.window_wall_rect[1].u32Width, 0u);
    EXPECT_FALSE(WallTexts().empty());
    // Released on a seat cell: connected there instead.
    drag(1);
    const RECT_S cell = g_seat.kvm_rect[0][1];
    Mouse(cell.s32X + 10, cell.s32Y + 10, kMouseRelease);
    EXPECT_TRUE(Expect(kOther, 41234, "{SetWindows;100;127.0.0.51-0,rtsp://127.0.0.51/0,0,0,1920,1080}"));
}

TEST_F(PointerActionTest, StackingByDoubleAndRightClick) {
    g_seat.ui_mode = 1;
    panel_info& wall = g_seat.panels[0];
    const RECT_S s = wall.screen_rect;
    {
        std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
        wall.window_count = 2;
        for (int i = 0; i < 2; ++i) {
            wall.window_name[i] = g_seat.in_signals[i].name;
            wall.window_url[i] = g_seat.in_signals[i].url;
            wall.window_wall_rect[i] = RECT_S{i * 400, 0, 1920, 1080};
            wall.window_screen_rect[i] = RECT_S{s.s32X + i * 148, s.s32Y, 708, 398};
            wall.window_multi[i] = -1;
        }
    }
    // The lower window selected by a press where only it lies, then a
    // double click brings it to the top.
    Mouse(s.s32X + 20, s.s32Y + 20, kMousePress);
    Mouse(s.s32X + 20, s.s32Y + 20, kMouseRelease);
    EXPECT_EQ(g_seat.sel_window, 0);
    Mouse(s.s32X + 20, s.s32Y + 20, kMouseDouble);
    EXPECT_EQ(wall.window_name[1], "127.0.0.50-0");
    EXPECT_EQ(g_seat.sel_window, 1);
    // The right button sends it back down.
    Mouse(s.s32X + 20, s.s32Y + 20, kMouseRight);
    EXPECT_EQ(wall.window_name[0], "127.0.0.50-0");
    EXPECT_EQ(g_seat.sel_window, 0);
}

TEST_F(PointerActionTest, SceneButtonsAndDeleteAllNeverCutAKey) {
    g_seat.ui_mode = 1;
    panel_info& wall = g_seat.panels[0];
    const RECT_S s = wall.screen_rect;
    const int below = s.s32Y + static_cast<int>(s.u32Height) + 20;
    // The scenes button (leftmost) opens the list and asks for the names.
    Mouse(s.s32X + 20, below, kMousePress);
    EXPECT_EQ(g_seat.scene_on, 1);
    EXPECT_TRUE(Expect(kWall, 41234, "{GetSceneNames;7;127.0.0.11,41237}"));
    // A hundred scenes with long keys.
    std::set<std::string> keys;
    {
        std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
        wall.scene_count = 100;
        for (int i = 0; i < 100; ++i) {
            wall.scene_key[i] = "KVM_127.0.0.111766016000" + std::to_string(100000 + i) + "_alice";
            keys.insert(wall.scene_key[i]);
        }
    }
    WallTexts();
    Mouse(s.s32X - 10, s.s32Y + static_cast<int>(s.u32Height) - 10, kMousePress);
    std::set<std::string> deleted;
    int commands = 0;
    for (const std::string& t : WallTexts()) {
        const std::string head = "{DeleteScene;7;";
        if (t.rfind(head, 0) != 0) continue;
        ++commands;
        const std::string list = t.substr(head.size(), t.size() - head.size() - 1);
        EXPECT_LE(list.size(), 2047u);
        size_t start = 0;
        while (start <= list.size()) {
            const size_t comma = list.find(',', start);
            deleted.insert(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    EXPECT_GE(commands, 2);
    EXPECT_EQ(deleted, keys);
    EXPECT_EQ(wall.sel_scene, -1);
}

TEST_F(PointerActionTest, ALockedSeatOnlyFollowsThePointer) {
    g_seat.ui_mode = 0;
    g_seat.lock_state = 1;
    Mouse(700, 300, kMouseDouble);
    Mouse(500, 500, kMouseMiddle);
    EXPECT_EQ(g_seat.lock_state, 1);
    EXPECT_EQ(g_seat.mouse_x, 500);
    EXPECT_EQ(Drain(kOther, 41237), std::vector<std::string>{});
}

}  // namespace
}  // namespace kvmtest
