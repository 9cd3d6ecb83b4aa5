#include "kvm/kvm_senders.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

#include "kvm/kvm.h"
#include "kvm/kvm_connect.h"
#include "kvm/kvm_data.h"
#include "kvm/kvm_seat.h"
#include "udp_socket.h"

namespace {

void Send(UDPSocket* sock, const std::string& ip, unsigned port, const std::string& text) {
    if (!IsNoneText(ip)) SeatSend(sock, ip, port, text);
}

// The seat boxes' addresses in grid order, copied under the seat lock so
// the sends themselves hold nothing.
std::vector<std::string> SeatBoxes(bool include_self) {
    std::vector<std::string> out;
    std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
    const int rows = std::min(g_seat.local_kvm.grid_rows.load(), kSeatRows);
    const int cols = std::min(g_seat.local_kvm.grid_cols.load(), kSeatCols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            if (IsNoneText(g_seat.local_kvm.box_ip[r][c])) continue;
            if (!include_self && r == g_seat.local_kvm.own_row && c == g_seat.local_kvm.own_col) continue;
            out.push_back(g_seat.local_kvm.box_ip[r][c]);
        }
    return out;
}

}  // namespace

void SendToSeatBoxes(UDPSocket* sock, unsigned port, const std::string& text, bool include_self) {
    for (const std::string& ip : SeatBoxes(include_self)) Send(sock, ip, port, text);
}

void SendToSeat(UDPSocket* sock, int k, unsigned port, const std::string& text) {
    if (k < 0 || k >= g_seat.kvm_num || k >= kMaxKvms) return;
    std::vector<std::string> boxes;
    {
        std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
        const kvm_info& seat = g_seat.kvms[k];
        for (int r = 0; r < kSeatRows; ++r)
            for (int c = 0; c < kSeatCols; ++c)
                if (!IsNoneText(seat.box_ip[r][c])) boxes.push_back(seat.box_ip[r][c]);
    }
    for (const std::string& ip : boxes) Send(sock, ip, port, text);
}

int Ack(UDPSocket* sock, const std::string& ip) {
    char text[10];
    snprintf(text, sizeof text, "ACK:%d", g_seat.local_kvm.own_kvm);
    Send(sock, ip, kSeatCmdPort, text);
    return 0;
}

int HangupAll(UDPSocket* sock) {
    for (int i = 0; i < g_seat.local_kvm.kvm_count && i < kMaxKvms; ++i) {
        const int k = g_seat.local_kvm.kvm_list[i];
        if (k < 0 || k >= kMaxKvms) continue;
        char text[100] = "";
        if (g_seat.kvms[k].call_state == 3)
            snprintf(text, sizeof text, "CALL:HANGUP,%d,%d", g_seat.sel_user, g_seat.local_kvm.own_kvm);
        else if (g_seat.kvms[k].call_state == 1)
            snprintf(text, sizeof text, "CALL:ABORD,%d,%d", g_seat.sel_user, g_seat.local_kvm.own_kvm);
        if (text[0] != '\0') SendToSeat(sock, k, kSeatCmdPort, text);
        g_seat.kvms[k].call_state = 0;
        g_seat.kvms[k].call_timer = 0;
    }
    SendToSeatBoxes(sock, kBoxCmdPort,
                    "{\"Type\":\"System\",\"Function\":\"setVencMuticast\",\"Value\":{\"name\":\"audio\","
                    "\"mcast_enable\":0}}",
                    true);
    SetAudios(sock, -1);
    return 0;
}

int ShareMouse(UDPSocket* sock, int x, int y, int flags) {
    char text[50];
    snprintf(text, sizeof text, "MOUSE:%d,%d,%d", x, y, flags);
    SendToSeatBoxes(sock, kSeatCmdPort, text, true);
    return 0;
}

int LockScreen(UDPSocket* sock) {
    char text[20];
    snprintf(text, sizeof text, "LockState=%d,%d", g_seat.lock_state.load(), g_seat.sel_user);
    SendToSeatBoxes(sock, kSeatCmdPort, text, false);
    return 0;
}

int EnterMode3(UDPSocket* sock) {
    SendToSeatBoxes(sock, kSeatCmdPort, "ENTERMODE3", true);
    return 0;
}

int QuitMode3(UDPSocket* sock) {
    char text[20] = "QUITMODE3";
    if (g_seat.mouse_here) snprintf(text, sizeof text, "QUITMODE3:%d", g_seat.push_num.load());
    SendToSeatBoxes(sock, kSeatCmdPort, text, true);
    return 0;
}

void FreePreviewTiles() {
    for (jpeg_tile_info& t : g_seat.jpeg_info) {
        t.state = 0;
        t.running = 1;
        t.signal = -1;
        t.pic_w = -1;
        t.pic_h = -1;
    }
    // The display loop's scaler memo starts over.
    for (std::atomic<int>& v : g_seatScreen.get_vpss) v = 600;
}

int EndKVMMode(UDPSocket* sock) {
    FreePreviewTiles();
    {
        std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
        g_seat.kvm_dest_ip = g_seat.local_ip;
    }
    g_seatScreen.kvm_osd_mode = 0;
    g_seat.show_size = 0;
    SendToSeatBoxes(sock, kSeatCmdPort, "QUITMODE3", false);
    for (const std::string& ip : SeatBoxes(true)) {
        Send(sock, ip, kKestrowPort, "PREVIEWQUIT");
        Send(sock, ip, kKestrowPort, "OSDQUIT");
        Send(sock, ip, kKestrowPort, "KVMQUIT");
    }
    g_seat.direct_mode3 = 0;
    if (g_seat.mouse_here) g_seat.mouse_here = 1;
    g_seat.ui_mode = -1;
    return 0;
}
