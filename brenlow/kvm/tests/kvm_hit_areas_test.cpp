// Where a press lands in the open OSD, page by page: each row a point (on
// an edge of its area, or just beside it) and what the press does there.
// The pointer is on this box (cell 0,0), so a point of the seat grid is a
// point of this box's screen (1920 x 1080, side lists 220 wide, preview
// strip 128 high).

#include "kvm/kvm_preview.h"
#include "kvm/tests/kvm_pointer_fixture.h"

namespace kvmtest {
namespace {

struct Hit {
    const char* what;
    int x, y;
    std::function<void()> before;
    std::function<bool()> after;
};

class HitAreaTest : public PointerActionTest {
protected:
    // The state every row starts from, beside the row's own.
    void Reset(int page) {
        std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
        g_seat.ui_mode = page;
        g_seat.sel_item = -1;
        g_seat.update_ui = 0;
        g_seat.group_list_on = 0;
        g_seat.panel_list_on = 0;
        g_seat.scene_on = 0;
        g_seat.scene_name_edit = 0;
        g_seat.mouse_drag = 0;
        g_seat.move_flg = 0;
        g_seat.resize_flg = 0;
        g_seat.sel_input = -1;
        g_seat.sel_multi = -1;
        g_seat.clear_flg = 0;
        g_seatScreen.kvm_osd_mode = 1;
    }
    void Run(int page, const std::vector<Hit>& hits) {
        for (const Hit& h : hits) {
            SCOPED_TRACE(h.what);
            Reset(page);
            {
                std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
                h.before();
            }
            Mouse(h.x, h.y, kMousePress);
            // What the press sent this box itself (a request-mode quit) is
            // handled too before the next row.
            SendAndSettle(kStranger, "-");
            std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
            EXPECT_TRUE(h.after()) << "at " << h.x << "," << h.y;
        }
    }
    // The preview strip's tiles where the source page draws them.
    void PlaceStrip() {
        std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
        g_seat.ui_mode = 0;
        g_seat.local_kvm.sel_group_pos = 0;
        g_seat.sel_group = 0;
        g_seat.sel_signal_start = 0;
        SetPreview(&sock_);
    }
    // Nothing but the press's own bookkeeping happened.
    static bool Untouched() { return g_seat.update_ui == 0 && g_seat.sel_item == -1 && g_seat.mouse_drag == 0; }
};

// Page 0 and the lists every page shares: the group list on the left, the
// preview strip with its arrows and eight tiles, the marking toolbar.
TEST_F(HitAreaTest, SourcePageGroupListStripAndTiles) {
    {
        std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
        // Two groups: the first with ten inputs and a multi-view (eleven
        // items, two strip pages), the second with one input.
        g_seat.in_group_num = 2;
        in_group_info& g0 = g_seat.in_groups[0];
        g0.signal_count = 10;
        const int inputs[10] = {0, 1, 2, 3, 4, 5, 6, 0, 1, 2};
        for (int i = 0; i < 10; ++i) g0.signal_index[i] = inputs[i];
        g0.multi_count = 1;
        g0.multi_id[0] = 0;
        g_seat.in_groups[1] = in_group_info();
        g_seat.in_groups[1].signal_count = 1;
        g_seat.in_groups[1].signal_index[0] = 2;
        g_seat.local_kvm.group_count = 2;
        g_seat.local_kvm.group_list[0] = 0;
        g_seat.local_kvm.group_list[1] = 1;
        g_seat.local_kvm.cell_source[0][0] = "0.0.0.0";  // no marking toolbar
    }
    PlaceStrip();
    auto group0 = [] {
        g_seat.local_kvm.sel_group_pos = 0;
        g_seat.sel_group = 0;
        g_seat.sel_signal_start = 0;
        g_seat.sel_signal = 0;
    };
    auto start8 = [group0] {
        group0();
        g_seat.sel_signal_start = 8;
    };
    auto listOpen = [group0] {
        group0();
        g_seat.group_list_on = 1;
    };
    Run(0, {
        {"group header", 10, 129, group0, [] { return g_seat.group_list_on == 1 && g_seat.sel_item == 0 && g_seat.update_ui == 1; }},
        {"group header's bottom edge", 219, 151, group0, [] { return g_seat.group_list_on == 1; }},
        {"above the group header: the strip, between its tiles", 10, 128, group0, [] { return Untouched(); }},
        {"right of the group header", 220, 129, group0, [] { return Untouched() && g_seat.group_list_on == 0; }},
        {"group header closes the open list", 10, 129, listOpen, [] { return g_seat.group_list_on == 0 && g_seat.update_ui == 1; }},
        {"opening the group list closes the scene list", 10, 129,
         [group0] {
             group0();
             g_seat.scene_on = 1;
         },
         [] { return g_seat.group_list_on == 1 && g_seat.scene_on == 0; }},
        {"one group: no list", 10, 129,
         [group0] {
             group0();
             g_seat.local_kvm.group_count = 1;
         },
         [] {
             g_seat.local_kvm.group_count = 2;
             return Untouched() && g_seat.group_list_on == 0;
         }},
        {"second group row", 10, 177, listOpen,
         [] {
             return g_seat.local_kvm.sel_group_pos == 1 && g_seat.sel_group == 1 && g_seat.sel_input == 2 && g_seat.sel_signal == 0 &&
                    g_seat.group_list_on == 0 && g_seat.update_ui == 1;
         }},
        {"first group row's top edge", 10, 175,
         [listOpen] {
             listOpen();
             g_seat.local_kvm.sel_group_pos = 1;
             g_seat.sel_group = 1;
         },
         [] { return g_seat.local_kvm.sel_group_pos == 0 && g_seat.sel_group == 0 && g_seat.sel_input == 0; }},
        {"between header and first row", 10, 152, listOpen, [] { return g_seat.group_list_on == 1 && g_seat.update_ui == 0; }},
        {"a row past the groups", 10, 201, listOpen, [] { return g_seat.group_list_on == 1 && g_seat.update_ui == 0; }},
        {"a row while the list is closed", 10, 176, group0, [] { return g_seat.sel_group == 0 && g_seat.update_ui == 0; }},

        {"right arrow", 1901, 45, group0,
         [] { return g_seat.sel_signal_start == 8 && g_seat.sel_start == 0 && g_seat.sel_signal == 8 && g_seat.sel_input == 1 && g_seat.update_ui == 1; }},
        {"right arrow's lower edge", 1919, 83, group0, [] { return g_seat.sel_signal_start == 8; }},
        {"left of the right arrow: the last tile", 1900, 45, group0,
         [] { return g_seat.sel_signal_start == 0 && g_seat.sel_signal == 7 && g_seat.sel_input == 0 && g_seat.mouse_drag == 1; }},
        {"below the right arrow, beside the last tile", 1901, 84, group0,
         [] { return g_seat.sel_signal_start == 0 && Untouched(); }},
        {"right arrow on the last page", 1901, 64, start8, [] { return g_seat.sel_signal_start == 8 && g_seat.update_ui == 0; }},
        {"left arrow", 19, 83, start8,
         [] { return g_seat.sel_signal_start == 0 && g_seat.sel_start == 8 && g_seat.sel_signal == 0 && g_seat.sel_input == 0; }},
        {"left arrow's upper edge", 0, 45, start8, [] { return g_seat.sel_signal_start == 0; }},
        {"left arrow on the first page", 19, 64, group0, [] { return g_seat.sel_signal_start == 0 && Untouched(); }},
        {"first tile's corner", 20, 24, group0,
         [] { return g_seat.sel_signal == 0 && g_seat.sel_input == 0 && g_seat.mouse_drag == 1 && g_seat.sel_item == 0 && g_seat.update_ui == 1; }},
        {"second tile's far corner", 460, 120, group0, [] { return g_seat.sel_signal == 1 && g_seat.sel_input == 1; }},
        {"between two tiles", 240, 60, group0, [] { return Untouched(); }},
        {"below the tiles", 100, 121, group0, [] { return Untouched(); }},
        {"a multi-view's tile is no drag in this page", 500, 60, start8,
         [] { return g_seat.sel_signal == 10 && g_seat.sel_multi == 0 && g_seat.sel_input == -1 && g_seat.mouse_drag == 0 && g_seat.update_ui == 1; }},
        {"a tile past the group's items", 740, 60, start8, [] { return Untouched(); }},
        {"no group selected: no strip", 20, 24,
         [group0] {
             group0();
             g_seat.local_kvm.sel_group_pos = -1;
         },
         [] { return Untouched(); }},
    });
    // In the wall page a multi-view's tile can be dragged too.
    Run(1, {{"a multi-view's tile in the wall page", 500, 60, start8, [] { return g_seat.sel_multi == 0 && g_seat.mouse_drag == 1; }}});
}

TEST_F(HitAreaTest, SourcePageMarkingToolbar) {
    {
        std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
        g_seat.local_kvm.cell_source[0][0] = "127.0.0.50-0";
    }
    PlaceStrip();
    ASSERT_EQ(g_seat.local_kvm.mark_id, 5);
    auto closed = [] {
        g_seat.local_kvm.mark_state = 0;
        g_seat.local_kvm.mark_fill = 0;
    };
    auto open = [] {
        g_seat.local_kvm.mark_state = 1;
        g_seat.local_kvm.mark_fill = 0;
        g_seat.local_kvm.mark_width = 2;
        g_seat.local_kvm.mark_colour = 0;
    };
    struct Row {
        Hit hit;
        std::vector<std::string> texts;  // at the source's encoder box
    };
    const Row rows[] = {
        {{"opener's inner corner", 31, 1049, closed, [] { return g_seat.local_kvm.mark_state == 1; }}, {"{StartMark;5,5}"}},
        {{"opener with filling on", 0, 1079,
          [] {
              g_seat.local_kvm.mark_state = 0;
              g_seat.local_kvm.mark_fill = 1;
          },
          [] { return g_seat.local_kvm.mark_state == 1; }},
         {"{StartMark;5,0}"}},
        {{"right of the opener", 32, 1049, closed, [] { return g_seat.local_kvm.mark_state == 0; }}, {}},
        {{"above the opener", 31, 1048, closed, [] { return g_seat.local_kvm.mark_state == 0; }}, {}},
        {{"closing bar's top", 63, 813, open, [] { return g_seat.local_kvm.mark_state == 0 && g_seat.local_kvm.mark_frame == 0; }},
         {}},
        {{"closing bar's bottom", 0, 823, open, [] { return g_seat.local_kvm.mark_state == 0; }}, {}},
        {{"right of the closing bar: a stroke", 64, 813, open,
          [] { return g_seat.local_kvm.mark_state == 2 && g_seat.local_kvm.mark_x == 72 && g_seat.local_kvm.mark_y == 821; }},
         {"{StartPt;5;64,812,2,0}"}},
        {{"first width button", 1, 855, open, [] { return g_seat.local_kvm.mark_width == 2 && g_seat.local_kvm.mark_width_row == 0; }},
         {}},
        {{"above the first width button: a stroke", 1, 824, open, [] { return g_seat.local_kvm.mark_state == 2; }},
         {"{StartPt;5;0,824,2,0}"}},
        {{"fifth width button", 31, 983, open, [] { return g_seat.local_kvm.mark_width == 14 && g_seat.local_kvm.mark_width_row == 4; }},
         {}},
        {{"between the columns: a stroke", 32, 983, open, [] { return g_seat.local_kvm.mark_state == 2; }},
         {"{StartPt;5;32,982,2,0}"}},
        {{"first colour", 33, 855,
          [open] {
              open();
              g_seat.local_kvm.mark_colour = 0xFFFFFF;
          },
          [] { return g_seat.local_kvm.mark_colour == 0 && g_seat.local_kvm.mark_colour_row == 0; }},
         {}},
        {{"last colour", 63, 1079, open,
          [] { return g_seat.local_kvm.mark_colour == 0xFF00FF && g_seat.local_kvm.mark_colour_row == 7; }},
         {}},
        {{"clear", 10, 1015, open, [] { return g_seat.local_kvm.mark_state == 1; }}, {"{ClearMark;5}"}},
        {{"filling on", 10, 1047, open, [] { return g_seat.local_kvm.mark_fill == 1; }}, {"{StartMark;5,0}"}},
        {{"filling off", 10, 1047,
          [open] {
              open();
              g_seat.local_kvm.mark_fill = 1;
          },
          [] { return g_seat.local_kvm.mark_fill == 0; }},
         {"{StartMark;5,5}"}},
        {{"clear and close", 10, 1079,
          [open] {
              open();
              g_seat.local_kvm.mark_fill = 1;
          },
          [] { return g_seat.local_kvm.mark_state == 0 && g_seat.local_kvm.mark_fill == 0; }},
         {"{ClearMark;5}", "{EndMark;5}"}},
        {{"while drawing the press goes on to the lists", 20, 24,
          [] {
              g_seat.local_kvm.mark_state = 2;
              g_seat.local_kvm.sel_group_pos = 0;
              g_seat.sel_group = 0;
              g_seat.sel_signal_start = 0;
          },
          [] { return g_seat.local_kvm.mark_state == 2 && g_seat.sel_input == 0 && g_seat.mouse_drag == 1; }},
         {}},
        {{"without a marking right", 10, 1070,
          [closed] {
              closed();
              g_seat.local_kvm.mark_id = 0;
          },
          [] {
              g_seat.local_kvm.mark_id = 5;
              return g_seat.local_kvm.mark_state == 0;
          }},
         {}},
    };
    for (const Row& r : rows) {
        Run(0, {r.hit});
        EXPECT_EQ(r.texts, Drain(kInput, 12346, 300, r.texts.empty() ? 300 : 3000)) << r.hit.what;
    }
}

// The seat cells at the bottom (pages 1 and 2).
TEST_F(HitAreaTest, SeatCells) {
    {
        std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
        g_seat.local_kvm.cell_source[0][0] = "127.0.0.51-0";
        g_seat.local_kvm.cell_source[0][1] = "0.0.0.0";
    }
    ASSERT_EQ(g_seat.kvm_rect[0][0].s32X, 740);
    ASSERT_EQ(g_seat.kvm_rect[0][1].s32X, 960);
    auto any = [] {};
    const std::vector<Hit> hits = {
        {"own cell's corner", 740, 916, any,
         [] {
             return g_seat.local_kvm.sel_col == 0 && g_seat.local_kvm.sel_row == 0 && g_seat.sel_item == 2 && g_seat.sel_input == 1 &&
                    g_seat.mouse_drag == 1 && g_seat.update_ui == 1;
         }},
        {"own cell's far corner", 956, 1056, any, [] { return g_seat.local_kvm.sel_col == 0 && g_seat.sel_input == 1; }},
        {"a cell without a known source", 1176, 916, any,
         [] { return g_seat.local_kvm.sel_col == 1 && g_seat.sel_item == 2 && g_seat.sel_input == -1 && g_seat.mouse_drag == 0; }},
        {"between the cells", 958, 1000,
         [] {
             g_seat.local_kvm.sel_col = -1;
         },
         [] { return g_seat.local_kvm.sel_col == -1 && g_seat.sel_item != 2; }},
        {"below the cells", 800, 1057,
         [] {
             g_seat.local_kvm.sel_col = -1;
         },
         [] { return g_seat.local_kvm.sel_col == -1 && g_seat.sel_item != 2; }},
    };
    Run(1, hits);
    Run(2, hits);
    Run(0, {{"no seat cells in the source page", 740, 916, [] { g_seat.local_kvm.sel_col = -1; },
             [] { return g_seat.local_kvm.sel_col == -1 && Untouched(); }}});
}

// Page 1: the wall list on the right, the selected wall's windows, the
// button row under it and the scene list on its left.
TEST_F(HitAreaTest, WallPageListAndWindows) {
    RECT_S s{};
    {
        std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
        // A second wall, with three windows.
        g_seat.panel_num = 2;
        g_seat.panels[1] = g_seat.panels[0];
        g_seat.panels[1].uuid = 8;
        g_seat.panels[1].window_count = 3;
        g_seat.local_kvm.panel_count = 2;
        g_seat.local_kvm.panel_list[1] = 1;
        g_seat.local_kvm.panel_param[1] = 31;
        s = g_seat.panels[0].screen_rect;
    }
    auto wall0 = [] {
        g_seat.local_kvm.sel_panel_pos = 0;
        g_seat.sel_panel = 0;
    };
    auto listOpen = [wall0] {
        wall0();
        g_seat.panel_list_on = 1;
    };
    Run(1, {
        {"wall header", 1701, 129, wall0, [] { return g_seat.panel_list_on == 1 && g_seat.sel_item == 1 && g_seat.update_ui == 1; }},
        {"wall header's left edge", 1700, 129, wall0, [] { return g_seat.panel_list_on == 0 && g_seat.update_ui == 0; }},
        {"wall header closes the open list", 1919, 151, listOpen, [] { return g_seat.panel_list_on == 0; }},
        {"second wall row", 1701, 177,
         [listOpen] {
             listOpen();
             g_seat.scene_on = 1;
         },
         [] {
             return g_seat.local_kvm.sel_panel_pos == 1 && g_seat.sel_panel == 1 && g_seat.sel_window == 2 && g_seat.panel_list_on == 0 &&
                    g_seat.scene_on == 0 && g_seat.sel_item == 1 && g_seat.update_ui == 1;
         }},
        {"the row of the wall already shown", 1701, 175, listOpen,
         [] { return g_seat.sel_panel == 0 && g_seat.panel_list_on == 1 && g_seat.update_ui == 0; }},
        {"between header and first row", 1701, 152, listOpen, [] { return g_seat.panel_list_on == 1 && g_seat.update_ui == 0; }},
        {"one wall: no list", 1701, 129,
         [wall0] {
             wall0();
             g_seat.local_kvm.panel_count = 1;
         },
         [] {
             g_seat.local_kvm.panel_count = 2;
             return g_seat.panel_list_on == 0;
         }},
    });

    // Windows of a free-layout wall (free button 0x08 present): a 200 x 100
    // window, a 40 x 40 one, and a 2 x 1 multi-view of two 100 x 60 windows.
    {
        std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
        panel_info& w = g_seat.panels[0];
        w.layout_choice = 100;
        w.window_count = 4;
        const RECT_S rects[4] = {{s.s32X + 100, s.s32Y + 100, 200, 100},
                                 {s.s32X + 400, s.s32Y + 100, 40, 40},
                                 {s.s32X + 600, s.s32Y + 100, 100, 60},
                                 {s.s32X + 700, s.s32Y + 100, 100, 60}};
        const char* names[4] = {"127.0.0.50-0", "127.0.0.52-IPC7", "127.0.0.50-0", "127.0.0.51-0"};
        const int multi[4] = {-1, -1, 0, 0};
        for (int i = 0; i < 4; ++i) {
            w.window_screen_rect[i] = rects[i];
            w.window_name[i] = names[i];
            w.window_multi[i] = multi[i];
        }
        g_seat.multi_signals[0].rows = 1;
        g_seat.multi_signals[0].cols = 2;
        g_seat.multi_signals[0].signal_index[0][0] = 0;
        g_seat.multi_signals[0].signal_index[0][1] = 1;
    }
    struct Grab {
        const char* what;
        int dx, dy;  // from the wall's corner
        int window, input, multi, move, resize;
    };
    const Grab grabs[] = {
        {"window's top-left corner", 100, 100, 0, 0, -1, 0, 1 | 4},
        {"left edge", 124, 150, 0, 0, -1, 0, 1},
        {"just inside the left edge", 125, 150, 0, 0, -1, 1, 0},
        {"right edge", 276, 150, 0, 0, -1, 0, 2},
        {"just inside the right edge", 275, 150, 0, 0, -1, 1, 0},
        {"bottom edge", 200, 176, 0, 0, -1, 0, 8},
        {"bottom-right corner", 300, 200, 0, 0, -1, 0, 2 | 8},
        {"a window too small to resize", 400, 100, 1, 2, -1, 1, 0},
        {"a multi-view's right edge is its group's", 780, 130, 3, 1, 0, 0, 2},
        {"a multi-view's middle is its group's middle", 660, 130, 2, 0, 0, 1, 0},
        {"the multi-view group's left edge", 610, 130, 2, 0, 0, 0, 1},
    };
    for (const Grab& g : grabs) {
        SCOPED_TRACE(g.what);
        Reset(1);
        g_seat.sel_panel = 0;
        g_seat.sel_window = -1;
        Mouse(s.s32X + g.dx, s.s32Y + g.dy, kMousePress);
        std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
        EXPECT_EQ(g_seat.sel_window, g.window);
        EXPECT_EQ(g_seat.del_window, g.window);
        EXPECT_EQ(g_seat.sel_input, g.input);
        EXPECT_EQ(g_seat.sel_multi, g.multi);
        EXPECT_EQ(g_seat.mouse_drag, 1);
        EXPECT_EQ(g_seat.move_flg, g.move);
        EXPECT_EQ(g_seat.resize_flg, g.resize);
        EXPECT_EQ(g_seat.sel_item, 1);
    }
    // The grab point in wall pixels: 3840 x 1080 drawn 1416 x 398.
    Reset(1);
    Mouse(s.s32X + 125, s.s32Y + 150, kMousePress);
    EXPECT_EQ(g_seat.move_bk_x, 3840 * 25 / 1416);
    EXPECT_EQ(g_seat.move_bk_y, 1080 * 50 / 398);

    Run(1, {
        {"a window of a wall in a fixed layout is only dragged", s.s32X + 100, s.s32Y + 100,
         [] {
             g_seat.sel_panel = 0;
             g_seat.panels[0].layout_choice = 0;
         },
         [] { return g_seat.sel_window == 0 && g_seat.mouse_drag == 1 && g_seat.move_flg == 0 && g_seat.resize_flg == 0; }},
        {"a free wall without the free button is only dragged", s.s32X + 100, s.s32Y + 100,
         [] {
             g_seat.sel_panel = 0;
             g_seat.panels[0].layout_choice = 100;
             g_seat.panels[0].panel_buttons = 0x07;
         },
         [] {
             g_seat.panels[0].panel_buttons = 31;
             return g_seat.sel_window == 0 && g_seat.mouse_drag == 1 && g_seat.move_flg == 0 && g_seat.resize_flg == 0;
         }},
        {"a window whose source is unknown is selected, not dragged", s.s32X + 100, s.s32Y + 100,
         [] {
             g_seat.sel_panel = 0;
             g_seat.sel_window = 3;
             g_seat.panels[0].window_name[0] = "127.0.0.77-0";
         },
         [] {
             g_seat.panels[0].window_name[0] = "127.0.0.50-0";
             return g_seat.sel_window == 0 && g_seat.mouse_drag == 0 && g_seat.sel_item == 1 && g_seat.update_ui == 1;
         }},
        {"the wall beside its windows: the top window is selected", s.s32X + 1, s.s32Y + 1,
         [] {
             g_seat.sel_panel = 0;
             g_seat.sel_window = -1;
         },
         [] { return g_seat.sel_window == 3 && g_seat.mouse_drag == 0 && g_seat.sel_item == 1; }},
        {"the wall beside its windows keeps a selection", s.s32X + 1, s.s32Y + 1,
         [] {
             g_seat.sel_panel = 0;
             g_seat.sel_window = 1;
         },
         [] { return g_seat.sel_window == 1 && g_seat.update_ui == 0 && g_seat.sel_item == 1; }},
    });
}

TEST_F(HitAreaTest, WallPageButtonsAndSceneList) {
    RECT_S s{};
    {
        std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
        s = g_seat.panels[0].screen_rect;
        ASSERT_EQ(g_seat.panels[0].dock_count, 1);
    }
    const int x = s.s32X, w = static_cast<int>(s.u32Width);
    const int row = s.s32Y + static_cast<int>(s.u32Height) + 5;  // the button row
    auto layout = [](int choice) {
        return [choice] {
            return g_seat.panels[0].layout_choice == choice && g_seat.sel_item == 1 && g_seat.update_ui == 1;
        };
    };
    auto wall = [] {
        g_seat.sel_panel = 0;
        g_seat.panels[0].layout_choice = -1;
        g_seat.panels[0].window_count = 2;
        g_seat.panels[0].panel_buttons = 31;
        g_seat.panels[0].dock_count = 1;
    };
    auto unchanged = [] { return g_seat.panels[0].layout_choice == -1 && g_seat.panels[0].window_count == 2 && g_seat.scene_on == 0; };
    Run(1, {
        {"scenes button's left edge", x, row, wall, unchanged},
        {"scenes button", x + 1, row, wall, [] { return g_seat.scene_on == 1 && g_seat.update_ui == 1; }},
        {"scenes button's far corner", x + 39, row + 38, wall, [] { return g_seat.scene_on == 1; }},
        {"scenes button closes the list", x + 1, row,
         [wall] {
             wall();
             g_seat.scene_on = 1;
         },
         [] { return g_seat.scene_on == 0; }},
        {"opening the scene list closes the group list", x + 1, row,
         [wall] {
             wall();
             g_seat.group_list_on = 1;
         },
         [] { return g_seat.scene_on == 1 && g_seat.group_list_on == 0; }},
        {"between scenes and full wall", x + 40, row, wall, unchanged},
        {"full wall", x + 51, row, wall, layout(0)},
        {"the dock layout", x + 101, row, wall, layout(1)},
        {"free layout", x + 151, row, wall, layout(100)},
        {"free layout's right edge", x + 189, row, wall, layout(100)},
        {"right of the last button", x + 190, row, wall, unchanged},
        {"on the wall's bottom gap", x + 51, row - 1, wall, unchanged},
        {"below the button row", x + 51, row + 39, wall, unchanged},
        {"clear", x + w - 39, row, wall, [] { return g_seat.panels[0].window_count == 0 && g_seat.clear_flg == 1 && g_seat.update_ui == 1; }},
        {"right of clear", x + w, row, wall, unchanged},
        {"left of clear", x + w - 40, row, wall, unchanged},
        {"without a scenes button the full wall comes first", x + 1, row,
         [wall] {
             wall();
             g_seat.panels[0].panel_buttons = 0x02 | 0x08;
         },
         layout(0)},
        {"three dock layouts", x + 201, row,
         [wall] {
             wall();
             g_seat.panels[0].dock_count = 3;
         },
         layout(3)},
        {"without a clear button", x + w - 1, row,
         [wall] {
             wall();
             g_seat.panels[0].panel_buttons = 0x0f;
         },
         unchanged},
    });
    // Each opening of the scene list asks the wall for the names.
    EXPECT_EQ(Drain(kWall, 41234), std::vector<std::string>(3, "{GetSceneNames;7;127.0.0.11,41237}"));
    // The clear button empties the wall for every box that shows it.
    std::vector<std::string> group = WallTexts();
    EXPECT_NE(std::find(group.begin(), group.end(), "{SetWindows;7}"), group.end());
    EXPECT_NE(std::find(group.begin(), group.end(), "{SetAudios;7}"), group.end());

    // The scene list left of the wall: three scenes, rows of 32.
    const int L = x - 220, top = s.s32Y, bar = s.s32Y + static_cast<int>(s.u32Height) - 31;
    auto scenes = [](int selected) {
        return [selected] {
            g_seat.sel_panel = 0;
            g_seat.scene_on = 1;
            panel_info& p = g_seat.panels[0];
            p.scene_count = 3;
            p.scene_top = 0;
            p.sel_scene = selected;
            for (int i = 0; i < 3; ++i) {
                p.scene_key[i] = "KVM_k" + std::to_string(i);
                p.scene_name[i] = "scene " + std::to_string(i);
            }
        };
    };
    auto selected = [](int n) { return [n] { return g_seat.panels[0].sel_scene == n; }; };
    Run(1, {
        {"first scene row", L + 1, top + 1, scenes(-1), [] { return g_seat.panels[0].sel_scene == 0 && g_seat.update_ui == 1; }},
        {"second row's top edge", L + 1, top + 33, scenes(-1), selected(1)},
        {"the gap above the second row keeps the selection", L + 1, top + 32, scenes(2), selected(2)},
        {"the list's left edge is outside: the selection goes", L, top + 1, scenes(2), selected(-1)},
        {"a row past the scenes", L + 1, top + 32 * 3 + 1, scenes(2), selected(2)},
        {"the selected row away from its delete mark", x - 32, top + 1, scenes(0), selected(0)},
        {"the selected row's delete mark", x - 31, top + 1, scenes(0), selected(-1)},
        {"page down with everything shown", L + 32, bar, scenes(1), [] { return g_seat.panels[0].scene_top == 0; }},
        {"page up on the first page", L + 1, bar, scenes(1), [] { return g_seat.panels[0].scene_top == 0; }},
        {"page up", L + 31, bar + 30,
         [scenes] {
             scenes(-1)();
             g_seat.panels[0].scene_count = 30;
             g_seat.panels[0].scene_top = 11;
         },
         [] { return g_seat.panels[0].scene_top == 0; }},
        {"page down", L + 63, bar,
         [scenes] {
             scenes(-1)();
             g_seat.panels[0].scene_count = 30;
         },
         [] { return g_seat.panels[0].scene_top == g_seat.panels[0].scene_rows; }},
        {"rename the selected scene", L + 64, bar, scenes(1), [] { return g_seat.scene_name_edit == 1; }},
        {"rename with no scene selected", L + 95, bar, scenes(-1), [] { return g_seat.scene_name_edit == 0; }},
        {"new scene with 128 scenes", L + 127, bar,
         [scenes] {
             scenes(-1)();
             g_seat.panels[0].scene_count = 128;
         },
         [] { return g_seat.panels[0].scene_count == 128; }},
        {"between new scene and delete all", L + 128, bar, scenes(1), [] { return g_seat.clear_flg != 2 && g_seat.panels[0].sel_scene == 1; }},
        {"delete all", x - 31, bar, scenes(1), [] { return g_seat.clear_flg == 2 && g_seat.panels[0].sel_scene == -1; }},
        {"the scene list while it is closed", L + 1, top + 1,
         [scenes] {
             scenes(-1)();
             g_seat.scene_on = 0;
         },
         selected(-1)},
    });
    // Scenes are asked of the wall and deleted on every box of it.
    EXPECT_EQ(Drain(kWall, 41234), (std::vector<std::string>{"{GetScene;7;KVM_k0;127.0.0.11,41237}",
                                                             "{GetScene;7;KVM_k1;127.0.0.11,41237}"}));
    EXPECT_EQ(WallTexts(), (std::vector<std::string>{"{DeleteScene;7;KVM_k0}", "{DeleteScene;7;KVM_k0,KVM_k1,KVM_k2}"}));
}

// Page 2: the seat list's page buttons and, per seat tile, the push mode
// and call buttons.
TEST_F(HitAreaTest, SeatListPage) {
    {
        std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
        g_seat.local_kvm.kvm_count = 6;
        for (int i = 0; i < 6; ++i) g_seat.local_kvm.kvm_list[i] = i % 2;
        g_seat.kvms[0].push_mode = 0;
        g_seat.kvms[1].push_mode = 0;
    }
    ASSERT_EQ(g_seat.kvm_h, 168);
    auto start = [](int n) {
        return [n] {
            g_seat.sel_kvm_start = n;
            g_seat.kvms[0].push_mode = 0;
            g_seat.kvms[1].push_mode = 0;
            g_seat.kvms[1].call_state = 0;
        };
    };
    auto at = [](int n) { return [n] { return g_seat.sel_kvm_start == n; }; };
    // Tile t's top is 128 + 172 t; the button column is 654 < x < 838.
    auto mode = [](int seat, int bits) { return [seat, bits] { return g_seat.kvms[seat].push_mode == bits && g_seat.update_ui == 1; }; };
    auto none = [] { return g_seat.kvms[0].push_mode == 0 && g_seat.kvms[1].push_mode == 0 && g_seat.kvms[1].call_state == 0; };
    Run(2, {
        {"next page", 1889, 129, start(0), at(4)},
        {"left of next page", 1888, 151, start(0), at(0)},
        {"next page on the last page", 1919, 129, start(4), at(4)},
        {"previous page", 1857, 129, start(4), at(0)},
        {"previous page's right edge", 1887, 151, start(4), at(0)},
        {"left of previous page", 1856, 129, start(4), at(4)},
        {"previous page on the first page", 1857, 129, start(0), at(0)},
        {"below the page buttons", 1889, 152, start(0), at(0)},
        {"first tile, push mode bit 0", 655, 195, start(0), mode(0, 1)},
        {"first tile, push mode bit 0's far corner", 837, 217, start(0), mode(0, 1)},
        {"left of the button column", 654, 195, start(0), none},
        {"right of the button column", 838, 195, start(0), none},
        {"above push mode bit 0", 700, 194, start(0), none},
        {"first tile, push mode bit 1", 700, 227, start(0), mode(0, 2)},
        {"second tile, push mode bit 0", 700, 367, start(0), mode(1, 1)},
        {"second tile, call", 700, 471, start(0), [] { return g_seat.kvms[1].call_state == 1; }},
        {"second tile, below the call button", 700, 502, start(0), none},
        {"a tile of the next page", 700, 367, start(4), mode(1, 1)},
    });
    EXPECT_TRUE(Expect(kSeat2, 41237, "CALL:0,0,127.0.0.11"));
    // Boards that cannot call have no call button.
    g_seat.is_31a = 1;
    Run(2, {{"call on a board without calls", 700, 471, start(0), none}});
    g_seat.is_31a = 0;
}

// Page 3: only the dialogues take presses. The call dialogue sits at
// {1680, 272, 240, 144}, the application dialogue at {1680, 16, 240, 144},
// push entry 0 at {0, 16, 460, 144} with its preview tile inside.
TEST_F(HitAreaTest, RequestPageDialogues) {
    auto call = [] {
        g_seat.local_kvm.call_user = 1;
        g_seat.local_kvm.call_ip = kSeat2;
        g_seat.call_type = 1;
    };
    auto callOpen = [] { return g_seat.local_kvm.call_user == 1; };
    auto callClosed = [] { return g_seat.local_kvm.call_user == -1; };
    auto apply = [] {
        g_seat.local_kvm.apply_user = 1;
        g_seat.local_kvm.apply_ip = kSeat2;
        g_seat.local_kvm.apply_input = 0;
        g_seat.apply_type = 2;
    };
    auto applyOpen = [] { return g_seat.local_kvm.apply_user == 1; };
    auto applyClosed = [] { return g_seat.local_kvm.apply_user == -1; };
    Run(3, {
        {"call close's corner", 1889, 272, call, callClosed},
        {"call close's far corner (the screen's last column)", 1919, 295, call, callClosed},
        {"left of call close", 1888, 272, call, callOpen},
        {"below call close", 1889, 296, call, callOpen},
        {"call accept", 1851, 373, call, callClosed},
        {"call accept's far corner", 1909, 403, call, callClosed},
        {"left of call accept", 1850, 373, call, callOpen},
        {"right of call accept", 1910, 373, call, callOpen},
        {"above call accept", 1851, 372, call, callOpen},
        {"application close", 1889, 16, apply, applyClosed},
        {"application accept", 1851, 117, apply, applyClosed},
        {"below application accept", 1851, 148, apply, applyOpen},
        {"no call shown: its place is empty", 1889, 272, [] { g_seat.local_kvm.call_user = -1; }, callClosed},
        {"the wall page's areas are not there", 1701, 129, [] {}, [] { return g_seat.panel_list_on == 0 && Untouched(); }},
    });

    // A push offered by the second seat: its entry's cancel button and its
    // preview tile.
    auto push = [] {
        g_seat.push_num = 1;
        g_seat.push_list[0].ip = kSeat2;
        g_seat.push_list[0].user = 1;
        g_seat.push_list[0].seat = 1;
        g_seat.push_list[0].input = 2;
        g_seat.push_list[0].level = 5;
        g_seat.jpeg_info[0].x = 20;
        g_seat.jpeg_info[0].y = 40;
        g_seat.jpeg_info[0].w = 200;
        g_seat.jpeg_info[0].h = 112;
    };
    Run(3, {
        {"push tile", 20, 40, push, [] { return g_seat.sel_input == 2 && g_seat.mouse_drag == 1 && g_seat.sel_item == 0 && g_seat.push_num == 1; }},
        {"push tile's far corner", 220, 152, push, [] { return g_seat.sel_input == 2 && g_seat.push_num == 1; }},
        {"beside the push tile", 221, 100, push, [] { return g_seat.sel_input == -1 && g_seat.push_num == 1; }},
        {"push cancel's top edge is outside", 429, 16, push, [] { return g_seat.push_num == 1; }},
        {"right of push cancel", 460, 17, push, [] { return g_seat.push_num == 1; }},
        {"push cancel by a lower level", 429, 17,
         [push] {
             push();
             g_seat.push_list[0].level = 9;
         },
         [] { return g_seat.push_num == 1; }},
        {"push cancel", 429, 17, push, [] { return g_seat.push_num == 0; }},
    });
    EXPECT_TRUE(Expect(kSeat2, 41237, "PUSH:CANCEL,0,2"));
}

// A drag from the strip released on a seat tile of page 2 offers the input
// to that seat; released beside the tiles it offers nothing.
TEST_F(HitAreaTest, SeatListDropOffersAPush) {
    struct Drop {
        const char* what;
        int x, y;
        bool offered;
    } drops[] = {
        {"beside the tile's left edge", 252, 250, false},
        {"on the tile", 253, 179, true},
        {"above the tile's top", 400, 178, false},
        {"the tile's right edge", 651, 345, true},
        {"below the tile", 400, 346, false},
    };
    for (const Drop& d : drops) {
        SCOPED_TRACE(d.what);
        Reset(2);
        {
            std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
            g_seat.local_kvm.sel_group_pos = 0;
            g_seat.sel_group = 0;
            g_seat.sel_signal_start = 0;
            g_seat.kvms[1].push_count = 0;
            g_seat.kvms[1].push_mode = 0;
            SetPreview(&sock_);
        }
        Mouse(100, 60, kMousePress);
        for (int i = 0; i < 19; ++i) Mouse(100 + i, 60 + i, 0);
        EXPECT_EQ(g_seat.mouse_drag, 20);
        Mouse(d.x, d.y, kMouseRelease);
        const std::vector<std::string> got = Drain(kSeat2, 41237, 300, d.offered ? 3000 : 300);
        EXPECT_EQ(d.offered ? std::vector<std::string>{"PUSH:0,0,0,0"} : std::vector<std::string>{}, got);
        EXPECT_EQ(g_seat.mouse_drag, 0);
    }
}

}  // namespace
}  // namespace kvmtest
