#pragma once

// The low-latency display loop. Once per vertical sync of the output it
// copies the frame composed during the previous period into the one display
// buffer, then composes the next from the scaled pictures of every window,
// choosing per window the picture whose frame id matches the shared frame
// clock. Up to 16 feeding threads move decoded pictures into the scaler
// groups of the windows that show them (group 10 + layer position); the
// extra decode channels 32 and 33 carry half of each 3840 x 2160 stream.

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "frame_clock.h"
#include "hi_comm_video.h"
#include "compositor/hi_lowlatency_cut.h"
#include "shell/wndinfo.h"

constexpr int kVdecTableChn = 16;  // decode channels the tables cover
constexpr int kRingDepth = 8;      // scaled pictures kept per layer
constexpr int kSepChnFirst = 32;   // extra decode channels 32 and 33
constexpr int kLayerGrpBase = 10;  // scaler group of layer i is 10 + i
// A ring entry whose time stamp holds this is empty.
constexpr HI_U64 kEmptyPts = 0x00000000FFFFFFFFull;

// ---- Windows and cuts (the loop's own copies of the layout) ----
extern WND_INFO_S in_layers[kLayerArraySize];
extern WND_INFO_S bk_in_layers[kLayerArraySize];
extern WND_INFO_S out_cuts[kMaxCuts];
extern int layer_num;
extern int cuts_num;

// ---- Tables shared with the feeding threads ----
// The loop fills the per-channel tables, then raises vpss_update[ch]
// (release); a feeder reads them only after seeing its flag (acquire).
extern int vdec_win_num[kVdecTableChn];
extern int vdec_vpss_map[kVdecTableChn][kMaxLayers];
extern RECT_S vpss_crop[kVdecTableChn][kMaxLayers];
extern RECT_S vpss_size[kVdecTableChn][kMaxLayers];
extern std::atomic<uint8_t> vpss_update[kVdecTableChn];
extern int vpss_index[kMaxLayers];
extern POINT_S dma_offset[kLayerArraySize];
extern std::atomic<int> vdec_show_wait[kVdecTableChn];
extern std::atomic<int> l_vdecFrame[kVdecTableChn];
extern double gdVdecPicNum[kVdecTableChn];
extern VIDEO_FRAME_INFO_S stVpssFrmInfo[kMaxLayers][kRingDepth];
// Raised by a feeder after it re-configured a layer's scaler group; the loop
// then empties that layer's ring before taking new pictures.
extern std::atomic<uint8_t> vpss_ring_flush[kMaxLayers];
extern VIDEO_FRAME_INFO_S stVdecFrmInfo[kVdecTableChn];
extern int get_vpss[kMaxLayers];
extern std::atomic<HI_U32> u32VoDevFrameRate;  // 60 or 30
extern std::atomic<uint8_t> isUpdateBasemap;

// ---- Vertical sync ----
extern int irqfd;
extern KoData kodata;

// Stop flag of every thread of the program.
extern std::atomic<int> is_finishthd;

// Which 3840 x 2160 decode channel shares its stream with extra channel 32
// (record 0) or 33 (record 1). Changed under vd_sep_mutlock; the stream
// players read it without the lock.
struct VDEC_SEPARATE_S {
    std::atomic<uint8_t> active{0};
    std::atomic<uint8_t> toggle{0};
    std::atomic<int32_t> srcChn{-1};
    std::atomic<int32_t> sepChn{-1};
    int32_t grpNum = 0;
    int32_t grp[kMaxLayers] = {};
};
extern VDEC_SEPARATE_S stVdecSeparate[2];
extern pthread_mutex_t vd_sep_mutlock;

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
// Ring entries are marked empty once a newer picture of the same id
// arrives, or when a choice moves on from them.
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
// Marks every entry of every ring empty.
void ClearFrameRings();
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
