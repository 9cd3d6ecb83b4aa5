// Decoder feeding threads: one per decode channel moves each decoded
// picture into the scaler groups of the windows that show the channel, and
// re-configures those groups when the layout or the picture size changes.

#include <iostream>

#include "box_clock.h"
#include "common_fun.h"
#include "shell/global.h"
#include "compositor/hi_lowlatency.h"
#include "compositor/hi_lowlatency_window.h"
#include "compositor/hi_rect.h"
#include "mpi_vdec.h"
#include "mpi_vpss.h"

#define LOG_TAG "LOW"
#include "elog.h"

namespace {

std::atomic<int> g_liveFeeders{0};

// Counts a feeding thread from its creation until it ends.
struct FeederAlive {
    FeederAlive() = default;
    ~FeederAlive() { --g_liveFeeders; }
    FeederAlive(const FeederAlive&) = delete;
    FeederAlive& operator=(const FeederAlive&) = delete;
};

constexpr int kDecodeWaitMs = 1000;
// A decode channel that does not exist answers at once; idle a little
// instead of asking again straight away.
constexpr int kMissingChannelIdleMs = 100;
constexpr HI_U32 kStreamW = 3840, kStreamH = 2160;

class SepLock {
public:
    SepLock() { g_compositor.vd_sep_mutlock.lock(); }
    ~SepLock() { g_compositor.vd_sep_mutlock.unlock(); }
    SepLock(const SepLock&) = delete;
    SepLock& operator=(const SepLock&) = delete;
};

struct Window {
    int layer;
    RECT_S crop;
    RECT_S rect;
};

void DrainDecoder(VDEC_CHN chn) {
    VIDEO_FRAME_INFO_S f;
    for (int guard = 0; guard < 64 && HI_MPI_VDEC_GetImage(chn, &f, 0) == HI_SUCCESS; ++guard)
        HI_MPI_VDEC_ReleaseImage(chn, &f);
}

void StopSeparate(VDEC_SEPARATE_S& rec) {
    rec.active = 0;
    VDEC_CHN sep = rec.sepChn;
    DrainDecoder(sep);
    HI_S32 rc = HI_MPI_VDEC_StopRecvStream(sep);
    if (rc != HI_SUCCESS) log_e("HI_MPI_VDEC_StopRecvStream[%d] Failed with 0x%x!", sep, rc);
    rc = HI_MPI_VDEC_ResetChn(sep);
    if (rc != HI_SUCCESS) log_e("HI_MPI_VDEC_ResetChn[%d] Failed with 0x%x!", sep, rc);
}

VDEC_SEPARATE_S* ActiveSeparateOf(int ch) {
    for (VDEC_SEPARATE_S& rec : g_compositor.stVdecSeparate)
        if (rec.active && rec.srcChn == ch) return &rec;
    return nullptr;
}

void WidenCuts(int layer, const RECT_S& c, const RECT_S& r, const VPSS_WINDOW_PLAN_S& plan) {
    for (int j = 0; j < g_compositor.cuts_num && j < kMaxCuts; ++j) {
        WND_INFO_S& cut = g_compositor.out_cuts[j];
        if (cut.s32Layer != layer + 1) continue;
        RECT_S before = cut.stRect;
        std::string applied;
        if (static_cast<HI_U32>(c.s32X) + c.u32Width < 1920) {
            int64_t limit = static_cast<int64_t>(r.s32X) + plan.size.u32Width - cut.stRect.s32X - plan.dmaOffset.s32X;
            int64_t w = static_cast<int64_t>(cut.stRect.u32Width) + 4;
            if (w > limit) w = limit;
            if (w > 0) cut.stRect.u32Width = static_cast<HI_U32>(w);
            applied += " W + 4 ";
        }
        if (static_cast<HI_U32>(c.s32Y) + c.u32Height < 1080) {
            int64_t limit = static_cast<int64_t>(r.s32Y) + plan.size.u32Height - cut.stRect.s32Y - plan.dmaOffset.s32Y;
            int64_t h = static_cast<int64_t>(cut.stRect.u32Height) + 4;
            if (h > limit) h = limit;
            if (h > 0) cut.stRect.u32Height = static_cast<HI_U32>(h);
            applied += " H + 4 ";
        }
        if (!applied.empty())
            std::cout << "Layer[" << layer << "] Cut[" << j << "]:" << before << " >>" << applied << ">> " << cut.stRect
                      << std::endl;
    }
}

}  // namespace

int LowLatencyLiveFeeders() { return g_liveFeeders.load(); }

bool StartFeedingThread(void* (*body)(void*), int chn) {
    ++g_liveFeeders;
    if (CreateThread(body, 80, SCHED_FIFO, true, reinterpret_cast<void*>(static_cast<intptr_t>(chn))) != 0) return true;
    --g_liveFeeders;
    return false;
}

void* GetVdecSendVpss(void* arg) {
    FeederAlive alive;
    const int ch = static_cast<int>(reinterpret_cast<intptr_t>(arg));
    if (ch < 0 || ch >= kVdecTableChn) return reinterpret_cast<void*>(static_cast<intptr_t>(1));
    Window wins[kMaxLayers];
    int nWins = 0;
    SIZE_S accepted{0, 0};
    int sizeChanges = 0;
    bool pending = false;
    VIDEO_FRAME_INFO_S& pic = g_compositor.stVdecFrmInfo[ch];

    while (!g_compositor.is_finishthd) {
        if (g_compositor.vpss_update[ch].load(std::memory_order_acquire)) {
            int n = g_compositor.vdec_win_num[ch];
            nWins = n < 0 ? 0 : n > kMaxLayers ? kMaxLayers : n;
            for (int k = 0; k < nWins; ++k) wins[k] = {g_compositor.vdec_vpss_map[ch][k], g_compositor.vpss_crop[ch][k], g_compositor.vpss_size[ch][k]};
            g_compositor.vpss_update[ch] = 0;
            {
                SepLock lock;
                if (VDEC_SEPARATE_S* rec = ActiveSeparateOf(ch)) StopSeparate(*rec);
            }
            DrainDecoder(ch);
            for (int k = 0; k < nWins; ++k) {
                VPSS_GRP grp = kLayerGrpBase + wins[k].layer;
                VIDEO_FRAME_INFO_S old;
                for (int guard = 0; guard < 64 && HI_MPI_VPSS_GetChnFrame(grp, 0, &old, 0) == HI_SUCCESS; ++guard)
                    HI_MPI_VPSS_ReleaseChnFrame(grp, 0, &old);
                // The ring's slots hold their pictures' blocks; the loop
                // lets them go at its next frame (the old pool can go only
                // then: a destroy before answers busy and is tried again at
                // the group's next set-up).
                if (wins[k].layer >= 0 && wins[k].layer < kMaxLayers) g_compositor.vpss_ring_flush[wins[k].layer] = 1;
            }
            pending = true;
        }

        HI_S32 rc = HI_MPI_VDEC_GetImage(ch, &pic, kDecodeWaitMs);
        if (rc != HI_SUCCESS) {
            g_compositor.l_vdecFrame[ch] = -1;
            int wait = g_compositor.vdec_show_wait[ch];
            if (wait < 11) g_compositor.vdec_show_wait[ch] = wait + 1;
            if (rc != HI_ERR_VDEC_BUF_EMPTY) box::SleepMs(kMissingChannelIdleMs);
            continue;
        }
        pic.stVFrame.u64pts &= 0xFFFF;
        g_shell.gRecvPackNum += 65536;
        g_compositor.l_vdecFrame[ch] = 0;
        g_compositor.vdec_show_wait[ch] = 0;
        if (g_compositor.vdec_win_num[ch] < 1) {
            HI_MPI_VDEC_ReleaseImage(ch, &pic);
            continue;
        }

        const SIZE_S size{pic.stVFrame.u32Width, pic.stVFrame.u32Height};
        bool setUp = pending;
        if (size.u32Width != accepted.u32Width || size.u32Height != accepted.u32Height) {
            g_compositor.gdVdecPicNum[ch] = static_cast<double>(size.u32Width) * size.u32Height / 1920 / 1080;
            if (sizeChanges > 2 || (accepted.u32Width == 0 && accepted.u32Height == 0)) {
                sizeChanges = 1;
                accepted = size;
                setUp = true;
            } else {
                ++sizeChanges;
            }
        }
        if (setUp) {
            const SIZE_S& use = accepted;
            for (int k = 0; k < nWins; ++k) {
                const Window& win = wins[k];
                if (win.layer < 0 || win.layer >= kMaxLayers) continue;
                VPSS_WINDOW_PLAN_S plan = PlanVpssWindow(win.crop, win.rect, use);
                g_compositor.dma_offset[win.layer] = plan.dmaOffset;
                if (!plan.whole) {
                    WidenCuts(win.layer, win.crop, win.rect, plan);
                    std::cout << "VdChn[" << ch << "] (" << use.u32Width << " x " << use.u32Height
                              << ") ==============\n"
                              << "VdChn[" << ch << "] [Answer] size: " << plan.size << " | crop: " << plan.crop << "\n"
                              << "VdChn[" << ch << "] crop_edge_added: {" << plan.addW << ", " << plan.addH << "}"
                              << ", dma_offset: " << plan.dmaOffset << std::endl;
                }
                SetVPSSWindow(kLayerGrpBase + win.layer, plan.crop, plan.size, plan.addW, plan.addH);
            }
            SepLock lock;
            VDEC_SEPARATE_S* own = ActiveSeparateOf(ch);
            const bool uhd = use.u32Width == kStreamW && use.u32Height == kStreamH;
            if (uhd && !own) {
                for (int r = 0; r < 2; ++r) {
                    VDEC_SEPARATE_S& rec = g_compositor.stVdecSeparate[r];
                    if (rec.active) continue;
                    rec.srcChn = ch;
                    rec.sepChn = kSepChnFirst + r;
                    rec.grpNum = nWins;
                    rec.toggle = 0;
                    for (int k = 0; k < nWins; ++k) rec.grp[k] = kLayerGrpBase + wins[k].layer;
                    HI_S32 s = HI_MPI_VDEC_StartRecvStream(rec.sepChn);
                    if (s != HI_SUCCESS)
                        log_e("HI_MPI_VDEC_StartRecvStream[%d] Failed with 0x%x!", rec.sepChn.load(), s);
                    rec.active = 1;
                    break;
                }
            } else if (!uhd && own) {
                StopSeparate(*own);
            }
        }

        const bool halve = g_compositor.u32VoDevFrameRate == 30 && g_shell.gStreamFrameRate[ch] > 30;
        for (int k = 0; k < nWins; ++k) {
            if (halve && (pic.stVFrame.u64pts & 1u) != static_cast<HI_U64>(g_shell.gSyncCompensation & 1)) continue;
            HI_MPI_VPSS_SendFrame(kLayerGrpBase + wins[k].layer, &pic, 0);
        }
        pending = false;
        HI_MPI_VDEC_ReleaseImage(ch, &pic);
    }
    return reinterpret_cast<void*>(static_cast<intptr_t>(1));
}

void* GetSepVdecSendVpss(void* arg) {
    FeederAlive alive;
    const int e = static_cast<int>(reinterpret_cast<intptr_t>(arg));
    if (e != kSepChnFirst && e != kSepChnFirst + 1) return reinterpret_cast<void*>(static_cast<intptr_t>(1));
    VDEC_SEPARATE_S& rec = g_compositor.stVdecSeparate[e - kSepChnFirst];
    VIDEO_FRAME_INFO_S pic;
    while (!g_compositor.is_finishthd) {
        HI_S32 rc = HI_MPI_VDEC_GetImage(e, &pic, kDecodeWaitMs);
        if (rc != HI_SUCCESS) {
            if (rc != HI_ERR_VDEC_BUF_EMPTY) box::SleepMs(kMissingChannelIdleMs);
            continue;
        }
        pic.stVFrame.u64pts &= 0xFFFF;
        g_shell.gRecvPackNum += 65536;
        int src = rec.srcChn;
        if (src >= 0 && src < kVdecTableChn) {
            g_compositor.l_vdecFrame[src] = 0;
            g_compositor.vdec_show_wait[src] = 0;
        }
        int n;
        int grp[kMaxLayers];
        {
            SepLock lock;
            n = rec.grpNum < 0 ? 0 : rec.grpNum > kMaxLayers ? kMaxLayers : rec.grpNum;
            for (int k = 0; k < n; ++k) grp[k] = rec.grp[k];
        }
        for (int k = 0; k < n; ++k) {
            HI_S32 s = HI_MPI_VPSS_SendFrame(grp[k], &pic, 0);
            if (s != HI_SUCCESS) log_e("HI_MPI_VPSS_SendFrame[%d] Failed with 0x%x!", grp[k], s);
        }
        HI_MPI_VDEC_ReleaseImage(e, &pic);
    }
    return reinterpret_cast<void*>(static_cast<intptr_t>(1));
}
