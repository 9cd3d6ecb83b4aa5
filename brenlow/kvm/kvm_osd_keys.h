#pragma once

// The OSD key port's side of the seat: what a datagram on UDP 41238 does
// (hotkeys, login and logout, the OSD keys, scene-name editing), and the
// announcement of this box as the one with the seat's keyboard and mouse.

#include <atomic>
#include <string>

class UDPSocket;

// Editing state of a scene name in panel mode: 0 not editing, 1 started
// (old name shown), 2 changed.
extern std::atomic<int> scene_name_edit;
// The size label of the selected wall window is shown (CTRL in panel mode).
extern std::atomic<uint8_t> show_size;

// What the keys reach in the other parts of the seat. The seat fills these
// in when it starts; an empty entry is skipped.
struct OsdKeyCalls {
    void (*StartKVMMode)(UDPSocket* sock) = nullptr;
    void (*ReadSelfScenes)(UDPSocket* sock) = nullptr;
    void (*ConnectInToKVM)(UDPSocket* sock, int input, int row, int col, bool flag) = nullptr;
    void (*LockScreen)(UDPSocket* sock) = nullptr;
    void (*HangupAll)(UDPSocket* sock) = nullptr;
    void (*GetSceneNames)(UDPSocket* sock, int panel) = nullptr;
    void (*SaveScene)(UDPSocket* sock, int panel, const std::string& key, const std::string& name) = nullptr;
    void (*set_ui_true)() = nullptr;
};
extern OsdKeyCalls osd_key_calls;

// The OSD's pointer cell and panel-mode switches the keys read or reset.
extern std::atomic<int> real_x;
extern std::atomic<int> real_y;
extern std::atomic<int> group_list_on;
extern std::atomic<int> panel_list_on;
extern std::atomic<int> mouse_drag;

enum class OsdTextResult {
    Dropped,  // not taken (feature off, empty, a sender outside the seat)
    Handled,
    Leave,    // ESC outside request mode: the OSD thread leaves the OSD
};

// True for this seat's own boxes, this box and 127.0.0.1: the only senders
// whose keys the OSD takes.
bool OsdSenderAllowed(const std::string& sender);

// One datagram of `len` bytes from `sender` on the OSD key port.
OsdTextResult KvmOsdText(UDPSocket* sock, const char* data, long len, const std::string& sender);

// One key text on the login screen or, logged in, in the OSD.
OsdTextResult KvmOsdKey(UDPSocket* sock, const std::string& text, bool decoded);

// Seat receiver start: when this box has input devices, announces it (after
// a 5 s pause) to the own input reader and seat receiver and to the other
// seat boxes, and gives 1; 0 after three tries without devices.
int EnterLoginMode(UDPSocket* sock);
// The "Handlers" lines of the box's input device list (empty: none).
std::string InputDeviceHandlers();
