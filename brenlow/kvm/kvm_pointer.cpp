#include "kvm/kvm_pointer.h"

#include <sys/time.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "compositor/hi_rect.h"
#include "kvm/kvm.h"
#include "kvm/kvm_calls.h"
#include "kvm/kvm_data.h"
#include "kvm/kvm_mouse.h"
#include "kvm/kvm_peers.h"
#include "kvm/kvm_replies.h"
#include "kvm/kvm_seat.h"
#include "kvm/kvm_senders.h"
#include "kvm/kvm_switch.h"
#include "udp_socket.h"

namespace {

constexpr int kFreeLayout = 100;
constexpr int kMaxWallWindows = 255;
constexpr int kRowH = 24;
constexpr int kSceneRowH = 32;
constexpr int kButtonW = 39;
constexpr int kButtonPitch = 50;

const int kMarkColours[8] = {0x000000, 0xFFFFFF, 0xFF0000, 0xFFFF00, 0x00FF00, 0x00FFFF, 0x0000FF, 0xFF00FF};
const int kMarkWidths[5] = {2, 4, 6, 10, 14};

int W() { return static_cast<int>(g_seat.kvm_size.u32Width); }
int H() { return static_cast<int>(g_seat.kvm_size.u32Height); }

bool In(const RECT_S& r, int x, int y) { return PtInRect(r, x, y); }
bool StrictlyIn(const RECT_S& r, int x, int y) {
    return r.s32X < x && x < r.s32X + static_cast<int>(r.u32Width) && r.s32Y < y &&
           y < r.s32Y + static_cast<int>(r.u32Height);
}

void Send(UDPSocket* sock, const std::string& ip, unsigned port, const std::string& text) {
    if (!IsNoneText(ip)) SeatSend(sock, ip, port, text);
}

bool OnOwnBox() { return g_seat.real_x == g_seat.local_kvm.own_col && g_seat.real_y == g_seat.local_kvm.own_row; }
void Preview(UDPSocket* sock) {
    SetPreview(sock);
}
void Connect(UDPSocket* sock, int input, int row, int col) {
    ConnectInToKVM(sock, input, row, col, false);
}
void Windows(UDPSocket* sock, int p) {
    SetWindows(sock, p);
}

const std::string& OwnSource() { return g_seat.local_kvm.cell_source[g_seat.local_kvm.own_row][g_seat.local_kvm.own_col]; }

void SendVolume(UDPSocket* sock, int v) {
    char text[20];
    snprintf(text, sizeof text, "Volume=%d", v);
    SendToSeatBoxes(sock, kSeatCmdPort, text, true);
}

// ---- Group items (inputs first, multi-views after) ----

int GroupItems() {
    if (g_seat.sel_group < 0 || g_seat.sel_group >= g_seat.in_group_num) return 0;
    return g_seat.in_groups[g_seat.sel_group].signal_count + g_seat.in_groups[g_seat.sel_group].multi_count;
}

// Selects item n of the selected group; true when it is an input.
bool SelectItem(int n) {
    g_seat.sel_signal = n;
    if (g_seat.sel_group < 0 || g_seat.sel_group >= g_seat.in_group_num) return false;
    const in_group_info& g = g_seat.in_groups[g_seat.sel_group];
    if (n < g.signal_count) {
        g_seat.sel_input = g.signal_index[n];
        g_seat.sel_multi = -1;
        return true;
    }
    g_seat.sel_input = -1;
    g_seat.sel_multi = n - g.signal_count < g.multi_count ? g.multi_id[n - g.signal_count] : -1;
    return false;
}

void PageStrip(UDPSocket* sock, bool back) {
    const int old = g_seat.sel_signal_start;
    if (back) {
        if (g_seat.sel_signal_start <= 0) return;
        g_seat.sel_signal_start = g_seat.sel_signal_start <= 8 ? 0 : g_seat.sel_signal_start - 8;
    } else {
        if (g_seat.sel_signal_start >= GroupItems() - 8) return;
        g_seat.sel_signal_start += 8;
    }
    g_seat.sel_start = old;
    SelectItem(g_seat.sel_signal_start);
    g_seat.group_list_on = 0;
    g_seat.sel_item = 0;
    Preview(sock);
    g_seat.update_ui = 1;
}

void PageSeats(bool forward) {
    if (forward) {
        if (g_seat.sel_kvm_start + 4 < g_seat.local_kvm.kvm_count) g_seat.sel_kvm_start += 4;
    } else if (g_seat.sel_kvm_start != 0) {
        g_seat.sel_kvm_start = g_seat.sel_kvm_start < 5 ? 0 : g_seat.sel_kvm_start - 4;
    }
    g_seat.update_ui = 1;
}

void SelectWall(UDPSocket* sock, int pos) {
    g_seat.local_kvm.sel_panel_pos = pos;
    g_seat.sel_panel = g_seat.local_kvm.panel_list[pos];
    g_seat.sel_window = g_seat.sel_panel >= 0 && g_seat.sel_panel < g_seat.panel_num ? g_seat.panels[g_seat.sel_panel].window_count - 1 : -1;
    g_seat.sel_item = 1;
    g_seat.scene_on = 0;
    g_seat.panel_list_on = 0;
    Preview(sock);
    g_seat.update_ui = 1;
}

// ---- Marking toolbar ----

void Mark(UDPSocket* sock, const char* fmt, int a, int b = 0, int c = 0, int d = 0, int e = 0, int f = 0) {
    std::string box = OwnSource();
    box = box.substr(0, box.find('-'));
    char text[120];
    snprintf(text, sizeof text, fmt, a, b, c, d, e, f);
    Send(sock, box, kMarkPort, text);
}

void StartMark(UDPSocket* sock) {
    const int n = g_seat.local_kvm.mark_id;
    if (g_seat.local_kvm.mark_fill)
        Mark(sock, "{StartMark;%d,0}", n);
    else
        Mark(sock, "{StartMark;%d,%d}", n, n);
}

// True when the toolbar took the press.
bool MarkPress(UDPSocket* sock, int x, int y) {
    const int n = g_seat.local_kvm.mark_id;
    if (g_seat.local_kvm.mark_state == 0) {
        if (x > 31 || y < H() - 31) return false;
        g_seat.local_kvm.mark_state = 1;
        StartMark(sock);
        g_seat.update_ui = 1;
        return true;
    }
    if (g_seat.local_kvm.mark_state != 1) return false;
    if (x < 64 && y >= H() - 267 && y < H() - 256) {
        g_seat.local_kvm.mark_state = 0;
        g_seat.local_kvm.mark_frame = 0;
        g_seat.update_ui = 1;
        return true;
    }
    for (int col = 0; col < 2; ++col) {
        const bool in_col = col == 0 ? (x > 0 && x < 32) : (x > 32 && x < 64);
        if (!in_col) continue;
        for (int k = 0; k < 8; ++k) {
            const int bottom = H() - 225 + 32 * k;
            if (!(y > bottom - 31 && y <= bottom)) continue;
            if (col == 1) {
                g_seat.local_kvm.mark_colour_row = k;
                g_seat.local_kvm.mark_colour = kMarkColours[k];
            } else if (k == 7) {
                g_seat.local_kvm.mark_state = 0;
                g_seat.local_kvm.mark_fill = 0;
                g_seat.local_kvm.mark_frame = 0;
                Mark(sock, "{ClearMark;%d}", n);
                Mark(sock, "{EndMark;%d}", n);
            } else if (k == 6) {
                g_seat.local_kvm.mark_fill = g_seat.local_kvm.mark_fill ? 0 : 1;
                // The filling as it was before the press decides.
                if (!g_seat.local_kvm.mark_fill)
                    Mark(sock, "{StartMark;%d,%d}", n, n);
                else
                    Mark(sock, "{StartMark;%d,0}", n);
            } else if (k == 5) {
                Mark(sock, "{ClearMark;%d}", n);
            } else {
                g_seat.local_kvm.mark_width_row = k;
                g_seat.local_kvm.mark_width = kMarkWidths[k];
            }
            g_seat.update_ui = 1;
            return true;
        }
    }
    g_seat.local_kvm.mark_state = 2;
    Mark(sock, "{StartPt;%d;%d,%d,%d,%d}", n, x & ~1, y & ~1, g_seat.local_kvm.mark_width, g_seat.local_kvm.mark_colour);
    g_seat.local_kvm.mark_x = x + 8;
    g_seat.local_kvm.mark_y = y + 8;
    return true;
}

// ---- Press ----

// Which button of a dialogue drawn in r the point hits: 1 close, 2 accept,
// 0 none.
int DialogButton(const RECT_S& r, int x, int y) {
    const int w = static_cast<int>(r.u32Width);
    if (x >= r.s32X + w - 31 && x <= r.s32X + w && y >= r.s32Y && y <= r.s32Y + 23) return 1;
    if (x >= r.s32X + w - 69 && x < r.s32X + w - 10 && y > r.s32Y + 100 && y <= r.s32Y + 131) return 2;
    return 0;
}

bool PressDialogs(UDPSocket* sock, int x, int y) {
    if (g_seat.local_kvm.call_user != -1 && !g_seat.local_kvm.call_ip.empty()) {
        const int b = DialogButton(g_seat.local_kvm.call_rect, x, y);
        if (b == 1) CallDialogClose(sock);
        if (b == 2) CallDialogAccept(sock);
        if (b != 0) return true;
    }
    if (g_seat.local_kvm.apply_user != -1 && !g_seat.local_kvm.apply_ip.empty() && g_seat.local_kvm.apply_input != -1) {
        const int b = DialogButton(g_seat.local_kvm.apply_rect, x, y);
        if (b == 1) ApplyDialogClose(sock);
        if (b == 2) ApplyDialogAccept(sock);
        if (b != 0) return true;
    }
    for (int i = 0; i < g_seat.push_num && i < kMaxPushes; ++i) {
        const RECT_S& r = g_seat.push_list[i].rect;
        const int rw = static_cast<int>(r.u32Width);
        if (x >= r.s32X + rw - 31 && x < r.s32X + rw && y > r.s32Y && y <= r.s32Y + 23) {
            PushEntryCancel(sock, i);
            return true;
        }
        const RECT_S tile{g_seat.jpeg_info[i].x, g_seat.jpeg_info[i].y, static_cast<HI_U32>(g_seat.jpeg_info[i].w.load()),
                          static_cast<HI_U32>(g_seat.jpeg_info[i].h.load())};
        if (In(tile, x, y) && tile.u32Width > 0) {
            g_seat.sel_input = g_seat.push_list[i].input;
            g_seat.sel_multi = -1;
            g_seat.sel_item = 0;
            g_seat.mouse_drag = 1;
            return true;
        }
    }
    return false;
}

bool PressGroupList(UDPSocket* sock, int x, int y) {
    if (g_seat.local_kvm.group_count <= 1 || x >= g_seat.list_w) return false;
    if (y > g_seat.preview_h && y <= g_seat.preview_h + 23) {
        g_seat.group_list_on = g_seat.group_list_on ? 0 : 1;
        if (g_seat.group_list_on) g_seat.scene_on = 0;
        g_seat.sel_item = 0;
        g_seat.update_ui = 1;
        return true;
    }
    if (!g_seat.group_list_on) return false;
    for (int k = 0; k < g_seat.local_kvm.group_count && k < kMaxInGroups; ++k) {
        if (!(y > g_seat.preview_h + 24 + kRowH * k && y <= g_seat.preview_h + 47 + kRowH * k)) continue;
        g_seat.local_kvm.sel_group_pos = k;
        g_seat.sel_group = g_seat.local_kvm.group_list[k];
        printf("sel group:%d\n", g_seat.sel_group);
        g_seat.sel_signal_start = 0;
        SelectItem(0);
        if (g_seat.sel_input == -1 && g_seat.sel_multi == -1) g_seat.sel_signal = 0;
        g_seat.group_list_on = 0;
        g_seat.sel_item = 0;
        Preview(sock);
        g_seat.update_ui = 1;
        return true;
    }
    return false;
}

bool PressStrip(UDPSocket* sock, int x, int y) {
    if (g_seat.local_kvm.sel_group_pos < 0 || g_seat.local_kvm.sel_group_pos >= g_seat.local_kvm.group_count) return false;
    if (y >= g_seat.preview_h / 2 - 19 && y <= g_seat.preview_h / 2 + 19) {
        if (x >= W() - 19) {
            PageStrip(sock, false);
            return true;
        }
        if (x <= 19) {
            PageStrip(sock, true);
            return true;
        }
    }
    for (int i = 0; i < 8; ++i) {
        if (g_seat.sel_signal_start + i >= GroupItems()) break;
        const RECT_S tile{g_seat.jpeg_info[i].x, g_seat.jpeg_info[i].y, static_cast<HI_U32>(g_seat.jpeg_info[i].w.load()),
                          static_cast<HI_U32>(g_seat.jpeg_info[i].h.load())};
        if (tile.u32Width == 0 || !In(tile, x, y)) continue;
        const bool input = SelectItem(g_seat.sel_signal_start + i);
        g_seat.group_list_on = 0;
        g_seat.sel_item = 0;
        if (input || g_seat.ui_mode == 1) g_seat.mouse_drag = 1;
        g_seat.update_ui = 1;
        return true;
    }
    return false;
}

bool PressSeatCells(UDPSocket* sock, int x, int y) {
    for (int r = 0; r < g_seat.local_kvm.grid_rows && r < kSeatRows; ++r)
        for (int c = 0; c < g_seat.local_kvm.grid_cols && c < kSeatCols; ++c) {
            if (!In(g_seat.kvm_rect[r][c], x, y)) continue;
            g_seat.local_kvm.sel_col = c;
            g_seat.local_kvm.sel_row = r;
            g_seat.sel_item = 2;
            const int input = FindInSignal(g_seat.local_kvm.cell_source[r][c]);
            if (input >= 0) {
                g_seat.sel_input = input;
                g_seat.sel_multi = -1;
                g_seat.mouse_drag = 1;
                Preview(sock);
            }
            g_seat.update_ui = 1;
            return true;
        }
    return false;
}

std::string ShortName(const std::string& name) {
    if (name.find("IPC") == std::string::npos) return name;
    return name.substr(0, name.find('-')) + "-0";
}

void PressWallWindows(UDPSocket* sock, int x, int y) {
    panel_info& wall = g_seat.panels[g_seat.sel_panel];
    const int before = g_seat.sel_window;
    bool grab = false;
    int hit = -1;
    for (int i = wall.window_count - 1; i >= 0; --i)
        if (In(wall.window_screen_rect[i], x, y)) {
            hit = i;
            break;
        }
    if (hit >= 0) {
        g_seat.sel_window = hit;
        g_seat.del_window = hit;
        int input = -1;
        for (int k = 0; k < g_seat.in_signal_num && input < 0; ++k)
            if (ShortName(g_seat.in_signals[k].name) == ShortName(wall.window_name[hit])) input = k;
        if (input >= 0) {
            g_seat.sel_multi = wall.window_multi[hit];
            g_seat.sel_input = input;
            g_seat.resize_flg = 0;
            g_seat.move_flg = 0;
            g_seat.mouse_drag = 1;
            if ((wall.panel_buttons & 0x08) && wall.layout_choice == kFreeLayout) {
                // A multi-view's windows are grabbed as one: its whole group.
                RECT_S r = wall.window_screen_rect[hit];
                bool move_only = r.u32Width < 51 || r.u32Height < 51;
                const int multi = wall.window_multi[hit];
                if (multi != -1) {
                    const int q = multi < g_seat.multi_signal_num ? GetMultiWindowPos(g_seat.sel_panel, multi, hit) : -1;
                    if (q < 0) {
                        move_only = true;
                    } else {
                        const multi_signal_info& mv = g_seat.multi_signals[multi];
                        r = wall.window_screen_rect[hit - q];
                        r.u32Width *= static_cast<HI_U32>(mv.cols);
                        r.u32Height *= static_cast<HI_U32>(mv.rows);
                        move_only = !(r.u32Width > 50 && r.u32Height > 50);
                    }
                }
                g_seat.move_bk_x = static_cast<int>(wall.size_w * (x - r.s32X) / static_cast<int>(wall.screen_rect.u32Width ? wall.screen_rect.u32Width : 1));
                g_seat.move_bk_y = static_cast<int>(wall.size_h * (y - r.s32Y) / static_cast<int>(wall.screen_rect.u32Height ? wall.screen_rect.u32Height : 1));
                if (move_only) {
                    g_seat.move_flg = 1;
                } else {
                    int edges = 0;
                    if (x <= r.s32X + 24) edges |= 1;
                    if (x >= r.s32X + static_cast<int>(r.u32Width) - 24) edges |= 2;
                    if (y <= r.s32Y + 24) edges |= 4;
                    if (y >= r.s32Y + static_cast<int>(r.u32Height) - 24) edges |= 8;
                    g_seat.resize_flg = edges;
                    if (edges == 0) g_seat.move_flg = 1;
                }
                grab = true;
            }
        }
    } else if (g_seat.sel_window == -1) {
        g_seat.sel_window = wall.window_count - 1;
    }
    if (g_seat.sel_window != before || grab) {
        Preview(sock);
        SetPanelAudio(sock, g_seat.sel_panel, g_seat.sel_window);
        g_seat.update_ui = 1;
    }
    g_seat.sel_item = 1;
}

void PressWallButtons(UDPSocket* sock, int x, int y) {
    panel_info& wall = g_seat.panels[g_seat.sel_panel];
    const RECT_S& s = wall.screen_rect;
    const int xr = s.s32X, yr = s.s32Y, wr = static_cast<int>(s.u32Width), hr = static_cast<int>(s.u32Height);
    if (!(y > yr + hr + 4 && y <= yr + hr + 43)) return;
    if ((wall.panel_buttons & 0x10) && x >= xr + wr - kButtonW && x < xr + wr) {
        wall.window_count = 0;
        char text[40];
        snprintf(text, sizeof text, "{SetWindows;%d}", wall.uuid);
        Send(sock, kBoxGroup, kBoxCmdPort, text);
        snprintf(text, sizeof text, "{SetAudios;%d}", wall.uuid);
        Send(sock, kBoxGroup, kBoxCmdPort, text);
        g_seat.clear_flg = 1;
        Preview(sock);
        g_seat.update_ui = 1;
        return;
    }
    int X = xr;
    auto hit = [&]() {
        const bool h = x > X && x <= X + kButtonW;
        X += kButtonPitch;
        return h;
    };
    auto layout = [&](int choice) {
        wall.layout_choice = choice;
        g_seat.sel_item = 1;
        Preview(sock);
        g_seat.update_ui = 1;
    };
    if ((wall.panel_buttons & 0x01) && hit()) {
        g_seat.scene_on = g_seat.scene_on ? 0 : 1;
        if (g_seat.scene_on) {
            g_seat.group_list_on = 0;
            GetSceneNames(sock, g_seat.sel_panel);
        }
        g_seat.update_ui = 1;
        return;
    }
    if ((wall.panel_buttons & 0x02) && hit()) return layout(0);
    if (wall.panel_buttons & 0x04)
        for (int d = 1; d <= wall.dock_count; ++d)
            if (hit()) return layout(d);
    if ((wall.panel_buttons & 0x08) && hit()) return layout(kFreeLayout);
}

void PressSceneList(UDPSocket* sock, int x, int y, int remembered) {
    panel_info& wall = g_seat.panels[g_seat.sel_panel];
    const RECT_S& s = wall.screen_rect;
    const int xr = s.s32X, yr = s.s32Y, hr = static_cast<int>(s.u32Height);
    if (!(x > xr - g_seat.list_w && x < xr && y > yr && y < yr + hr)) return;
    wall.sel_scene = remembered;
    if (y < yr + hr - 31) {
        const int shown = std::min(wall.scene_count - wall.scene_top, wall.scene_rows);
        for (int k = 0; k < shown; ++k) {
            if (!(y > yr + kSceneRowH * k && y <= yr + kSceneRowH * k + 31)) continue;
            const int idx = wall.scene_top + k;
            if (idx == wall.sel_scene) {
                if (x >= xr - 31) {
                    DeleteScene(sock, g_seat.sel_panel, wall.scene_key[idx]);
                    wall.sel_scene = -1;
                }
                return;
            }
            wall.sel_scene = idx;
            GetScene(sock, g_seat.sel_panel, wall.scene_key[idx]);
            g_seat.update_ui = 1;
            return;
        }
        return;
    }
    const int L = xr - g_seat.list_w;
    if (x > L && x <= L + 31) {
        if (wall.scene_top != 0) wall.scene_top = std::max(0, wall.scene_top - wall.scene_rows);
    } else if (x > L + 31 && x <= L + 63) {
        if (wall.scene_top + wall.scene_rows < wall.scene_count) wall.scene_top += wall.scene_rows;
    } else if (x > L + 63 && x <= L + 95) {
        if (wall.sel_scene >= wall.scene_top && wall.sel_scene < wall.scene_top + wall.scene_rows)
            g_seat.scene_name_edit = 1;
    } else if (x > L + 95 && x <= L + 127) {
        if (wall.scene_count <= 127) {
            timeval tv{};
            gettimeofday(&tv, nullptr);
            const std::string user = g_seat.sel_user >= 0 && g_seat.sel_user < g_seat.user_num ? g_seat.users[g_seat.sel_user].name : std::string();
            char key[200];
            snprintf(key, sizeof key, "KVM_%s%ld%ld_%s", g_seat.local_ip.c_str(), static_cast<long>(tv.tv_sec),
                     static_cast<long>(tv.tv_usec), user.c_str());
            SaveScene(sock, g_seat.sel_panel, key, "New Scene");
        }
    } else if (x > L + 127 && x >= xr - 31) {
        if (wall.scene_count > 0) {
            // Every key goes, however long the list: several commands when
            // one would not hold them all, and never a key cut in two.
            std::string keys;
            for (int k = 0; k < wall.scene_count; ++k) {
                const std::string& key = wall.scene_key[k];
                if (!keys.empty() && keys.size() + 1 + key.size() > 2047) {
                    DeleteScene(sock, g_seat.sel_panel, keys);
                    keys.clear();
                }
                keys += (keys.empty() ? "" : ",") + key;
            }
            if (!keys.empty()) DeleteScene(sock, g_seat.sel_panel, keys);
            wall.sel_scene = -1;
            g_seat.clear_flg = 2;
            g_seat.update_ui = 1;
        }
    }
    g_seat.update_ui = 1;
}

void PressWalls(UDPSocket* sock, int x, int y, int remembered) {
    if (g_seat.local_kvm.panel_count > 1 && x > W() - g_seat.list_w) {
        if (y > g_seat.preview_h && y <= g_seat.preview_h + 23) {
            g_seat.panel_list_on = g_seat.panel_list_on ? 0 : 1;
            g_seat.sel_item = 1;
            g_seat.update_ui = 1;
            return;
        }
        if (g_seat.panel_list_on)
            for (int k = 0; k < g_seat.local_kvm.panel_count && k < kMaxPanels; ++k)
                if (y > g_seat.preview_h + 24 + kRowH * k && y <= g_seat.preview_h + 47 + kRowH * k) {
                    if (k != g_seat.local_kvm.sel_panel_pos) SelectWall(sock, k);
                    return;
                }
    }
    if (g_seat.sel_panel < 0 || g_seat.sel_panel >= g_seat.panel_num) return;
    if (In(g_seat.panels[g_seat.sel_panel].screen_rect, x, y)) {
        PressWallWindows(sock, x, y);
        return;
    }
    PressWallButtons(sock, x, y);
    if ((g_seat.panels[g_seat.sel_panel].panel_buttons & 0x01) && g_seat.scene_on) PressSceneList(sock, x, y, remembered);
}

void PressSeatList(UDPSocket* sock, int x, int y) {
    if (y > g_seat.preview_h && y <= g_seat.preview_h + 23) {
        if (x >= W() - 31 && g_seat.sel_kvm_start + 4 < g_seat.local_kvm.kvm_count) PageSeats(true);
        else if (x >= W() - 63 && x < W() - 32 && g_seat.sel_kvm_start > 0) PageSeats(false);
        return;
    }
    const int D = (W() - 5 * g_seat.list_w - 634) & ~3;
    const int E = g_seat.list_w + 34;
    for (int t = 0; t < 4; ++t) {
        const int entry = g_seat.sel_kvm_start + t;
        if (entry >= g_seat.local_kvm.kvm_count) break;
        const int k = g_seat.local_kvm.kvm_list[entry];
        if (k < 0 || k >= g_seat.kvm_num) continue;
        const int T = g_seat.preview_h + t * (g_seat.kvm_h + 4);
        if (x > g_seat.list_w + 434 && x < g_seat.list_w + 434 + D) {
            if (y > T + 66 && y < T + 90) {
                g_seat.kvms[k].push_mode ^= 1;
                g_seat.update_ui = 1;
                return;
            }
            if (y > T + 98 && y < T + 122) {
                g_seat.kvms[k].push_mode ^= 2;
                g_seat.update_ui = 1;
                return;
            }
            if (y > T + 170 && y < T + 202 && !g_seat.is_31a) {
                CallButton(sock, k);
                return;
            }
        }
        for (int j = 0; j < g_seat.kvms[k].push_count && j < 4; ++j) {
            const int right = 2 * g_seat.list_w + 468 + D + j * E;
            if (x > right - 32 && x < right && y > T + 50 && y < T + 74) {
                PushRemove(sock, k, j);
                return;
            }
            const int resend = g_seat.list_w + 502 + D + j * E;
            if (x > resend - 60 && x < resend && y > T + 114 && y < T + 146) {
                PushResend(sock, k, j);
                return;
            }
        }
    }
}

void Press(UDPSocket* sock, int x, int y) {
    int remembered = -1;
    if (g_seat.sel_panel >= 0 && g_seat.sel_panel < g_seat.panel_num) {
        remembered = g_seat.panels[g_seat.sel_panel].sel_scene;
        g_seat.panels[g_seat.sel_panel].sel_scene = -1;
    }
    if (g_seat.scene_name_edit) {
        g_seat.scene_name_edit = 0;
        g_seat.update_ui = 1;
        g_seat.move_flg = 0;
        g_seat.resize_flg = 0;
        return;
    }
    g_seat.move_flg = 0;
    g_seat.resize_flg = 0;
    const int page = g_seat.ui_mode;
    if (page == 3) {
        PressDialogs(sock, x, y);
        return;
    }
    if (page == 0 && g_seat.local_kvm.mark_id != 0 && !IsNoneText(OwnSource()) && MarkPress(sock, x, y)) return;
    if (page >= 0 && page <= 2) {
        if (PressGroupList(sock, x, y)) return;
        if (y <= g_seat.preview_h && PressStrip(sock, x, y)) return;
    }
    if ((page == 1 || page == 2) && PressSeatCells(sock, x, y)) return;
    if (page == 1) PressWalls(sock, x, y, remembered);
    if (page == 2) PressSeatList(sock, x, y);
}

// ---- Drops ----

void AddWindow(panel_info& wall, const RECT_S& rect, int input, int multi) {
    const int w = wall.window_count;
    if (w >= kMaxWindows) return;
    wall.window_wall_rect[w] = rect;
    if (input >= 0) {
        wall.window_name[w] = g_seat.in_signals[input].name;
        wall.window_url[w] =
            rect.u32Width > 960 && rect.u32Height > 540 ? g_seat.in_signals[input].url : g_seat.in_signals[input].sub_url;
    } else {
        wall.window_name[w] = "10.10.10.10-0";
        wall.window_url[w] = wall.layout_choice == 0 ? "udp://224.168.10.10:10000" : "udp://224.168.10.10:30000";
    }
    wall.window_multi[w] = multi;
    wall.window_count = w + 1;
}

bool DropOnWall(UDPSocket* sock, int x, int y) {
    if (g_seat.sel_panel < 0 || g_seat.sel_panel >= g_seat.panel_num) return false;
    panel_info& wall = g_seat.panels[g_seat.sel_panel];
    const RECT_S& s = wall.screen_rect;
    if (g_seat.sel_input == -1 && g_seat.sel_multi == -1) return false;
    if (wall.layout_choice == -1 || wall.window_count > kMaxWallWindows || !In(s, x, y)) return false;
    if (g_seat.sel_item == 1) return true;
    g_seat.sel_item = 1;
    RECT_S rect{0, 0, 0, 0};
    if (wall.layout_choice == kFreeLayout) {
        rect = ScreenToWall(FreeDropRect(s, x, y), s, wall.size_w, wall.size_h);
    } else if (wall.layout_choice == 0) {
        rect = RECT_S{0, 0, static_cast<HI_U32>(wall.size_w), static_cast<HI_U32>(wall.size_h)};
    } else {
        const RECT_S p = ScreenToWall(RECT_S{x, y, 0, 0}, s, wall.size_w, wall.size_h);
        bool found = false;
        for (int d = wall.dock_pos_count - 1; d >= 0 && !found; --d)
            if (wall.dock_of_pos[d] == wall.layout_choice && In(wall.dock_rect[d], p.s32X, p.s32Y)) {
                rect = wall.dock_rect[d];
                found = true;
            }
        if (!found) return true;
    }
    if (g_seat.sel_multi >= 0 && g_seat.sel_multi < g_seat.multi_signal_num) {
        const multi_signal_info& m = g_seat.multi_signals[g_seat.sel_multi];
        const std::vector<RECT_S> cells = FillMultiView(rect, m.cols, m.rows);
        for (size_t i = 0; i < cells.size(); ++i) {
            const int r = static_cast<int>(i) / m.cols, c = static_cast<int>(i) % m.cols;
            int input = r < kMultiRows && c < kMultiCols ? m.signal_index[r][c] : -1;
            if (input >= g_seat.in_signal_num) input = -1;
            AddWindow(wall, cells[i], input, g_seat.sel_multi);
            wall.window_screen_rect[wall.window_count - 1] = GetWindowRect(g_seat.sel_panel, cells[i]);
        }
    } else if (g_seat.sel_input >= 0 && g_seat.sel_input < g_seat.in_signal_num) {
        AddWindow(wall, rect, g_seat.sel_input, -1);
        wall.window_screen_rect[wall.window_count - 1] = wall.layout_choice == 0 ? s : GetWindowRect(g_seat.sel_panel, rect);
    }
    Windows(sock, g_seat.sel_panel);
    return true;
}

void RemoveDraggedWindow(UDPSocket* sock) {
    panel_info& wall = g_seat.panels[g_seat.sel_panel];
    const int m = wall.window_multi[g_seat.sel_window];
    if (m == -1) {
        wall.window_wall_rect[g_seat.sel_window].u32Width = 0;
    } else {
        for (int i = 0; i < wall.window_count; ++i)
            if (wall.window_multi[i] == m) wall.window_wall_rect[i].u32Width = 0;
    }
    Windows(sock, g_seat.sel_panel);
    g_seat.del_window = -1;
    g_seat.sel_window = -1;
}

void Release(UDPSocket* sock, int x, int y) {
    const int page = g_seat.ui_mode;
    if (page == 0 && g_seat.local_kvm.mark_state == 2) {
        g_seat.local_kvm.mark_state = 1;
        if (g_seat.local_kvm.mark_frame) {
            const int mx = x + 8, my = y + 8;
            Mark(sock, "{ToFrame;%d;%d,%d,%d,%d}", g_seat.local_kvm.mark_id, std::min(mx, g_seat.local_kvm.mark_x) & ~1,
                 std::min(my, g_seat.local_kvm.mark_y) & ~1, std::abs(g_seat.local_kvm.mark_x - mx) & ~1,
                 std::abs(g_seat.local_kvm.mark_y - my) & ~1);
            return;
        }
    }
    if (page == 1 && g_seat.clear_flg) {
        g_seat.clear_flg = 0;
        g_seat.update_ui = 1;
    }
    if (g_seat.mouse_drag == 20) {
        if ((page == 0 || page == 3) && g_seat.sel_input >= 0 && g_seat.sel_input < g_seat.in_signal_num) {
            bool nothing = false;
            if (OnOwnBox()) {
                if (page == 0 && y <= g_seat.preview_h) nothing = true;
                for (int i = 0; page == 3 && i < g_seat.push_num && i < kMaxPushes; ++i)
                    if (In(g_seat.push_list[i].rect, x, y)) nothing = true;
            }
            if (!nothing) {
                if (g_seat.real_x == g_seat.local_kvm.push_col && g_seat.real_y == g_seat.local_kvm.push_row) EndShownPush();
                if (OnOwnBox() && g_seat.sel_multi == -1) Connect(sock, g_seat.sel_input, g_seat.local_kvm.own_row, g_seat.local_kvm.own_col);
                if (g_seat.mouse_here && page == 3) {
                    const int i = PushEntryOf(g_seat.sel_input);
                    if (i >= 0)
                        PushEntryAccept(sock, i, false);
                    else
                        QuitMode3(sock);
                }
            }
        } else if ((page == 1 || page == 2) && OnOwnBox()) {
            const bool moving = page == 1 && g_seat.sel_panel >= 0 && g_seat.sel_panel < g_seat.panel_num &&
                                g_seat.panels[g_seat.sel_panel].layout_choice == kFreeLayout && (g_seat.move_flg || g_seat.resize_flg);
            bool done = false;
            if (page == 1 && !moving) done = DropOnWall(sock, x, y);
            if (!done && page == 2) {
                for (int t = 0; t < 4 && !done; ++t) {
                    const int entry = g_seat.sel_kvm_start + t;
                    if (entry >= g_seat.local_kvm.kvm_count) break;
                    const int T = g_seat.preview_h + t * (g_seat.kvm_h + 4);
                    if (x > g_seat.list_w + 32 && x <= g_seat.list_w + 431 && y > T + 50 && y < T + 50 + g_seat.kvm_h) {
                        PushDrop(sock, g_seat.local_kvm.kvm_list[entry], g_seat.sel_input);
                        done = true;
                    }
                }
            }
            for (int r = 0; !done && r < g_seat.local_kvm.grid_rows && r < kSeatRows; ++r)
                for (int c = 0; !done && c < g_seat.local_kvm.grid_cols && c < kSeatCols; ++c)
                    if (StrictlyIn(g_seat.kvm_rect[r][c], x, y)) {
                        if (r == g_seat.local_kvm.push_row && c == g_seat.local_kvm.push_col) g_seat.local_kvm.push_user = -1;
                        Connect(sock, g_seat.sel_input, r, c);
                        Preview(sock);
                        g_seat.update_ui = 1;
                        done = true;
                    }
            if (!done && !moving && page == 1 && g_seat.sel_item == 1 && g_seat.sel_panel >= 0 && g_seat.sel_panel < g_seat.panel_num &&
                g_seat.sel_window >= 0 && g_seat.sel_window < g_seat.panels[g_seat.sel_panel].window_count)
                RemoveDraggedWindow(sock);
        }
    }
    if (g_seat.move_flg || g_seat.resize_flg || g_seat.mouse_drag) {
        g_seat.move_flg = 0;
        g_seat.resize_flg = 0;
        g_seat.mouse_drag = 0;
        g_seat.update_ui = 1;
    }
}

// ---- Double click ----

// Moves the window (or its multi-view group) at index i to the top or the
// bottom of the wall's stacking, keeping the group's order.
void Restack(UDPSocket* sock, int i, bool top) {
    panel_info& wall = g_seat.panels[g_seat.sel_panel];
    const int n = wall.window_count;
    std::vector<int> moved, rest;
    const int m = wall.window_multi[i];
    for (int k = 0; k < n; ++k) ((m == -1 ? k == i : wall.window_multi[k] == m) ? moved : rest).push_back(k);
    std::vector<int> order = top ? rest : moved;
    order.insert(order.end(), (top ? moved : rest).begin(), (top ? moved : rest).end());
    std::vector<std::string> names(n), urls(n);
    std::vector<RECT_S> screen(n), walls(n);
    std::vector<int> multi(n), stream(n);
    for (int k = 0; k < n; ++k) {
        const int from = order[static_cast<size_t>(k)];
        names[k] = wall.window_name[from];
        urls[k] = wall.window_url[from];
        screen[k] = wall.window_screen_rect[from];
        walls[k] = wall.window_wall_rect[from];
        multi[k] = wall.window_multi[from];
        stream[k] = wall.window_stream[from];
        if (from == i) g_seat.sel_window = k;
    }
    for (int k = 0; k < n; ++k) {
        wall.window_name[k] = names[k];
        wall.window_url[k] = urls[k];
        wall.window_screen_rect[k] = screen[k];
        wall.window_wall_rect[k] = walls[k];
        wall.window_multi[k] = multi[k];
        wall.window_stream[k] = stream[k];
    }
    Windows(sock, g_seat.sel_panel);
    g_seat.update_ui = 1;
}

void DoubleClick(UDPSocket* sock, int x, int y) {
    const int page = g_seat.ui_mode;
    if (page == 0 && g_seat.sel_group >= 0) {
        for (int i = 0; i < 8; ++i) {
            if (g_seat.sel_signal_start + i >= GroupItems()) break;
            const RECT_S tile{g_seat.jpeg_info[i].x, g_seat.jpeg_info[i].y, static_cast<HI_U32>(g_seat.jpeg_info[i].w.load()),
                              static_cast<HI_U32>(g_seat.jpeg_info[i].h.load())};
            if (tile.u32Width == 0 || !In(tile, x, y)) continue;
            const bool input = SelectItem(g_seat.sel_signal_start + i);
            if (input) {
                Connect(sock, g_seat.sel_input, g_seat.local_kvm.own_row, g_seat.local_kvm.own_col);
            } else if (g_seat.sel_multi >= 0 && g_seat.sel_multi < g_seat.multi_signal_num &&
                       g_seat.multi_signals[g_seat.sel_multi].rows <= g_seat.local_kvm.grid_rows &&
                       g_seat.multi_signals[g_seat.sel_multi].cols <= g_seat.local_kvm.grid_cols) {
                Connect(sock, g_seat.sel_multi + 10000, g_seat.local_kvm.own_row, g_seat.local_kvm.own_col);
            } else {
                return;
            }
            g_seat.sel_item = 0;
            g_seat.group_list_on = 0;
            g_seat.update_ui = 1;
            EndKVMMode(sock);
            ExtenderBackAfterOsd();
            const int own = FindInSignal(OwnSource());
            if (own >= 0) SetAudios(sock, own);
            return;
        }
        return;
    }
    if (page == 1 && g_seat.sel_panel >= 0 && g_seat.sel_panel < g_seat.panel_num) {
        panel_info& wall = g_seat.panels[g_seat.sel_panel];
        if (g_seat.sel_window >= 0 && g_seat.sel_window < wall.window_count && In(wall.window_screen_rect[g_seat.sel_window], x, y)) {
            if (wall.window_multi[g_seat.sel_window] != -1 || g_seat.sel_window != wall.window_count - 1) Restack(sock, g_seat.sel_window, true);
            return;
        }
        if (g_seat.scene_on) {
            const RECT_S& s = wall.screen_rect;
            if (!(x > s.s32X - g_seat.list_w && x < s.s32X)) return;
            const int shown = std::min(wall.scene_count - wall.scene_top, wall.scene_rows);
            for (int k = 0; k < shown; ++k)
                if (y > s.s32Y + kSceneRowH * k && y <= s.s32Y + kSceneRowH * k + 31) {
                    wall.sel_scene = wall.scene_top + k;
                    CallScene(sock, g_seat.sel_panel, wall.scene_key[wall.sel_scene]);
                    g_seat.update_ui = 1;
                    return;
                }
        }
        return;
    }
    if (page == 3) {
        for (int i = 0; i < g_seat.push_num && i < kMaxPushes; ++i) {
            const RECT_S tile{g_seat.jpeg_info[i].x, g_seat.jpeg_info[i].y, static_cast<HI_U32>(g_seat.jpeg_info[i].w.load()),
                              static_cast<HI_U32>(g_seat.jpeg_info[i].h.load())};
            if (tile.u32Width > 0 && In(tile, x, y)) {
                PushEntryAccept(sock, i, true);
                return;
            }
        }
    }
}

void Other(UDPSocket* sock, int flags, int x, int y) {
    if (!(flags & kMouseRight)) {
        const int d = g_seat.mouse_drag;
        if (d > 0 && d < 20) {
            g_seat.mouse_drag = d + 1;
            if (d + 1 == 20 && g_seat.sel_multi == -1) {
                char text[30];
                snprintf(text, sizeof text, "DragSignal=%d", g_seat.sel_input.load());
                const int rx = g_seat.real_x, ry = g_seat.real_y;
                for (int r = 0; r < g_seat.local_kvm.grid_rows && r < kSeatRows; ++r)
                    for (int c = 0; c < g_seat.local_kvm.grid_cols && c < kSeatCols; ++c)
                        if (!(r == ry && c == rx)) Send(sock, g_seat.local_kvm.box_ip[r][c], kSeatCmdPort, text);
            }
        }
        return;
    }
    if (g_seat.ui_mode != 1 || g_seat.sel_panel < 0 || g_seat.sel_panel >= g_seat.panel_num) return;
    panel_info& wall = g_seat.panels[g_seat.sel_panel];
    if (g_seat.sel_window >= 1 && g_seat.sel_window < wall.window_count && In(wall.window_screen_rect[g_seat.sel_window], x, y))
        Restack(sock, g_seat.sel_window, false);
}

}  // namespace

void SeatMouse(UDPSocket* sock, const std::string& text) {
    const std::vector<std::string> f = SeatFields(text.size() > 6 ? text.substr(6) : std::string(), ',');
    int v[3] = {0, 0, 0};
    for (size_t i = 0; i < 3 && i < f.size(); ++i) v[i] = SeatNum(f[i]);
    const int x = v[0], y = v[1];
    int flags = v[2];
    g_seat.real_global_mouse_x = x;
    g_seat.real_global_mouse_y = y;
    g_seat.real_global_mouse_flg = flags;
    const unsigned w = g_seat.kvm_size.u32Width ? g_seat.kvm_size.u32Width : 1;
    const unsigned h = g_seat.kvm_size.u32Height ? g_seat.kvm_size.u32Height : 1;
    g_seat.real_x = static_cast<int>(static_cast<unsigned>(x) / w);
    g_seat.real_y = static_cast<int>(static_cast<unsigned>(y) / h);
    if (OnOwnBox()) {
        g_seat.mouse_x = static_cast<int>(static_cast<unsigned>(x) % w);
        g_seat.mouse_y = static_cast<int>(static_cast<unsigned>(y) % h);
    }
    if (g_seatScreen.kvm_osd_mode == 0) return;
    // A locked seat only follows the pointer.
    if (g_seat.lock_state != 0) return;

    const int step = static_cast<int8_t>((flags >> 8) & 0xFF);
    if (flags & kMouseMiddle) {
        if (g_seat.mouse_here) {
            const int nv = ToggleMute(g_seat.ao_volume);
            g_seat.ao_volume = nv;
            SendVolume(sock, nv);
        }
    } else if (step != 0) {
        if (g_seat.mouse_y < g_seat.preview_h && g_seat.update_ui == 0) {
            PageStrip(sock, step > 0);
        } else if (g_seat.ui_mode == 1) {
            const bool down = (flags & 0x8000) != 0;
            if (down && g_seat.local_kvm.sel_panel_pos + 1 < g_seat.local_kvm.panel_count)
                SelectWall(sock, g_seat.local_kvm.sel_panel_pos + 1);
            else if (!down && g_seat.local_kvm.sel_panel_pos > 0)
                SelectWall(sock, g_seat.local_kvm.sel_panel_pos - 1);
        } else if (g_seat.ui_mode == 2) {
            PageSeats((flags & 0x8000) != 0);
        } else if (g_seat.ui_mode == 0 && g_seat.mouse_here) {
            bool send = false;
            const int nv = WheelVolume(g_seat.ao_volume, step, &send);
            g_seat.ao_volume = nv;
            if (send) SendVolume(sock, nv);
        }
    }

    flags &= 0x17;
    g_seat.real_global_mouse_flg = flags;
    const int mx = g_seat.mouse_x, my = g_seat.mouse_y;
    if ((flags & kMousePress) && OnOwnBox())
        Press(sock, mx, my);
    else if (flags & kMouseRelease)
        Release(sock, mx, my);
    else if ((flags & kMouseDouble) && OnOwnBox())
        DoubleClick(sock, mx, my);
    else if (!(flags & (kMousePress | kMouseRelease | kMouseDouble)))
        Other(sock, flags, mx, my);
}
