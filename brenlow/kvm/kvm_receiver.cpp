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

int GridRows() { return std::min(local_kvm.grid_rows.load(), kSeatRows); }
int GridCols() { return std::min(local_kvm.grid_cols.load(), kSeatCols); }

void SendText(UDPSocket* sock, const std::string& ip, unsigned port, const std::string& text) {
    if (!IsNoneText(ip)) SeatSend(sock, ip, port, text);
}

std::string SenderOrLocal(const std::string& sender) { return sender == "127.0.0.1" ? local_ip : sender; }

// ---- Who may send what ----

bool IsSeatBox(const std::string& ip) {
    for (int r = 0; r < GridRows(); ++r)
        for (int c = 0; c < GridCols(); ++c)
            if (!IsNoneText(local_kvm.box_ip[r][c]) && local_kvm.box_ip[r][c] == ip) return true;
    return false;
}

// This seat's boxes, this box itself and its own programs.
bool FromOwnSeat(const std::string& ip) { return ip == "127.0.0.1" || ip == local_ip || IsSeatBox(ip); }

// A box of any configured seat.
bool FromSeats(const std::string& ip) {
    if (FromOwnSeat(ip)) return true;
    for (int k = 0; k < kvm_num && k < kMaxKvms; ++k)
        for (int r = 0; r < kSeatRows; ++r)
            for (int c = 0; c < kSeatCols; ++c)
                if (!IsNoneText(kvms[k].box_ip[r][c]) && kvms[k].box_ip[r][c] == ip) return true;
    return false;
}

bool FromInputBox(const std::string& ip) {
    for (int i = 0; i < in_signal_num && i < kMaxInSignals; ++i)
        if (InputBoxOf(in_signals[i].name) == ip) return true;
    return false;
}

// Walls, seat boxes and the extender server answer the seat's queries.
bool FromReplier(const std::string& ip) {
    if (FromOwnSeat(ip)) return true;
    {
        std::lock_guard<std::mutex> server(g_shell.ast_server_mutex);
        if (!g_shell.ast_server_ip.empty() && ip == g_shell.ast_server_ip) return true;
    }
    for (int p = 0; p < panel_num && p < kMaxPanels; ++p)
        if (!IsNoneText(panels[p].ip) && panels[p].ip == ip) return true;
    return false;
}

// ---- Extender server ----

void ToAstServer(UDPSocket* sock, const std::string& text) { SendToAstServer(sock, text); }

std::string ConnectList() {
    std::string text = "Connect";
    for (int r = 0; r < GridRows(); ++r)
        for (int c = 0; c < GridCols(); ++c)
            text += "," + local_kvm.box_ip[r][c] + "|" + local_kvm.cell_source[r][c];
    return text;
}

std::string EnterOsdList() {
    std::string text = "EnterOSD";
    for (int r = 0; r < GridRows(); ++r)
        for (int c = 0; c < GridCols(); ++c) text += "," + local_kvm.box_ip[r][c];
    return text;
}

void ThreeQuits(UDPSocket* sock, const std::string& ip) {
    SendText(sock, ip, kKestrowPort, "PREVIEWQUIT");
    SendText(sock, ip, kKestrowPort, "OSDQUIT");
    SendText(sock, ip, kKestrowPort, "KVMQUIT");
}

bool OwnCell(int r, int c) { return r == local_kvm.own_row && c == local_kvm.own_col; }

// The OSD is shown in the processor's picture.
void OsdOverExtender() {
    if (!local_kvm.ast_output || !is_in_ast) return;
    astSwitch(false);
    printf("======osd start %d=====\n", is_in_ast.load());
}

void Connect(UDPSocket* sock, int input, int row, int col, bool announce) {
    ConnectInToKVM(sock, input, row, col, announce);
}

void Preview(UDPSocket* sock) { SetPreview(sock); }

void StartPreviewThreads() {
    for (intptr_t i = 0; i < kJpegTiles; ++i) {
        jpeg_info[i].signal = -1;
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
    for (int g = 0; g < local_kvm.group_count && g < kMaxInGroups; ++g) {
        const int group = local_kvm.group_list[g];
        if (group < 0 || group >= in_group_num) continue;
        const in_group_info& grp = in_groups[group];
        for (int s = 0; s < grp.signal_count && s < kMaxInSignals; ++s) {
            const int input = grp.signal_index[s];
            if (input < 0 || input >= in_signal_num || in_signals[input].hotkey != key) continue;
            for (int r = 0; r < GridRows(); ++r)
                for (int c = 0; c < GridCols(); ++c) {
                    if (local_kvm.box_ip[r][c] != kvm_dest_ip) continue;
                    if (r == local_kvm.push_row && c == local_kvm.push_col) EndShownPush();
                    if (local_kvm.cell_source[r][c] != in_signals[input].name) {
                        Connect(sock, input, r, c, true);
                        ToAstServer(sock, ConnectList());
                        glTran = 100;
                    }
                    return;
                }
            return;
        }
    }
}

void Pointer(UDPSocket* sock, const char* data, long len) {
    SeatPointer p;
    p.x = real_global_mouse_x;
    p.y = real_global_mouse_y;
    p.last_key = mouse_last_key;
    p.press_x = last_mouse_x;
    p.press_y = last_mouse_y;
    p.delay = mouse_delay;
    if (!AccumulatePointer(reinterpret_cast<const uint8_t*>(data), static_cast<size_t>(len), local_kvm.grid_cols,
                           local_kvm.grid_rows, static_cast<int>(kvm_size.u32Width),
                           static_cast<int>(kvm_size.u32Height), &p))
        return;
    real_global_mouse_x = p.x;
    real_global_mouse_y = p.y;
    mouse_last_key = p.last_key;
    last_mouse_x = p.press_x;
    last_mouse_y = p.press_y;
    mouse_delay = p.delay;
    real_global_mouse_flg = p.flags;
    ShareMouse(sock, p.x, p.y, p.flags);
}

// Mode start from a kestrow hotkey.
void ModeStart(UDPSocket* sock, const std::string& t, const std::string& sender) {
    if (local_kvm.ast_output && is_in_switch) {
        for (int r = 0; r < GridRows(); ++r)
            for (int c = 0; c < GridCols(); ++c) ThreeQuits(sock, local_kvm.box_ip[r][c]);
        return;
    }
    SetRealMaster(SenderOrLocal(sender));
    if (kvm_osd_mode != 0) return;
    const bool logged_in = sel_user != -1;
    int page = -1;
    if (t[0] == 'O' && in_group_num > 0) page = 0;
    if (page < 0 && t[0] == 'P' &&
        ((logged_in && local_kvm.panel_count > 0) || (!logged_in && panel_num != 0)))
        page = 1;
    if (page < 0 && ((logged_in && local_kvm.kvm_count > 0) || (!logged_in && kvm_num != 0))) page = 2;
    if (page < 0) {
        ThreeQuits(sock, RealMaster());
    } else {
        ui_mode = page;
        sel_item = page;
        SendToSeatBoxes(sock, kSeatCmdPort, "ENTERMODE3", false);
        StartSeatThread(recvKVMOSD, nullptr, "recvKVMOSD");
    }
    OsdOverExtender();
}

void OsdQuit(UDPSocket* sock) {
    SendToSeatBoxes(sock, kSeatCmdPort, "QUITMODE3", true);
    SendToSeatBoxes(sock, kOsdKeyPort, "ESC", true);
    if (!is_in_ast) ExtenderBackAfterOsd();
}

void PointerTo(UDPSocket* sock, const std::string& t, const std::string& sender) {
    SetRealMaster(SenderOrLocal(sender));
    const std::vector<std::string> f = Fields(After(t, "TO:"), ',');
    kvm_dest_ip = f[0];
    const int w = static_cast<int>(kvm_size.u32Width);
    const int h = static_cast<int>(kvm_size.u32Height);
    for (int round = 0; round < 2; ++round)
        for (int r = 0; r < GridRows(); ++r)
            for (int c = 0; c < GridCols(); ++c) {
                const std::string& ip = local_kvm.box_ip[r][c];
                if (IsNoneText(ip)) continue;
                if (ip == kvm_dest_ip) {
                    SendText(sock, ip, kSeatCmdPort, "MOUSEIN");
                    real_global_mouse_x = c * w;
                    real_global_mouse_y = r * h;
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
            if (local_kvm.cell_source[r][c].compare(0, sender.size(), sender) == 0)
                sock->SendTo(sender.c_str(), port, "ackheart", 8);
}

void MouseIn(UDPSocket* sock) {
    if (mouse_here != 0) return;
    const std::string& own = local_kvm.cell_source[local_kvm.own_row][local_kvm.own_col];
    if (lock_state == 0 && !IsNoneText(own)) {
        const int input = FindInSignal(own);
        if (input >= 0) SetAudios(sock, input);
    }
    mouse_here = 1;
}

void Volume(UDPSocket* sock, const std::string& t) {
    const int v = Num(After(t, "Volume="));
    ao_volume = v;
    printf("ao_volume = %d\n", v);
    char text[40];
    MixWeightText(v, text, sizeof text);
    SendText(sock, local_ip, kBoxCmdPort, text);
}

void DragSignal(const std::string& t) {
    const int n = Num(After(t, "DragSignal="));
    // The drag tile shows input n (-1: none); an input this seat does not
    // have is no drag at all.
    if (n != -1 && !SeatRow("DragSignal input", n, in_signal_num, kMaxInSignals)) return;
    sel_multi = -1;
    mouse_drag = 20;
    if (n != sel_input) {
        sel_input = n;
        update_ui = 1;
    }
    jpeg_info[9].signal = sel_input.load();
}

void Refresh(const std::string& t) {
    const std::vector<std::string> f = Fields(After(t, "Refresh,"), ',');
    for (int r = 0; r < GridRows(); ++r)
        for (int c = 0; c < GridCols(); ++c) {
            const size_t i = static_cast<size_t>(c + r * local_kvm.grid_cols);
            if (i >= f.size()) continue;
            local_kvm.cell_source[r][c] = f[i];
            if (!OwnCell(r, c)) continue;
            for (int k = 0; k < in_signal_num && k < kMaxInSignals; ++k)
                if (in_signals[k].name == f[i]) {
                    local_kvm.cell_ast[r][c] = in_signals[k].has_ast ? 1 : 0;
                    printf("--- signal %d AST ---\n", in_signals[k].has_ast ? 1 : 0);
                }
        }
}

void ClearLogin() {
    user_name.clear();
    user_password.clear();
    type_name = 1;
    error_flg = 0;
}

void UserLogin(UDPSocket* sock, const std::string& t) {
    if (lock_state != 0 || sel_user == -1) return;
    const std::vector<std::string> f = Fields(After(t, "UserLogin="), ',');
    const int seat = NumAt(f, 0);
    const int user = NumAt(f, 1);
    if (seat == local_kvm.own_kvm || user != sel_user) return;
    if (!SeatRow("UserLogin seat", seat, kvm_num, kMaxKvms)) return;
    ClearLogin();
    lock_state = 1;
    scene_name_edit = 0;
    Connect(sock, -1, 0, 0, false);
    for (auto& row : local_kvm.cell_source)
        for (auto& s : row) s = kNoAddr;
    HangupAll(sock);
}

void LockState(UDPSocket* sock, const std::string& t) {
    const std::vector<std::string> f = Fields(After(t, "LockState="), ',');
    const int user = NumAt(f, 1);
    // A user this seat does not know has no profile to open it with: the
    // seat stays as it is (-1 is nobody).
    if (user != -1 && !SeatRow("LockState user", user, user_num, kMaxUsers)) return;
    mouse_drag = 0;
    ClearLogin();
    lock_state = NumAt(f, 0);
    if (user == sel_user) return;
    sel_user = user;
    if (user == -1) return;
    ApplyLockStateProfile(sock);
}

void UploadFile(UDPSocket* sock) {
    error_flg = 0;
    ClearLogin();
    lock_state = 1;
    scene_on = 0;
    group_list_on = 0;
    panel_list_on = 0;
    EndKVMMode(sock);
    Connect(sock, -3, local_kvm.own_row, local_kvm.own_col, false);
    sel_user = -1;
    for (int& s : local_kvm.list_picture_size) s = 0;
    mouse_here = 0;
    GetAllFromConfig();
    GetAstInfo();
    if (local_kvm.grid_rows > 0 && local_kvm.grid_cols > 0) lock_state = local_kvm.seat_user_count != 0 ? 1 : 0;
    printf("UploadFile config.\n");
    // The scenes of the old configuration go with it.
    unlink(box::HostPath(kScenesMapFile).c_str());
}

void EnterMode3Row(UDPSocket* sock) {
    if (ui_mode != 3) last_ui_mode = ui_mode;
    if (kvm_osd_mode == 1) {
        printf("Master enter mode 3 from: %d\n", ui_mode.load());
        if (ui_mode == 3) {
            reset_mode3 = 1;
            if (direct_mode3) last_ui_mode = 3;
        } else {
            direct_mode3 = 0;
        }
        ui_mode = 3;
        Preview(sock);
        update_ui = 1;
        return;
    }
    printf("SLAVE enter mode 3 from: %d\n", ui_mode.load());
    kvm_osd_mode = 1;
    direct_mode3 = 1;
    last_ui_mode = -1;
    StartPreviewThreads();
    ui_mode = 3;
    Preview(sock);
    update_ui = 1;
    if (RealMaster() == local_ip) SendText(sock, local_ip, kKestrowPort, "OSDSTART");
    ToAstServer(sock, EnterOsdList());
    if (local_kvm.ast_output && is_in_ast) astSwitch(false);
}

bool ApplyPending() { return local_kvm.apply_user != -1 && !local_kvm.apply_ip.empty() && local_kvm.apply_input != -1; }
bool CallPending() { return local_kvm.call_user != -1 && !local_kvm.call_ip.empty(); }

void QuitMode3Row(UDPSocket* sock, const std::string& t) {
    if (ui_mode != 3) return;
    if (Has(t, "QUITMODE3:")) {
        // How many entries of the push list are still open.
        const int n = Num(After(t, "QUITMODE3:"));
        if (!SeatRow("QUITMODE3 count", n, kMaxPushes + 1, kMaxPushes + 1)) return;
        push_num = n;
    }
    if (push_num != 0 || ApplyPending() || CallPending()) {
        Preview(sock);
    } else if (!direct_mode3 || reset_mode3) {
        printf("Quit mode 3\n");
        ui_mode = last_ui_mode;
        last_ui_mode = -1;
        Preview(sock);
    } else {
        printf("osd_mode = 0 Quit mode 3\n");
        ui_mode = -1;
        kvm_osd_mode = 0;
        direct_mode3 = 0;
        show_size = 0;
        FreePreviewTiles();
        if (mouse_here) SendText(sock, RealMaster(), kKestrowPort, "OSDQUIT");
        ExtenderBackAfterOsd();
        ToAstServer(sock, ConnectList());
        if (sel_user >= 0 && sel_user < user_num) SaveSelfSences(sock, users[sel_user].name);
    }
    reset_mode3 = 0;
    if (!ApplyPending()) apply_type = 0;
    if (!CallPending()) call_type = 0;
    update_ui = 1;
    mouse_drag = 0;
}

// The extender output follows the own cell's source: "AST:" with the
// input extender's address links it, "AST:0" ends the link.
void AstLink(UDPSocket* sock, const std::string& t) {
    const std::string id = After(t, "AST:");
    printf("%s\n", id.c_str());
    const bool connected = ast != nullptr && ast->get_is_connect();
    if (id != "0") {
        if (id == local_kvm.ast_link) return;
        const int r = local_kvm.own_row, c = local_kvm.own_col;
        // The new source's size is asked for; until it answers the switch
        // to the extender waits.
        seq_vi_wh(sock, local_kvm.cell_source[r][c]);
        local_kvm.cell_online[r][c] = 0;
        local_kvm.cell_input_size[r][c].w = 0;
        local_kvm.cell_input_size[r][c].h = 0;
        if (connected) {
            is_connect = 1;
            log_d("link :%s", id.c_str());
            ast->set_connect_id(id.c_str());
            local_kvm.ast_link = id;
        } else {
            log_e("ast not connect %s", local_kvm.ast_output_ip.c_str());
        }
    } else if (connected) {
        log_d("stop ast link");
        local_kvm.ast_link = kNoAddr;
    } else {
        log_e("ast not connect %s", local_kvm.ast_output_ip.c_str());
    }
}

}  // namespace

void SeatDispatch(UDPSocket* sock, const char* data, long len, const std::string& sender, unsigned port) {
    if (len < 1) return;
    SeatLock lock(kvm_text_mutex);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(data);

    // Row 1: a hotkey frame of kestrow (11 bytes, or 12 with the lock flags).
    if (len >= 11 && b[0] == 0x57 && b[1] == 0xAB && b[2] == 0x01 && lock_state == 0) {
        if (FromOwnSeat(sender)) HotKey(sock, data, len, sender);
        return;
    }
    // Row 2: a relative pointer frame.
    if (len == 7 && b[0] == 0x57 && b[1] == 0xAB && b[2] == 0x02) {
        if (FromOwnSeat(sender)) Pointer(sock, data, len);
        return;
    }

    const std::string t(data, strnlen(data, static_cast<size_t>(len)));
    if (!Has(t, "MOUSE:")) printf("%s   sel_window :%d\n", t.c_str(), sel_window);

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
        if (FromSeats(sender) && SeatRow("ACK seat", n, kvm_num, kMaxKvms)) kvms[n].ack = 1;
    } else if (Is(t, "heart")) {
        if (FromInputBox(sender)) Heart(sock, sender, port);
    } else if (Has(t, "MOUSEIN")) {
        if (FromOwnSeat(sender)) MouseIn(sock);
    } else if (Is(t, "MOUSEOUT")) {
        if (FromOwnSeat(sender)) mouse_here = 0;
    } else if (Has(t, "MOUSE:")) {
        if (FromOwnSeat(sender)) SeatMouse(sock, t);
    } else if (Has(t, "Volume=")) {
        if (FromOwnSeat(sender) && kvm_osd_mode) Volume(sock, t);
    } else if (Has(t, "DragSignal=")) {
        if (FromOwnSeat(sender) && kvm_osd_mode && ui_mode == 3) DragSignal(t);
    } else if (Has(t, "Panel:")) {
        if (FromOwnSeat(sender) && ui_mode == 1) PanelNotice(sock, After(t, "Panel:"));
    } else if (Has(t, "Scene:")) {
        if (FromOwnSeat(sender) && ui_mode == 1) SceneNotice(sock, After(t, "Scene:"));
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
        if (sender == "127.0.0.1" || sender == local_ip) UploadFile(sock);
    } else if (Is(t, "ENTERMODE3")) {
        if (FromOwnSeat(sender)) EnterMode3Row(sock);
    } else if (Has(t, "QUITMODE3")) {
        if (FromOwnSeat(sender)) QuitMode3Row(sock, t);
    } else if (Has(t, "AST:")) {
        if (FromOwnSeat(sender) && local_kvm.ast_output) AstLink(sock, t);
    } else if (Has(t, "kChn0_VI_W") && Has(t, "kChn0_VI_H")) {
        if (FromInputBox(sender)) fun_kChn0_VI_WH(t, sender);
    } else if (Has(t, "PUSH:")) {
        if (FromSeats(sender) && lock_state == 0 && mouse_here) PushCommand(sock, t, sender);
    } else if (Has(t, "APPLY:")) {
        if (FromSeats(sender) && lock_state == 0) ApplyCommand(sock, t, sender);
    } else if (Has(t, "CALL:")) {
        if (FromSeats(sender) && lock_state == 0 && !is_31a && mouse_here) CallCommand(sock, t, sender);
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
    SeatLock lock(kvm_text_mutex);
    // Announcements come from the configured input boxes only.
    if (!FromInputBox(sender)) return;
    RightView v;
    v.lock_state = lock_state;
    v.sel_user = sel_user;
    v.user_level = local_kvm.user_level;
    v.local_ip = local_ip;
    v.grid_rows = local_kvm.grid_rows;
    v.grid_cols = local_kvm.grid_cols;
    v.own_row = local_kvm.own_row;
    v.own_col = local_kvm.own_col;
    for (int r = 0; r < kSeatRows; ++r)
        for (int c = 0; c < kSeatCols; ++c) {
            v.box_ip[r][c] = local_kvm.box_ip[r][c];
            v.cell_source[r][c] = local_kvm.cell_source[r][c];
        }
    v.last_row = local_kvm.last_row;
    v.last_col = local_kvm.last_col;
    v.held_input = local_kvm.held_input;
    v.apply_type = apply_type;
    for (int i = 0; i < in_signal_num && i < kMaxInSignals; ++i) v.inputs.push_back(in_signals[i].name);

    const RightAction a = JudgeRight(data, static_cast<size_t>(len), v);
    switch (a.kind) {
        case RightAction::kIgnore:
            break;
        case RightAction::kOwn:
            if (a.here) {
                local_kvm.held_input = a.input_box;
                printf("Connect OK.\n");
            } else {
                local_kvm.held_input.clear();
            }
            local_kvm.apply_timer = 0;
            local_kvm.apply_user = -1;
            local_kvm.apply_input = -1;
            if (a.quit_mode3) QuitMode3(sock);
            local_kvm.last_row = -1;
            local_kvm.last_col = -1;
            local_kvm.apply_ip.clear();
            apply_type = 0;
            break;
        case RightAction::kLost:
            printf("Is occupied!\n");
            local_kvm.held_input.clear();
            local_kvm.apply_user = a.holder_user;
            local_kvm.apply_ip = a.holder_box;
            local_kvm.apply_timer = kDialogFrames;
            local_kvm.apply_input = 0;
            apply_type = 1;
            EnterMode3(sock);
            break;
        case RightAction::kApply: {
            char text[80];
            snprintf(text, sizeof text, "APPLY:%d,%s,%d", sel_user, local_ip.c_str(), a.apply_input);
            SendText(sock, a.holder_box, kSeatCmdPort, text);
            local_kvm.apply_user = a.holder_user;
            local_kvm.apply_ip = a.holder_box;
            local_kvm.apply_input = a.apply_input;
            local_kvm.apply_timer = kDialogFrames;
            apply_type = 3;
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
