#include "shell/wndinfo.h"

#include <mutex>

#include "shell/global.h"

namespace {

bool SameRect(const RECT_S& a, const RECT_S& b) {
    return a.s32X == b.s32X && a.s32Y == b.s32Y && a.u32Width == b.u32Width && a.u32Height == b.u32Height;
}

using MutexLock = std::lock_guard<std::mutex>;

}  // namespace

bool SameWndInfo(const WND_INFO_S& a, const WND_INFO_S& b) {
    return a.pSource == b.pSource && a.s32Layer == b.s32Layer && a.s32VdChn == b.s32VdChn && a.strIp == b.strIp &&
           a.strUrl == b.strUrl && SameRect(a.stCrop, b.stCrop) && SameRect(a.stRect, b.stRect);
}

bool SameWndInfoMap(const WndInfoMap& a, const WndInfoMap& b) {
    if (a.size() != b.size()) return false;
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
        if (ia->first != ib->first || !SameWndInfo(ia->second, ib->second)) return false;
    }
    return true;
}

bool HandOverWndInfoMap(std::atomic<bool>& wndChanged, const WndInfoMap& map, bool copy) {
    MutexLock lock(g_shell.l_mutlock);
    bool changed = wndChanged.load() || (copy && !SameWndInfoMap(map, g_shell.l_wndinfomap));
    if (!changed) return false;
    if (copy) g_shell.l_wndinfomap = map;
    wndChanged = true;
    g_shell.is_newcmd = 1;
    return true;
}

void CopyWndInfoMap(const WndInfoMap& map) {
    MutexLock lock(g_shell.l_mutlock);
    g_shell.l_wndinfomap = map;
}

bool TakeWndInfoMap(std::atomic<bool>& jsonChanged, std::atomic<bool>& kalveChanged, WndInfoMap* out) {
    if (!(jsonChanged.load() || kalveChanged.load()) || g_shell.is_newcmd.load() == 0) return false;
    g_shell.is_newcmd = 0;
    jsonChanged = false;
    kalveChanged = false;
    MutexLock lock(g_shell.l_mutlock);
    *out = g_shell.l_wndinfomap;
    return true;
}
