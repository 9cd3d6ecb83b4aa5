// Opening the OSD: the user's profile and the OSD geometry, and the OSD key
// thread's start and its way out by ESC. The keys in between (login, OSD
// keys, scene names) have their own handler.

#include "kvm/kvm_osd_entry.h"

#define LOG_TAG "LOW"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "common_fun.h"
#include "elog.h"
#include "shell/global.h"
#include "compositor/hi_lowlatency.h"
#include "kvm/kvm.h"
#include "kvm/kvm_data.h"
#include "kvm/kvm_keys.h"
#include "kvm/kvm_osd_keys.h"
#include "kvm/kvm_peers.h"
#include "kvm/kvm_receiver.h"
#include "kvm/kvm_seat.h"
#include "kvm/kvm_senders.h"
#include "kvm/kvm_switch.h"
#include "ast_telnet.h"
#include "udp_socket.h"

namespace {

OsdScreen Screen() {
    OsdScreen s;
    s.w = static_cast<int>(g_seat.kvm_size.u32Width);
    s.h = static_cast<int>(g_seat.kvm_size.u32Height);
    s.list_w = g_seat.list_w;
    s.preview_h = g_seat.preview_h;
    return s;
}

// The profile of the logged-in user and the selections checked against
// it; with cells, the seat cells' OSD rectangles at that pitch and size.
void CopyProfile(int pitch_x, int pitch_y, int cell_w, int cell_h) {
    const user_info& u = g_seat.users[g_seat.sel_user];
    g_seat.local_kvm.user_level = u.level;
    if (g_seat.local_kvm.push_user == -1)
        g_seat.local_kvm.mark_id = g_seat.local_kvm.user_level * (u.mark ? 1 : 0);
    else
        g_seat.local_kvm.mark_id = (g_seat.local_kvm.push_flags & 2) ? g_seat.local_kvm.user_level : 0;
    g_seat.local_kvm.group_count = u.group_count;
    memcpy(g_seat.local_kvm.group_list, u.group_index, sizeof g_seat.local_kvm.group_list);
    g_seat.local_kvm.panel_count = u.panel_count;
    memcpy(g_seat.local_kvm.panel_list, u.panel_index, sizeof g_seat.local_kvm.panel_list);
    memcpy(g_seat.local_kvm.panel_param, u.panel_param, sizeof g_seat.local_kvm.panel_param);
    g_seat.local_kvm.kvm_count = u.kvm_count;
    memcpy(g_seat.local_kvm.kvm_list, u.kvm_index, sizeof g_seat.local_kvm.kvm_list);

    const int W = static_cast<int>(g_seat.kvm_size.u32Width);
    const int H = static_cast<int>(g_seat.kvm_size.u32Height);
    for (int r = 0; r < g_seat.local_kvm.grid_rows && r < kSeatRows; ++r)
        for (int c = 0; c < g_seat.local_kvm.grid_cols && c < kSeatCols; ++c)
            g_seat.kvm_rect[r][c] = RECT_S{W / 2 - (g_seat.local_kvm.grid_cols * pitch_x) / 2 + pitch_x * c,
                                    H - g_seat.local_kvm.grid_rows * pitch_y - 20 + pitch_y * r, static_cast<HI_U32>(cell_w),
                                    static_cast<HI_U32>(cell_h)};

    if (g_seat.in_group_num == 0) g_seat.local_kvm.group_count = 0;
    if (g_seat.in_group_num > 0 && g_seat.local_kvm.group_count > 0) {
        if (g_seat.local_kvm.sel_group_pos < 0 || g_seat.local_kvm.sel_group_pos >= g_seat.local_kvm.group_count) g_seat.local_kvm.sel_group_pos = 0;
        g_seat.sel_group = g_seat.local_kvm.group_list[g_seat.local_kvm.sel_group_pos];
    } else {
        g_seat.local_kvm.sel_group_pos = -1;
        g_seat.sel_group = -1;
    }
    if (g_seat.in_signal_num == 0) g_seat.sel_input = -1;
    else if (g_seat.sel_input >= g_seat.in_signal_num) g_seat.sel_input = 0;
    if (g_seat.multi_signal_num == 0) g_seat.sel_multi = -1;
    else if (g_seat.sel_multi >= g_seat.multi_signal_num) g_seat.sel_multi = 0;
    if (g_seat.sel_group >= 0 && g_seat.sel_group < g_seat.in_group_num) {
        const in_group_info& g = g_seat.in_groups[g_seat.sel_group];
        if (g_seat.sel_signal >= g.signal_count + g.multi_count) {
            g_seat.sel_signal = 0;
            if (g.signal_count > 0) {
                g_seat.sel_input = g.signal_index[0];
                g_seat.sel_multi = -1;
            } else {
                g_seat.sel_input = 0;
                g_seat.sel_multi = g.multi_count > 0 ? g.multi_id[0] : -1;
            }
        }
    }
    g_seat.sel_signal_start = 0;

    if (g_seat.panel_num == 0) {
        if (g_seat.ui_mode == 1) {
            g_seat.ui_mode = 2;
            g_seat.sel_item = 2;
        }
        g_seat.local_kvm.panel_count = 0;
        g_seat.local_kvm.sel_panel_pos = -1;
        g_seat.sel_panel = -1;
    } else if (g_seat.local_kvm.panel_count > 0) {
        if (g_seat.local_kvm.sel_panel_pos < 0 || g_seat.local_kvm.sel_panel_pos >= g_seat.local_kvm.panel_count) g_seat.local_kvm.sel_panel_pos = 0;
        g_seat.sel_panel = g_seat.local_kvm.panel_list[g_seat.local_kvm.sel_panel_pos];
    } else {
        g_seat.local_kvm.sel_panel_pos = -1;
        g_seat.sel_panel = -1;
    }

    if (g_seat.kvm_num == 0) g_seat.local_kvm.kvm_count = 0;
    if (g_seat.kvm_num > 0 && g_seat.local_kvm.kvm_count > 0) {
        if (g_seat.local_kvm.sel_kvm_pos < 0 || g_seat.local_kvm.sel_kvm_pos >= g_seat.local_kvm.kvm_count) g_seat.local_kvm.sel_kvm_pos = 0;
        if (g_seat.sel_kvm_start > (g_seat.local_kvm.kvm_count / 4) * 4) g_seat.sel_kvm_start = 0;
        g_seat.sel_kvm = g_seat.local_kvm.kvm_list[g_seat.local_kvm.sel_kvm_pos];
    } else {
        g_seat.local_kvm.sel_kvm_pos = -1;
        g_seat.sel_kvm = -1;
        if (g_seat.sel_kvm_start > 0) g_seat.sel_kvm_start = 0;
    }
    if (g_seat.user_num == 0) g_seat.local_kvm.seat_user_count = 0;
}

// Removes wall p: later walls move down a row. Users' wall lists follow.
void RemoveWall(int p) {
    for (int i = p; i + 1 < g_seat.panel_num; ++i) g_seat.panels[i] = g_seat.panels[i + 1];
    g_seat.panels[g_seat.panel_num - 1] = panel_info();
    --g_seat.panel_num;
    auto follow = [p](int& count, int* list, int* params) {
        int out = 0;
        for (int i = 0; i < count; ++i) {
            if (list[i] == p) continue;
            if (params) params[out] = params[i];
            list[out++] = list[i] > p ? list[i] - 1 : list[i];
        }
        count = out;
    };
    for (int u = 0; u < g_seat.user_num && u < kMaxUsers; ++u) follow(g_seat.users[u].panel_count, g_seat.users[u].panel_index, g_seat.users[u].panel_param);
    follow(g_seat.local_kvm.panel_count, g_seat.local_kvm.panel_list, g_seat.local_kvm.panel_param);
    if (g_seat.sel_panel == p) g_seat.sel_panel = -1;
    else if (g_seat.sel_panel > p) g_seat.sel_panel = g_seat.sel_panel - 1;
}

void PlaceWalls(const OsdScreen& s, int area_h) {
    for (int p = g_seat.panel_num - 1; p >= 0; --p) {
        if (g_seat.panels[p].size_w == 0 || g_seat.panels[p].size_h == 0) {
            RemoveWall(p);
            if (g_seat.panel_num == 0) return;
            continue;
        }
        panel_info& wall = g_seat.panels[p];
        wall.screen_rect = WallScreenRect(s, area_h, wall.size_w, wall.size_h);
        if (wall.dock_count == 0) {
            const std::vector<RECT_S> docks = BoxDocks(wall.size_w, wall.size_h, wall.scale_cols, wall.scale_rows);
            wall.dock_pos_count = 0;
            for (const RECT_S& d : docks) {
                if (wall.dock_pos_count >= kMaxDockPos) break;
                wall.dock_rect[wall.dock_pos_count] = d;
                wall.dock_of_pos[wall.dock_pos_count] = 1;
                ++wall.dock_pos_count;
            }
            wall.dock_count = 1;
        }
        for (int b = 0; b < g_seat.local_kvm.panel_count && b < kMaxPanels; ++b)
            if (g_seat.local_kvm.panel_list[b] == p) {
                wall.panel_buttons = g_seat.local_kvm.panel_param[b];
                break;
            }
        // Each wall's choice is held against its own buttons.
        if (!LayoutChoiceOffered(wall.layout_choice, wall.panel_buttons, wall.dock_count)) wall.layout_choice = -1;
        wall.window_count = 0;
        wall.scene_rows = static_cast<int>((wall.screen_rect.u32Height - 32) / 32);
        wall.scene_count = 0;
        wall.scene_top = 0;
    }
}

void ToAstServer(UDPSocket* sock, const std::string& text) { SendToAstServer(sock, text); }

std::string CellList(bool with_sources) {
    std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
    std::string text = with_sources ? "Connect" : "EnterOSD";
    for (int r = 0; r < g_seat.local_kvm.grid_rows && r < kSeatRows; ++r)
        for (int c = 0; c < g_seat.local_kvm.grid_cols && c < kSeatCols; ++c) {
            text += "," + g_seat.local_kvm.box_ip[r][c];
            if (with_sources) text += "|" + g_seat.local_kvm.cell_source[r][c];
        }
    return text;
}

// The extender server hears of the seat's cells, and the extender's
// serial line gets its mark.
void TellExtenders(UDPSocket* sock, bool with_sources) {
    ToAstServer(sock, CellList(with_sources));
    if (g_shell.gEnableSdvoe && g_seat.ast) g_seat.ast->write_port("A", 1);
}

// ESC with the OSD open and a user logged in. True when the OSD is left.
bool Escape(UDPSocket* sock) {
    std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
    if (g_seat.scene_name_edit != 0 && g_seat.sel_panel >= 0 && g_seat.sel_panel < g_seat.panel_num) {
        g_seat.scene_name_edit = 0;
        GetSceneNames(sock, g_seat.sel_panel);
        return false;
    }
    if (g_seat.local_kvm.mark_state != 0) {
        g_seat.local_kvm.mark_state = 0;
        g_seat.local_kvm.mark_frame = 0;
        return false;
    }
    if (g_seat.ui_mode == 3) return false;
    g_seat.scene_on = 0;
    g_seat.group_list_on = 0;
    g_seat.panel_list_on = 0;
    g_seat.mouse_drag = 0;
    EndKVMMode(sock);
    printf("KVM quit\n");
    const std::string& own = g_seat.local_kvm.cell_source[g_seat.local_kvm.own_row][g_seat.local_kvm.own_col];
    if (!IsNoneText(own)) {
        const int input = FindInSignal(own);
        if (input >= 0) SetAudios(sock, input);
    }
    TellExtenders(sock, true);
    if (g_seat.sel_user >= 0 && g_seat.sel_user < g_seat.user_num) SaveSelfSences(sock, g_seat.users[g_seat.sel_user].name);
    return true;
}

}  // namespace

void StartKVMMode(UDPSocket* sock) {
    std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
    const OsdScreen s = Screen();
    const int area_h = WallAreaHeight(s, g_seat.local_kvm.grid_rows);
    if (g_seat.sel_user >= 0 && g_seat.sel_user < g_seat.user_num && g_seat.sel_user < kMaxUsers) {
        CopyProfile(220, 144, 216, 140);
        for (int k = 0; k < kMaxKvms; ++k) {
            g_seat.kvms[k].call_timer = 0;
            if (g_seat.kvms[k].call_state == 2) g_seat.kvms[k].call_state = 0;
        }
        PlaceWalls(s, area_h);
        for (int k = 0; k < g_seat.local_kvm.panel_count && k < kMaxPanels; ++k) {
            const int p = g_seat.local_kvm.panel_list[k];
            if (p >= 0 && p < g_seat.panel_num) GetWindows(sock, p, g_seat.panels[p].ip);
        }
    }
    g_seat.kvm_h = SeatListEntryHeight(area_h);
    g_seat.local_kvm.sel_col = g_seat.local_kvm.own_col;
    g_seat.local_kvm.sel_row = g_seat.local_kvm.own_row;
    g_seatScreen.kvm_osd_mode = 1;
    SetPreview(sock);
    g_seat.update_ui = 1;
}

void ApplyLockStateProfile(UDPSocket* sock) {
    std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
    if (g_seat.sel_user < 0 || g_seat.sel_user >= g_seat.user_num || g_seat.sel_user >= kMaxUsers) return;
    CopyProfile(256, 168, 252, 164);
    ReadSelfScenes(sock);
}

bool OsdKeyDatagram(UDPSocket* sock, const char* buf, long n, const std::string& sender) {
    if (n < 1 || !g_shell.gbEnKvmMode) return false;
    // Keys, logins and ESC come only from the seat's own boxes.
    if (!OsdSenderAllowed(sender)) return false;
    const bool esc_text = n == 3 && memcmp(buf, "ESC", 3) == 0;
    const bool json = n >= 2 && buf[0] == '{' && buf[1] == '"';
    if (!esc_text && !json) SetRealMaster(sender == "127.0.0.1" ? g_seat.local_ip : sender);
    std::string text;
    const bool decoded = n == 12 && static_cast<unsigned char>(buf[0]) == 0x57 &&
                         static_cast<unsigned char>(buf[1]) == 0xAB && buf[2] == 0x01;
    if (decoded)
        KeyToStr(buf, text, buf[11]);
    else
        text.assign(buf, strnlen(buf, static_cast<size_t>(n)));
    if (text.empty()) return false;
    if (g_seat.lock_state == 0 && text == "ESC") return Escape(sock);
    OsdKeyText(sock, text, decoded);
    return false;
}

void* recvKVMOSD(void* /*arg*/) {
    SeatThreadScope scope;
    const int W = static_cast<int>(g_seat.kvm_size.u32Width);
    const int H = static_cast<int>(g_seat.kvm_size.u32Height);
    g_seat.real_global_mouse_x = W / 2 + W * g_seat.local_kvm.own_col;
    g_seat.real_global_mouse_y = H / 2 + H * g_seat.local_kvm.own_row;
    g_seat.real_x = g_seat.local_kvm.own_col;
    g_seat.real_y = g_seat.local_kvm.own_row;
    g_seat.mouse_x = W / 2;
    g_seat.mouse_y = H / 2;
    g_seat.mouse_drag = 0;
    g_seat.sel_item = 0;

    UDPSocket sock;
    sock.CreateUDPServer(kOsdKeyPort, false, true);
    // Waits are short so the thread sees the program's stop.
    sock.SetTimeOut(0, 100000);
    {
        std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
        g_seat.kvm_dest_ip = g_seat.local_ip;
    }
    ShareMouse(&sock, g_seat.real_global_mouse_x, g_seat.real_global_mouse_y, 0);
    StartKVMMode(&sock);
    for (intptr_t i = 0; i < kJpegTiles; ++i) {
        g_seat.jpeg_info[i].shown_signal = -1;
        StartSeatThread(RecvJpegAndShow, reinterpret_cast<void*>(i), "RecvJpegAndShow");
    }
    printf("KVM start: %d\n", g_seat.ui_mode.load());
    TellExtenders(&sock, false);

    char buf[4096];
    while (!g_compositor.is_finishthd) {
        memset(buf, 0, sizeof buf);
        const long n = sock.RecvFrom(buf, sizeof buf - 1);
        if (n < 1) continue;
        if (OsdKeyDatagram(&sock, buf, n, sock.GetClientSocketIP())) {
            sock.CloseUDPSocket();
            ExtenderBackAfterOsd();
            return nullptr;
        }
    }
    ToAstServer(&sock, CellList(true));
    sock.CloseUDPSocket();
    return nullptr;
}
