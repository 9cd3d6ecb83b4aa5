#include "kvm_osd_keys.h"

#include <cstdio>
#include <cstring>

#include "box_clock.h"
#include "common_fun.h"
#include "shell/global.h"
#include "kvm/kvm.h"
#include "kvm_connect.h"
#include "kvm_data.h"
#include "kvm_layout.h"
#include "kvm_osd_edit.h"
#include "kvm_osd_entry.h"
#include "kvm_preview.h"
#include "kvm_screen.h"
#include "kvm_seat.h"
#include "kvm_senders.h"
#include "udp_socket.h"

#define LOG_TAG "LOW"
#include "elog.h"

namespace {

constexpr const char* kLoginGroup = "224.168.1.1";
constexpr int kLoginTries = 3;
constexpr size_t kHandlersMax = 2048;

void Send(UDPSocket* sock, const std::string& ip, unsigned port, const std::string& text) {
    if (sock && !IsNoneText(ip)) sock->SendTo(ip.c_str(), port, text.c_str(), static_cast<long>(text.size()));
}

std::string LocalIp() {
    std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
    return g_seat.local_ip;
}

// Step 4: a hotkey of the user's groups puts its source on the cell under
// the pointer.
bool Hotkey(UDPSocket* sock, const std::string& text) {
    if (g_seat.lock_state != 0 || g_seat.local_kvm.mark_state != 0 || g_seat.ui_mode != 0 || g_seat.local_kvm.group_count <= 0) return false;
    for (int k = 0; k < g_seat.local_kvm.group_count && k < kMaxInGroups; ++k) {
        const int g = g_seat.local_kvm.group_list[k];
        if (g < 0 || g >= g_seat.in_group_num || g >= kMaxInGroups) continue;
        for (int j = 0; j < g_seat.in_groups[g].signal_count && j < kMaxInSignals; ++j) {
            const int input = g_seat.in_groups[g].signal_index[j];
            if (input < 0 || input >= g_seat.in_signal_num || g_seat.in_signals[input].hotkey != text) continue;
            if (g_seat.local_kvm.push_col == g_seat.real_x && g_seat.local_kvm.push_row == g_seat.real_y) {
                // The pushed source on that cell gives way.
                g_seat.local_kvm.push_user = -1;
                const bool mark = g_seat.sel_user >= 0 && g_seat.sel_user < g_seat.user_num && g_seat.users[g_seat.sel_user].mark;
                g_seat.local_kvm.mark_id = g_seat.local_kvm.user_level * (mark ? 1 : 0);
            }
            ConnectInToKVM(sock, input, g_seat.real_y, g_seat.real_x, false);
            return true;
        }
    }
    return false;
}

void LoginAttempt(UDPSocket* sock) {
    g_seat.error_flg = 1;
    for (int i = 0; i < g_seat.local_kvm.seat_user_count && i < kMaxUsers; ++i) {
        const int u = g_seat.local_kvm.seat_users[i];
        if (u < 0 || u >= g_seat.user_num || u >= kMaxUsers) continue;
        {
            std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
            if (g_seat.users[u].name != g_seat.user_name || g_seat.users[u].password != g_seat.user_password) continue;
        }
        const bool newUser = u != g_seat.sel_user;
        if (newUser) {
            std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
            g_seat.local_kvm.apply_user = -1;
            g_seat.local_kvm.apply_ip.clear();
            g_seat.local_kvm.apply_input = -1;
            g_seat.local_kvm.held_input.clear();
            g_seat.push_num = 0;
            g_seat.scene_on = 0;
            g_seat.group_list_on = 0;
            g_seat.panel_list_on = 0;
        }
        g_seat.sel_user = u;
        g_seat.error_flg = 0;
        g_seat.lock_state = 0;
        StartKVMMode(sock);
        printf("sel  group:%d\n", g_seat.sel_group);
        g_seat.mouse_here = 1;
        if (newUser)
            ReadSelfScenes(sock);
        else
            ConnectInToKVM(sock, -5, 0, 0, false);
        LockScreen(sock);
        if (!g_seat.users[u].share) {
            char text[50];
            snprintf(text, sizeof text, "UserLogin=%d,%d", g_seat.local_kvm.own_kvm, u);
            Send(sock, kLoginGroup, kSeatCmdPort, text);
        }
    }
    set_ui_true();
}

void Logout(UDPSocket* sock) {
    if (g_seat.user_num == 0) return;
    LoginFields f;
    LoginStore(f);  // empty name and password, name field, no error
    g_seat.lock_state = 1;
    g_seat.scene_name_edit = 0;
    LockScreen(sock);
    ConnectInToKVM(sock, -1, 0, 0, false);
    HangupAll(sock);
}

bool SceneEditing() {
    const int p = g_seat.sel_panel;
    return g_seat.ui_mode == 1 && p >= 0 && p < g_seat.panel_num && g_seat.panels[p].sel_scene >= 0 && g_seat.panels[p].sel_scene < kMaxScenes &&
           g_seat.scene_on && g_seat.scene_name_edit != 0;
}

}  // namespace

bool OsdSenderAllowed(const std::string& sender) {
    if (sender == "127.0.0.1") return true;
    std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
    if (!g_seat.local_ip.empty() && sender == g_seat.local_ip) return true;
    for (int r = 0; r < kSeatRows; ++r)
        for (int c = 0; c < kSeatCols; ++c)
            if (!IsNoneText(g_seat.local_kvm.box_ip[r][c]) && g_seat.local_kvm.box_ip[r][c] == sender) return true;
    return false;
}

int OsdKeyText(UDPSocket* sock, const std::string& text, bool decoded) {
    if (text.empty()) return 0;
    if (decoded && Hotkey(sock, text)) return 0;

    if (g_seat.lock_state != 0) {
        LoginFields f = LoginSnapshot();
        // What is typed into the password field never reaches a log, not
        // even as a count of keys.
        if (LoginKeyLoggable(f)) printf("get str:%s\n", text.c_str());
        const LoginKeyResult r = LoginKey(f, text);
        if (r == LoginKeyResult::Edited) LoginStore(f);
        if (r == LoginKeyResult::Attempt) LoginAttempt(sock);
        return 0;
    }

    if (text == "HOME") {
        Logout(sock);
        return 0;
    }
    if (text == "CTRL") {
        if (g_seat.ui_mode == 1)
            g_seat.show_size = g_seat.show_size ? 0 : 1;
        else if (g_seat.ui_mode == 0 && g_seat.local_kvm.mark_state == 1)
            g_seat.local_kvm.mark_frame = g_seat.local_kvm.mark_frame ? 0 : 1;
        return 0;
    }
    if (!SceneEditing()) return 0;
    const int p = g_seat.sel_panel;
    std::string key;
    std::string name;
    int edit = g_seat.scene_name_edit;
    bool save = false;
    bool taken;
    {
        std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
        const int s = g_seat.panels[p].sel_scene;
        name = g_seat.panels[p].scene_name[s];
        key = g_seat.panels[p].scene_key[s];
        taken = SceneNameKey(name, edit, text, save);
        if (taken) g_seat.panels[p].scene_name[s] = name;
    }
    if (!taken) return 0;
    if (save) SaveScene(sock, p, key, name);
    g_seat.scene_name_edit = edit;
    g_seat.update_ui = 1;
    return 0;
}

std::string InputDeviceHandlers() {
    const std::string all = ReadSthFile("/proc/bus/input/devices");
    if (all == "null") return std::string();
    std::string out;
    size_t pos = 0;
    while (pos < all.size() && out.size() < kHandlersMax) {
        size_t end = all.find('\n', pos);
        if (end == std::string::npos) end = all.size();
        const std::string line = all.substr(pos, end - pos);
        if (line.find("Handlers") != std::string::npos) out += line + "\n";
        pos = end + 1;
    }
    return out.substr(0, kHandlersMax);
}

int EnterLoginMode(UDPSocket* sock) {
    for (int t = 0; t < kLoginTries; ++t) {
        if (InputDeviceHandlers().empty()) {
            log_e("not get mk device");
            box::SleepMs(1000);
            continue;
        }
        box::SleepMs(static_cast<int64_t>(5 - t) * 1000);
        const std::string self = LocalIp();
        char mto[16];
        snprintf(mto, sizeof mto, "MTO:%d,%d", g_seat.local_kvm.own_col, g_seat.local_kvm.own_row);
        Send(sock, self, kKestrowPort, mto);
        Send(sock, self, kKestrowPort, "OSDSTART");
        Send(sock, self, kSeatCmdPort, "OSDSTART");
        for (int r = 0; r < g_seat.local_kvm.grid_rows && r < kSeatRows; ++r)
            for (int c = 0; c < g_seat.local_kvm.grid_cols && c < kSeatCols; ++c) {
                if (r == g_seat.local_kvm.own_row && c == g_seat.local_kvm.own_col) continue;
                std::string ip;
                {
                    std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
                    ip = g_seat.local_kvm.box_ip[r][c];
                }
                Send(sock, ip, kSeatCmdPort, "MKHERE");
            }
        return 1;
    }
    return 0;
}
