#include "compositor/hi_lowlatency_hooks.h"

#include <mutex>

namespace {

std::mutex g_hooksMutex;
DisplayLoopHooks g_hooks;

// The loop's own flags until the command maps hand in theirs: the window
// map is taken once at the start, as after a command.
std::atomic<bool> g_ownJsonWindows{true};
std::atomic<bool> g_ownKalveWindows{false};
std::atomic<bool> g_ownSubtitle{false};

std::atomic<bool>& Either(std::atomic<bool>* DisplayLoopHooks::*member, std::atomic<bool>& own) {
    std::lock_guard<std::mutex> lock(g_hooksMutex);
    std::atomic<bool>* handed = g_hooks.*member;
    return handed ? *handed : own;
}

}  // namespace

void SetDisplayLoopHooks(const DisplayLoopHooks& hooks) {
    std::lock_guard<std::mutex> lock(g_hooksMutex);
    g_hooks = hooks;
}

DisplayLoopHooks CurrentDisplayLoopHooks() {
    std::lock_guard<std::mutex> lock(g_hooksMutex);
    return g_hooks;
}

std::atomic<bool>& JsonWindowsChanged() { return Either(&DisplayLoopHooks::jsonWindowsChanged, g_ownJsonWindows); }
std::atomic<bool>& KalveWindowsChanged() { return Either(&DisplayLoopHooks::kalveWindowsChanged, g_ownKalveWindows); }
std::atomic<bool>& SubtitleChanged() { return Either(&DisplayLoopHooks::subtitleChanged, g_ownSubtitle); }
