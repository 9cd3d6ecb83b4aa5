#pragma once

// What encode mode's threads share with the media engine and the
// diagnostics: the last captured audio levels and the HDMI input format.
// One instance (g_encode), which every call site names. Reset() gives every
// member its start value again, for tests.

#include <atomic>
#include <cstdint>

#include "fresh_state.h"

// Every member has a constant start value, so the instance is filled in
// before any code runs, whatever order the program's objects start in.
struct EncodeState {
    // First samples of the last captured left and right frames; the preview
    // JPEGs carry them behind the picture.
    box::CopyableAtomic<int16_t> audio_left{0};
    box::CopyableAtomic<int16_t> audio_right{0};
    // The HDMI input: width and height (0 = no signal) and frame-rate class
    // (30 or 60, kept through a signal loss).
    box::CopyableAtomic<unsigned> now_w{0};
    box::CopyableAtomic<unsigned> now_h{0};
    box::CopyableAtomic<unsigned> now_f{0};
    // Netlink protocol and group of the HDMI receiver's driver.
    int NETLINK_IT66021FN = 21;
    int GROUP_IT66021FN = 5;

    void Reset();
};

extern EncodeState g_encode;

