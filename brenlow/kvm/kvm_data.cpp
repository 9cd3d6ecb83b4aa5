#define LOG_TAG "LOW"
#include "kvm/kvm_data.h"

#include <pthread.h>

#include <chrono>
#include <thread>

#include "common_fun.h"
#include "elog.h"
#include "udp_socket.h"

in_signal_info in_signals[kMaxInSignals];
int in_signal_num = 0;
multi_signal_info multi_signals[kMaxMultiSignals];
int multi_signal_num = 0;
in_group_info in_groups[kMaxInGroups];
int in_group_num = 0;
panel_info panels[kMaxPanels];
int panel_num = 0;
kvm_info kvms[kMaxKvms];
int kvm_num = 0;
user_info users[kMaxUsers];
int user_num = 0;
push_info push_list[kMaxPushes];
std::atomic<int> push_num{0};
jpeg_tile_info jpeg_info[kJpegTiles];
hiRECT_S kvm_rect[kSeatRows][kSeatCols] = {};

LocalKVM local_kvm;

std::recursive_mutex kvm_text_mutex;

SIZE_S kvm_size = {1920, 1080};
int sel_user = -1;
int bak_sel_user = -1;
int sel_group = -1, sel_panel = -1, sel_window = -1, del_window = -1, sel_kvm = -1, sel_signal = -1, sel_multi = -1,
    sel_input = -1;
int last_ui_mode = -1;
int list_num_per_line = 21;
int type_name = 1;
std::atomic<int> ao_volume{-10};
int kvm_h = 180;
int preview_h = 128;
int list_w = 220;
hiRECT_S drag_rect = {0, 0, 320, 204};
hiRECT_S login_rect = {0, 0, 320, 188};
COLOR_RGB_S panel_edge_clr = {128, 255, 255};
COLOR_RGB_S window_edge_clr = {0, 160, 255};
COLOR_RGB_S bk_clr = {32, 56, 100};
COLOR_RGB_S sel_clr = {255, 192, 0};
std::atomic<int> ui_mode{0};
std::atomic<uint8_t> update_ui{0};
std::atomic<int> mouse_here{0};
std::atomic<int> lock_state{0};
int sel_signal_start = 0;
int scene_on = 0;
std::atomic<uint8_t> is_in_ast{0};
std::atomic<uint8_t> is_in_switch{0};
std::atomic<uint8_t> is_connect{0};
std::atomic<uint8_t> is_delay{0};
std::atomic<int> delay_num{0};
std::atomic<uint8_t> ast_init{0};
ast_telnet* ast = nullptr;
std::string local_ip;
std::string kvm_dest_ip;
std::string user_name;
std::string user_password;
std::atomic<uint8_t> is_31a{0};

namespace {
std::atomic<int> g_liveSeatThreads{0};
}

int KvmLiveThreads() { return g_liveSeatThreads.load(); }

void CountSeatThread() { ++g_liveSeatThreads; }

SeatThreadScope::~SeatThreadScope() { --g_liveSeatThreads; }

bool StartSeatThread(void* (*body)(void*), void* arg, const char* name) {
    ++g_liveSeatThreads;
    if (CreateThread(body, 80, SCHED_FIFO, true, arg) == 0) {
        --g_liveSeatThreads;
        log_e("pthread_create() failed: %s", name);
        return false;
    }
    return true;
}

bool WaitSeatThreads(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (g_liveSeatThreads.load() > 0) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool CellHasBox(int row, int col) {
    if (row < 0 || col < 0 || row >= kSeatRows || col >= kSeatCols) return false;
    std::lock_guard<std::recursive_mutex> lock(kvm_text_mutex);
    return !IsNoneText(local_kvm.box_ip[row][col]);
}

bool CellHasSource(int row, int col) {
    if (row < 0 || col < 0 || row >= kSeatRows || col >= kSeatCols) return false;
    std::lock_guard<std::recursive_mutex> lock(kvm_text_mutex);
    return !IsNoneText(local_kvm.cell_source[row][col]);
}

void SeatSend(UDPSocket* sock, const std::string& ip, unsigned port, const std::string& text) {
    if (sock) sock->SendTo(ip.c_str(), port, text.c_str(), static_cast<long>(text.size()));
}

int FindInSignal(const std::string& name) {
    for (int i = 0; i < in_signal_num && i < kMaxInSignals; ++i)
        if (in_signals[i].name == name) return i;
    return -1;
}

LocalKVM::LocalKVM() {
    for (int r = 0; r < kSeatRows; ++r)
        for (int c = 0; c < kSeatCols; ++c) {
            cell_online[r][c] = 0;
            cell_ast[r][c] = 0;
        }
}

void ResetSeatState() {
    std::lock_guard<std::recursive_mutex> lock(kvm_text_mutex);
    for (auto& s : in_signals) s = in_signal_info{};
    for (auto& m : multi_signals) m = multi_signal_info{};
    for (auto& g : in_groups) g = in_group_info{};
    for (auto& p : panels) p = panel_info{};
    for (auto& k : kvms) k = kvm_info{};
    for (auto& u : users) u = user_info{};
    for (auto& p : push_list) p = push_info{};
    in_signal_num = multi_signal_num = in_group_num = panel_num = kvm_num = user_num = 0;
    push_num = 0;
    for (auto& t : jpeg_info) {
        t.state = 0;
        t.running = 0;
        t.signal = -1;
        t.shown_signal = -1;
        t.pic_w = 256;
        t.pic_h = 144;
        t.x = t.y = t.w = t.h = 0;
    }
    for (auto& row : kvm_rect)
        for (auto& r : row) r = hiRECT_S{0, 0, 0, 0};

    LocalKVM& k = local_kvm;
    k.own_kvm = -1;
    k.user_level = k.grid_cols = k.grid_rows = k.own_col = k.own_row = 0;
    k.held_input.clear();
    k.sel_col = k.sel_row = 0;
    for (int r = 0; r < kSeatRows; ++r)
        for (int c = 0; c < kSeatCols; ++c) {
            k.box_ip[r][c].clear();
            k.cell_source[r][c].clear();
            k.cell_online[r][c] = 0;
            k.cell_input_size[r][c].w = 0;
            k.cell_input_size[r][c].h = 0;
            k.cell_ast[r][c] = 0;
        }
    k.scene_source.clear();
    for (int& v : k.list_picture_size) v = 0;
    k.sel_group_pos = k.group_count = k.sel_panel_pos = k.panel_count = k.sel_kvm_pos = k.kvm_count = 0;
    k.seat_user_count = 0;
    k.mark_id = 0;
    k.mark_fill = 0;
    k.mark_colour = 0xff0000;
    k.mark_width = 6;
    k.mark_colour_row = k.mark_width_row = 2;
    k.mark_state = 0;
    k.mark_frame = 0;
    k.mark_x = k.mark_y = 0;
    k.push_from_ip.clear();
    k.push_user = k.push_seat = -1;
    k.push_flags = 1;
    k.push_col = k.push_row = 0;
    k.apply_user = -1;
    k.apply_ip.clear();
    k.apply_input = -1;
    k.last_col = k.last_row = -1;
    k.apply_timer = 0;
    k.apply_rect = hiRECT_S{0, 0, 0, 0};
    k.call_user = -1;
    k.call_ip.clear();
    k.call_audio_ip.clear();
    k.call_timer = 0;
    k.call_rect = hiRECT_S{0, 0, 0, 0};
    k.ast_output = false;
    k.ast_output_ip.clear();
    k.ast_link = kNoAddr;

    kvm_size = SIZE_S{1920, 1080};
    sel_user = bak_sel_user = -1;
    sel_group = sel_panel = sel_window = del_window = sel_kvm = sel_signal = sel_multi = sel_input = -1;
    last_ui_mode = -1;
    list_num_per_line = 21;
    type_name = 1;
    ao_volume = -10;
    kvm_h = 180;
    preview_h = 128;
    list_w = 220;
    drag_rect = hiRECT_S{0, 0, 320, 204};
    login_rect = hiRECT_S{0, 0, 320, 188};
    ui_mode = 0;
    update_ui = 0;
    mouse_here = 0;
    lock_state = 0;
    sel_signal_start = 0;
    scene_on = 0;
    is_in_ast = is_in_switch = is_connect = is_delay = 0;
    delay_num = 0;
    ast_init = 0;
    local_ip.clear();
    kvm_dest_ip.clear();
    user_name.clear();
    user_password.clear();
    is_31a = 0;
}
