#pragma once

#include <atomic>
#include <map>
#include <string>

#include "hi_comm_video.h"

class SignalSource;

// One window of the display output: which decoder channel it shows, the
// part of the decoded (1920 x 1080) picture it shows and where it sits on
// the output. The display compositor reuses the record for its layers and
// cuts, where it gives s32Layer its own meaning.
struct WND_INFO_S {
    SignalSource* pSource = nullptr;  // reserved; nobody reads it
    int s32Layer = 0;
    int s32VdChn = 0;
    std::string strIp;   // source label of a KALVe window
    std::string strUrl;  // stream URL of a KALVe window
    RECT_S stCrop{};
    RECT_S stRect{};
};

// Output (VO) channel -> window, iterated in ascending channel order.
typedef std::map<unsigned, WND_INFO_S> WndInfoMap;

bool SameWndInfo(const WND_INFO_S& a, const WND_INFO_S& b);
bool SameWndInfoMap(const WndInfoMap& a, const WndInfoMap& b);

// Hand-over of the layout to the display loop. The command receiver (and
// the start-up code once, before the display loop runs) writes the copy;
// the display loop takes it. The copy (g_shell.l_wndinfomap) is written
// and read only under g_shell.l_mutlock; g_shell.is_newcmd says a layout
// waits to be taken.

// Receiver side, after each message: when the dispatcher raised its
// windows-changed flag, or its map no longer matches the last copy handed
// over (the display loop may have cleared the flag of this very change
// while taking the previous layout), the map is copied (only when `copy`)
// and the flag and is_newcmd are raised again so the display loop takes it.
// Returns true when a layout was handed over.
bool HandOverWndInfoMap(std::atomic<bool>& wndChanged, const WndInfoMap& map, bool copy);

// Start-up side: copies the replayed layout before the display loop starts.
void CopyWndInfoMap(const WndInfoMap& map);

// Display-loop side, once per frame: when a layout waits (either dialect's
// flag and is_newcmd raised) clears the three flags, copies the layout into
// `out` and returns true.
bool TakeWndInfoMap(std::atomic<bool>& jsonChanged, std::atomic<bool>& kalveChanged, WndInfoMap* out);
