#pragma once

// What the media engine shares between its threads and with the command
// maps and players: the audio mixer's slots and channel count, and the
// scaler depth. One instance (g_media), which every call site names.
// Reset() gives every member its start value again, for tests.

#include <atomic>
#include <mutex>

#include "fresh_state.h"
#include "hi_type.h"

constexpr int kAudioMixSlots = 8;
constexpr unsigned kAudioMixSlotBytes = 8192;
// What one slot takes of a frame, and what one mixed frame holds.
constexpr unsigned kAudioMixFrameBytes = 4096;
constexpr unsigned kAudioMixFrameSamples = kAudioMixFrameBytes / 2;

struct AUDIO_MIX_S {
    HI_U8 au8Data[kAudioMixSlotBytes];
    HI_U32 u32Len;        // bytes of the last frame
    HI_U64 u64FrameCnt;   // frames written so far
};

// Every member has a constant start value, so the instance is filled in
// before any code runs, whatever order the program's objects start in.
struct MediaState {
    // Slot i is written by the stream player assigned to mix channel i and
    // cleared by the audio commands and the mixer, which reads every slot:
    // all of them hold audioMixLock around each access.
    AUDIO_MIX_S g_stAudioMix[kAudioMixSlots] = {};
    box::KeptLock<std::mutex> audioMixLock;
    // Streams in the mix (at most 8; -1 until the audio commands set it).
    box::CopyableAtomic<int> g_s32TotalAudioMixChn{-1};
    // Frames a user-mode window scaler channel keeps for pulling: 3 with the
    // KVM seat on, else 8 (set by HI35xx_COMM_VPSS_Start); also the block
    // count of each window's private pool.
    int vpss_depth = 8;

    void Reset();
};

extern MediaState g_media;

