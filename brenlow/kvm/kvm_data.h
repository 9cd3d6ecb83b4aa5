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
    std::atomic<int> state{0};
    std::atomic<int> running{0};
    std::atomic<int> signal{-1};
    std::atomic<int> shown_signal{-1};
    std::atomic<int> pic_w{256};
    std::atomic<int> pic_h{144};
    std::atomic<int> x{0};
    std::atomic<int> y{0};
    std::atomic<int> w{0};
    std::atomic<int> h{0};
};

// The input size a cell's source reported (the switch thread reads it).
struct cell_size_info {
    std::atomic<int> w{0};
    std::atomic<int> h{0};
};

// The local seat record.
class LocalKVM {
public:
    LocalKVM();

    int own_kvm = -1;
    int user_level = 0;
    int grid_cols = 0;
    int grid_rows = 0;
    int own_col = 0;
    int own_row = 0;
    std::string held_input;
    int sel_col = 0;
    int sel_row = 0;
    std::string box_ip[kSeatRows][kSeatCols];
    std::string cell_source[kSeatRows][kSeatCols];
    std::string scene_source;
    std::atomic<uint8_t> cell_online[kSeatRows][kSeatCols];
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
    int call_user = -1;
    std::string call_ip;
    std::string call_audio_ip;
    int call_timer = 0;
    hiRECT_S call_rect = {0, 0, 0, 0};
    bool ast_output = false;
    std::string ast_output_ip;
    std::string ast_link = kNoAddr;
    std::atomic<uint8_t> cell_ast[kSeatRows][kSeatCols];
};

// ---- Tables ----
extern in_signal_info in_signals[kMaxInSignals];
extern int in_signal_num;
extern multi_signal_info multi_signals[kMaxMultiSignals];
extern int multi_signal_num;
extern in_group_info in_groups[kMaxInGroups];
extern int in_group_num;
extern panel_info panels[kMaxPanels];
extern int panel_num;
extern kvm_info kvms[kMaxKvms];
extern int kvm_num;
extern user_info users[kMaxUsers];
extern int user_num;
extern push_info push_list[kMaxPushes];
extern std::atomic<int> push_num;
extern jpeg_tile_info jpeg_info[kJpegTiles];
extern hiRECT_S kvm_rect[kSeatRows][kSeatCols];

extern LocalKVM local_kvm;

// Guards the run-time texts of the seat (cell sources, held input, dialog
// addresses, the seat's master and pointer boxes, the user's name).
extern std::recursive_mutex kvm_text_mutex;

// ---- Seat globals ----
class ast_telnet;

extern SIZE_S kvm_size;              // one seat box's picture
extern int sel_user;                 // users row of the logged-in user
extern int bak_sel_user;
extern int sel_group, sel_panel, sel_window, del_window, sel_kvm, sel_signal, sel_multi, sel_input;
extern int last_ui_mode;
extern int list_num_per_line;
extern int type_name;
extern std::atomic<int> ao_volume;
extern int kvm_h;
extern int preview_h;
extern int list_w;
extern hiRECT_S drag_rect;
extern hiRECT_S login_rect;
extern COLOR_RGB_S panel_edge_clr;
extern COLOR_RGB_S window_edge_clr;
extern COLOR_RGB_S bk_clr;
extern COLOR_RGB_S sel_clr;
extern std::atomic<int> ui_mode;
extern std::atomic<uint8_t> update_ui;
extern std::atomic<int> mouse_here;
extern std::atomic<int> lock_state;
extern int sel_signal_start;
extern int scene_on;
extern std::atomic<uint8_t> is_in_ast;     // the extender picture is selected
extern std::atomic<uint8_t> is_in_switch;  // a switch thread runs
extern std::atomic<uint8_t> is_connect;    // a link was requested and not yet sent
extern std::atomic<uint8_t> is_delay;      // waiting for the extender to settle
extern std::atomic<int> delay_num;         // frames since the link
extern std::atomic<uint8_t> ast_init;      // a switch has completed since start
extern ast_telnet* ast;                    // the extender controller, or null
extern std::string local_ip;               // this box's address (setting 0)
extern std::string kvm_dest_ip;            // box the pointer was last sent to
extern std::string user_name;
extern std::string user_password;
extern std::atomic<uint8_t> is_31a;        // calls are not offered on this board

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

// Resets every table, `local_kvm` and the globals above to their initial
// values (tests; a box runs from the initial values once).
void ResetSeatState();
