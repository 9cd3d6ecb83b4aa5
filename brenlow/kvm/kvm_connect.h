#pragma once

// Putting sources on the seat grid and telling every party about it.

class UDPSocket;

// Special values of ConnectInToKVM's `src` (0 .. in_signal_num - 1 is a
// source; kMultiBase + m a multi-view).
constexpr int kMultiBase = 10000;
constexpr int kClearAll = -1;        // disconnect every cell and clear every box
constexpr int kReleaseAll = -2;      // disconnect every cell, keep the windows
constexpr int kClearCell = -3;       // disconnect the target cell and clear its box
constexpr int kReleaseCell = -4;     // disconnect the target cell, keep its window
constexpr int kReannounce = -5;      // announce the current grid again
constexpr int kAnnounceOnly = -6;    // only the common announcements

// Puts source (or multi-view, or one of the special values) `src` on cell
// (row, col) of the seat grid and sends the windows, control-right,
// routing, extender and refresh texts; `hotkey` when a hotkey asked for it.
void ConnectInToKVM(UDPSocket* sock, int src, int row, int col, bool hotkey);

// The seat's audio follows source `index` (-1 or an unknown index: none).
int SetAudios(UDPSocket* sock, int index);
