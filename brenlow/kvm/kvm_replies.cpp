#include "kvm/kvm_replies.h"

#include <cstdio>
#include <vector>

#include "compositor/hi_rect.h"
#include "kvm/kvm.h"
#include "kvm/kvm_data.h"
#include "kvm/kvm_peers.h"
#include "kvm/kvm_seat.h"

namespace {

int Num(const std::string& s) { return SeatNum(s); }
std::vector<std::string> Split(const std::string& s, char sep) { return SeatFields(s, sep); }

// The reply's items: the text before the first '}' split at ';'.
std::vector<std::string> Items(const std::string& text) { return Split(text.substr(0, text.find('}')), ';'); }

// One window item: name, url and wall rectangle; false for 5 parts or fewer.
bool ReadWindow(int p, int w, const std::vector<std::string>& parts) {
    if (parts.size() <= 5) return false;
    panel_info& wall = g_seat.panels[p];
    wall.window_name[w] = parts[0];
    wall.window_url[w] = parts[1];
    const int width = Num(parts[4]);
    const int height = Num(parts[5]);
    wall.window_wall_rect[w] = RECT_S{Num(parts[2]), Num(parts[3]), static_cast<HI_U32>(width < 0 ? 0 : width),
                                      static_cast<HI_U32>(height < 0 ? 0 : height)};
    wall.window_screen_rect[w] = GetWindowRect(p, wall.window_wall_rect[w]);
    return true;
}

void AfterWindows(UDPSocket* sock, int p) {
    CleanPanelWindow(p);
    if (p != g_seat.sel_panel) return;
    g_seat.sel_window = g_seat.panels[p].window_count - 1;
    if (g_seatScreen.kvm_osd_mode && g_seat.ui_mode == 1) {
        SetPreview(sock);
        g_seat.update_ui = 1;
    }
}

}  // namespace

int UserWall(int uuid) {
    for (int b = 0; b < g_seat.local_kvm.panel_count && b < kMaxPanels; ++b) {
        const int p = g_seat.local_kvm.panel_list[b];
        if (p >= 0 && p < g_seat.panel_num && g_seat.panels[p].uuid == uuid) return p;
    }
    return -1;
}

void PanelNotice(UDPSocket* sock, const std::string& wall) {
    if (g_seat.sel_panel < 0 || g_seat.sel_panel >= g_seat.panel_num || Num(wall) != g_seat.panels[g_seat.sel_panel].uuid) return;
    GetWindows(sock, g_seat.sel_panel, g_seat.panels[g_seat.sel_panel].ip);
}

void SceneNotice(UDPSocket* sock, const std::string& wall) {
    if (g_seat.sel_panel < 0 || g_seat.sel_panel >= g_seat.panel_num || Num(wall) != g_seat.panels[g_seat.sel_panel].uuid || !g_seat.scene_on) return;
    GetSceneNames(sock, g_seat.sel_panel);
    const panel_info& p = g_seat.panels[g_seat.sel_panel];
    if (p.sel_scene >= 0 && p.sel_scene < p.scene_count) GetScene(sock, g_seat.sel_panel, p.scene_key[p.sel_scene]);
}

void SceneReply(UDPSocket* sock, const std::string& text) {
    const std::vector<std::string> items = Items(text);
    if (items.size() <= 3) return;
    const int p = UserWall(Num(items[1]));
    if (p < 0) return;
    const std::string key = items[2].substr(0, items[2].find(','));
    panel_info& wall = g_seat.panels[p];
    bool known = false;
    for (int s = 0; s < wall.scene_count && s < kMaxScenes; ++s) known = known || wall.scene_key[s] == key;
    if (!known) return;
    wall.window_count = 0;
    for (size_t i = 4; i < items.size() && wall.window_count < kMaxWindows; ++i)
        if (ReadWindow(p, wall.window_count, Split(items[i], ','))) {
            wall.window_multi[wall.window_count] = -1;
            ++wall.window_count;
        }
    AfterWindows(sock, p);
}

void SceneNamesReply(const std::string& text) {
    const std::vector<std::string> items = Items(text);
    if (items.size() <= 1) return;
    const int p = UserWall(Num(items[1]));
    if (p < 0) return;
    panel_info& wall = g_seat.panels[p];
    wall.scene_count = 0;
    const std::string own = g_seat.sel_user >= 0 && g_seat.sel_user < g_seat.user_num ? g_seat.users[g_seat.sel_user].name : std::string();
    for (size_t i = 2; i < items.size() && wall.scene_count < kMaxScenes; ++i) {
        const size_t comma = items[i].find(',');
        const std::string key = items[i].substr(0, comma);
        const std::string name = comma == std::string::npos ? std::string() : items[i].substr(comma + 1);
        if (key.find("KVM_") == std::string::npos) continue;
        if (g_seat.sel_user != 0 && key.find(own) == std::string::npos) continue;
        wall.scene_key[wall.scene_count] = key;
        wall.scene_name[wall.scene_count] = name;
        ++wall.scene_count;
        printf("get new scene Name %s\n", name.c_str());
    }
    printf("panel %d sel %d scene_on %d\n", p, g_seat.sel_panel, g_seat.scene_on);
    if (p == g_seat.sel_panel && g_seat.scene_on && g_seat.ui_mode == 1) g_seat.update_ui = 1;
}

void WindowsReply(UDPSocket* sock, const std::string& text, const std::string& sender) {
    const std::vector<std::string> items = Items(text);
    if (items.size() <= 1) return;
    const int id = Num(items[1]);
    if (id == 100) {
        for (int r = 0; r < g_seat.local_kvm.grid_rows && r < kSeatRows; ++r)
            for (int c = 0; c < g_seat.local_kvm.grid_cols && c < kSeatCols; ++c)
                if (!IsNoneText(g_seat.local_kvm.box_ip[r][c]) && g_seat.local_kvm.box_ip[r][c] == sender) {
                    g_seat.local_kvm.cell_source[r][c] = items.size() > 2 ? items[2].substr(0, items[2].find(',')) : kNoAddr;
                    return;
                }
        return;
    }
    const int p = UserWall(id);
    if (p < 0 || g_seat.panels[p].size_w == 0 || g_seat.panels[p].size_h == 0) return;
    panel_info& wall = g_seat.panels[p];
    for (int& m : wall.window_multi) m = -1;
    wall.window_count = 0;
    for (size_t i = 2; i < items.size() && wall.window_count < kMaxWindows; ++i) {
        const std::vector<std::string> parts = Split(items[i], ',');
        const int w = wall.window_count;
        if (!ReadWindow(p, w, parts)) continue;
        if (parts.size() > 6) {
            const int m = Num(parts[6].substr(0, parts[6].find('_')));
            wall.window_multi[w] = m >= 0 && m < g_seat.multi_signal_num ? m : -1;
        }
        ++wall.window_count;
    }
    AfterWindows(sock, p);
}
