#pragma once

// Window layering: the stack of window layers becomes a list of
// non-overlapping cuts, each naming the one layer whose picture shows there.
// One IVE DMA copy cannot be narrower than 32 pixels, so narrow cuts are
// marked and, where a neighbour allows, widened.

#include <cstdint>

#include "hi_comm_video.h"
#include "shell/wndinfo.h"

// How a cut is copied (FrameDmaCopy).
typedef enum hiCUT_FORMAT_S {
    CUT_NORMAL = 0,         // its own width (32 or more, or narrow handling off)
    CUT_AT_RIGHT_EDGE = 1,  // narrow, starts within 32 pixels of the right edge
    CUT_AT_LEFT_EDGE = 2,   // narrow, ends within 32 pixels of the left edge
    CUT_WIDENED = 3,        // was narrow, now exactly 32 wide
} CUT_FORMAT_S;

// Capacities of the compositor's record arrays.
constexpr int kMaxLayers = 32;
constexpr int kLayerArraySize = 33;
constexpr int kMaxCuts = 128;

// In layers and cuts the record's first word (the reserved link of a window)
// carries the cut's form.
inline CUT_FORMAT_S CutForm(const WND_INFO_S& cut) {
    return static_cast<CUT_FORMAT_S>(reinterpret_cast<intptr_t>(cut.pSource));
}
inline void SetCutForm(WND_INFO_S& cut, CUT_FORMAT_S form) {
    cut.pSource = reinterpret_cast<SignalSource*>(static_cast<intptr_t>(form));
}

// Cuts `layers[0 .. layerNum-1]` (bottom first) into `cuts` (room for
// kMaxCuts records) on `screen`. Layer rectangles are made even in place;
// layers that show nowhere (except the topmost) are removed and layerNum
// reduced. In a cut, s32Layer is the 1-based layer number, s32VdChn the
// layer's channel, stRect the destination and stCrop {0, 0, layer x, layer y}
// (the window's origin, the x in the width word and the y in the height
// word). Returns the number of cuts; a layout that would need more than
// kMaxCuts keeps the first kMaxCuts.
int LayerToCut(WND_INFO_S* layers, int& layerNum, WND_INFO_S* cuts, RECT_S screen, bool narrow);

// The window origin a cut carries in its crop.
inline int32_t CutOriginX(const WND_INFO_S& cut) { return static_cast<int32_t>(cut.stCrop.u32Width); }
inline int32_t CutOriginY(const WND_INFO_S& cut) { return static_cast<int32_t>(cut.stCrop.u32Height); }
