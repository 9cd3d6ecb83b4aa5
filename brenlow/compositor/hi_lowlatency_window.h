#pragma once

// Scaler windows and frame copy: a window's scaler group gets its crop,
// output size and a pool sized for that output; a cut is copied from the
// window's scaled picture into the merged frame by its form.

#include "hi_comm_video.h"
#include "compositor/hi_lowlatency_cut.h"
// The record of each pool made here (vpss_attach_pool).
#include "compositor/hi_lowlatency_state.h"
// vpss_depth: blocks in each scaler pool made here, set by the media engine.
#include "media/media_state.h"

// Points scaler group `grp` at `crop` with an output of `size`'s width and
// height, giving channel 0 a pool of that block size (plus the pads). 0, or
// -1 when the crop or the output size cannot be set.
int SetVPSSWindow(int grp, RECT_S crop, RECT_S size, unsigned padW, unsigned padH);
// Marks every pool record free the first time the table is used (the
// display loop's start, or a window set up before it); later calls keep
// the records of the pools still made.
void MarkAttachPoolsOnce();
// Blocks in a window's scaler pool: the scaler's queue (vpss_depth), the
// pictures the loop's ring holds, and the one being made while both are full.
HI_U32 WindowPoolBlocks();

// Copies the cut `srcRect` of `src` to `pos` of `dst`. Narrow cuts at an
// edge go through the scratch frame (frame 5) and are placed against the
// edge. Returns the result of the last copy.
int FrameDmaCopy(VIDEO_FRAME_INFO_S dst, VIDEO_FRAME_INFO_S src, int frameWidth, POINT_S pos, RECT_S srcRect,
                 CUT_FORMAT_S form, HI_BOOL bWait, HI_BOOL bBlock);
