#pragma once

// The seat's own small drawing: the pointer sprite and the picture of a
// multi-view's cell grid.

#include "compositor/freetype.h"  // COLOR_RGB_S
#include "hi_comm_video.h"

// Pointer sprite, 16 rows, top-left pixel at (x, y), luma only (black
// outline, white inside). `cross` picks the marking cross (hot spot at the
// centre) instead of the arrow. Rows stop at `maxRows` (the seat height)
// and at the frame's height; columns at the frame's width.
void DrawMouseSprite(VIDEO_FRAME_INFO_S* frame, unsigned x, unsigned y, bool cross, unsigned maxRows);

// The pointer as the seat draws it: the cross while the marking tool draws
// rectangles, the arrow otherwise, clipped to the seat height.
void DrawMouse(VIDEO_FRAME_INFO_S* frame, unsigned x, unsigned y);

// A grid of `cols` x `rows` cells in `cellClr` on `backClr`, `gap` pixels
// apart, centred in `area`; without `stretch` the area shrinks to 16:9 cells.
void DrawMulti(VIDEO_FRAME_INFO_S* frame, RECT_S area, int cols, int rows, unsigned gap, COLOR_RGB_S cellClr,
               COLOR_RGB_S backClr, bool stretch);

// Fills a rectangle with an RGB colour (the seat's colour records).
void FillRGB(VIDEO_FRAME_INFO_S* frame, RECT_S r, COLOR_RGB_S c);
