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
    std::lock_guard<std::recursive_mutex> lock(kvm_text_mutex);
    return local_ip;
}

// Step 4: a hotkey of the user's groups puts its source on the cell under
// the pointer.
bool Hotkey(UDPSocket* sock, const std::string& text) {
    if (lock_state != 0 || local_kvm.mark_state != 0 || ui_mode != 0 || local_kvm.group_count <= 0) return false;
    for (int k = 0; k < local_kvm.group_count && k < kMaxInGroups; ++k) {
        const int g = local_kvm.group_list[k];
        if (g < 0 || g >= in_group_num || g >= kMaxInGroups) continue;
        for (int j = 0; j < in_groups[g].signal_count && j < kMaxInSignals; ++j) {
            const int input = in_groups[g].signal_index[j];
            if (input < 0 || input >= in_signal_num || in_signals[input].hotkey != text) continue;
            if (local_kvm.push_col == real_x && local_kvm.push_row == real_y) {
                // The pushed source on that cell gives way.
                local_kvm.push_user = -1;
                const bool mark = sel_user >= 0 && sel_user < user_num && users[sel_user].mark;
                local_kvm.mark_id = local_kvm.user_level * (mark ? 1 : 0);
            }
            ConnectInToKVM(sock, input, real_y, real_x, false);
            return true;
        }
    }
    return false;
}

void LoginAttempt(UDPSocket* sock) {
    error_flg = 1;
    for (int i = 0; i < local_kvm.seat_user_count && i < kMaxUsers; ++i) {
        const int u = local_kvm.seat_users[i];
        if (u < 0 || u >= user_num || u >= kMaxUsers) continue;
        {
            std::lock_guard<std::recursive_mutex> lock(kvm_text_mutex);
            if (users[u].name != user_name || users[u].password != user_password) continue;
        }
        const bool newUser = u != sel_user;
        if (newUser) {
            std::lock_guard<std::recursive_mutex> lock(kvm_text_mutex);
            local_kvm.apply_user = -1;
            local_kvm.apply_ip.clear();
            local_kvm.apply_input = -1;
            local_kvm.held_input.clear();
            push_num = 0;
            scene_on = 0;
            group_list_on = 0;
            panel_list_on = 0;
        }
        sel_user = u;
        error_flg = 0;
        lock_state = 0;
        StartKVMMode(sock);
        printf("sel  group:%d\n", sel_group);
        mouse_here = 1;
        if (newUser)
            ReadSelfScenes(sock);
        else
            ConnectInToKVM(sock, -5, 0, 0, false);
        LockScreen(sock);
        if (!users[u].share) {
            char text[50];
            snprintf(text, sizeof text, "UserLogin=%d,%d", local_kvm.own_kvm, u);
            Send(sock, kLoginGroup, kSeatCmdPort, text);
        }
    }
    set_ui_true();
}

void Logout(UDPSocket* sock) {
    if (user_num == 0) return;
    LoginFields f;
    LoginStore(f);  // empty name and password, name field, no error
    lock_state = 1;
    scene_name_edit = 0;
    LockScreen(sock);
    ConnectInToKVM(sock, -1, 0, 0, false);
    HangupAll(sock);
}

bool SceneEditing() {
    const int p = sel_panel;
    return ui_mode == 1 && p >= 0 && p < panel_num && panels[p].sel_scene >= 0 && panels[p].sel_scene < kMaxScenes &&
           scene_on && scene_name_edit != 0;
}

}  // namespace

bool OsdSenderAllowed(const std::string& sender) {
    if (sender == "127.0.0.1") return true;
    std::lock_guard<std::recursive_mutex> lock(kvm_text_mutex);
    if (!local_ip.empty() && sender == local_ip) return true;
    for (int r = 0; r < kSeatRows; ++r)
        for (int c = 0; c < kSeatCols; ++c)
            if (!IsNoneText(local_kvm.box_ip[r][c]) && local_kvm.box_ip[r][c] == sender) return true;
    return false;
}

int OsdKeyText(UDPSocket* sock, const std::string& text, bool decoded) {
    if (text.empty()) return 0;
    if (decoded && Hotkey(sock, text)) return 0;

    if (lock_state != 0) {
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
        if (ui_mode == 1)
            show_size = show_size ? 0 : 1;
        else if (ui_mode == 0 && local_kvm.mark_state == 1)
            local_kvm.mark_frame = local_kvm.mark_frame ? 0 : 1;
        return 0;
    }
    if (!SceneEditing()) return 0;
    const int p = sel_panel;
    std::string key;
    std::string name;
    int edit = scene_name_edit;
    bool save = false;
    bool taken;
    {
        std::lock_guard<std::recursive_mutex> lock(kvm_text_mutex);
        const int s = panels[p].sel_scene;
        name = panels[p].scene_name[s];
        key = panels[p].scene_key[s];
        taken = SceneNameKey(name, edit, text, save);
        if (taken) panels[p].scene_name[s] = name;
    }
    if (!taken) return 0;
    if (save) SaveScene(sock, p, key, name);
    scene_name_edit = edit;
    update_ui = 1;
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
        snprintf(mto, sizeof mto, "MTO:%d,%d", local_kvm.own_col, local_kvm.own_row);
        Send(sock, self, kKestrowPort, mto);
        Send(sock, self, kKestrowPort, "OSDSTART");
        Send(sock, self, kSeatCmdPort, "OSDSTART");
        for (int r = 0; r < local_kvm.grid_rows && r < kSeatRows; ++r)
            for (int c = 0; c < local_kvm.grid_cols && c < kSeatCols; ++c) {
                if (r == local_kvm.own_row && c == local_kvm.own_col) continue;
                std::string ip;
                {
                    std::lock_guard<std::recursive_mutex> lock(kvm_text_mutex);
                    ip = local_kvm.box_ip[r][c];
                }
                Send(sock, ip, kSeatCmdPort, "MKHERE");
            }
        return 1;
    }
    return 0;
}
