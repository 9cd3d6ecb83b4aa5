#pragma once

// Drawing into the compositor's frames: glyph text in two sizes, the waiting
// spinner, JPEG and raw YUV pictures and the boot logo. Pixels move with the
// engines (IVE DMA, VGS scale, colour fills); only raw picture files are
// read by the processor.

#include "hi_comm_video.h"
// The drawing frames (stVoFrmInfo, indexed by VIDEO_FRAME_INDEX_E).
#include "compositor/hi_lowlatency_state.h"

// Large glyphs (32 x 58) from the glyph frame; `color` picks the band of
// three glyph rows. 0, or -1 at a character outside ' '..'~' or a failed copy.
int ShowString(VIDEO_FRAME_INFO_S* pstDstFrm, const char* text, POINT_S stPoint, int color);

// Small glyphs (12 x 24) from `pstFontFrm`; align 0 left, 1 centred, 2 right.
int ShowSmallString(VIDEO_FRAME_INFO_S* pstDstFrm, VIDEO_FRAME_INFO_S* pstFontFrm, const char* text, POINT_S stPoint,
                    int color, int align);

// Black rectangle with spinner image step mod 8 scaled to 64 x 64 in its centre.
int ShowWait(VIDEO_FRAME_INFO_S* pstDstFrm, RECT_S stRect, int step);

// Decodes a JPEG file on the picture decoder channel and scales it into
// `stRect` of frame `enIndex`. 1 decoded (or all attempts failed); 0 when
// the file is missing, unchanged in size since `lastSize`, or not a whole JPEG.
int ShowJpegImageFromFile(const char* path, VIDEO_FRAME_INDEX_E enIndex, RECT_S stRect, int& lastSize);

// Reads a headerless semi-planar 4:2:0 picture into frame `enIndex`,
// keeping what fits. 1 read, 0 when the file cannot be opened.
int LoadYUV420Image(const char* path, SIZE_S stSize, VIDEO_FRAME_INDEX_E enIndex);

// Loads the logo into the display frame, scales it to the output and holds
// it for 5 s. 1 shown, 0 when the file is missing or unreadable.
int ShowBootLogo(const char* path, SIZE_S stSize);
