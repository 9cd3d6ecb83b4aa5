#pragma once

// The mark and line drawing server: viewers draw polylines, rectangle
// outlines and cleared rectangles on the encoder's picture by text
// datagrams, in a 1920 x 1080 space mapped onto the capture rectangle. The
// drawing lands in two overlay frames that the video loop merges into the
// picture while a marking session is open (start_mark_flag):
//   st0Frame  colour frame: black where nothing is drawn, the marks' colour
//   st1Frame  mask frame: white where nothing is drawn, the marks' colour
// Picture = (picture AND st1Frame) OR st0Frame.

#include <mutex>
#include <string>

#include "hi_comm_video.h"

class UDPSocket;

const unsigned kVgsLinePort = 12346;

// Describes the overlay frames over their private pool blocks and clears
// them: the colour frame black, the mask frame white, so that they leave a
// picture as it is. Done once the pool exists and before the video loop and
// the server start: were either thread to do it, the video loop starting
// late would wipe a mark the server had already drawn.
void PrepareMarkFrames(HI_U32 width, HI_U32 height);

// Held while the mark frames' pixels are drawn (the server, one datagram
// at a time) and while the video loop merges them into a frame, so that a
// frame never takes half a stroke and the drawing never meets a reader.
std::mutex& MarkFramesLock();

// The session and the pen of the server.
struct MarkServerState {
    int mark_level = 0;
    int mark_id = 0;
    int start_x = 0;
    int start_y = 0;
    int thickness = 0;
    unsigned colour = 0;
};

// A point or size of the 1920 x 1080 space in capture pixels (even).
struct MarkPoint {
    int x;
    int y;
};
MarkPoint MapMarkPoint(int x, int y);
MarkPoint MapMarkSize(int x, int y, int w, int h);

// Handles one received datagram; replies go out of `socket`.
void HandleMarkDatagram(MarkServerState& state, const std::string& datagram, UDPSocket& socket);

// Thread body; the argument points to the port (unsigned). Runs while
// g_vgsline_running is set.
void* VGSLineServerProc(void* arg);
