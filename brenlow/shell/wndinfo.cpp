#include "shell/wndinfo.h"

namespace {

bool SameRect(const RECT_S& a, const RECT_S& b) {
    return a.s32X == b.s32X && a.s32Y == b.s32Y && a.u32Width == b.u32Width && a.u32Height == b.u32Height;
}

class MutexLock {
public:
    explicit MutexLock(pthread_mutex_t* m) : m_(m) { pthread_mutex_lock(m_); }
    ~MutexLock() { pthread_mutex_unlock(m_); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    pthread_mutex_t* m_;
};

}  // namespace

WndInfoMap l_wndinfomap;
pthread_mutex_t l_mutlock = PTHREAD_MUTEX_INITIALIZER;
std::atomic<int> is_newcmd{1};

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
    MutexLock lock(&l_mutlock);
    bool changed = wndChanged.load() || (copy && !SameWndInfoMap(map, l_wndinfomap));
    if (!changed) return false;
    if (copy) l_wndinfomap = map;
    wndChanged = true;
    is_newcmd = 1;
    return true;
}

void CopyWndInfoMap(const WndInfoMap& map) {
    MutexLock lock(&l_mutlock);
    l_wndinfomap = map;
}

bool TakeWndInfoMap(std::atomic<bool>& jsonChanged, std::atomic<bool>& kalveChanged, WndInfoMap* out) {
    if (!(jsonChanged.load() || kalveChanged.load()) || is_newcmd.load() == 0) return false;
    is_newcmd = 0;
    jsonChanged = false;
    kalveChanged = false;
    MutexLock lock(&l_mutlock);
    *out = l_wndinfomap;
    return true;
}
