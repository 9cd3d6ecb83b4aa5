#pragma once

// The low-latency display loop. Once per vertical sync of the output it
// copies the frame composed during the previous period into the one display
// buffer, then composes the next from the scaled pictures of every window,
// choosing per window the picture whose frame id matches the shared frame
// clock. Up to 16 feeding threads move decoded pictures into the scaler
// groups of the windows that show them (group 10 + layer position); the
// extra decode channels 32 and 33 carry half of each 3840 x 2160 stream.

#include <atomic>
#include <cstdint>

#include "frame_clock.h"
#include "hi_comm_video.h"
#include "compositor/hi_lowlatency_cut.h"
// The loop's shared state: frames, layers, tables, rings and the stop flag.
#include "compositor/hi_lowlatency_state.h"
#include "shell/wndinfo.h"

constexpr int kSepChnFirst = 32;   // extra decode channels 32 and 33
constexpr int kLayerGrpBase = 10;  // scaler group of layer i is 10 + i
// A ring entry whose time stamp holds this is empty.
constexpr HI_U64 kEmptyPts = 0x00000000FFFFFFFFull;

// ---- Threads ----
// The display thread: its body returns -1 when the display channel cannot
// be set up, 1 after an orderly stop.
void* LowLatencyShow(void* arg);
int RunLowLatencyShow();
// Starts LowLatencyShow detached, counted as running from here on: a stop
// that comes before the new thread first runs still waits for it. False
// when no thread was made.
bool StartLowLatencyShow(unsigned priority, int policy);
void* GetVdecSendVpss(void* arg);     // argument: the decode channel (intptr_t)
void* GetSepVdecSendVpss(void* arg);  // argument: 32 or 33
// Starts one of the two above, detached; false when no thread was made.
bool StartFeedingThread(void* (*body)(void*), int chn);

// ---- Frame clock ----
// Opens "/dev/interrupt<n>" for n in 0..15; -1 on failure.
int OpenVSInterruptFile(int n);
// New sync state; writes "/tmp/sync" when the state is decided afresh.
bool SynStateDetect(bool previous, unsigned count, int swing);

// The loop's side of the shared frame clock.
class FrameClockFollower {
public:
    // `record` may be null: the box then runs free on its own vertical sync.
    void Start(bool master, TransMit* record, int syncCountDown);
    // Frame id of this output frame from the last vertical-sync record.
    int Step(const KoData& ko, bool master);
    // End of the frame: remembers the state for the next one.
    void EndFrame(bool master);

    bool SyncState() const { return sync_; }
    bool DisplayMode() const { return displayMode_; }
    int TickDelta() const { return tickDelta_; }
    int SyncCountDown() const { return countDown_; }
    void CountDownTick(int frameId) {
        if (countDown_ > 0 && frameId == 0) --countDown_;
    }

private:
    TransMit* record_ = nullptr;
    bool sync_ = false;
    bool prevSync_ = false;
    bool displayMode_ = false;
    int32_t tickDelta_ = 0;
    uint32_t m1_ = 1;
    uint32_t m2_ = 1;
    int32_t swing_ = 0;
    int32_t prevSwing_ = 0;
    unsigned unchanged_ = 0;
    int countDown_ = 0;
};

// The frame ring of each layer and the picture choice by target id.
// Ring entries are emptied once a newer picture of the same id arrives, or
// when a choice moves on from them.
class PictureChooser {
public:
    PictureChooser();
    // Forget the last-shown entries (start-up and every re-cut).
    void ResetLastShown();
    void ResetChosen();
    // Ring position chosen for layer position L and channel c, or -1.
    // `prevFrameId` is the previous output frame's id.
    int Choose(int L, int c, int prevFrameId, bool displayMode, int streamRate, int syncCompensation);
    int LastShown(int L, int c) const { return lastShown_[L][c]; }

private:
    int lastShown_[kMaxLayers][kVdecTableChn];
    int chosen_[kMaxLayers][kVdecTableChn];
};

// Paces the loop when there is no vertical-sync device: one output frame
// period per call (box clock), with the sync records numbered as the
// device would number them.
class FramePacer {
public:
    KoData Wait(unsigned frameRate);

private:
    int64_t nextMs_ = 0;
    uint32_t frame_ = 0;
};

// Delay in frames between a window's picture and the output frame.
int SyncDelay(int syncCompensation, int streamRate);
// A ring slot holds the reference of the picture it describes: the
// scaler's pool hands that block out again only after the slot lets go, so
// a picture is never rewritten while the loop may still copy it. Both
// belong to the display loop's thread (the KVM seat draws on it too).
// Fills slot s of layer position L with the next picture waiting in the
// layer's scaler group; the slot's previous picture goes first. False
// (and the slot empty) when nothing waits.
bool TakeRingPicture(int L, int s);
// Lets go of the picture in slot s of layer position L and marks it empty.
void ReleaseRingSlot(int L, int s);
// Empties every slot of every ring.
void ClearFrameRings();
// A feeder that re-configured layer position L's scaler group asks for the
// old pictures to go (their pool can go only when no slot holds its
// blocks): empties that ring when asked. True when it did.
bool ServeRingFlush(int L);
// Takes every waiting picture of each layer's scaler group into its ring.
void DrainScalerGroups();

// ---- Scaler set-up of one window (feeding threads) ----
struct VPSS_WINDOW_PLAN_S {
    RECT_S crop;         // source area in the decoded picture
    RECT_S size;         // output: window origin and scaled size
    unsigned addW, addH; // extra crop width and height
    POINT_S dmaOffset;   // where the window's picture starts in the scaled frame
    bool whole;          // the crop is the whole reference picture
};
// `crop` is in 1920 x 1080 reference coordinates, `rect` the window on the
// output, `pic` the decoded picture's size.
VPSS_WINDOW_PLAN_S PlanVpssWindow(RECT_S crop, RECT_S rect, SIZE_S pic);

// Raises is_finishthd and waits, at most timeoutMs, until the display loop
// and its feeding threads have left every platform call, so the media
// engine can be torn down under nobody's feet. True when they all ended.
bool StopLowLatencyShow(int timeoutMs);

// ---- Test seams ----
// Output frames the loop has finished since it started.
uint64_t LowLatencyFrameCount();
// True from the end of start-up (the vertical-sync device is open) until
// the loop stops.
bool LowLatencyStarted();
// Feeding threads still running (they end on is_finishthd by themselves).
int LowLatencyLiveFeeders();
