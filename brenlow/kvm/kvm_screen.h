#pragma once

// The seat box's screen: one call per output frame composes the seat's
// picture into drawing frame 0 (video layers with their pacing, the locked
// screen with the login box, the OSD frame, the pointer-focus border, the
// cross-fade after a source switch, the lightened screen) and does the
// seat's per-frame bookkeeping.

#include <atomic>
#include <cstdint>
#include <string>

#include "compositor/freetype.h"  // COLOR_RGB_S
#include "hi_comm_video.h"
#include "kvm/kvm.h"
#include "kvm_data.h"
#include "kvm_seat.h"
#include "kvm_osd_edit.h"

class UDPSocket;
struct TransMit;

// The login box's fields (type_name, user_name, user_password, error_flg)
// as one record; the texts are read and written under kvm_text_mutex.
LoginFields LoginSnapshot();
void LoginStore(const LoginFields& f);

// ---- What the screen needs of the seat record ----
bool KvmSeatMultiBox();   // the seat has two or more boxes
bool KvmSeatAstOutput();  // this box shows an extender's output
bool KvmSeatMarkFrame();  // the marking tool draws rectangles
// Sets those three (tests, benchmarks).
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

// The frame of layer i due in this output frame by the pacing rule, or null.
VIDEO_FRAME_INFO_S* KvmDueFrame(int i);

// Takes and releases every waiting picture of the first `count` preview
// decoders (from gVdecChnMax on), without waiting.
void KvmDrainPreviewDecoders(int count);

// One output frame of the seat (display loop thread).
void LowLatencyKvmMode(UDPSocket* sock, TransMit* transmit);
// The frame clock step alone: gFrameID from the last vertical-sync record
// and the clock state (master: its own count).
int KvmFrameId(uint32_t frameNum, const TransMit* transmit, bool master);
// Display loop start in KVM mode: the seat's canvases (frames 1 to 9) are
// seat-sized whatever the output size, and ./bk.jpg is the background
// picture in frame 2.
void KvmScreenStart();
