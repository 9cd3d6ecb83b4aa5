// The seat's central thread: UDP 41237 of every box of a KVM seat. It reads
// the seat configuration, brings the seat to a known state, and turns
// everything that arrives on its port into seat state changes.

#include "kvm/kvm_receiver.h"

#define LOG_TAG "LOW"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "box_clock.h"
#include "box_files.h"
#include "box_root.h"
#include "common_fun.h"
#include "elog.h"
#include "shell/global.h"
#include "compositor/hi_lowlatency.h"
#include "kvm/kvm.h"
#include "kvm/kvm_calls.h"
#include "kvm/kvm_config.h"
#include "kvm/kvm_data.h"
#include "kvm/kvm_keys.h"
#include "kvm/kvm_mouse.h"
#include "kvm/kvm_osd_entry.h"
#include "kvm/kvm_peers.h"
#include "kvm/kvm_pointer.h"
#include "kvm/kvm_replies.h"
#include "kvm/kvm_right.h"
#include "kvm/kvm_seat.h"
#include "kvm/kvm_senders.h"
#include "kvm/kvm_switch.h"
#include "ast_telnet.h"
#include "singleton.h"
#include "shell/software_config.h"
#include "udp_socket.h"

namespace {

constexpr long kBufSize = 4096;
constexpr int kDialogFrames = 1800;

typedef std::lock_guard<std::recursive_mutex> SeatLock;

bool Is(const std::string& t, const char* word) { return t == word; }
bool Has(const std::string& t, const char* word) { return t.find(word) != std::string::npos; }

// The text after a prefix, read from the prefix's length as if the prefix
// stood at the start of the datagram.
std::string After(const std::string& t, const char* prefix) {
    const size_t n = strlen(prefix);
    return t.size() > n ? t.substr(n) : std::string();
}

std::vector<std::string> Fields(const std::string& t, char sep) { return SeatFields(t, sep); }
int Num(const std::string& s) { return SeatNum(s); }
int NumAt(const std::vector<std::string>& f, size_t i) { return i < f.size() ? Num(f[i]) : 0; }

int GridRows() { return std::min(g_seat.local_kvm.grid_rows.load(), kSeatRows); }
int GridCols() { return std::min(g_seat.local_kvm.grid_cols.load(), kSeatCols); }

void SendText(UDPSocket* sock, const std::string& ip, unsigned port, const std::string& text) {
    if (!IsNoneText(ip)) SeatSend(sock, ip, port, text);
}

std::string SenderOrLocal(const std::string& sender) { return sender == "127.0.0.1" ? g_seat.local_ip : sender; }

// ---- Who may send what ----

bool IsSeatBox(const std::string& ip) {
    for (int r = 0; r < GridRows(); ++r)
        for (int c = 0; c < GridCols(); ++c)
            if (!IsNoneText(g_seat.local_kvm.box_ip[r][c]) && g_seat.local_kvm.box_ip[r][c] == ip) return true;
    return false;
}

// This seat's boxes, this box itself and its own programs.
bool FromOwnSeat(const std::string& ip) { return ip == "127.0.0.1" || ip == g_seat.local_ip || IsSeatBox(ip); }

// A box of any configured seat.
bool FromSeats(const std::string& ip) {
    if (FromOwnSeat(ip)) return true;
    for (int k = 0; k < g_seat.kvm_num && k < kMaxKvms; ++k)
        for (int r = 0; r < kSeatRows; ++r)
            for (int c = 0; c < kSeatCols; ++c)
                if (!IsNoneText(g_seat.kvms[k].box_ip[r][c]) && g_seat.kvms[k].box_ip[r][c] == ip) return true;
    return false;
}

bool FromInputBox(const std::string& ip) {
    for (int i = 0; i < g_seat.in_signal_num && i < kMaxInSignals; ++i)
        if (InputBoxOf(g_seat.in_signals[i].name) == ip) return true;
    return false;
}

// Walls, seat boxes and the extender server answer the seat's queries.
bool FromReplier(const std::string& ip) {
    if (FromOwnSeat(ip)) return true;
    {
        std::lock_guard<std::mutex> server(g_shell.ast_server_mutex);
        if (!g_shell.ast_server_ip.empty() && ip == g_shell.ast_server_ip) return true;
    }
    for (int p = 0; p < g_seat.panel_num && p < kMaxPanels; ++p)
        if (!IsNoneText(g_seat.panels[p].ip) && g_seat.panels[p].ip == ip) return true;
    return false;
}

// ---- Extender server ----

void ToAstServer(UDPSocket* sock, const std::string& text) { SendToAstServer(sock, text); }

std::string ConnectList() {
    std::string text = "Connect";
    for (int r = 0; r < GridRows(); ++r)
        for (int c = 0; c < GridCols(); ++c)
            text += "," + g_seat.local_kvm.box_ip[r][c] + "|" + g_seat.local_kvm.cell_source[r][c];
    return text;
}

std::string EnterOsdList() {
    std::string text = "EnterOSD";
    for (int r = 0; r < GridRows(); ++r)
        for (int c = 0; c < GridCols(); ++c) text += "," + g_seat.local_kvm.box_ip[r][c];
    return text;
}

void ThreeQuits(UDPSocket* sock, const std::string& ip) {
    SendText(sock, ip, kKestrowPort, "PREVIEWQUIT");
    SendText(sock, ip, kKestrowPort, "OSDQUIT");
    SendText(sock, ip, kKestrowPort, "KVMQUIT");
}

bool OwnCell(int r, int c) { return r == g_seat.local_kvm.own_row && c == g_seat.local_kvm.own_col; }

// The OSD is shown in the processor's picture.
void OsdOverExtender() {
    if (!g_seat.local_kvm.ast_output || !g_seat.is_in_ast) return;
    astSwitch(false);
    printf("======osd start %d=====\n", g_seat.is_in_ast.load());
}

void Connect(UDPSocket* sock, int input, int row, int col, bool announce) {
    ConnectInToKVM(sock, input, row, col, announce);
}

void Preview(UDPSocket* sock) { SetPreview(sock); }

void StartPreviewThreads() {
    for (intptr_t i = 0; i < kJpegTiles; ++i) {
        g_seat.jpeg_info[i].signal = -1;
        StartSeatThread(RecvJpegAndShow, reinterpret_cast<void*>(i), "RecvJpegAndShow");
    }
}

// ---- Rows ----

void HotKey(UDPSocket* sock, const char* data, long len, const std::string& sender) {
    std::string key;
    // Only a 12-byte frame carries the lock flags.
    KeyToStr(data, key, len >= 12 ? data[11] : 0);
    SetRealMaster(SenderOrLocal(sender));
    if (key.empty()) return;
    for (int g = 0; g < g_seat.local_kvm.group_count && g < kMaxInGroups; ++g) {
        const int group = g_seat.local_kvm.group_list[g];
        if (group < 0 || group >= g_seat.in_group_num) continue;
        const in_group_info& grp = g_seat.in_groups[group];
        for (int s = 0; s < grp.signal_count && s < kMaxInSignals; ++s) {
            const int input = grp.signal_index[s];
            if (input < 0 || input >= g_seat.in_signal_num || g_seat.in_signals[input].hotkey != key) continue;
            for (int r = 0; r < GridRows(); ++r)
                for (int c = 0; c < GridCols(); ++c) {
                    if (g_seat.local_kvm.box_ip[r][c] != g_seat.kvm_dest_ip) continue;
                    if (r == g_seat.local_kvm.push_row && c == g_seat.local_kvm.push_col) EndShownPush();
                    if (g_seat.local_kvm.cell_source[r][c] != g_seat.in_signals[input].name) {
                        Connect(sock, input, r, c, true);
                        ToAstServer(sock, ConnectList());
                        g_seat.glTran = 100;
                    }
                    return;
                }
            return;
        }
    }
}

void Pointer(UDPSocket* sock, const char* data, long len) {
    SeatPointer p;
    p.x = g_seat.real_global_mouse_x;
    p.y = g_seat.real_global_mouse_y;
    p.last_key = g_seat.mouse_last_key;
    p.press_x = g_seat.last_mouse_x;
    p.press_y = g_seat.last_mouse_y;
    p.delay = g_seat.mouse_delay;
    if (!AccumulatePointer(reinterpret_cast<const uint8_t*>(data), static_cast<size_t>(len), g_seat.local_kvm.grid_cols,
                           g_seat.local_kvm.grid_rows, static_cast<int>(g_seat.kvm_size.u32Width),
                           static_cast<int>(g_seat.kvm_size.u32Height), &p))
        return;
    g_seat.real_global_mouse_x = p.x;
    g_seat.real_global_mouse_y = p.y;
    g_seat.mouse_last_key = p.last_key;
    g_seat.last_mouse_x = p.press_x;
    g_seat.last_mouse_y = p.press_y;
    g_seat.mouse_delay = p.delay;
    g_seat.real_global_mouse_flg = p.flags;
    ShareMouse(sock, p.x, p.y, p.flags);
}

// Mode start from a kestrow hotkey.
void ModeStart(UDPSocket* sock, const std::string& t, const std::string& sender) {
    if (g_seat.local_kvm.ast_output && g_seat.is_in_switch) {
        for (int r = 0; r < GridRows(); ++r)
            for (int c = 0; c < GridCols(); ++c) ThreeQuits(sock, g_seat.local_kvm.box_ip[r][c]);
        return;
    }
    SetRealMaster(SenderOrLocal(sender));
    if (g_seatScreen.kvm_osd_mode != 0) return;
    const bool logged_in = g_seat.sel_user != -1;
    int page = -1;
    if (t[0] == 'O' && g_seat.in_group_num > 0) page = 0;
    if (page < 0 && t[0] == 'P' &&
        ((logged_in && g_seat.local_kvm.panel_count > 0) || (!logged_in && g_seat.panel_num != 0)))
        page = 1;
    if (page < 0 && ((logged_in && g_seat.local_kvm.kvm_count > 0) || (!logged_in && g_seat.kvm_num != 0))) page = 2;
    if (page < 0) {
        ThreeQuits(sock, RealMaster());
    } else {
        g_seat.ui_mode = page;
        g_seat.sel_item = page;
        SendToSeatBoxes(sock, kSeatCmdPort, "ENTERMODE3", false);
        StartSeatThread(recvKVMOSD, nullptr, "recvKVMOSD");
    }
    OsdOverExtender();
}

void OsdQuit(UDPSocket* sock) {
    SendToSeatBoxes(sock, kSeatCmdPort, "QUITMODE3", true);
    SendToSeatBoxes(sock, kOsdKeyPort, "ESC", true);
    if (!g_seat.is_in_ast) ExtenderBackAfterOsd();
}

void PointerTo(UDPSocket* sock, const std::string& t, const std::string& sender) {
    SetRealMaster(SenderOrLocal(sender));
    const std::vector<std::string> f = Fields(After(t, "TO:"), ',');
    g_seat.kvm_dest_ip = f[0];
    const int w = static_cast<int>(g_seat.kvm_size.u32Width);
    const int h = static_cast<int>(g_seat.kvm_size.u32Height);
    for (int round = 0; round < 2; ++round)
        for (int r = 0; r < GridRows(); ++r)
            for (int c = 0; c < GridCols(); ++c) {
                const std::string& ip = g_seat.local_kvm.box_ip[r][c];
                if (IsNoneText(ip)) continue;
                if (ip == g_seat.kvm_dest_ip) {
                    SendText(sock, ip, kSeatCmdPort, "MOUSEIN");
                    g_seat.real_global_mouse_x = c * w;
                    g_seat.real_global_mouse_y = r * h;
                } else {
                    SendText(sock, ip, kSeatCmdPort, "MOUSEOUT");
                }
            }
}

void Heart(UDPSocket* sock, const std::string& sender, unsigned port) {
    // The cells of the first two rows and all four columns, whatever the
    // grid: one answer per cell whose source begins with the sender.
    for (int r = 0; r < kSeatRows; ++r)
        for (int c = 0; c < kSeatCols; ++c)
            if (g_seat.local_kvm.cell_source[r][c].compare(0, sender.size(), sender) == 0)
                sock->SendTo(sender.c_str(), port, "ackheart", 8);
}

void MouseIn(UDPSocket* sock) {
    if (g_seat.mouse_here != 0) return;
    const std::string& own = g_seat.local_kvm.cell_source[g_seat.local_kvm.own_row][g_seat.local_kvm.own_col];
    if (g_seat.lock_state == 0 && !IsNoneText(own)) {
        const int input = FindInSignal(own);
        if (input >= 0) SetAudios(sock, input);
    }
    g_seat.mouse_here = 1;
}

void Volume(UDPSocket* sock, const std::string& t) {
    const int v = Num(After(t, "Volume="));
    g_seat.ao_volume = v;
    printf("ao_volume = %d\n", v);
    char text[40];
    MixWeightText(v, text, sizeof text);
    SendText(sock, g_seat.local_ip, kBoxCmdPort, text);
}

void DragSignal(const std::string& t) {
    const int n = Num(After(t, "DragSignal="));
    // The drag tile shows input n (-1: none); an input this seat does not
    // have is no drag at all.
    if (n != -1 && !SeatRow("DragSignal input", n, g_seat.in_signal_num, kMaxInSignals)) return;
    g_seat.sel_multi = -1;
    g_seat.mouse_drag = 20;
    if (n != g_seat.sel_input) {
        g_seat.sel_input = n;
        g_seat.update_ui = 1;
    }
    g_seat.jpeg_info[9].signal = g_seat.sel_input.load();
}

void Refresh(const std::string& t) {
    const std::vector<std::string> f = Fields(After(t, "Refresh,"), ',');
    for (int r = 0; r < GridRows(); ++r)
        for (int c = 0; c < GridCols(); ++c) {
            const size_t i = static_cast<size_t>(c + r * g_seat.local_kvm.grid_cols);
            if (i >= f.size()) continue;
            g_seat.local_kvm.cell_source[r][c] = f[i];
            if (!OwnCell(r, c)) continue;
            for (int k = 0; k < g_seat.in_signal_num && k < kMaxInSignals; ++k)
                if (g_seat.in_signals[k].name == f[i]) {
                    g_seat.local_kvm.cell_ast[r][c] = g_seat.in_signals[k].has_ast ? 1 : 0;
                    printf("--- signal %d AST ---\n", g_seat.in_signals[k].has_ast ? 1 : 0);
                }
        }
}

void ClearLogin() {
    g_seat.user_name.clear();
    g_seat.user_password.clear();
    g_seat.type_name = 1;
    g_seat.error_flg = 0;
}

void UserLogin(UDPSocket* sock, const std::string& t) {
    if (g_seat.lock_state != 0 || g_seat.sel_user == -1) return;
    const std::vector<std::string> f = Fields(After(t, "UserLogin="), ',');
    const int seat = NumAt(f, 0);
    const int user = NumAt(f, 1);
    if (seat == g_seat.local_kvm.own_kvm || user != g_seat.sel_user) return;
    if (!SeatRow("UserLogin seat", seat, g_seat.kvm_num, kMaxKvms)) return;
    ClearLogin();
    g_seat.lock_state = 1;
    g_seat.scene_name_edit = 0;
    Connect(sock, -1, 0, 0, false);
    for (auto& row : g_seat.local_kvm.cell_source)
        for (auto& s : row) s = kNoAddr;
    HangupAll(sock);
}

void LockState(UDPSocket* sock, const std::string& t) {
    const std::vector<std::string> f = Fields(After(t, "LockState="), ',');
    const int user = NumAt(f, 1);
    // A user this seat does not know has no profile to open it with: the
    // seat stays as it is (-1 is nobody).
    if (user != -1 && !SeatRow("LockState user", user, g_seat.user_num, kMaxUsers)) return;
    g_seat.mouse_drag = 0;
    ClearLogin();
    g_seat.lock_state = NumAt(f, 0);
    if (user == g_seat.sel_user) return;
    g_seat.sel_user = user;
    if (user == -1) return;
    ApplyLockStateProfile(sock);
}

void UploadFile(UDPSocket* sock) {
    g_seat.error_flg = 0;
    ClearLogin();
    g_seat.lock_state = 1;
    g_seat.scene_on = 0;
    g_seat.group_list_on = 0;
    g_seat.panel_list_on = 0;
    EndKVMMode(sock);
    Connect(sock, -3, g_seat.local_kvm.own_row, g_seat.local_kvm.own_col, false);
    g_seat.sel_user = -1;
    for (int& s : g_seat.local_kvm.list_picture_size) s = 0;
    g_seat.mouse_here = 0;
    GetAllFromConfig();
    GetAstInfo();
    if (g_seat.local_kvm.grid_rows > 0 && g_seat.local_kvm.grid_cols > 0) g_seat.lock_state = g_seat.local_kvm.seat_user_count != 0 ? 1 : 0;
    printf("UploadFile config.\n");
    // The scenes of the old configuration go with it.
    unlink(box::HostPath(kScenesMapFile).c_str());
}

void EnterMode3Row(UDPSocket* sock) {
    if (g_seat.ui_mode != 3) g_seat.last_ui_mode = g_seat.ui_mode;
    if (g_seatScreen.kvm_osd_mode == 1) {
        printf("Master enter mode 3 from: %d\n", g_seat.ui_mode.load());
        if (g_seat.ui_mode == 3) {
            g_seat.reset_mode3 = 1;
            if (g_seat.direct_mode3) g_seat.last_ui_mode = 3;
        } else {
            g_seat.direct_mode3 = 0;
        }
        g_seat.ui_mode = 3;
        Preview(sock);
        g_seat.update_ui = 1;
        return;
    }
    printf("SLAVE enter mode 3 from: %d\n", g_seat.ui_mode.load());
    g_seatScreen.kvm_osd_mode = 1;
    g_seat.direct_mode3 = 1;
    g_seat.last_ui_mode = -1;
    StartPreviewThreads();
    g_seat.ui_mode = 3;
    Preview(sock);
    g_seat.update_ui = 1;
    if (RealMaster() == g_seat.local_ip) SendText(sock, g_seat.local_ip, kKestrowPort, "OSDSTART");
    ToAstServer(sock, EnterOsdList());
    if (g_seat.local_kvm.ast_output && g_seat.is_in_ast) astSwitch(false);
}

bool ApplyPending() { return g_seat.local_kvm.apply_user != -1 && !g_seat.local_kvm.apply_ip.empty() && g_seat.local_kvm.apply_input != -1; }
bool CallPending() { return g_seat.local_kvm.call_user != -1 && !g_seat.local_kvm.call_ip.empty(); }

void QuitMode3Row(UDPSocket* sock, const std::string& t) {
    if (g_seat.ui_mode != 3) return;
    if (Has(t, "QUITMODE3:")) {
        // How many entries of the push list are still open.
        const int n = Num(After(t, "QUITMODE3:"));
        if (!SeatRow("QUITMODE3 count", n, kMaxPushes + 1, kMaxPushes + 1)) return;
        g_seat.push_num = n;
    }
    if (g_seat.push_num != 0 || ApplyPending() || CallPending()) {
        Preview(sock);
    } else if (!g_seat.direct_mode3 || g_seat.reset_mode3) {
        printf("Quit mode 3\n");
        g_seat.ui_mode = g_seat.last_ui_mode;
        g_seat.last_ui_mode = -1;
        Preview(sock);
    } else {
        printf("osd_mode = 0 Quit mode 3\n");
        g_seat.ui_mode = -1;
        g_seatScreen.kvm_osd_mode = 0;
        g_seat.direct_mode3 = 0;
        g_seat.show_size = 0;
        FreePreviewTiles();
        if (g_seat.mouse_here) SendText(sock, RealMaster(), kKestrowPort, "OSDQUIT");
        ExtenderBackAfterOsd();
        ToAstServer(sock, ConnectList());
        if (g_seat.sel_user >= 0 && g_seat.sel_user < g_seat.user_num) SaveSelfSences(sock, g_seat.users[g_seat.sel_user].name);
    }
    g_seat.reset_mode3 = 0;
    if (!ApplyPending()) g_seat.apply_type = 0;
    if (!CallPending()) g_seat.call_type = 0;
    g_seat.update_ui = 1;
    g_seat.mouse_drag = 0;
}

// The extender output follows the own cell's source: "AST:" with the
// input extender's address links it, "AST:0" ends the link.
void AstLink(UDPSocket* sock, const std::string& t) {
    const std::string id = After(t, "AST:");
    printf("%s\n", id.c_str());
    const bool connected = g_seat.ast != nullptr && g_seat.ast->get_is_connect();
    if (id != "0") {
        if (id == g_seat.local_kvm.ast_link) return;
        const int r = g_seat.local_kvm.own_row, c = g_seat.local_kvm.own_col;
        // The new source's size is asked for; until it answers the switch
        // to the extender waits.
        seq_vi_wh(sock, g_seat.local_kvm.cell_source[r][c]);
        g_seat.local_kvm.cell_online[r][c] = 0;
        g_seat.local_kvm.cell_input_size[r][c].w = 0;
        g_seat.local_kvm.cell_input_size[r][c].h = 0;
        if (connected) {
            g_seat.is_connect = 1;
            log_d("link :%s", id.c_str());
            g_seat.ast->set_connect_id(id.c_str());
            g_seat.local_kvm.ast_link = id;
        } else {
            log_e("ast not connect %s", g_seat.local_kvm.ast_output_ip.c_str());
        }
    } else if (connected) {
        log_d("stop ast link");
        g_seat.local_kvm.ast_link = kNoAddr;
    } else {
        log_e("ast not connect %s", g_seat.local_kvm.ast_output_ip.c_str());
    }
}

}  // namespace

void SeatDispatch(UDPSocket* sock, const char* data, long len, const std::string& sender, unsigned port) {
    if (len < 1) return;
    SeatLock lock(g_seat.kvm_text_mutex);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(data);

    // Row 1: a hotkey frame of kestrow (11 bytes, or 12 with the lock flags).
    if (len >= 11 && b[0] == 0x57 && b[1] == 0xAB && b[2] == 0x01 && g_seat.lock_state == 0) {
        if (FromOwnSeat(sender)) HotKey(sock, data, len, sender);
        return;
    }
    // Row 2: a relative pointer frame.
    if (len == 7 && b[0] == 0x57 && b[1] == 0xAB && b[2] == 0x02) {
        if (FromOwnSeat(sender)) Pointer(sock, data, len);
        return;
    }

    const std::string t(data, strnlen(data, static_cast<size_t>(len)));
    if (!Has(t, "MOUSE:")) printf("%s   sel_window :%d\n", t.c_str(), g_seat.sel_window);

    if (Is(t, "PREVIEWSTART") || Is(t, "OSDSTART") || Is(t, "KVMSTART")) {
        if (FromOwnSeat(sender)) ModeStart(sock, t, sender);
    } else if (Is(t, "OSDQUIT")) {
        if (FromOwnSeat(sender)) OsdQuit(sock);
    } else if (Is(t, "MKHERE")) {
        if (FromOwnSeat(sender)) SetRealMaster(sender);
    } else if (Has(t, "TO:")) {
        if (FromOwnSeat(sender)) PointerTo(sock, t, sender);
    } else if (Has(t, "ACK:")) {
        const int n = Num(After(t, "ACK:"));
        if (FromSeats(sender) && SeatRow("ACK seat", n, g_seat.kvm_num, kMaxKvms)) g_seat.kvms[n].ack = 1;
    } else if (Is(t, "heart")) {
        if (FromInputBox(sender)) Heart(sock, sender, port);
    } else if (Has(t, "MOUSEIN")) {
        if (FromOwnSeat(sender)) MouseIn(sock);
    } else if (Is(t, "MOUSEOUT")) {
        if (FromOwnSeat(sender)) g_seat.mouse_here = 0;
    } else if (Has(t, "MOUSE:")) {
        if (FromOwnSeat(sender)) SeatMouse(sock, t);
    } else if (Has(t, "Volume=")) {
        if (FromOwnSeat(sender) && g_seatScreen.kvm_osd_mode) Volume(sock, t);
    } else if (Has(t, "DragSignal=")) {
        if (FromOwnSeat(sender) && g_seatScreen.kvm_osd_mode && g_seat.ui_mode == 3) DragSignal(t);
    } else if (Has(t, "Panel:")) {
        if (FromOwnSeat(sender) && g_seat.ui_mode == 1) PanelNotice(sock, After(t, "Panel:"));
    } else if (Has(t, "Scene:")) {
        if (FromOwnSeat(sender) && g_seat.ui_mode == 1) SceneNotice(sock, After(t, "Scene:"));
    } else if (Has(t, "GetScene;")) {
        if (FromReplier(sender)) SceneReply(sock, t);
    } else if (Has(t, "GetSceneNames;")) {
        if (FromReplier(sender)) SceneNamesReply(t);
    } else if (Has(t, "GetWindows;")) {
        if (FromReplier(sender)) WindowsReply(sock, t, sender);
    } else if (Has(t, "Refresh,")) {
        if (FromOwnSeat(sender)) Refresh(t);
    } else if (Has(t, "UserLogin=")) {
        if (FromSeats(sender)) UserLogin(sock, t);
    } else if (Has(t, "LockState=")) {
        if (FromOwnSeat(sender)) LockState(sock, t);
    } else if (Is(t, "UploadFile")) {
        if (sender == "127.0.0.1" || sender == g_seat.local_ip) UploadFile(sock);
    } else if (Is(t, "ENTERMODE3")) {
        if (FromOwnSeat(sender)) EnterMode3Row(sock);
    } else if (Has(t, "QUITMODE3")) {
        if (FromOwnSeat(sender)) QuitMode3Row(sock, t);
    } else if (Has(t, "AST:")) {
        if (FromOwnSeat(sender) && g_seat.local_kvm.ast_output) AstLink(sock, t);
    } else if (Has(t, "kChn0_VI_W") && Has(t, "kChn0_VI_H")) {
        if (FromInputBox(sender)) fun_kChn0_VI_WH(t, sender);
    } else if (Has(t, "PUSH:")) {
        if (FromSeats(sender) && g_seat.lock_state == 0 && g_seat.mouse_here) PushCommand(sock, t, sender);
    } else if (Has(t, "APPLY:")) {
        if (FromSeats(sender) && g_seat.lock_state == 0) ApplyCommand(sock, t, sender);
    } else if (Has(t, "CALL:")) {
        if (FromSeats(sender) && g_seat.lock_state == 0 && !g_seat.is_31a && g_seat.mouse_here) CallCommand(sock, t, sender);
    }
}

void SendToAstServer(UDPSocket* sock, const std::string& text) {
    if (!g_shell.gEnableSdvoe) return;
    std::string ip;
    int port = 0;
    {
        std::lock_guard<std::mutex> server(g_shell.ast_server_mutex);
        ip = g_shell.ast_server_ip;
        port = g_shell.ast_server_port;
    }
    // Every message to the extender server goes to its configured port.
    if (IsNoneText(ip) || port <= 0 || port > 65535) return;
    sock->SendTo(ip.c_str(), static_cast<unsigned>(port), text.data(), static_cast<long>(text.size()));
}

void SeatReleaseAndLock(UDPSocket* sock) {
    HangupAll(sock);
    LockScreen(sock);
    StartSeatThread(recvRight, nullptr, "recvRight");
}

void RightDispatch(UDPSocket* sock, const char* data, long len, const std::string& sender) {
    if (len < 1) return;
    SeatLock lock(g_seat.kvm_text_mutex);
    // Announcements come from the configured input boxes only.
    if (!FromInputBox(sender)) return;
    RightView v;
    v.lock_state = g_seat.lock_state;
    v.sel_user = g_seat.sel_user;
    v.user_level = g_seat.local_kvm.user_level;
    v.local_ip = g_seat.local_ip;
    v.grid_rows = g_seat.local_kvm.grid_rows;
    v.grid_cols = g_seat.local_kvm.grid_cols;
    v.own_row = g_seat.local_kvm.own_row;
    v.own_col = g_seat.local_kvm.own_col;
    for (int r = 0; r < kSeatRows; ++r)
        for (int c = 0; c < kSeatCols; ++c) {
            v.box_ip[r][c] = g_seat.local_kvm.box_ip[r][c];
            v.cell_source[r][c] = g_seat.local_kvm.cell_source[r][c];
        }
    v.last_row = g_seat.local_kvm.last_row;
    v.last_col = g_seat.local_kvm.last_col;
    v.held_input = g_seat.local_kvm.held_input;
    v.apply_type = g_seat.apply_type;
    for (int i = 0; i < g_seat.in_signal_num && i < kMaxInSignals; ++i) v.inputs.push_back(g_seat.in_signals[i].name);

    const RightAction a = JudgeRight(data, static_cast<size_t>(len), v);
    switch (a.kind) {
        case RightAction::kIgnore:
            break;
        case RightAction::kOwn:
            if (a.here) {
                g_seat.local_kvm.held_input = a.input_box;
                printf("Connect OK.\n");
            } else {
                g_seat.local_kvm.held_input.clear();
            }
            g_seat.local_kvm.apply_timer = 0;
            g_seat.local_kvm.apply_user = -1;
            g_seat.local_kvm.apply_input = -1;
            if (a.quit_mode3) QuitMode3(sock);
            g_seat.local_kvm.last_row = -1;
            g_seat.local_kvm.last_col = -1;
            g_seat.local_kvm.apply_ip.clear();
            g_seat.apply_type = 0;
            break;
        case RightAction::kLost:
            printf("Is occupied!\n");
            g_seat.local_kvm.held_input.clear();
            g_seat.local_kvm.apply_user = a.holder_user;
            g_seat.local_kvm.apply_ip = a.holder_box;
            g_seat.local_kvm.apply_timer = kDialogFrames;
            g_seat.local_kvm.apply_input = 0;
            g_seat.apply_type = 1;
            EnterMode3(sock);
            break;
        case RightAction::kApply: {
            char text[80];
            snprintf(text, sizeof text, "APPLY:%d,%s,%d", g_seat.sel_user, g_seat.local_ip.c_str(), a.apply_input);
            SendText(sock, a.holder_box, kSeatCmdPort, text);
            g_seat.local_kvm.apply_user = a.holder_user;
            g_seat.local_kvm.apply_ip = a.holder_box;
            g_seat.local_kvm.apply_input = a.apply_input;
            g_seat.local_kvm.apply_timer = kDialogFrames;
            g_seat.apply_type = 3;
            EnterMode3(sock);
            break;
        }
    }
}

void* recvRight(void* /*arg*/) {
    SeatThreadScope scope;
    UDPSocket sock;
    sock.CreateUDPServer(kRightPort, false, true);
    sock.SetTimeOut(0, 100000);
    char buf[kBufSize];
    while (!g_compositor.is_finishthd) {
        memset(buf, 0, sizeof buf);
        const long n = sock.RecvFrom(buf, kBufSize - 1);
        if (n < 1) continue;
        RightDispatch(&sock, buf, n, sock.GetClientSocketIP());
    }
    sock.CloseUDPSocket();
    return nullptr;
}
