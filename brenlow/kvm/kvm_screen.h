#pragma once

// The seat box's screen: one call per output frame composes the seat's
// picture into drawing frame 0 (video layers with their pacing, the locked
// screen with the login box, the OSD frame, the pointer-focus border, the
// cross-fade after a source switch, the lightened screen) and does the
// seat's per-frame bookkeeping.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "freetype.h"  // COLOR_RGB_S
#include "hi_comm_video.h"
#include "kvm_osd_edit.h"

class UDPSocket;
struct TransMit;

// ---- Seat state read and written by the screen (seat threads write the
// flags with single stores; the display loop picks each change up at its
// next frame) ----
extern SIZE_S kvm_size;                 // the seat's canvases: 1920 x 1080
extern std::atomic<int> lock_state;     // 0 unlocked, 1 locked, 2 locked and shown
extern std::atomic<int> ui_mode;        // OSD page 0..3
extern std::atomic<uint8_t> update_ui;  // the OSD must be repainted
extern std::atomic<int> mouse_here;     // 0 elsewhere, 1 arrived, 2 border composed, 3 shown
extern std::atomic<int> glTran;         // cross-fade counter, 100 after a hotkey switch
extern std::atomic<int> mouse_delay;    // double-click window
extern std::atomic<int> delay_num;      // frames since an extender was linked
extern std::atomic<uint8_t> is_delay;
extern int wait_p;                      // spinner phase counter (display loop only)
extern int vpss_get_num[32];            // frames received per layer and not yet shown
extern int list_w;                      // width of a seat-list item: 220
extern RECT_S login_rect;
extern COLOR_RGB_S bk_clr;
extern COLOR_RGB_S sel_clr;

// The login box's fields. The OSD key thread edits them, the display loop
// draws them: both go through the lock.
extern std::mutex login_mutex;
extern LoginFields login_fields;

// ---- What the screen needs of the seat record ----
bool KvmSeatMultiBox();   // the seat has two or more boxes
bool KvmSeatAstOutput();  // this box shows an extender's output
bool KvmSeatMarkFrame();  // the marking tool draws rectangles
void KvmSeatSetForScreen(int gridCols, int gridRows, bool astOutput, bool markFrame);
// Counts the call and push timers of the user's seats down by one frame;
// `notify` raises update_ui at each whole second (the seat list shows them).
void KvmSeatTimersTick(bool notify);

// ---- Hooks of the OSD ----
// Paints the OSD canvas and composes frame 4; the seat's menu painter.
void DrawOSD();
// The per-frame composition of the open OSD into frame 1; `repainted` when
// DrawOSD ran in this frame.
void KvmComposeOsdPage(UDPSocket* sock, bool repainted);

// One output frame of the seat (display loop thread).
void LowLatencyKvmMode(UDPSocket* sock, TransMit* transmit);
// The frame clock step alone: gFrameID from the last vertical-sync record
// and the clock state (master: its own count).
int KvmFrameId(uint32_t frameNum, const TransMit* transmit, bool master);
// Resets the screen state (start of the seat; tests).
void KvmScreenReset();
// Display loop start in KVM mode: the seat's canvases (frames 1 to 9) are
// seat-sized whatever the output size, and ./bk.jpg is the background
// picture in frame 2.
void KvmScreenStart();
