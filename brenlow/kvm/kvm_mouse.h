#pragma once

// The seat pointer: relative mouse frames of kestrow turned into one pointer
// over the whole seat grid, the volume steps of the pointer, and the window
// rectangles a drop on a wall makes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "hi_comm_video.h"

// Pointer flags of "MOUSE:" (bits 8-15: the signed wheel step).
enum : int {
    kMousePress = 0x01,
    kMouseRelease = 0x02,
    kMouseDouble = 0x04,
    kMouseMiddle = 0x08,
    kMouseRight = 0x10,
};

// The pointer over the seat grid as the master box keeps it.
struct SeatPointer {
    int x = 0;
    int y = 0;
    int flags = 0;
    int last_key = 0;
    int press_x = 0;
    int press_y = 0;
    // Frames left in which a second press is a double click; the display
    // loop counts it down.
    int delay = 0;
};

// Frames of the double-click window and its reach in pixels.
constexpr int kDoubleClickFrames = 20;
constexpr int kDoubleClickReach = 20;

// Applies one 7-byte relative frame (57 AB 02 buttons dx dy wheel) to the
// pointer of a grid of cols x rows boxes of w x h pixels and gives the
// flags of the "MOUSE:" that follows. false for any other frame.
bool AccumulatePointer(const uint8_t* frame, size_t len, int cols, int rows, int w, int h, SeatPointer* p);

// The volume after the middle button (mute toggle: a muted value lies
// 1000 above the level).
int ToggleMute(int volume);
// The volume after a wheel step in the source page; *send tells whether
// the result is a level the boxes are told.
int WheelVolume(int volume, int step, bool* send);
// The mix weight command for a "Volume=" value.
void MixWeightText(int volume, char* out, size_t size);

// The wall rectangles of a cols x rows multi-view filling r, row by row and
// left to right; widths and heights are multiples of 4 and the last column
// and row reach r's edge (rounded down).
std::vector<RECT_S> FillMultiView(const RECT_S& r, int cols, int rows);

// The screen rectangle a source dropped at (px, py) on a free-layout wall
// drawn in screen gets: the drop size centred on the pointer, kept on the
// wall and cut to it.
RECT_S FreeDropRect(const RECT_S& screen, int px, int py);
// A screen rectangle in the pixels of a wall of size_w x size_h drawn in
// screen.
RECT_S ScreenToWall(const RECT_S& r, const RECT_S& screen, int size_w, int size_h);
