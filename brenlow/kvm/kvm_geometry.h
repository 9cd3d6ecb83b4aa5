#pragma once

// Geometry the seat's drawing, pointer handling and wall editing share.

#include "kvm/kvm_data.h"

// The point lies in the rectangle; all four edges count as inside.
bool PtInRect(hiRECT_S rect, int x, int y);

// A window of wall `panel` (wall pixels) on the seat screen: scaled into the
// wall's screen_rect, cut to it and rounded up to even values.
hiRECT_S GetWindowRect(int panel, hiRECT_S wall_rect);

// Where window `window` of wall `panel` sits in the group of windows of
// multi-view `multi` (row-major position), or -1 when it is none of the
// view's sources or the group would not fit the window list.
int GetMultiWindowPos(int panel, int multi, int window);

// Tidies the window list of wall `panel`: cuts windows to the wall, rounds
// them to multiples of 4, removes empty windows and single windows that an
// identical later single window covers.
void CleanPanelWindow(int panel);
