#pragma once

// Seat globals of the command receiver, the pointer actions and the
// dialogues (beside the tables and globals of kvm_data.h; all are members
// of the seat's state there). Numbers another thread polls are atomics;
// texts are read and written under kvm_text_mutex.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "kvm/kvm_data.h"

class UDPSocket;

inline std::atomic<int>& sel_item = g_seat.sel_item;            // OSD focus, values as ui_mode
inline std::atomic<uint8_t>& direct_mode3 = g_seat.direct_mode3;  // request mode entered from KVM mode
inline std::atomic<uint8_t>& reset_mode3 = g_seat.reset_mode3;    // request mode re-entered while in it
inline std::atomic<int>& glTran = g_seat.glTran;                // set to 100 when a hotkey switched a source

// The pointer over the whole seat grid and the button state behind it.
inline std::atomic<int>& real_global_mouse_x = g_seat.real_global_mouse_x;
inline std::atomic<int>& real_global_mouse_y = g_seat.real_global_mouse_y;
inline std::atomic<int>& real_global_mouse_flg = g_seat.real_global_mouse_flg;
inline std::atomic<int>& mouse_last_key = g_seat.mouse_last_key;
inline std::atomic<int>& last_mouse_x = g_seat.last_mouse_x;
inline std::atomic<int>& last_mouse_y = g_seat.last_mouse_y;
inline std::atomic<int>& mouse_delay = g_seat.mouse_delay;  // frames left for a double click
// The grid cell under the pointer and the pointer inside the own box.
inline std::atomic<int>& real_x = g_seat.real_x;
inline std::atomic<int>& real_y = g_seat.real_y;
inline std::atomic<int>& mouse_x = g_seat.mouse_x;
inline std::atomic<int>& mouse_y = g_seat.mouse_y;
inline std::atomic<int>& mouse_drag = g_seat.mouse_drag;  // 0 idle, 1-19 pressed, 20 dragging
inline std::atomic<uint8_t>& move_flg = g_seat.move_flg;
inline std::atomic<int>& resize_flg = g_seat.resize_flg;
inline int& move_bk_x = g_seat.move_bk_x;
inline int& move_bk_y = g_seat.move_bk_y;
inline std::atomic<int>& group_list_on = g_seat.group_list_on;
inline std::atomic<int>& panel_list_on = g_seat.panel_list_on;
inline int& clear_flg = g_seat.clear_flg;
inline int& sel_kvm_start = g_seat.sel_kvm_start;
inline int& sel_start = g_seat.sel_start;
inline std::atomic<uint8_t>& show_size = g_seat.show_size;
inline std::atomic<uint8_t>& error_flg = g_seat.error_flg;
inline std::atomic<int>& scene_name_edit = g_seat.scene_name_edit;

// Dialogue kinds of the application (0 holder, 1 lost input, 2 refused,
// 3 applicant) and of a call (1 ringing).
inline std::atomic<int>& apply_type = g_seat.apply_type;
inline std::atomic<int>& call_type = g_seat.call_type;

// The seat's master box and the box the pointer was last sent to.
std::string RealMaster();
void SetRealMaster(const std::string& ip);

// The push shown in a cell ends (the cell got another source): marking
// falls back to the user's own right.
void EndShownPush();

// Seat text fields: cut at sep, a missing separator making the rest the
// last field (so an empty text is one empty field).
std::vector<std::string> SeatFields(const std::string& text, char sep);
// A number from a datagram names a row of a table of `rows` rows (held in
// arrays of `cap`); one that names none is logged, for the caller to drop.
bool SeatRow(const char* what, int n, int rows, int cap);

// A seat number: decimal, leniently (a non-number counts as 0), held to
// the int range.
int SeatNum(const std::string& text);
