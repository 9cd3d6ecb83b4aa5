#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>

#include "compositor/hi_lowlatency_draw.h"
#include "media/hi_lowlatency_frame.h"
#include "kvm_draw.h"
#include "kvm_geometry.h"
#include "kvm_osd_paint.h"
#include "kvm_screen.h"
#include "kvm_seat.h"

using namespace kvm_paint;

namespace {

constexpr COLOR_RGB_S kBlack{0, 0, 0};
constexpr COLOR_RGB_S kGrey{64, 64, 64};
constexpr COLOR_RGB_S kDarkRed{192, 0, 0};
constexpr COLOR_RGB_S kGreen{0, 255, 0};
constexpr COLOR_RGB_S kPreviewBand{32, 56, 100};

// The menu's layout sizes of one redraw.
struct Sizes {
    int W, H, L, P, K, S;
};

Sizes Now() {
    Sizes z;
    z.W = W();
    z.H = H();
    z.L = g_seat.list_w;
    z.P = g_seat.preview_h;
    z.K = g_seat.kvm_h;
    z.S = z.W - z.L;
    return z;
}

// Sprites of picture 0 (their rectangles are the pictures' contract).
RECT_S ListClosed(const Sizes& z) { return Rect(z.S - 32, 0, 32, 24); }
RECT_S ListOpen(const Sizes& z) { return Rect(z.S - 64, 0, 32, 24); }
RECT_S PageArrows(const Sizes& z) { return Rect(z.S - 64, 0, 64, 24); }
RECT_S LaterTiles(const Sizes& z) { return Rect(z.S - 64, 24, 32, 24); }
RECT_S EarlierTiles(const Sizes& z) { return Rect(z.S - 32, 24, 32, 24); }
RECT_S Close(const Sizes& z) { return Rect(z.S - 32, 48, 32, 24); }
RECT_S Option(const Sizes& z, bool on) { return Rect(z.S - 32, on ? 96 : 72, 32, 24); }
RECT_S Caption(const Sizes& z, int y) { return Rect(z.S, y, z.L, 24); }
RECT_S Button(const Sizes& z, int y) { return Rect(z.S - 60, y, 60, 32); }
RECT_S WallButton(const Sizes& z, int x, bool active) { return Rect(z.W - x, z.H - (active ? 82 : 42), 40, 40); }

bool ValidGroup() {
    const LocalKVM& k = g_seat.local_kvm;
    return k.sel_group_pos != -1 && k.sel_group_pos < k.group_count && g_seat.sel_group >= 0 && g_seat.sel_group < g_seat.in_group_num &&
           g_seat.sel_group < kMaxInGroups;
}

bool ValidWall(int p) { return p >= 0 && p < g_seat.panel_num && p < kMaxPanels; }

// A frame of 2-pixel edges round R: the side strips are 32 wide (the fill's
// least width) and the inside fill leaves only their outer 2 pixels.
void EdgeFrame(RECT_S R, COLOR_RGB_S c) {
    const int x = R.s32X, y = R.s32Y, w = static_cast<int>(R.u32Width), h = static_cast<int>(R.u32Height);
    Fill(kCanvas, Rect(x, y, w, 2), c);
    Fill(kCanvas, Rect(x, y + 2, 32, h - 4), c);
    Fill(kCanvas, Rect(x + w - 32, y + 2, 32, h - 4), c);
    Fill(kCanvas, Rect(x, y + h - 2, w, 2), c);
}

RECT_S Inside(RECT_S R) {
    return Rect(R.s32X + 2, R.s32Y + 2, static_cast<int>(R.u32Width) - 4, static_cast<int>(R.u32Height) - 4);
}

void Grid(RECT_S area, int m, bool stretch) {
    DrawMulti(Frm(kCanvas), area, g_seat.multi_signals[m].cols, g_seat.multi_signals[m].rows, 2, kBlack, g_seat.window_edge_clr, stretch);
}

// Entry n of the selected group: its inputs first, then its multi-views.
int GroupEntryItem(const in_group_info& g, int n, int* multi) {
    *multi = -1;
    if (n < g.signal_count) return n < kMaxInSignals ? InputItem(g.signal_index[n]) : -1;
    const int m = n - g.signal_count;
    if (m >= kMaxMultiSignals) return -1;
    *multi = g.multi_id[m];
    return MultiItem(*multi);
}

void PreviewStrip(const Sizes& z) {
    const LocalKVM& k = g_seat.local_kvm;
    const in_group_info& g = g_seat.in_groups[g_seat.sel_group];
    const int total = g.signal_count + g.multi_count;
    if (g_seat.sel_signal_start > 0) Sprite(kCanvas, EarlierTiles(z), 0, z.P / 2 - 12);
    if (total - g_seat.sel_signal_start > 8) Sprite(kCanvas, LaterTiles(z), z.W - 32, z.P / 2 - 12);
    Item(kCanvas, g_seat.sel_group, 0, z.P, false, z.L - 32);
    Sprite(kCanvas, g_seat.group_list_on ? ListOpen(z) : ListClosed(z), z.L - 32, z.P);
    if (g_seat.group_list_on)
        for (int i = 0; i < k.group_count && i < kMaxInGroups; ++i)
            Item(kCanvas, k.group_list[i], 0, z.P + 24 + 24 * i, k.group_list[i] == g_seat.sel_group, z.L);
    if (g_seat.sel_signal >= g_seat.sel_signal_start && g_seat.sel_signal < total) {
        const int j = g_seat.sel_signal - g_seat.sel_signal_start;
        if (j < kJpegTiles) {
            const RECT_S t = TileRect(j);
            Fill(kCanvas, Rect(t.s32X - 10, 0, static_cast<int>(t.u32Width) + 20, z.P), g_seat.sel_clr);
        }
    }
    for (int i = 0; i < 8; ++i) {
        const int n = g_seat.sel_signal_start + i;
        if (n >= total) break;
        int m = -1;
        const int item = GroupEntryItem(g, n, &m);
        const RECT_S t = TileRect(i);
        if (m >= 0 && ValidMulti(m)) Grid(t, m, true);
        Item(kCanvas, item, t.s32X + static_cast<int>(t.u32Width) / 2 - z.L / 2, 0, n == g_seat.sel_signal, z.L);
    }
}

// The windows of the group of multi-view windows that `sel_window` belongs
// to: [first, first + count).
void MovedGroup(int p, int* first, int* count) {
    *first = g_seat.sel_window;
    *count = 1;
    const panel_info& wall = g_seat.panels[p];
    if (g_seat.sel_window < 0 || g_seat.sel_window >= wall.window_count || g_seat.sel_window >= kMaxWindows) return;
    const int m = wall.window_multi[g_seat.sel_window];
    if (!ValidMulti(m)) return;
    const int q = GetMultiWindowPos(p, m, g_seat.sel_window);
    if (q == -1) return;
    *first = g_seat.sel_window - q;
    *count = g_seat.multi_signals[m].cols * g_seat.multi_signals[m].rows;
}

void SceneList(const Sizes& z, const panel_info& wall) {
    const RECT_S R = wall.screen_rect;
    const int rx = R.s32X, ry = R.s32Y, rh = static_cast<int>(R.u32Height);
    Fill(kCanvas, Rect(rx - z.L, ry, z.L, rh), g_seat.bk_clr);
    const int rows = std::min(wall.scene_rows, wall.scene_count - wall.scene_top);
    for (int k = 0; k < rows; ++k) {
        const int s = wall.scene_top + k;
        if (s < 0 || s >= kMaxScenes) break;
        const int y = ry + 32 * k;
        if (s == wall.sel_scene) {
            Fill(kCanvas, Rect(rx - z.L, y, z.L, 32), g_seat.sel_clr);
            Text(kCanvas, wall.scene_name[s], rx - z.L + 5, y + 4, g_seat.scene_name_edit == 1 ? 0 : 1);
            if (g_seat.scene_name_edit == 0) {
                Fill(kCanvas, Rect(rx - 32, y, 32, 32), kDarkRed);
                Sprite(kCanvas, Close(z), rx - 32, y + 4);
            }
        } else {
            Text(kCanvas, wall.scene_name[s], rx - z.L + 5, y + 4);
        }
    }
    Sprite(kCanvas, PageArrows(z), rx - z.L, ry + rh - 28);
    Sprite(kCanvas, Rect(z.W - (g_seat.scene_name_edit == 0 ? 64 : 128), z.H - 114, 32, 32), rx - z.L + 64, ry + rh - 32);
    Sprite(kCanvas, Rect(z.W - 160, z.H - 114, 32, 32), rx - z.L + 102, ry + rh - 32);
    Sprite(kCanvas, Rect(z.W - 36, z.H - (g_seat.clear_flg == 2 ? 78 : 38), 32, 32), rx - 32, ry + rh - 32);
}

void WallPage(const Sizes& z) {
    const LocalKVM& k = g_seat.local_kvm;
    const int p = g_seat.sel_panel;
    const panel_info& wall = g_seat.panels[p];
    const RECT_S R = wall.screen_rect;
    Item(kCanvas, WallItem(p), z.W - z.L, z.P, false, z.L - 24);
    Sprite(kCanvas, g_seat.panel_list_on ? ListOpen(z) : ListClosed(z), z.W - 32, z.P);
    if (g_seat.panel_list_on)
        for (int i = 0; i < k.panel_count && i < kMaxPanels; ++i)
            Item(kCanvas, WallItem(k.panel_list[i]), z.W - z.L, z.P + 24 + 24 * i, k.panel_list[i] == p, z.L);

    EdgeFrame(R, g_seat.panel_edge_clr);
    if (wall.layout_choice >= 1 && wall.layout_choice <= 99) {
        Fill(kCanvas, Inside(R), kGrey);
        for (int j = 0; j < wall.dock_pos_count && j < kMaxDockPos; ++j)
            if (wall.dock_of_pos[j] == wall.layout_choice) Fill(kCanvas, Inside(GetWindowRect(p, wall.dock_rect[j])), kBlack);
    } else {
        Fill(kCanvas, Inside(R), kBlack);
    }

    int first = -1, count = 0;
    if (g_seat.resize_flg || g_seat.move_flg) MovedGroup(p, &first, &count);
    for (int w = 0; w < wall.window_count && w < kMaxWindows; ++w) {
        if (w >= first && w < first + count) continue;  // drawn moving by the frame step
        const RECT_S V = wall.window_screen_rect[w];
        EdgeFrame(V, g_seat.window_edge_clr);
        Fill(kCanvas, Inside(V), g_seat.bk_clr);
        const int s = FindInSignal(wall.window_name[w]);
        if (s >= 0) Item(kCanvas, InputItem(s), V.s32X + 2, V.s32Y + 2, false, std::min(z.L, static_cast<int>(V.u32Width) - 4));
    }
    if ((wall.panel_buttons & 1) && g_seat.scene_on) SceneList(z, wall);
}

// Second column width of a seat entry (184 for the usual sizes).
int SeatOptionsWidth(const Sizes& z) { return (z.W - 5 * z.L - 634) & ~3; }

int ShownSeats() { return std::max(0, std::min(4, g_seat.local_kvm.kvm_count - g_seat.sel_kvm_start)); }
int EntryTop(const Sizes& z, int i) { return z.P + 50 + i * (z.K + 4); }
int PushBoxX(const Sizes& z, int j) { return j * (z.L + 34) + z.L + 436 + SeatOptionsWidth(z); }

int ShownSeat(int i) {
    const int pos = g_seat.sel_kvm_start + i;
    if (pos < 0 || pos >= kMaxKvms) return -1;
    const int k = g_seat.local_kvm.kvm_list[pos];
    return k >= 0 && k < g_seat.kvm_num && k < kMaxKvms ? k : -1;
}

void SeatListPage(const Sizes& z) {
    Sprite(kCanvas, PageArrows(z), z.W - 64, z.P);
    const int B = SeatOptionsWidth(z);
    const int L = z.L;
    for (int i = 0; i < ShownSeats(); ++i) {
        const int k = ShownSeat(i);
        if (k < 0) continue;
        const kvm_info& seat = g_seat.kvms[k];
        const int y = EntryTop(z, i);
        Fill(kCanvas, Rect(L + 32, y, 400, z.K), g_seat.bk_clr);
        if (seat.ack) Fill(kCanvas, Rect(L + 32, y, 400, 4), kGreen);
        Item(kCanvas, SeatItem(k), L + 232 - L / 2, y + 8, false, L);
        DrawMulti(Frm(kCanvas), Rect(L + 40, y + 32, 384, z.K - 40), seat.cols, seat.rows, 2, kBlack, g_seat.window_edge_clr,
                  false);
        Fill(kCanvas, Rect(L + 434, y, B, z.K), g_seat.bk_clr);
        Sprite(kCanvas, Option(z, seat.push_mode & 1), L + 434, y + 16);
        Sprite(kCanvas, Rect(z.S, 240, 64, 24), L + 466, y + 16);
        Sprite(kCanvas, Option(z, seat.push_mode & 2), L + 434, y + 48);
        Sprite(kCanvas, Rect(z.S + 60, 240, 64, 24), L + 466, y + 48);
        if (!g_seat.is_31a) {
            int button = 216;
            switch (seat.call_state) {
            case 1:
                button = 184;
                Text(kCanvas, CountDown(seat.call_timer), L + 506, y + 124);
                break;
            case 2:
                button = 120;
                Sprite(kCanvas, Rect(z.S, 168, 128, 24), L + 506, y + 124);
                break;
            case 3:
                button = 248;
                Sprite(kCanvas, Rect(z.S, 216, 128, 24), L + 506, y + 124);
                break;
            default:
                break;
            }
            Sprite(kCanvas, Button(z, button), L + 440, y + 120);
        }
        for (int j = 0; j < seat.push_count && j < 4; ++j) {
            const int x = PushBoxX(z, j);
            Fill(kCanvas, Rect(x, y, L + 32, z.K), g_seat.bk_clr);
            Sprite(kCanvas, Close(z), x + L, y);
            Item(kCanvas, InputItem(seat.push_input[j]), x, y + 4, false, L);
            const int st = seat.push_state[j];
            if (st >= 1 && st <= 3) Sprite(kCanvas, Caption(z, 144 + 24 * (st - 1)), x, y + 32);
            if (st == 3) Text(kCanvas, CountDown(seat.push_timer[j]), x + 6, y + 64);
            if (st == 1 || st == 2) Sprite(kCanvas, Button(z, 120), x + 6, y + 64);
        }
    }
}

void SeatGrid() {
    const LocalKVM& k = g_seat.local_kvm;
    for (int r = 0; r < k.grid_rows && r < kSeatRows; ++r)
        for (int c = 0; c < k.grid_cols && c < kSeatCols; ++c) {
            const bool sel = c == k.sel_col && r == k.sel_row;
            const RECT_S cell = g_seat.kvm_rect[r][c];
            Fill(kCanvas, cell, sel ? g_seat.sel_clr : g_seat.bk_clr);
            const int s = FindInSignal(k.cell_source[r][c]);
            if (s >= 0) Item(kCanvas, InputItem(s), cell.s32X, cell.s32Y, sel, g_seat.list_w);
        }
}

std::string UserName(int u) { return u >= 0 && u < g_seat.user_num && u < kMaxUsers ? g_seat.users[u].name.substr(0, 49) : ""; }

// The first seat (table order, cells by rows then columns) with a box `ip`.
int SeatOwning(const std::string& ip) {
    for (int k = 0; k < g_seat.kvm_num && k < kMaxKvms; ++k)
        for (int r = 0; r < kSeatRows; ++r)
            for (int c = 0; c < kSeatCols; ++c)
                if (g_seat.kvms[k].box_ip[r][c] == ip) return k;
    return -1;
}

// Name, seat and close sprite of a request dialog.
void DialogHead(const Sizes& z, RECT_S R, int user, const std::string& ip) {
    Fill(kCanvas, R, g_seat.bk_clr);
    Text(kCanvas, UserName(user), R.s32X + 10, R.s32Y + 8);
    Item(kCanvas, SeatItem(SeatOwning(ip)), R.s32X + 10, R.s32Y + 40, false, z.L);
    Sprite(kCanvas, Close(z), R.s32X + static_cast<int>(R.u32Width) - 32, R.s32Y);
}

void ApplyDialog(const Sizes& z) {
    const LocalKVM& k = g_seat.local_kvm;
    const RECT_S R = k.apply_rect;
    const int rw = static_cast<int>(R.u32Width);
    DialogHead(z, R, k.apply_user, k.apply_ip);
    const int type = g_seat.apply_type;
    int caption = -1;
    if (type == 0 || type == 3) caption = 72;
    if (type == 1) caption = 120;
    if (type == 2) caption = 168;
    if (caption >= 0) Sprite(kCanvas, Caption(z, caption), R.s32X + 10, R.s32Y + 72);
    Text(kCanvas, CountDown(k.apply_timer), R.s32X + 16, R.s32Y + 104);
    Sprite(kCanvas, Button(z, type == 2 ? 120 : type == 3 ? 184 : 152), R.s32X + rw - 70, R.s32Y + 100);
}

void CallDialog(const Sizes& z) {
    const LocalKVM& k = g_seat.local_kvm;
    const RECT_S R = k.call_rect;
    const int rw = static_cast<int>(R.u32Width);
    DialogHead(z, R, k.call_user, k.call_ip);
    switch (g_seat.call_type) {
    case 0:
        Text(kCanvas, CountDown(k.call_timer), R.s32X + 16, R.s32Y + 104);
        break;
    case 1:
        Sprite(kCanvas, Caption(z, 96), R.s32X + 10, R.s32Y + 72);
        Sprite(kCanvas, Button(z, 152), R.s32X + rw - 70, R.s32Y + 100);
        break;
    case 3:
        Sprite(kCanvas, Caption(z, 240), R.s32X + 10, R.s32Y + 72);
        Sprite(kCanvas, Button(z, 248), R.s32X + rw - 70, R.s32Y + 100);
        break;
    default:
        break;
    }
}

void RequestPage(const Sizes& z) {
    const int n = std::min<int>(g_seat.push_num, kMaxPushes);
    for (int e = 0; e < n; ++e) {
        const push_info& p = g_seat.push_list[e];
        const RECT_S R = p.rect;
        const int rx = R.s32X, ry = R.s32Y, rw = static_cast<int>(R.u32Width);
        Fill(kCanvas, R, g_seat.bk_clr);
        Item(kCanvas, InputItem(p.input), rx, ry, false, z.L);
        if (p.user != -1) Text(kCanvas, UserName(p.user), rx + z.L + 20, ry + 8);
        Item(kCanvas, SeatItem(p.seat), rx + z.L + 20, ry + 40, false, z.L);
        Sprite(kCanvas, Caption(z, 48), rx + z.L + 20, ry + 72);
        if (p.level <= g_seat.local_kvm.user_level) Sprite(kCanvas, Close(z), rx + rw - 32, ry);
        Text(kCanvas, CountDown(p.timer), rx + z.L + 26, ry + 104);
    }
    if (ApplyPending()) ApplyDialog(z);
    if (!g_seat.is_31a && CallPending()) CallDialog(z);
}

// The bar at the bottom left that the dragged item's box is cut from.
void DragBar(const Sizes& z) {
    const int dw = static_cast<int>(g_seat.drag_rect.u32Width), dh = static_cast<int>(g_seat.drag_rect.u32Height);
    const bool dragging = g_seat.mouse_drag == 20;
    // While dragging only the label row changes: the live picture below it
    // is parked in the seat canvas around the repaint.
    const RECT_S live = Rect(0, z.H + 20 - dh, dw, dh - 24);
    if (dragging) Copy(1, kCanvas, live.s32X, live.s32Y, live);
    Fill(kCanvas, Rect(0, z.H - 4 - dh, dw, dh), g_seat.sel_clr);
    int item = -1;
    if (g_seat.sel_multi != -1) {
        if (ValidMulti(g_seat.sel_multi)) {
            Grid(Rect(2, z.H + 22 - dh, dw - 4, dh - 28), g_seat.sel_multi, true);
            item = MultiItem(g_seat.sel_multi);
        }
    } else if (g_seat.sel_input != -1) {
        item = InputItem(g_seat.sel_input);
    }
    Item(kCanvas, item, 0, z.H - 4 - dh, true, z.L);
    if (dragging) Copy(kCanvas, 1, live.s32X, live.s32Y, live);
}

// ---- Composition of frame 4 ----

void Background(RECT_S r) { Copy(kComposed, 2, r.s32X, r.s32Y, r, false); }
void Over(RECT_S r, int percent) { Blend(kComposed, kCanvas, r, Frm(2), r.s32X, r.s32Y, percent); }

bool TileHasPicture(int j) { return g_seat.jpeg_info[j].signal != -1 && g_seat.jpeg_info[j].running > 0; }

void ParkTiles(int dst, int src) {
    for (int j = 0; j < kJpegTiles; ++j) {
        if (!TileHasPicture(j)) continue;
        const RECT_S t = TileRect(j);
        Copy(dst, src, t.s32X, t.s32Y, t);
    }
}

int ListBottom(int top, bool open, int count) { return top + (open ? 24 * count : 0); }

void ComposeRequest(const Sizes& z) {
    const RECT_S R0 = g_seat.push_list[0].rect;
    const int X = R0.s32X + static_cast<int>(R0.u32Width);
    int y = 0;
    const int n = std::min<int>(g_seat.push_num, kMaxPushes);
    for (int e = 0; e < n; ++e) {
        const RECT_S R = g_seat.push_list[e].rect;
        Background(Rect(0, y, X, 16));
        Over(R, kMenuPercent);
        y += 16 + static_cast<int>(R.u32Height);
    }
    Background(Rect(0, y, X, z.H - y));
    Background(Rect(X, 0, z.W - X, z.H));
}

void ComposeWall(const Sizes& z) {
    const int p = g_seat.sel_panel;
    const panel_info& wall = g_seat.panels[p];
    const RECT_S R = wall.screen_rect;
    const int rx = R.s32X, ry = R.s32Y, rw = static_cast<int>(R.u32Width), rh = static_cast<int>(R.u32Height);
    Background(Rect(z.L, z.P, z.W - 2 * z.L, ry - z.P));
    Background(Rect(z.L, ry, rx - z.L, rh));
    Background(Rect(rx + rw, ry, z.W - z.L - rx - rw, rh));
    Background(Rect(z.L, ry + rh, z.W - 2 * z.L, z.H - ry - rh));
    if (!((g_seat.resize_flg || g_seat.move_flg) && g_seat.sel_window != -1)) Over(R, kPanelPercent);
    const int bits = wall.panel_buttons;
    int x = rx;
    const int y = ry + rh + 4;
    if (bits & 1) {
        Sprite(kComposed, WallButton(z, 200, g_seat.scene_on != 0), x, y);
        x += 50;
    }
    if (bits & 2) {
        Sprite(kComposed, WallButton(z, 160, wall.layout_choice == 0), x, y);
        x += 50;
    }
    if (bits & 4)
        for (int d = 1; d <= wall.dock_count; ++d) {
            Sprite(kComposed, WallButton(z, 120, wall.layout_choice == d), x, y);
            x += 50;
        }
    if (bits & 8) Sprite(kComposed, WallButton(z, 80, wall.layout_choice == 100), x, y);
    if (bits & 16) Sprite(kComposed, WallButton(z, 40, g_seat.clear_flg == 1), rx + rw - 40, y);
    if ((bits & 1) && g_seat.scene_on) Over(Rect(rx - z.L, ry, z.L, rh), kPanelPercent);
}

void ComposePages(const Sizes& z, int mode) {
    const LocalKVM& k = g_seat.local_kvm;
    const int T = ListBottom(z.P + 24, g_seat.group_list_on != 0, k.group_count);
    Over(Rect(0, 0, z.L, T), kMenuPercent);
    const int wallListBottom = ListBottom(z.P + 24, g_seat.panel_list_on != 0, k.panel_count);
    if (mode == 0) {
        Over(Rect(z.L, 0, z.W - z.L, z.P), kMenuPercent);
    } else if (mode == 1) {
        Over(Rect(z.L, 0, z.W - 2 * z.L, z.P), kMenuPercent);
        Over(Rect(z.W - z.L, 0, z.L, wallListBottom), kMenuPercent);
    } else {
        Over(Rect(z.L, 0, z.W - 64 - z.L, z.P), kMenuPercent);
        Over(Rect(z.W - 64, 0, 64, z.P + 24), kMenuPercent);
    }
    Background(Rect(0, T, z.L, z.H - T));
    if (mode == 0) {
        Background(Rect(z.L, z.P, z.W - 2 * z.L, z.H - z.P));
        Background(Rect(z.W - z.L, z.P, z.L, z.H - z.P));
        return;
    }
    if (mode == 1) {
        if (ValidWall(g_seat.sel_panel) && k.panel_count != 0)
            ComposeWall(z);
        else
            Background(Rect(z.L, z.P, z.W - 2 * z.L, z.H - z.P));
    } else {
        Background(Rect(z.L, z.P, z.W - 64 - z.L, z.H - z.P));
        const int B = SeatOptionsWidth(z);
        for (int i = 0; i < ShownSeats(); ++i) {
            const int seat = ShownSeat(i);
            if (seat < 0) continue;
            const int y = EntryTop(z, i);
            Over(Rect(z.L + 32, y, 400, z.K), kPanelPercent);
            Over(Rect(z.L + 434, y, B, z.K), kPanelPercent);
            for (int j = 0; j < g_seat.kvms[seat].push_count && j < 4; ++j)
                Over(Rect(PushBoxX(z, j), y, z.L + 32, z.K), kPanelPercent);
        }
    }
    for (int r = 0; r < k.grid_rows && r < kSeatRows; ++r)
        for (int c = 0; c < k.grid_cols && c < kSeatCols; ++c) Over(g_seat.kvm_rect[r][c], kPanelPercent);
    if (mode == 1)
        Background(Rect(z.W - z.L, wallListBottom, z.L, z.H - wallListBottom));
    else
        Background(Rect(z.W - 64, z.P + 24, 64, z.H - 24 - z.P));
}

void Compose(const Sizes& z) {
    const int mode = g_seat.ui_mode;
    if (!PointerHere()) {
        Background(Rect(0, 0, z.W, z.H));
        return;
    }
    // The live previews live in frame 4: keep them over the rebuild.
    ParkTiles(1, kComposed);
    if (mode == 3)
        ComposeRequest(z);
    else
        ComposePages(z, mode);
    ParkTiles(kComposed, 1);
}

}  // namespace

void DrawOSD() {
    printf("-------draw osd------\n");
    if (g_seat.lock_state != 0) return;
    std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
    const Sizes z = Now();
    const int mode = g_seat.ui_mode;
    if (!PointerHere()) {
        if (mode == 3 && ApplyPending()) ApplyDialog(z);
    } else if (mode == 3) {
        RequestPage(z);
    } else {
        Fill(kCanvas, Rect(0, 0, z.W, z.P), kPreviewBand);
        if (ValidGroup()) PreviewStrip(z);
        if (mode == 1 && ValidWall(g_seat.sel_panel)) WallPage(z);
        if (mode == 2) SeatListPage(z);
        if (mode == 1 || mode == 2) SeatGrid();
    }
    DragBar(z);
    Compose(z);
}
