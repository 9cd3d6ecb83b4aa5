#pragma once

// Small painting steps the OSD's menu, its per-frame composition and the
// wall editing share: items and sprites cut from the seat-list pictures,
// fills, the 85 % and 75 % menu blends and the count-down text. All work on
// the seat's drawing frames by index (1 seat canvas, 2 background, 3 OSD
// canvas, 4 composed OSD, 5 to 8 the seat-list pictures).

#include <string>

#include "compositor/freetype.h"  // COLOR_RGB_S
#include "hi_comm_video.h"

namespace kvm_paint {

constexpr int kCanvas = 3;
constexpr int kComposed = 4;
constexpr int kFont = 5;
constexpr int kListPictures = 4;    // seat-list pictures 0 to 3, frames 5 to 8
constexpr int kItemsPerPicture = 147;
constexpr int kMenuPercent = 85;     // menu over video or background
constexpr int kPanelPercent = 75;    // walls, seat entries, seat cells

VIDEO_FRAME_INFO_S* Frm(int i);
int W();
int H();
RECT_S Rect(int x, int y, int w, int h);

// Copy with the copy engine; widths under 32 copy nothing.
void Copy(int dst, int src, int dx, int dy, RECT_S s, bool wait = true);
// Fill of frame `dst`, a no-op for empty rectangles.
void Fill(int dst, RECT_S r, COLOR_RGB_S c);
// dst over r := percent % of frame `first` + the rest of `second` taken at
// (sx, sy).
void Blend(int dst, int first, RECT_S r, VIDEO_FRAME_INFO_S* second, int sx, int sy, int percent, bool wait = false);

// Item n's cell (normal or highlighted, `w` wide) of its seat-list picture
// copied to (x, y) of frame `dst`. Item numbers past the fourth picture
// draw nothing.
void Item(int dst, int n, int x, int y, bool highlighted, int w);
// A sprite of picture 0 at (x, y) of frame `dst`.
void Sprite(int dst, RECT_S s, int x, int y, bool wait = false);
// Small text, left-aligned, from the glyph rows of picture 0.
void Text(int dst, const std::string& t, int x, int y, int row = 0);
// "%ds..." for a timer counted in display frames (whole seconds, rounded up).
std::string CountDown(int timer);

// Seat state the menu and its per-frame composition both ask.
bool PointerHere();
bool ApplyPending();  // a control application waits for an answer
bool CallPending();   // an incoming call waits for an answer
bool ValidMulti(int m);
RECT_S TileRect(int j);  // preview tile j's rectangle

// Item numbers of the kinds of the seat file.
int InputItem(int input);
int MultiItem(int multi);
int WallItem(int wall);
int SeatItem(int seat);

}  // namespace kvm_paint
