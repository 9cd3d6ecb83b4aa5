#include "kvm/kvm_calls.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "box_clock.h"
#include "kvm/kvm_data.h"
#include "kvm/kvm_peers.h"
#include "kvm/kvm_seat.h"
#include "kvm/kvm_senders.h"
#include "udp_socket.h"

namespace {

constexpr int kTimer = 1800;
constexpr int kAudioPortBase = 20000;
constexpr int kMaxSeatPushes = 4;

const char* const kAudioOff =
    "{\"Type\":\"System\",\"Function\":\"setVencMuticast\",\"Value\":{\"name\":\"audio\",\"mcast_enable\":0}}";

void Send(UDPSocket* sock, const std::string& ip, unsigned port, const std::string& text) {
    if (!IsNoneText(ip)) SeatSend(sock, ip, port, text);
}

// Fields after the colon, or after the sub-command and its comma.
std::vector<std::string> Args(const std::string& text, const char* prefix, const char* sub) {
    std::string rest = text.size() > strlen(prefix) ? text.substr(strlen(prefix)) : std::string();
    if (sub) {
        const size_t n = strlen(sub) + 1;
        rest = rest.size() > n ? rest.substr(n) : std::string();
    }
    return SeatFields(rest, ',');
}

int Arg(const std::vector<std::string>& a, size_t i) { return i < a.size() ? SeatNum(a[i]) : 0; }
std::string Text(const std::vector<std::string>& a, size_t i) { return i < a.size() ? a[i] : std::string(); }

bool Contains(const std::string& t, const char* w) { return t.find(w) != std::string::npos; }

void AudioOn(UDPSocket* sock, const std::string& other_audio_ip, int other_seat) {
    char text[100];
    snprintf(text, sizeof text, "{SetAudios;100;0|udp://%s:%d}", RealMaster().c_str(),
             g_seat.local_kvm.own_kvm + kAudioPortBase);
    SendToSeatBoxes(sock, kBoxCmdPort, text, true);
    char json[300];
    snprintf(json, sizeof json,
             "{\"Type\":\"System\",\"Function\":\"setVencMuticast\",\"Value\":{\"name\":\"audio\",\"mcast_enable\":1,"
             "\"mcast_ip\":\"%s\",\"mcast_port\":%d}}",
             other_audio_ip.c_str(), other_seat + kAudioPortBase);
    Send(sock, RealMaster(), kBoxCmdPort, json);
}

void AudioOff(UDPSocket* sock) { Send(sock, RealMaster(), kBoxCmdPort, kAudioOff); }

void SeatText(UDPSocket* sock, int k, const char* fmt, int a, int b) {
    char text[100];
    snprintf(text, sizeof text, fmt, a, b);
    SendToSeat(sock, k, kSeatCmdPort, text);
}

}  // namespace

// Removes push_list entry i: later entries move up, rectangles stay with
// their places.
void RemovePushEntry(int i) {
    const int n = g_seat.push_num;
    if (i < 0 || i >= n || i >= kMaxPushes) return;
    for (int j = i; j + 1 < n && j + 1 < kMaxPushes; ++j) {
        const hiRECT_S rect = g_seat.push_list[j].rect;
        g_seat.push_list[j] = g_seat.push_list[j + 1];
        g_seat.push_list[j].rect = rect;
    }
    g_seat.push_list[n - 1].input = -1;
    g_seat.push_num = n - 1;
}

// Removes entry j of seat k's pushes.
void RemoveSeatPush(kvm_info& seat, int j) {
    if (j < 0 || j >= seat.push_count || j >= kMaxSeatPushes) return;
    for (int m = j; m + 1 < seat.push_count && m + 1 < kMaxSeatPushes; ++m) {
        seat.push_input[m] = seat.push_input[m + 1];
        seat.push_state[m] = seat.push_state[m + 1];
        seat.push_timer[m] = seat.push_timer[m + 1];
    }
    const int last = seat.push_count - 1;
    seat.push_input[last] = -1;
    seat.push_state[last] = 0;
    seat.push_timer[last] = 0;
    seat.push_count = last;
}

namespace {

int SeatPushOf(const kvm_info& seat, int input) {
    for (int j = 0; j < seat.push_count && j < kMaxSeatPushes; ++j)
        if (seat.push_input[j] == input) return j;
    return -1;
}

}  // namespace

void CloseCallDialog(UDPSocket* sock) {
    g_seat.local_kvm.call_user = -1;
    g_seat.local_kvm.call_ip.clear();
    g_seat.local_kvm.call_timer = 0;
    g_seat.call_type = 0;
    QuitMode3(sock);
}

void CloseApplyDialog(UDPSocket* sock) {
    g_seat.local_kvm.apply_user = -1;
    g_seat.local_kvm.apply_ip.clear();
    g_seat.local_kvm.apply_input = -1;
    g_seat.local_kvm.apply_timer = 0;
    QuitMode3(sock);
}

namespace {

// The address of the box under the pointer (this one: only it clicks).
const std::string& Here() { return g_seat.local_ip; }

}  // namespace

bool SeatHasBox(int k, const std::string& ip) {
    if (k < 0 || k >= g_seat.kvm_num || k >= kMaxKvms || IsNoneText(ip)) return false;
    for (int r = 0; r < kSeatRows; ++r)
        for (int c = 0; c < kSeatCols; ++c)
            if (g_seat.kvms[k].box_ip[r][c] == ip) return true;
    return false;
}

bool SameSeat(const std::string& a, const std::string& b) {
    for (int k = 0; k < g_seat.kvm_num && k < kMaxKvms; ++k)
        if (SeatHasBox(k, a) && SeatHasBox(k, b)) return true;
    return false;
}

int PushEntryOf(int input) {
    for (int i = 0; i < g_seat.push_num && i < kMaxPushes; ++i)
        if (g_seat.push_list[i].input == input) return i;
    return -1;
}

// ---- Calls ----

void CallCommand(UDPSocket* sock, const std::string& t, const std::string& sender) {
    if (Contains(t, "ACCEPT")) {
        const std::vector<std::string> a = Args(t, "CALL:", "ACCEPT");
        const int seat = Arg(a, 1);
        const std::string audio = Text(a, 2);
        // The audio goes only to a master box of the seat that answered.
        if (seat < 0 || seat >= g_seat.kvm_num || g_seat.kvms[seat].call_state != 1 || !SeatHasBox(seat, sender) ||
            !SeatHasBox(seat, audio))
            return;
        AudioOn(sock, audio, seat);
        g_seat.kvms[seat].call_state = 3;
        g_seat.kvms[seat].call_timer = 0;
        g_seat.update_ui = 1;
    } else if (Contains(t, "CANCEL")) {
        const std::vector<std::string> a = Args(t, "CALL:", "CANCEL");
        const int seat = Arg(a, 1);
        if (seat < 0 || seat >= g_seat.kvm_num || g_seat.kvms[seat].call_state != 1 || !SeatHasBox(seat, sender)) return;
        g_seat.kvms[seat].call_state = 2;
        g_seat.kvms[seat].call_timer = 0;
        g_seat.update_ui = 1;
    } else if (Contains(t, "HANGUP")) {
        const std::vector<std::string> a = Args(t, "CALL:", "HANGUP");
        const int seat = Arg(a, 1);
        if (seat < 0 || seat >= g_seat.kvm_num || g_seat.kvms[seat].call_state != 3 || !SeatHasBox(seat, sender)) return;
        SetAudios(sock, -1);
        AudioOff(sock);
        g_seat.update_ui = 1;
        g_seat.kvms[seat].call_state = 0;
        g_seat.kvms[seat].call_timer = 0;
    } else if (Contains(t, "ABORD")) {
        const std::vector<std::string> a = Args(t, "CALL:", "ABORD");
        const int user = Arg(a, 0);
        const int seat = Arg(a, 1);
        if (seat < 0 || seat >= g_seat.kvm_num || user < 0 || user >= g_seat.user_num || user != g_seat.local_kvm.call_user ||
            !SeatHasBox(seat, g_seat.local_kvm.call_ip))
            return;
        g_seat.local_kvm.call_user = -1;
        g_seat.local_kvm.call_ip.clear();
        g_seat.local_kvm.call_timer = 0;
        g_seat.call_type = 0;
        SetAudios(sock, -1);
        AudioOff(sock);
        QuitMode3(sock);
    } else {
        const std::vector<std::string> a = Args(t, "CALL:", nullptr);
        const int user = Arg(a, 0);
        const int seat = Arg(a, 1);
        const std::string audio = Text(a, 2);
        Ack(sock, sender);
        if (user < 0 || user >= g_seat.user_num || audio.empty()) return;
        // The caller's audio address must be a box of the calling seat.
        if (!SeatHasBox(seat, sender) || !SeatHasBox(seat, audio)) return;
        const int shown = g_seat.local_kvm.call_user;
        if (shown == -1 || g_seat.users[user].level >= g_seat.users[shown].level) {
            g_seat.local_kvm.call_user = user;
            g_seat.local_kvm.call_ip = sender;
            g_seat.local_kvm.call_audio_ip = audio;
            g_seat.local_kvm.call_timer = kTimer;
        }
        g_seat.call_type = 1;
        EnterMode3(sock);
    }
}

void CallDialogClose(UDPSocket* sock) {
    if (!g_seat.local_kvm.call_ip.empty()) {
        char text[40];
        snprintf(text, sizeof text, "CALL:CANCEL,%d,%d", g_seat.sel_user, g_seat.local_kvm.own_kvm);
        Send(sock, g_seat.local_kvm.call_ip, kSeatCmdPort, text);
    }
    SetAudios(sock, -1);
    AudioOff(sock);
    CloseCallDialog(sock);
}

void CallDialogAccept(UDPSocket* sock) {
    if (g_seat.call_type == 1 && !g_seat.local_kvm.call_ip.empty() && g_seat.local_kvm.kvm_count > 0) {
        bool answered = false;
        for (int i = 0; i < g_seat.local_kvm.kvm_count && i < kMaxKvms; ++i) {
            const int k = g_seat.local_kvm.kvm_list[i];
            if (k < 0 || k >= g_seat.kvm_num) continue;
            g_seat.kvms[k].call_state = 0;
            g_seat.kvms[k].call_timer = 0;
            if (answered || !SeatHasBox(k, g_seat.local_kvm.call_ip)) continue;
            answered = true;
            g_seat.kvms[k].call_state = 3;
            char text[100];
            snprintf(text, sizeof text, "CALL:ACCEPT,%d,%d,%s", g_seat.sel_user, g_seat.local_kvm.own_kvm, RealMaster().c_str());
            Send(sock, g_seat.local_kvm.call_ip, kSeatCmdPort, text);
            AudioOn(sock, g_seat.local_kvm.call_audio_ip, k);
        }
    }
    CloseCallDialog(sock);
}

void CallButton(UDPSocket* sock, int k) {
    if (k < 0 || k >= g_seat.kvm_num || g_seat.is_31a) return;
    kvm_info& seat = g_seat.kvms[k];
    if (seat.call_state == 0 || seat.call_state == 2) {
        HangupAll(sock);
        seat.ack = 0;
        seat.call_timer = kTimer;
        seat.call_state = 1;
        char text[100];
        snprintf(text, sizeof text, "CALL:%d,%d,%s", g_seat.sel_user, g_seat.local_kvm.own_kvm, RealMaster().c_str());
        SendToSeat(sock, k, kSeatCmdPort, text);
    } else if (seat.call_state == 1) {
        seat.call_state = 0;
        seat.call_timer = 0;
        SeatText(sock, k, "CALL:ABORD,%d,%d", g_seat.sel_user, g_seat.local_kvm.own_kvm);
    } else if (seat.call_state == 3) {
        seat.call_state = 0;
        seat.call_timer = 0;
        SeatText(sock, k, "CALL:HANGUP,%d,%d", g_seat.sel_user, g_seat.local_kvm.own_kvm);
        AudioOff(sock);
    }
    g_seat.update_ui = 1;
}

// ---- Pushes ----

void PushCommand(UDPSocket* sock, const std::string& t, const std::string& sender) {
    if (Contains(t, "ACCEPT")) {
        const std::vector<std::string> a = Args(t, "PUSH:", "ACCEPT");
        const int seat = Arg(a, 0);
        const int input = Arg(a, 1);
        if (seat < 0 || seat >= g_seat.kvm_num || input < 0 || input >= g_seat.in_signal_num || !SeatHasBox(seat, sender)) return;
        kvm_info& s = g_seat.kvms[seat];
        const int j = SeatPushOf(s, input);
        if (j < 0) return;
        if (s.push_mode & 1) {
            for (int r = 0; r < g_seat.local_kvm.grid_rows && r < kSeatRows; ++r)
                for (int c = 0; c < g_seat.local_kvm.grid_cols && c < kSeatCols; ++c)
                    if (g_seat.local_kvm.cell_source[r][c] == g_seat.in_signals[input].name)
                        ConnectInToKVM(sock, -4, r, c, false);
        }
        RemoveSeatPush(s, j);
        if (g_seat.ui_mode == 2) g_seat.update_ui = 1;
    } else if (Contains(t, "CANCEL")) {
        const std::vector<std::string> a = Args(t, "PUSH:", "CANCEL");
        const int seat = Arg(a, 0);
        const int input = Arg(a, 1);
        if (seat < 0 || seat >= g_seat.kvm_num || input < 0 || input >= g_seat.in_signal_num || !SeatHasBox(seat, sender)) return;
        const int j = SeatPushOf(g_seat.kvms[seat], input);
        if (j < 0) return;
        g_seat.kvms[seat].push_state[j] = 2;
        g_seat.kvms[seat].push_timer[j] = 0;
        if (g_seat.ui_mode == 2) g_seat.update_ui = 1;
    } else if (Contains(t, "ABORD")) {
        const std::vector<std::string> a = Args(t, "PUSH:", "ABORD");
        const int seat = Arg(a, 0);
        const int input = Arg(a, 1);
        for (int i = 0; i < g_seat.push_num && i < kMaxPushes; ++i) {
            if (g_seat.push_list[i].input != input || g_seat.push_list[i].seat != seat) continue;
            if (!SameSeat(g_seat.push_list[i].ip, sender)) return;
            RemovePushEntry(i);
            QuitMode3(sock);
            return;
        }
    } else {
        const std::vector<std::string> a = Args(t, "PUSH:", nullptr);
        const int user = Arg(a, 0);
        const int seat = Arg(a, 1);
        const int input = Arg(a, 2);
        const int flags = Arg(a, 3);
        Ack(sock, sender);
        if (seat < 0 || seat >= g_seat.kvm_num || input < 0 || input >= g_seat.in_signal_num || !SeatHasBox(seat, sender)) return;
        // The pusher: a user of the table, or nobody (a seat without users).
        if (user != -1 && !SeatRow("PUSH user", user, g_seat.user_num, kMaxUsers)) return;
        const int level = g_seat.kvms[seat].level;
        const int i = PushEntryOf(input);
        if (i >= 0) {
            push_info& e = g_seat.push_list[i];
            e.timer = kTimer;
            if (level >= e.level) {
                e.ip = sender;
                e.user = user;
                e.level = level;
                e.seat = seat;
                e.flags = flags;
            }
        } else {
            const int n = g_seat.push_num;
            if (n >= kMaxPushes) return;
            push_info& e = g_seat.push_list[n];
            e.ip = sender;
            e.user = user;
            e.seat = seat;
            e.input = input;
            e.flags = flags;
            e.level = level;
            e.timer = kTimer;
            g_seat.push_num = n + 1;
        }
        EnterMode3(sock);
    }
}

void PushEntryCancel(UDPSocket* sock, int i) {
    if (i < 0 || i >= g_seat.push_num || i >= kMaxPushes) return;
    if (g_seat.local_kvm.user_level < g_seat.push_list[i].level) return;
    char text[40];
    snprintf(text, sizeof text, "PUSH:CANCEL,%d,%d", g_seat.local_kvm.own_kvm, g_seat.push_list[i].input);
    Send(sock, g_seat.push_list[i].ip, kSeatCmdPort, text);
    RemovePushEntry(i);
    QuitMode3(sock);
}

void PushEntryAccept(UDPSocket* sock, int i, bool connect) {
    if (i < 0 || i >= g_seat.push_num || i >= kMaxPushes) return;
    const push_info e = g_seat.push_list[i];
    g_seat.local_kvm.push_from_ip = e.ip;
    g_seat.local_kvm.push_user = e.user;
    g_seat.local_kvm.push_seat = e.seat;
    g_seat.local_kvm.push_flags = e.flags;
    char text[40];
    snprintf(text, sizeof text, "PUSH:ACCEPT,%d,%d", g_seat.local_kvm.own_kvm, e.input);
    Send(sock, e.ip, kSeatCmdPort, text);
    box::SleepMs(20);
    if (connect) ConnectInToKVM(sock, e.input, g_seat.local_kvm.own_row, g_seat.local_kvm.own_col, false);
    g_seat.local_kvm.push_row = g_seat.local_kvm.own_row;
    g_seat.local_kvm.push_col = g_seat.local_kvm.own_col;
    if ((e.flags & 1) == 0) ConnectInToKVM(sock, -4, g_seat.local_kvm.own_row, g_seat.local_kvm.own_col, false);
    g_seat.local_kvm.mark_id = (e.flags & 2) ? g_seat.local_kvm.user_level : 0;
    RemovePushEntry(PushEntryOf(e.input));
    QuitMode3(sock);
}

void PushDrop(UDPSocket* sock, int k, int input) {
    if (k < 0 || k >= g_seat.kvm_num || input < 0 || input >= g_seat.in_signal_num) return;
    kvm_info& seat = g_seat.kvms[k];
    int j = SeatPushOf(seat, input);
    if (j < 0) {
        if (seat.push_count >= kMaxSeatPushes) return;
        j = seat.push_count++;
        seat.push_input[j] = input;
    }
    seat.push_state[j] = 3;
    seat.push_timer[j] = kTimer;
    char text[100];
    snprintf(text, sizeof text, "PUSH:%d,%d,%d,%d", g_seat.sel_user, g_seat.local_kvm.own_kvm, input, seat.push_mode);
    SendToSeat(sock, k, kSeatCmdPort, text);
    g_seat.update_ui = 1;
}

void PushRemove(UDPSocket* sock, int k, int j) {
    if (k < 0 || k >= g_seat.kvm_num) return;
    kvm_info& seat = g_seat.kvms[k];
    if (j < 0 || j >= seat.push_count) return;
    if (seat.push_state[j] == 3) SeatText(sock, k, "PUSH:ABORD,%d,%d", g_seat.local_kvm.own_kvm, seat.push_input[j]);
    RemoveSeatPush(seat, j);
    g_seat.update_ui = 1;
}

void PushResend(UDPSocket* sock, int k, int j) {
    if (k < 0 || k >= g_seat.kvm_num) return;
    kvm_info& seat = g_seat.kvms[k];
    if (j < 0 || j >= seat.push_count || seat.push_state[j] == 3) return;
    seat.ack = 0;
    seat.push_timer[j] = kTimer;
    seat.push_state[j] = 3;
    char text[100];
    snprintf(text, sizeof text, "PUSH:%d,%d,%d,%d", g_seat.sel_user, g_seat.local_kvm.own_kvm, seat.push_input[j], seat.push_mode);
    SendToSeat(sock, k, kSeatCmdPort, text);
    g_seat.update_ui = 1;
}

// ---- Control applications ----

void ApplyCommand(UDPSocket* sock, const std::string& t, const std::string& sender) {
    if (Contains(t, "ACCEPT")) {
        if (g_seat.local_kvm.last_row == -1 || g_seat.local_kvm.last_col == -1) return;
        // Only the holder's seat gives the input up.
        if (!SameSeat(sender, g_seat.local_kvm.apply_ip)) return;
        ConnectInToKVM(sock, -6, g_seat.local_kvm.last_row, g_seat.local_kvm.last_col, false);
    } else if (Contains(t, "CANCEL")) {
        const std::vector<std::string> a = Args(t, "APPLY:", "CANCEL");
        const std::string ip = Text(a, 1);
        if (!SameSeat(sender, ip)) return;
        // The holder who refused: a user of the table, or nobody.
        const int user = Arg(a, 0);
        if (user != -1 && !SeatRow("APPLY:CANCEL user", user, g_seat.user_num, kMaxUsers)) return;
        g_seat.local_kvm.apply_user = user;
        g_seat.local_kvm.apply_ip = ip;
        g_seat.local_kvm.apply_input = 0;
        g_seat.local_kvm.apply_timer = kTimer;
        g_seat.apply_type = 2;
        EnterMode3(sock);
    } else if (Contains(t, "ABORD")) {
        const std::vector<std::string> a = Args(t, "APPLY:", "ABORD");
        if (Arg(a, 0) != g_seat.local_kvm.apply_user || Text(a, 1) != g_seat.local_kvm.apply_ip) return;
        if (!SameSeat(sender, g_seat.local_kvm.apply_ip)) return;
        g_seat.local_kvm.apply_user = -1;
        g_seat.local_kvm.apply_ip.clear();
        g_seat.local_kvm.apply_input = -1;
        g_seat.local_kvm.apply_timer = 0;
        g_seat.apply_type = 0;
        QuitMode3(sock);
    } else {
        const std::vector<std::string> a = Args(t, "APPLY:", nullptr);
        const int user = Arg(a, 0);
        const std::string ip = Text(a, 1);
        const int input = Arg(a, 2);
        if (a.size() < 3 || ip.empty() || !SameSeat(sender, ip)) return;
        if (user < 0 || user >= g_seat.user_num || input < 0 || input >= g_seat.in_signal_num) return;
        g_seat.local_kvm.apply_user = user;
        g_seat.local_kvm.apply_ip = ip;
        g_seat.local_kvm.apply_input = input;
        g_seat.local_kvm.apply_timer = kTimer;
        g_seat.apply_type = 0;
        EnterMode3(sock);
    }
}

void ApplyDialogClose(UDPSocket* sock) {
    char text[60];
    if (g_seat.apply_type == 0 && g_seat.local_kvm.apply_ip != Here()) {
        snprintf(text, sizeof text, "APPLY:CANCEL,%d,%s", g_seat.sel_user, Here().c_str());
        Send(sock, g_seat.local_kvm.apply_ip, kSeatCmdPort, text);
    } else if (g_seat.apply_type == 3 && g_seat.local_kvm.last_row == g_seat.local_kvm.own_row && g_seat.local_kvm.last_col == g_seat.local_kvm.own_col) {
        snprintf(text, sizeof text, "APPLY:ABORD,%d,%s", g_seat.sel_user, Here().c_str());
        for (int k = 0; k < g_seat.kvm_num && k < kMaxKvms; ++k)
            if (SeatHasBox(k, g_seat.local_kvm.apply_ip)) {
                SendToSeat(sock, k, kSeatCmdPort, text);
                break;
            }
    }
    g_seat.local_kvm.last_row = -1;
    g_seat.local_kvm.last_col = -1;
    CloseApplyDialog(sock);
}

void ApplyDialogAccept(UDPSocket* sock) {
    if (g_seat.apply_type == 0 && g_seat.local_kvm.apply_ip != Here()) {
        ConnectInToKVM(sock, -4, g_seat.local_kvm.own_row, g_seat.local_kvm.own_col, false);
        char text[60];
        snprintf(text, sizeof text, "APPLY:ACCEPT,%d,%s", g_seat.sel_user, Here().c_str());
        Send(sock, g_seat.local_kvm.apply_ip, kSeatCmdPort, text);
    } else if (g_seat.apply_type == 2 && g_seat.local_kvm.last_row != -1 && g_seat.local_kvm.last_col != -1) {
        ConnectInToKVM(sock, -6, g_seat.local_kvm.last_row, g_seat.local_kvm.last_col, false);
    } else if (g_seat.apply_type == 3) {
        ApplyDialogClose(sock);
        return;
    }
    CloseApplyDialog(sock);
}
