#pragma once

// The KVM seat's picture of its world: the tables filled from kvm.txt (and
// ast.txt), the local seat record `local_kvm` and the seat globals that all
// seat threads share. Tables are fixed-size arrays with a row counter and
// are addressed by row everywhere (a source is in_signals row 5, a wall is
// panels row 2); nothing is freed, a re-read resets the counters and
// overwrites rows.
//
// The receiver, preview, switch and drain threads and the display loop
// share this state. Numbers crossed between threads are single stores
// (atomics where one thread polls what another writes); the texts changed
// at run time are read and written under kvm_text_mutex.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "compositor/freetype.h"  // COLOR_RGB_S
#include "fresh_state.h"
#include "hi_comm_video.h"

typedef RECT_S hiRECT_S;

// ---- Table sizes ----
constexpr int kMaxInSignals = 256;
constexpr int kMaxMultiSignals = 128;
constexpr int kMaxInGroups = 256;
constexpr int kMaxPanels = 64;
constexpr int kMaxKvms = 256;
constexpr int kMaxUsers = 256;
constexpr int kMaxPushes = 6;
constexpr int kJpegTiles = 10;
constexpr int kSeatRows = 2;       // seat grid: at most 2 rows ...
constexpr int kSeatCols = 4;       // ... of 4 boxes
constexpr int kWallRows = 20;      // a wall: at most 20 rows ...
constexpr int kWallCols = 12;      // ... of 12 boxes
constexpr int kMaxWindows = 256;   // windows on one wall
constexpr int kMaxDockPos = 256;
constexpr int kMaxScenes = 128;    // scene names of one wall in panel mode
constexpr int kNodeWindows = 64;   // windows remembered per wall box
constexpr int kMultiRows = 2;      // a multi-view: at most 2 rows ...
constexpr int kMultiCols = 4;      // ... of 4 sources

// "0.0.0.0" and the empty text mean "none" in every address or source field.
constexpr const char* kNoAddr = "0.0.0.0";
inline bool IsNoneText(const std::string& s) { return s.empty() || s == kNoAddr; }

// The input box of a source: its name up to the first '-'.
inline std::string InputBoxOf(const std::string& name) { return name.substr(0, name.find('-')); }

// ---- Files ----
constexpr const char* kKvmConfigFile = "/data/server_data/storage/kvm.txt";
constexpr const char* kAstConfigFile = "/data/server_data/storage/ast.txt";
constexpr const char* kScenesMapFile = "/data/server_data/scenes.map";

// One source: an input box channel.
struct in_signal_info {
    std::string name;          // "<input box>-<channel>"
    std::string url;           // main stream address
    std::string sub_url;       // sub stream address
    std::string hotkey;        // key text that connects it directly
    std::string snap_address;  // preview group
    int snap_port = 0;
    bool has_ast = false;      // its input box has an extender input
    std::string ast_input;
    std::string ast_id;
};

// A multi-view: several sources over several seat cells.
struct multi_signal_info {
    int cols = 0;
    int rows = 0;
    int signal_index[kMultiRows][kMultiCols] = {{-1, -1, -1, -1}, {-1, -1, -1, -1}};
};

// A source group offered in the OSD: plain sources first, multi-views after.
struct in_group_info {
    int signal_count = 0;
    int signal_index[kMaxInSignals] = {};
    int multi_count = 0;
    int multi_id[kMaxMultiSignals] = {};
};

// Windows of a wall that overlap one of its boxes.
struct node_window_info {
    int all[kNodeWindows] = {};
    int unique[kNodeWindows] = {};
    int all_count = 0;
    int unique_count = 0;
};

// A video wall of processor boxes.
struct panel_info {
    int uuid = -1;
    std::string ip = kNoAddr;
    int size_w = 1920;
    int size_h = 1080;
    int scale_cols = 1;
    int scale_rows = 1;
    hiRECT_S screen_rect = {0, 0, 0, 0};
    int window_count = 0;
    std::string window_name[kMaxWindows];
    std::string window_url[kMaxWindows];
    hiRECT_S window_screen_rect[kMaxWindows] = {};
    hiRECT_S window_wall_rect[kMaxWindows] = {};
    int window_stream[kMaxWindows] = {};
    node_window_info node_windows[kWallRows][kWallCols];
    int window_multi[kMaxWindows] = {};
    hiRECT_S node_rect[kWallRows][kWallCols] = {};
    int stream = 1;
    int dock_count = 0;
    int layout_choice = 0;
    int dock_pos_count = 0;
    int dock_of_pos[kMaxDockPos] = {};
    hiRECT_S dock_rect[kMaxDockPos] = {};
    int scene_top = 0;
    int scene_rows = 0;
    int scene_count = 0;
    int sel_scene = -1;
    std::string scene_key[kMaxScenes];
    std::string scene_name[kMaxScenes];
    int panel_buttons = 0;
    bool sub_stream = true;
};

// One seat of the installation, this one included.
struct kvm_info {
    uint8_t ack = 0;
    int level = 0;
    int cols = 0;
    int rows = 0;
    std::string box_ip[kSeatRows][kSeatCols];
    int push_mode = 1;
    int push_count = 0;
    int push_timer[4] = {};
    int push_input[4] = {-1, -1, -1, -1};
    int push_state[4] = {};
    int call_state = 0;
    int call_timer = 0;
};

// One operator.
struct user_info {
    std::string name;
    std::string password;
    int level = 0;
    int group_count = 0;
    int group_index[kMaxInGroups] = {};
    bool mark = false;
    bool share = false;
    int panel_count = 0;
    int panel_index[kMaxPanels] = {};
    int panel_param[kMaxPanels] = {};
    int kvm_count = 0;
    int kvm_index[kMaxKvms] = {};
};

// A source pushed to this seat by another seat.
struct push_info {
    std::string ip;
    int user = -1;
    int seat = -1;
    int input = -1;
    int flags = 1;
    int level = 0;
    int timer = 0;
    hiRECT_S rect = {0, 0, 0, 0};
};

// One preview tile; its receiver thread, the seat receiver and the display
// loop all touch it.
struct jpeg_tile_info {
    box::CopyableAtomic<int> state{0};
    box::CopyableAtomic<int> running{0};
    box::CopyableAtomic<int> signal{-1};
    box::CopyableAtomic<int> shown_signal{-1};
    box::CopyableAtomic<int> pic_w{256};
    box::CopyableAtomic<int> pic_h{144};
    box::CopyableAtomic<int> x{0};
    box::CopyableAtomic<int> y{0};
    box::CopyableAtomic<int> w{0};
    box::CopyableAtomic<int> h{0};
};

// The input size a cell's source reported (the switch thread reads it).
struct cell_size_info {
    box::CopyableAtomic<int> w{0};
    box::CopyableAtomic<int> h{0};
};

// The local seat record.
class LocalKVM {
public:
    int own_kvm = -1;
    int user_level = 0;
    // The display loop reads the grid every frame; a new configuration
    // rewrites it.
    box::CopyableAtomic<int> grid_cols{0};
    box::CopyableAtomic<int> grid_rows{0};
    int own_col = 0;
    int own_row = 0;
    std::string held_input;
    int sel_col = 0;
    int sel_row = 0;
    std::string box_ip[kSeatRows][kSeatCols];
    std::string cell_source[kSeatRows][kSeatCols];
    std::string scene_source;
    box::CopyableAtomic<uint8_t> cell_online[kSeatRows][kSeatCols];
    cell_size_info cell_input_size[kSeatRows][kSeatCols];
    int list_picture_size[4] = {};
    int sel_group_pos = 0;
    int group_count = 0;
    int group_list[kMaxInGroups] = {};
    int sel_panel_pos = 0;
    int panel_count = 0;
    int panel_list[kMaxPanels] = {};
    int panel_param[kMaxPanels] = {};
    int sel_kvm_pos = 0;
    int kvm_count = 0;
    int kvm_list[kMaxKvms] = {};
    int seat_user_count = 0;
    int seat_users[kMaxUsers] = {};
    int mark_id = 0;
    uint8_t mark_fill = 0;
    int mark_colour = 0xff0000;
    int mark_width = 6;
    int mark_colour_row = 2;
    int mark_width_row = 2;
    int mark_state = 0;
    uint8_t mark_frame = 0;
    int mark_x = 0;
    int mark_y = 0;
    std::string push_from_ip;
    int push_user = -1;
    int push_seat = -1;
    int push_flags = 1;
    int push_col = 0;
    int push_row = 0;
    int apply_user = -1;
    std::string apply_ip;
    int apply_input = -1;
    int last_col = -1;
    int last_row = -1;
    int apply_timer = 0;
    hiRECT_S apply_rect = {0, 0, 0, 0};
    // The display loop tests it every frame for the call dialogue.
    box::CopyableAtomic<int> call_user{-1};
    std::string call_ip;
    std::string call_audio_ip;
    int call_timer = 0;
    hiRECT_S call_rect = {0, 0, 0, 0};
    bool ast_output = false;
    std::string ast_output_ip;
    std::string ast_link = kNoAddr;
    box::CopyableAtomic<uint8_t> cell_ast[kSeatRows][kSeatCols];
};

class ast_telnet;

// The seat's state: its tables, its own record and the globals all seat
// threads share, those of the receiver, the pointer and the dialogues
// (kvm_seat.h) and its clock master among them. One instance (g_seat),
// which every call site names. Reset() gives every member its start value
// again, and the screen's state too (kvm.h), so a test starts from a whole
// fresh seat.
//
// Its texts keep it from constant initialisation; no object of the program
// touches the seat before main.
struct SeatState {
    // Guards the run-time texts of the seat (cell sources, held input,
    // dialog addresses, the seat's master and pointer boxes, the user's
    // name). A lock, not a value: a reset leaves it as it is.
    box::KeptLock<std::recursive_mutex> kvm_text_mutex;
    // The extender controller, or null. Made and deleted by the seat's
    // start and stop, so a reset leaves it.
    box::KeptValue<ast_telnet*> ast;

    // ---- Tables ----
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
    box::CopyableAtomic<int> push_num{0};
    jpeg_tile_info jpeg_info[kJpegTiles];
    hiRECT_S kvm_rect[kSeatRows][kSeatCols] = {};

    LocalKVM local_kvm;

    // ---- Seat globals ----
    SIZE_S kvm_size = {1920, 1080};  // one seat box's picture
    int sel_user = -1;               // users row of the logged-in user
    int bak_sel_user = -1;
    int sel_group = -1;
    int sel_panel = -1;
    int sel_window = -1;
    int del_window = -1;
    int sel_kvm = -1;
    // The selection the display loop draws every frame.
    box::CopyableAtomic<int> sel_signal{-1};
    box::CopyableAtomic<int> sel_multi{-1};
    box::CopyableAtomic<int> sel_input{-1};
    int last_ui_mode = -1;
    int list_num_per_line = 21;
    int type_name = 1;
    box::CopyableAtomic<int> ao_volume{-10};
    int kvm_h = 180;
    int preview_h = 128;
    int list_w = 220;
    hiRECT_S drag_rect = {0, 0, 320, 204};
    hiRECT_S login_rect = {0, 0, 320, 188};
    COLOR_RGB_S panel_edge_clr = {128, 255, 255};
    COLOR_RGB_S window_edge_clr = {0, 160, 255};
    COLOR_RGB_S bk_clr = {32, 56, 100};
    COLOR_RGB_S sel_clr = {255, 192, 0};
    box::CopyableAtomic<int> ui_mode{0};
    box::CopyableAtomic<uint8_t> update_ui{0};
    box::CopyableAtomic<int> mouse_here{0};
    box::CopyableAtomic<int> lock_state{0};
    int sel_signal_start = 0;
    int scene_on = 0;
    box::CopyableAtomic<uint8_t> is_in_ast{0};     // the extender picture is selected
    box::CopyableAtomic<uint8_t> is_in_switch{0};  // a switch thread runs
    box::CopyableAtomic<uint8_t> is_connect{0};    // a link was requested and not yet sent
    box::CopyableAtomic<uint8_t> is_delay{0};      // waiting for the extender to settle
    box::CopyableAtomic<int> delay_num{0};         // frames since the link
    box::CopyableAtomic<uint8_t> ast_init{0};      // a switch has completed since start
    std::string local_ip;                  // this box's address (setting 0)
    std::string kvm_dest_ip;               // box the pointer was last sent to
    std::string user_name;
    std::string user_password;
    box::CopyableAtomic<uint8_t> is_31a{0};        // calls are not offered on this board

    // ---- The receiver, the pointer and the dialogues (kvm_seat.h) ----
    // Numbers another thread polls are atomics; texts are read and written
    // under kvm_text_mutex.
    box::CopyableAtomic<int> sel_item{0};             // OSD focus, values as ui_mode
    box::CopyableAtomic<uint8_t> direct_mode3{0};     // request mode entered from KVM mode
    box::CopyableAtomic<uint8_t> reset_mode3{0};      // request mode re-entered while in it
    box::CopyableAtomic<int> glTran{0};               // set to 100 when a hotkey switched a source
    // The pointer over the whole seat grid and the button state behind it.
    box::CopyableAtomic<int> real_global_mouse_x{0};
    box::CopyableAtomic<int> real_global_mouse_y{0};
    box::CopyableAtomic<int> real_global_mouse_flg{0};
    box::CopyableAtomic<int> mouse_last_key{0};
    box::CopyableAtomic<int> last_mouse_x{0};
    box::CopyableAtomic<int> last_mouse_y{0};
    box::CopyableAtomic<int> mouse_delay{0};  // frames left for a double click
    // The grid cell under the pointer and the pointer inside the own box.
    box::CopyableAtomic<int> real_x{0};
    box::CopyableAtomic<int> real_y{0};
    box::CopyableAtomic<int> mouse_x{0};
    box::CopyableAtomic<int> mouse_y{0};
    box::CopyableAtomic<int> mouse_drag{0};  // 0 idle, 1-19 pressed, 20 dragging
    box::CopyableAtomic<uint8_t> move_flg{0};
    box::CopyableAtomic<int> resize_flg{0};
    int move_bk_x = 0;
    int move_bk_y = 0;
    box::CopyableAtomic<int> group_list_on{0};
    box::CopyableAtomic<int> panel_list_on{0};
    int clear_flg = 0;
    int sel_kvm_start = 0;
    int sel_start = 0;
    box::CopyableAtomic<uint8_t> show_size{0};
    box::CopyableAtomic<uint8_t> error_flg{0};
    box::CopyableAtomic<int> scene_name_edit{0};
    // Dialogue kinds of the application (0 holder, 1 lost input, 2 refused,
    // 3 applicant) and of a call (1 ringing).
    box::CopyableAtomic<int> apply_type{0};
    box::CopyableAtomic<int> call_type{0};

    // ---- The seat's clock master ----
    // Which box the seat takes as its clock master (read and written under
    // kvm_text_mutex).
    char real_master[32] = "";

    void Reset();
};

extern SeatState g_seat;

// A seat grid cell has a box / shows a source (neither empty nor "0.0.0.0").
bool CellHasBox(int row, int col);
bool CellHasSource(int row, int col);
// One seat datagram of the whole text (no terminator) from `sock`.
class UDPSocket;
void SeatSend(UDPSocket* sock, const std::string& ip, unsigned port, const std::string& text);

// The in_signals row of that name, or -1.
int FindInSignal(const std::string& name);

// ---- Seat threads ----
// Every seat thread (receiver, previews, switches, extender drain) is
// counted from just before it is created until its body returns, so the
// program's stop can wait for all of them.
int KvmLiveThreads();
// Starts `body(arg)` detached, real-time FIFO priority 80, counted; logs
// "pthread_create() failed: <name>" and gives false when it cannot.
bool StartSeatThread(void* (*body)(void*), void* arg, const char* name);
// For the seat's fuzz targets, which feed its handlers one datagram after
// another in one thread and start every input from a fresh state: held,
// StartSeatThread starts nothing and gives true, so that no thread a
// handler asks for outlives its input or races the next one.
void HoldSeatThreads(bool hold);
// Held by a counted thread's body for its whole run.
class SeatThreadScope {
public:
    SeatThreadScope() = default;
    ~SeatThreadScope();
    SeatThreadScope(const SeatThreadScope&) = delete;
    SeatThreadScope& operator=(const SeatThreadScope&) = delete;
};
// Counts a thread that was not started by StartSeatThread (the receiver,
// started by the display loop); pair with a SeatThreadScope in its body.
void CountSeatThread();
// Waits until no seat thread runs, at most `timeoutMs`; true when none runs.
bool WaitSeatThreads(int timeoutMs);
