// The display loop's side of the shared frame clock: vertical-sync device,
// sync state, output frame ids, frame rings and the picture choice.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "box_clock.h"
#include "box_root.h"
#include "devices.h"
#include "shell/global.h"
#include "compositor/hi_lowlatency.h"
#include "mpi_vpss.h"

#define LOG_TAG "LOW"
#include "elog.h"

namespace {

constexpr unsigned kStalledFrames = 1200;
constexpr int kLockedSwing = 199;
constexpr int kLostSwingLow = -15360;
constexpr int kLostSwingHigh = 15330;

// What the status file held when this process last wrote it. A stalled
// clock rewrites the same "0" every frame; the file is left alone while it
// is still the one written then, with what was written (someone else may
// remove or rewrite it, and then it is written again).
struct SyncFileMark {
    std::string path;
    int state = -1;
    struct stat st {};
};
SyncFileMark l_syncMark;

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

void WriteSyncFile(int state) {
    std::string path = box::HostPath("/tmp/sync");
    struct stat now {};
    if (l_syncMark.state == state && l_syncMark.path == path && stat(path.c_str(), &now) == 0 &&
        SameFile(now, l_syncMark.st))
        return;
    FILE* f = fopen(path.c_str(), "w");
    if (!f) {
        box::MakeBoxDirs("/tmp");
        f = fopen(path.c_str(), "w");
    }
    if (!f) return;
    fprintf(f, "%d", state);
    fflush(f);
    fclose(f);
    l_syncMark.path = path;
    l_syncMark.state = stat(path.c_str(), &l_syncMark.st) == 0 ? state : -1;
}

bool SyncFileExists() { return access(box::HostPath("/tmp/sync").c_str(), F_OK) == 0; }

inline uint32_t FrameIdOf(const VIDEO_FRAME_INFO_S& f) { return static_cast<uint32_t>(f.stVFrame.u64pts & 0xFFFFFFFFu); }
inline bool IsEmpty(const VIDEO_FRAME_INFO_S& f) { return f.stVFrame.u64pts == kEmptyPts; }
inline void MarkEmpty(VIDEO_FRAME_INFO_S& f) { f.stVFrame.u64pts = kEmptyPts; }

}  // namespace

int OpenVSInterruptFile(int n) {
    if (n < 0 || n > 15) return -1;
    char path[32];
    snprintf(path, sizeof path, "/dev/interrupt%d", n);
    int fd = platform::DeviceOpen(path, O_RDONLY);
    if (fd < 0) log_e("open %s error: %s.", path, strerror(errno));
    return fd;
}

bool SynStateDetect(bool previous, unsigned count, int swing) {
    if (count >= kStalledFrames) {
        WriteSyncFile(0);
        return false;
    }
    if (!previous && swing >= -kLockedSwing && swing <= kLockedSwing) {
        WriteSyncFile(1);
        return true;
    }
    if (previous && (swing < kLostSwingLow || swing > kLostSwingHigh)) {
        WriteSyncFile(0);
        return false;
    }
    return SyncFileExists() ? previous : false;
}

void FrameClockFollower::Start(bool master, TransMit* record, int syncCountDown) {
    record_ = record;
    sync_ = prevSync_ = master;
    displayMode_ = master;
    tickDelta_ = 0;
    m1_ = m2_ = 1;
    swing_ = prevSwing_ = 0;
    unchanged_ = 0;
    countDown_ = syncCountDown;
}

int FrameClockFollower::Step(const KoData& ko, bool master) {
    if (master) {
        m1_ = m2_ = 1;
        tickDelta_ = 0;
        sync_ = true;
        displayMode_ = true;
    } else if (record_) {
        TransMit copy;
        std::memcpy(&copy, const_cast<const TransMit*>(record_), 16);
        swing_ = copy.clock_swing_sum;
        if (swing_ == prevSwing_) {
            if (unchanged_ < kStalledFrames) ++unchanged_;
        } else {
            unchanged_ = 0;
        }
        sync_ = SynStateDetect(prevSync_, unchanged_, swing_);
        if (sync_) {
            tickDelta_ = copy.tick_delta;
            if (copy.m1) m1_ = copy.m1;
            if (copy.m2) m2_ = copy.m2;
            displayMode_ = true;
        }
    }
    // Without the record the box runs free on its own vertical sync: it
    // numbers frames as a master would, but never claims to be synchronised.
    uint32_t id = m2_ * (ko.frame_num / m1_ + static_cast<uint32_t>(tickDelta_) + 60u);
    return static_cast<int>(id % 60u);
}

void FrameClockFollower::EndFrame(bool master) {
    prevSync_ = sync_;
    if (!master) prevSwing_ = swing_;
}

KoData FramePacer::Wait(unsigned frameRate) {
    const int64_t period = 1000 / (frameRate ? frameRate : 60);
    int64_t now = box::NowMs();
    // After a long stall start afresh rather than racing to catch up.
    if (nextMs_ == 0 || now - nextMs_ > 10 * period) nextMs_ = now;
    nextMs_ += period;
    if (nextMs_ > now) box::SleepMs(nextMs_ - now);
    frame_ = (frame_ + 1) % 60;
    int64_t at = box::NowMs();
    return KoData{frame_, static_cast<int32_t>(at / 1000), static_cast<int32_t>((at % 1000) * 1000)};
}

int SyncDelay(int syncCompensation, int streamRate) {
    int k = streamRate <= 0 ? syncCompensation : static_cast<int>(syncCompensation * 60.0 / streamRate + 0.5);
    return 60 - k;
}

PictureChooser::PictureChooser() {
    ResetLastShown();
    ResetChosen();
}

void PictureChooser::ResetLastShown() {
    for (auto& row : lastShown_)
        for (int& v : row) v = -1;
}

void PictureChooser::ResetChosen() {
    for (auto& row : chosen_)
        for (int& v : row) v = -1;
}

int PictureChooser::Choose(int L, int c, int prevFrameId, bool displayMode, int streamRate, int syncCompensation) {
    if (L < 0 || L >= kMaxLayers || c < 0 || c >= kVdecTableChn) return -1;
    if (chosen_[L][c] != -1) return chosen_[L][c];
    VIDEO_FRAME_INFO_S* ring = g_compositor.stVpssFrmInfo[L];
    const int last = lastShown_[L][c];
    const int newest = (g_compositor.vpss_index[L] + kRingDepth - 1) % kRingDepth;
    int choice = -1;
    if (displayMode) {
        int d = SyncDelay(syncCompensation, streamRate);
        int target = ((prevFrameId + d) % 60) + 60;
        int start = last < 0 ? kRingDepth - 1 : last;
        for (int o = 0; o < 60 && choice < 0; ++o) {
            uint32_t lo = static_cast<uint32_t>((target - o) % 60), hi = static_cast<uint32_t>((target + o) % 60);
            for (int i = 0; i < kRingDepth; ++i) {
                int s = (start + i) % kRingDepth;
                if (IsEmpty(ring[s])) continue;
                uint32_t f = FrameIdOf(ring[s]);
                if (f > 59) continue;
                if (f == lo || f == hi) {
                    choice = s;
                    break;
                }
            }
        }
    } else {
        choice = IsEmpty(ring[newest]) ? -1 : newest;
    }
    if (choice != last) {
        if (last != -1 && last != newest) ReleaseRingSlot(L, last);
        lastShown_[L][c] = choice;
    }
    chosen_[L][c] = choice;
    return choice;
}

bool TakeRingPicture(int L, int s) {
    if (L < 0 || L >= kMaxLayers || s < 0 || s >= kRingDepth) return false;
    ReleaseRingSlot(L, s);
    VIDEO_FRAME_INFO_S& slot = g_compositor.stVpssFrmInfo[L][s];
    if (HI_MPI_VPSS_GetChnFrame(kLayerGrpBase + L, 0, &slot, 0) != HI_SUCCESS) {
        MarkEmpty(slot);
        return false;
    }
    g_compositor.vpss_ring_held[L][s] = true;
    return true;
}

void ReleaseRingSlot(int L, int s) {
    if (L < 0 || L >= kMaxLayers || s < 0 || s >= kRingDepth) return;
    VIDEO_FRAME_INFO_S& slot = g_compositor.stVpssFrmInfo[L][s];
    if (g_compositor.vpss_ring_held[L][s]) {
        g_compositor.vpss_ring_held[L][s] = false;
        HI_MPI_VPSS_ReleaseChnFrame(kLayerGrpBase + L, 0, &slot);
    }
    MarkEmpty(slot);
}

namespace {

void EmptyRing(int L) {
    for (int s = 0; s < kRingDepth; ++s) ReleaseRingSlot(L, s);
}

}  // namespace

void ClearFrameRings() {
    for (int L = 0; L < kMaxLayers; ++L) EmptyRing(L);
}

bool ServeRingFlush(int L) {
    if (L < 0 || L >= kMaxLayers || !g_compositor.vpss_ring_flush[L].load()) return false;
    EmptyRing(L);
    g_compositor.vpss_ring_flush[L] = 0;
    return true;
}

void DrainScalerGroups() {
    // The loop owns the rings, so it serves the flushes, for any layer.
    for (int L = 0; L < kMaxLayers; ++L) ServeRingFlush(L);
    for (int L = 0; L < g_compositor.layer_num && L < kMaxLayers && !g_compositor.is_finishthd; ++L) {
        VIDEO_FRAME_INFO_S* ring = g_compositor.stVpssFrmInfo[L];
        for (int guard = 0; guard < 64; ++guard) {
            int s = g_compositor.vpss_index[L];
            if (s < 0 || s >= kRingDepth) s = 0;
            if (!TakeRingPicture(L, s)) break;
            for (int i = 0; i < kRingDepth; ++i)
                if (i != s && ring[i].stVFrame.u64pts == ring[s].stVFrame.u64pts) ReleaseRingSlot(L, i);
            g_compositor.vpss_index[L] = (s + 1) % kRingDepth;
        }
    }
}
