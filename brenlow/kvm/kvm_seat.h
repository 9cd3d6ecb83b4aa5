#pragma once

// Seat globals of the command receiver, the pointer actions and the
// dialogues (beside the tables and globals of kvm_data.h). Numbers another
// thread polls are atomics; texts are read and written under
// kvm_text_mutex.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class UDPSocket;

extern std::atomic<int> sel_item;            // OSD focus, values as ui_mode
extern std::atomic<uint8_t> direct_mode3;     // request mode entered from KVM mode
extern std::atomic<uint8_t> reset_mode3;      // request mode re-entered while in it
extern std::atomic<int> glTran;              // set to 100 when a hotkey switched a source

// The pointer over the whole seat grid and the button state behind it.
extern std::atomic<int> real_global_mouse_x, real_global_mouse_y, real_global_mouse_flg;
extern std::atomic<int> mouse_last_key, last_mouse_x, last_mouse_y;
extern std::atomic<int> mouse_delay;          // frames left for a double click
// The grid cell under the pointer and the pointer inside the own box.
extern std::atomic<int> real_x, real_y, mouse_x, mouse_y;
extern std::atomic<int> mouse_drag;           // 0 idle, 1-19 pressed, 20 dragging
extern std::atomic<uint8_t> move_flg;
extern std::atomic<int> resize_flg;
extern int move_bk_x, move_bk_y;
extern std::atomic<int> group_list_on, panel_list_on;
extern int clear_flg;
extern int sel_kvm_start, sel_start;
extern std::atomic<uint8_t> show_size;
extern std::atomic<uint8_t> error_flg;
extern std::atomic<int> scene_name_edit;

// Dialogue kinds of the application (0 holder, 1 lost input, 2 refused,
// 3 applicant) and of a call (1 ringing).
extern std::atomic<int> apply_type;
extern std::atomic<int> call_type;

// The seat's master box and the box the pointer was last sent to.
std::string RealMaster();
void SetRealMaster(const std::string& ip);

// The push shown in a cell ends (the cell got another source): marking
// falls back to the user's own right.
void EndShownPush();

// Seat text fields: cut at sep, a missing separator making the rest the
// last field (so an empty text is one empty field).
std::vector<std::string> SeatFields(const std::string& text, char sep);
// A seat number: decimal, leniently (a non-number counts as 0).
int SeatNum(const std::string& text);

// Resets the globals above (tests).
void ResetSeatReceiverState();
