#pragma once

// Where the OSD puts things when it opens: the seat grid cells, the video
// walls, the walls' dock layouts and the height of a seat list entry.

#include <string>
#include <vector>

#include "hi_comm_video.h"

// OSD screen of one seat box and its side lists.
struct OsdScreen {
    int w = 1920;
    int h = 1080;
    int list_w = 220;
    int preview_h = 128;
};

// The OSD rectangle of seat grid cell (r, c): a centred block at the
// bottom, 4 pixels apart.
RECT_S SeatCellRect(const OsdScreen& s, int grid_rows, int grid_cols, int r, int c);
// Height of the area the walls are drawn in, above the seat cells.
int WallAreaHeight(const OsdScreen& s, int grid_rows);
// Height of one seat list entry: four with 4-pixel gaps fill the area.
int SeatListEntryHeight(int area_h);
// A wall of size_w x size_h fitted into the wall area, keeping its ratio.
RECT_S WallScreenRect(const OsdScreen& s, int area_h, int size_w, int size_h);
// The one dock layout of a wall without one: a position per box.
std::vector<RECT_S> BoxDocks(int size_w, int size_h, int scale_cols, int scale_rows);
// Whether a wall's layout choice is one of the buttons it offers (-1 is
// always allowed: nothing chosen).
bool LayoutChoiceOffered(int choice, int panel_buttons, int dock_count);

class UDPSocket;

// Opens the OSD on this box (and after each login): the user's profile,
// the selections checked against it, the cells and walls placed, the walls
// asked for their windows.
void StartKVMMode(UDPSocket* sock);

// The profile of the user a "LockState=" named (the boxes of one seat log
// in together).
void ApplyLockStateProfile(UDPSocket* sock);

// The OSD key thread: started when an OSD page is chosen, ended by ESC or
// the program's stop.
void* recvKVMOSD(void* arg);
// One datagram of the OSD key port (UDP 41238) from sender, answering from
// sock: a key report, a key text or ESC. True when ESC left the OSD (the
// key thread then ends).
bool OsdKeyDatagram(UDPSocket* sock, const char* data, long len, const std::string& sender);
