#pragma once

// What the display loop shares with its feeding threads, the stream
// players, the drawing code, the command maps and the KVM seat: its frames,
// its copies of the layout, the per-channel tables, the picture rings and
// the vertical-sync record. One instance (g_compositor), which every call
// site names. Reset() gives every member its start value again, for tests.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "frame_clock.h"
#include "fresh_state.h"
#include "hi_comm_video.h"
#include "compositor/hi_lowlatency_cut.h"

constexpr int kVdecTableChn = 16;  // decode channels the tables cover
constexpr int kRingDepth = 8;      // scaled pictures kept per layer

// The compositor's drawing frames, one video-buffer block each.
typedef enum hiVIDEO_FRAME_INDEX_E {
    VO_FRAME_DISPLAY = 0,  // handed once to display layer 0
    VO_FRAME_MERGE = 1,    // composition target
    VO_FRAME_BACKGROUND = 2,
    VO_FRAME_NOSIGNAL = 3,
    VO_FRAME_SUBTITLE_BAND = 4,
    VO_FRAME_SCRATCH = 5,
    VO_FRAME_SUBTITLE_TEXT = 6,
    VO_FRAME_SUBTITLE_MASK = 7,
    VO_FRAME_SPARE = 8,
    VO_FRAME_SUBTITLE_BG = 9,
    VO_FRAME_GLYPH = 10,  // "./char_32x58.yuv": glyphs and spinner
    VO_FRAME_SD = 11,     // 720 x 576 SD output
    VO_FRAME_BUTT = 12
} VIDEO_FRAME_INDEX_E;

// Which 3840 x 2160 decode channel shares its stream with extra channel 32
// (record 0) or 33 (record 1). Changed under vd_sep_mutlock; the stream
// players read it without the lock.
struct VDEC_SEPARATE_S {
    box::CopyableAtomic<uint8_t> active{0};
    box::CopyableAtomic<uint8_t> toggle{0};
    box::CopyableAtomic<int32_t> srcChn{-1};
    box::CopyableAtomic<int32_t> sepChn{-1};
    int32_t grpNum = 0;
    int32_t grp[kMaxLayers] = {};
};

// One record per possible pool id (the index); -1 in every field when free.
struct VPSS_ATTACH_POOL_S {
    HI_S32 s32PoolId;
    HI_S32 s32Grp;
    HI_S32 s32Size;
};
constexpr int kAttachPoolCount = 256;

// The layer and cut records hold strings, so the instance is made when the
// program starts, before main; no code reads it earlier.
struct CompositorState {
    // ---- Frames ----
    // Owned by the display loop, which binds each to its video-buffer block.
    VIDEO_FRAME_INFO_S stVoFrmInfo[VO_FRAME_BUTT] = {};

    // ---- Windows and cuts (the loop's own copies of the layout) ----
    WND_INFO_S in_layers[kLayerArraySize];
    WND_INFO_S bk_in_layers[kLayerArraySize];
    WND_INFO_S out_cuts[kMaxCuts];
    int layer_num = 0;
    int cuts_num = 0;

    // ---- Tables shared with the feeding threads ----
    // The loop fills the per-channel tables, then raises vpss_update[ch]
    // (release); a feeder reads them only after seeing its flag (acquire).
    // The players' decode budget reads these two from their own threads.
    box::CopyableAtomic<int> vdec_win_num[kVdecTableChn] = {};
    int vdec_vpss_map[kVdecTableChn][kMaxLayers] = {};
    RECT_S vpss_crop[kVdecTableChn][kMaxLayers] = {};
    RECT_S vpss_size[kVdecTableChn][kMaxLayers] = {};
    box::CopyableAtomic<uint8_t> vpss_update[kVdecTableChn] = {};
    int vpss_index[kMaxLayers] = {};
    POINT_S dma_offset[kLayerArraySize] = {};
    box::CopyableAtomic<int> vdec_show_wait[kVdecTableChn] = {};
    box::CopyableAtomic<int> l_vdecFrame[kVdecTableChn] = {};
    box::CopyableAtomic<double> gdVdecPicNum[kVdecTableChn] = {};
    VIDEO_FRAME_INFO_S stVpssFrmInfo[kMaxLayers][kRingDepth] = {};
    // Whether the slot holds its picture's block reference (a slot filled
    // by hand, as a test does, holds none).
    bool vpss_ring_held[kMaxLayers][kRingDepth] = {};
    // Raised by a feeder after it re-configured a layer's scaler group; the
    // loop then empties that layer's ring before taking new pictures.
    box::CopyableAtomic<uint8_t> vpss_ring_flush[kMaxLayers] = {};
    VIDEO_FRAME_INFO_S stVdecFrmInfo[kVdecTableChn] = {};
    box::CopyableAtomic<HI_U32> u32VoDevFrameRate{60};  // 60 or 30
    box::CopyableAtomic<uint8_t> isUpdateBasemap{1};

    // ---- Vertical sync ----
    int irqfd = -1;
    KoData kodata = {0, 0, 0};

    // Stop flag of every thread of the program.
    box::CopyableAtomic<int> is_finishthd{0};

    // ---- The two extra decode channels of 3840 x 2160 streams ----
    VDEC_SEPARATE_S stVdecSeparate[2];
    box::KeptLock<std::mutex> vd_sep_mutlock;

    // ---- Scaler pools made for the windows (SetVPSSWindow) ----
    // All zero until the display loop first starts and marks every record
    // free; a restart keeps them, as the pools stay made.
    VPSS_ATTACH_POOL_S vpss_attach_pool[kAttachPoolCount] = {};
    bool vpss_attach_pool_marked = false;

    // Assigns a fresh state (the lock stays as it is): for a test between
    // cases, when no other thread runs.
    void Reset();
};

extern CompositorState g_compositor;

