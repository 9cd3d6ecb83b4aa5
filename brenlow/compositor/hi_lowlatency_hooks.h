#pragma once

// What the display loop needs from the areas above it: the change flags of
// the JSON and KALVe command maps, and the KVM seat's part of each frame.
// Those areas hand their parts in before the loop starts (brenlow's start-up
// and the tests that run the loop); a part not handed in is simply skipped,
// and without change flags the loop takes the window map once, at its start.

#include <atomic>

class UDPSocket;
struct TransMit;

struct DisplayLoopHooks {
    // Raised by each command map when its window map changed.
    std::atomic<bool>* jsonWindowsChanged = nullptr;
    std::atomic<bool>* kalveWindowsChanged = nullptr;
    // Raised (with the window flag) to have the subtitle loaded again.
    std::atomic<bool>* subtitleChanged = nullptr;
    // The seat: after every window-map pick-up; once at the loop's start in
    // seat mode; once per frame in seat mode; how many of its threads run.
    void (*windowsTaken)() = nullptr;
    void (*seatStart)() = nullptr;
    void (*seatFrame)(UDPSocket* sock, TransMit* transmit) = nullptr;
    int (*seatLiveThreads)() = nullptr;
    // The seat's hot-key receiver thread, and whether its menu is up (the
    // background picture then stays as it is).
    void* (*seatHotKeys)(void* arg) = nullptr;
    bool (*seatMenuShown)() = nullptr;
};

void SetDisplayLoopHooks(const DisplayLoopHooks& hooks);
DisplayLoopHooks CurrentDisplayLoopHooks();

// The flags as the loop sees them: the command maps' when handed in, else
// the loop's own.
std::atomic<bool>& JsonWindowsChanged();
std::atomic<bool>& KalveWindowsChanged();
std::atomic<bool>& SubtitleChanged();
