#include "kvm/kvm_connect.h"

#include <cstdio>
#include <string>

#include "box_clock.h"
#include "common_fun.h"
#include "shell/global.h"
#include "kvm/kvm.h"
#include "kvm/kvm_data.h"
#include "kvm/kvm_layout.h"
#include "kvm/kvm_switch.h"
#include "udp_socket.h"

namespace {

constexpr unsigned kCommandPort = 41234;
constexpr unsigned kKestrowPort = 41236;
constexpr unsigned kSeatPort = 41237;
constexpr unsigned kTolvanePort = 41302;
constexpr const char* kProcessorGroup = "224.168.1.1";
constexpr int kPaceMs = 20;

void Send(UDPSocket* sock, const std::string& ip, unsigned port, const std::string& text) {
    SeatSend(sock, ip, port, text);
}

const std::string& Box(int r, int c) { return g_seat.local_kvm.box_ip[r][c]; }
const std::string& Source(int r, int c) { return g_seat.local_kvm.cell_source[r][c]; }
bool HasBox(int r, int c) { return !IsNoneText(Box(r, c)); }
bool HasSource(int r, int c) { return !IsNoneText(Source(r, c)); }

// The holder of a cell's control right: its box and the logged-in user.
std::string UserTag(int r, int c) { return Box(r, c) + "-" + std::to_string(g_seat.sel_user); }

std::string FullScreen(const in_signal_info& s) {
    return "{SetWindows;100;" + s.name + "," + s.url + ",0,0," + std::to_string(g_shell.gVoSize.u32Width) + "," +
           std::to_string(g_shell.gVoSize.u32Height) + "}";
}

template <typename F>
void ForEachCell(F f) {
    for (int r = 0; r < g_seat.local_kvm.grid_rows && r < kSeatRows; ++r)
        for (int c = 0; c < g_seat.local_kvm.grid_cols && c < kSeatCols; ++c) f(r, c);
}

bool InGrid(int r, int c) {
    return r >= 0 && c >= 0 && r < g_seat.local_kvm.grid_rows && c < g_seat.local_kvm.grid_cols && r < kSeatRows &&
           c < kSeatCols;
}

// An extender output links its screen to the source's extender input.
void ExtenderStep(UDPSocket* sock, int r, int c, const in_signal_info& s) {
    if (!g_seat.local_kvm.ast_output) return;
    if (s.has_ast && !IsNoneText(s.ast_id)) {
        Send(sock, Box(r, c), kSeatPort, "AST:" + s.ast_id);
        g_seat.local_kvm.cell_ast[r][c] = 1;
    } else if (!s.has_ast) {
        g_seat.local_kvm.cell_ast[r][c] = 0;
    }
}

void Disconnect(UDPSocket* sock, int r, int c, const std::string& to) {
    Send(sock, to, kTolvanePort, "disconnect|" + UserTag(r, c) + "|0");
}

void Details(UDPSocket* sock, const std::string& to, int r, int c, const std::string& input) {
    Send(sock, to, kKestrowPort, "details&" + Box(r, c) + "#0,0," + input);
}

void CommonAnnouncements(UDPSocket* sock) {
    ForEachCell([&](int r, int c) {
        if (HasBox(r, c)) Disconnect(sock, r, c, kProcessorGroup);
    });
    ForEachCell([&](int ar, int ac) {
        if (!HasBox(ar, ac)) return;
        ForEachCell([&](int br, int bc) {
            Details(sock, Box(ar, ac), br, bc, HasSource(br, bc) ? InputBoxOf(Source(br, bc)) : kNoAddr);
        });
    });
    const std::string master = g_seat.real_master;
    ForEachCell([&](int r, int c) {
        if (!HasBox(r, c) || !HasSource(r, c)) return;
        Send(sock, InputBoxOf(Source(r, c)), kTolvanePort,
             "connect|" + UserTag(r, c) + "|" + master + "|" + std::to_string(g_seat.local_kvm.user_level));
        g_seat.local_kvm.last_col = c;
        g_seat.local_kvm.last_row = r;
    });
}

// The grid's sources for every seat box; sent whole, however long the
// names, so that no box learns a cut source name.
void Refresh(UDPSocket* sock) {
    std::string text = "Refresh";
    ForEachCell([&](int r, int c) { text += "," + Source(r, c); });
    ForEachCell([&](int r, int c) {
        if (HasBox(r, c)) Send(sock, Box(r, c), kSeatPort, text);
    });
}

void ConnectSource(UDPSocket* sock, int src, int row, int col, bool hotkey) {
    const in_signal_info& s = g_seat.in_signals[src];
    ForEachCell([&](int r, int c) {
        if (r == row && c == col) {
            g_seat.local_kvm.cell_source[r][c] = s.name;
            if (!HasBox(r, c)) return;
            Send(sock, Box(r, c), kCommandPort, FullScreen(s));
            if (hotkey) {
                if (g_seat.sel_user >= 0 && g_seat.sel_user < g_seat.user_num) SaveSelfSences(sock, g_seat.users[g_seat.sel_user].name);
                if (g_seat.is_in_ast) {
                    printf("hot key\n");
                    box::SleepMs(50);
                    StartDelaySwitch();
                }
            }
            ExtenderStep(sock, r, c, s);
        } else if (Source(r, c) == s.name) {
            // A source is shown on one cell only.
            g_seat.local_kvm.cell_source[r][c] = kNoAddr;
            if (!HasBox(r, c)) return;
            Send(sock, Box(r, c), kCommandPort, "{SetWindows;100}");
            if (g_seat.local_kvm.ast_output) Send(sock, Box(r, c), kSeatPort, "AST:0");
        }
    });
    SetAudios(sock, src);
}

void ConnectMulti(UDPSocket* sock, int m, int row, int col) {
    const multi_signal_info& mv = g_seat.multi_signals[m];
    for (int r = row; r < row + mv.rows && r < g_seat.local_kvm.grid_rows && r < kSeatRows; ++r)
        for (int c = col; c < col + mv.cols && c < g_seat.local_kvm.grid_cols && c < kSeatCols; ++c) {
            if (r - row >= kMultiRows || c - col >= kMultiCols) continue;
            int k = mv.signal_index[r - row][c - col];
            if (k < 0 || k >= g_seat.in_signal_num) continue;
            g_seat.local_kvm.cell_source[r][c] = g_seat.in_signals[k].name;
            // A part of the view that falls on a cell without a box has
            // nobody to show it; "0.0.0.0" would reach this very box.
            if (!HasBox(r, c)) continue;
            Send(sock, Box(r, c), kCommandPort, FullScreen(g_seat.in_signals[k]));
            ExtenderStep(sock, r, c, g_seat.in_signals[k]);
        }
    for (int r = 0; r < mv.rows && r < kMultiRows; ++r)
        for (int c = 0; c < mv.cols && c < kMultiCols; ++c) {
            int k = mv.signal_index[r][c];
            if (k >= 0 && k < g_seat.in_signal_num) {
                SetAudios(sock, k);
                return;
            }
        }
}

void ClearAll(UDPSocket* sock, bool clearBoxes) {
    ForEachCell([&](int ar, int ac) {
        if (!HasBox(ar, ac)) return;
        if (clearBoxes) {
            Send(sock, Box(ar, ac), kCommandPort, "{SetWindows;100}");
            Send(sock, Box(ar, ac), kSeatPort, "AST:0");
        }
        ForEachCell([&](int br, int bc) {
            if (HasSource(br, bc)) Details(sock, Box(ar, ac), br, bc, kNoAddr);
        });
        if (HasSource(ar, ac)) Disconnect(sock, ar, ac, InputBoxOf(Source(ar, ac)));
    });
}

void ClearCell(UDPSocket* sock, int row, int col, bool clearBox) {
    if (HasBox(row, col)) {
        if (clearBox) {
            Send(sock, Box(row, col), kCommandPort, "{SetWindows;100}");
            Send(sock, Box(row, col), kSeatPort, "AST:0");
        }
        if (HasSource(row, col)) Disconnect(sock, row, col, InputBoxOf(Source(row, col)));
        Details(sock, Box(row, col), row, col, kNoAddr);
    }
    if (clearBox) SetAudios(sock, -1);
}

void Reannounce(UDPSocket* sock) {
    ForEachCell([&](int r, int c) {
        if (!HasBox(r, c) || !HasSource(r, c)) return;
        int k = FindInSignal(Source(r, c));
        if (k < 0) return;
        Send(sock, Box(r, c), kCommandPort, FullScreen(g_seat.in_signals[k]));
        ExtenderStep(sock, r, c, g_seat.in_signals[k]);
    });
    if (g_seat.mouse_here) {
        int k = FindInSignal(Source(g_seat.local_kvm.own_row, g_seat.local_kvm.own_col));
        if (k >= 0) SetAudios(sock, k);
    }
}

}  // namespace

int SetAudios(UDPSocket* sock, int index) {
    std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
    std::string text = index >= 0 && index < g_seat.in_signal_num && index < kMaxInSignals
                           ? "{SetAudios;100;0|" + g_seat.in_signals[index].url + "}"
                           : std::string("{SetAudios;100}");
    ForEachCell([&](int r, int c) {
        if (HasBox(r, c)) Send(sock, Box(r, c), kCommandPort, text);
    });
    return 1;
}

void ConnectInToKVM(UDPSocket* sock, int src, int row, int col, bool hotkey) {
    {
        std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
        const bool isSource = src >= 0 && src < g_seat.in_signal_num && src < kMaxInSignals;
        const bool isMulti = src >= kMultiBase && src - kMultiBase < g_seat.multi_signal_num;
        const bool targeted = isSource || isMulti || src == kClearCell || src == kReleaseCell;
        // A cell outside the grid is nobody's screen.
        if (targeted && !InGrid(row, col)) return;

        if (src == kClearAll || src == kReleaseAll) {
            ClearAll(sock, src == kClearAll);
            if (src == kClearAll) {
                SetAudios(sock, -1);
                box::SleepMs(kPaceMs);
                return;
            }
        } else if (src == kClearCell || src == kReleaseCell) {
            ClearCell(sock, row, col, src == kClearCell);
        } else {
            if (isSource) ConnectSource(sock, src, row, col, hotkey);
            else if (isMulti) ConnectMulti(sock, src - kMultiBase, row, col);
            else if (src == kReannounce) Reannounce(sock);
            CommonAnnouncements(sock);
        }
        Refresh(sock);
    }
    box::SleepMs(kPaceMs);
}
