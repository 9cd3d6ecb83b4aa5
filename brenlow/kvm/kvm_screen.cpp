#include "kvm_screen.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "shell/global.h"
#include "compositor/hi_lowlatency.h"
#include "compositor/hi_lowlatency_draw.h"
#include "media/hi_lowlatency_frame.h"
#include "compositor/hi_rect.h"
#include "media/himpp_master.h"
#include "kvm/kvm.h"
#include "kvm_draw.h"
#include "kvm_marking.h"
#include "kvm_seat.h"
#include "mpi_vdec.h"
#include "mpi_vpss.h"
#include "singleton.h"

#define LOG_TAG "LOW"
#include "elog.h"

namespace {

constexpr int kNoSignalFrames = 120;  // frames without a picture before the spinner
constexpr int kFadeHold = 85;         // glTran from here up holds the old picture
constexpr int kPreviewDecoders = 9;   // preview decoders drained at every frame end
constexpr int kDelayFrames = 150;     // 2.5 s after an extender link
constexpr int kDrainGuard = 64;       // a scaler cannot hold more between two frames

VIDEO_FRAME_INFO_S* Frm(int i) { return &g_compositor.stVoFrmInfo[i]; }

RECT_S Rect(int x, int y, HI_U32 w, HI_U32 h) { return RECT_S{x, y, w, h}; }
RECT_S Inset2(SIZE_S s) { return Rect(2, 2, s.u32Width - 4, s.u32Height - 4); }
RECT_S Whole(SIZE_S s) { return Rect(0, 0, s.u32Width, s.u32Height); }

void Copy(VIDEO_FRAME_INFO_S* dst, VIDEO_FRAME_INFO_S* src, int dx, int dy, RECT_S s, bool wait = true) {
    HI35xx_IVE_DmaCopy(dst, src, dx, dy, s.s32X, s.s32Y, s.u32Width, s.u32Height, wait ? HI_TRUE : HI_FALSE,
                       wait ? HI_TRUE : HI_FALSE);
}

// dst over `r` := percent % of dst + the rest of src taken at (sx, sy).
void Blend(VIDEO_FRAME_INFO_S* dst, VIDEO_FRAME_INFO_S* first, RECT_S r, VIDEO_FRAME_INFO_S* second, int sx, int sy,
           int percent) {
    HI35xx_IVE_Add(dst, first, second, r.s32X, r.s32Y, r.s32X, r.s32Y, sx, sy, r.u32Width, r.u32Height, HI_TRUE,
                   HI_TRUE, static_cast<HI_U32>(percent));
}

// Waits for the next vertical sync without outliving the stop flag.
bool ReadSync(KoData* ko) {
    if (g_compositor.irqfd < 0) return false;
    while (!g_compositor.is_finishthd) {
        pollfd p{g_compositor.irqfd, POLLIN, 0};
        int n = poll(&p, 1, 100);
        if (n > 0) return read(g_compositor.irqfd, ko, sizeof *ko) == static_cast<ssize_t>(sizeof *ko);
        if (n < 0) return false;
    }
    return false;
}

// Takes every waiting picture of layer i into its ring. False when a
// picture of the wrong size came: the scaler is set to the size the seat
// wants and the frame is abandoned.
bool DrainLayer(int i) {
    const VPSS_GRP grp = kLayerGrpBase + i;
    for (int guard = 0; guard < kDrainGuard && !g_compositor.is_finishthd; ++guard) {
        int s = g_compositor.vpss_index[i];
        if (s < 0 || s >= kRingDepth) s = 0;
        if (!TakeRingPicture(i, s)) break;
        const VIDEO_FRAME_INFO_S* slot = &g_compositor.stVpssFrmInfo[i][s];
        SIZE_S want = g_seatScreen.kvm_osd_mode == 0 ? SIZE_S{g_compositor.in_layers[i].stRect.u32Width, g_compositor.in_layers[i].stRect.u32Height} : g_seat.kvm_size;
        if (slot->stVFrame.u32Width != want.u32Width || slot->stVFrame.u32Height != want.u32Height) {
            Singleton<HimppMaster>::instance()->SetScaleSize(grp, 0, want);
            log_d("set Vpss size %d, %d", want.u32Width, want.u32Height);
            ReleaseRingSlot(i, s);
            return false;
        }
        // The slot keeps the picture (and its block) until it is reused.
        g_compositor.vpss_index[i] = (s + 1) % kRingDepth;
        ++g_seatScreen.vpss_get_num[i];
        g_seatScreen.get_vpss[i] = kNoSignalFrames;
    }
    // Only the two newest pictures can still be shown (KvmDueFrame goes
    // back at most two); the older ones go back to the scaler's pool.
    for (int back = 3; back <= kRingDepth; ++back)
        ReleaseRingSlot(i, (g_compositor.vpss_index[i] + kRingDepth - back) % kRingDepth);
    return true;
}

// Flushes are served whatever layers are shown now; a flushed ring has no
// picture left to show.
void ServeRingFlushes() {
    for (int i = 0; i < kMaxLayers; ++i)
        if (ServeRingFlush(i)) g_seatScreen.vpss_get_num[i] = 0;
}

}  // namespace

// Every received frame is shown once and in order while at most two wait;
// with three or more the layer skips to the newest.
VIDEO_FRAME_INFO_S* KvmDueFrame(int i) {
    const int n = g_seatScreen.vpss_get_num[i];
    int back;
    if (n >= 3) {
        back = 1;
        g_seatScreen.vpss_get_num[i] = 0;
    } else if (n >= 1) {
        back = n;
        g_seatScreen.vpss_get_num[i] = n - 1;
    } else {
        return nullptr;
    }
    VIDEO_FRAME_INFO_S* f = &g_compositor.stVpssFrmInfo[i][(g_compositor.vpss_index[i] + kRingDepth - back) % kRingDepth];
    // An emptied slot has let its picture go: its block may be rewritten.
    return f->stVFrame.u64pts == kEmptyPts ? nullptr : f;
}

namespace {

bool InArrival(int mh) { return (mh == 1 || mh == 2) && KvmSeatMultiBox(); }

void DrawLayerPlain(int i) {
    const RECT_S L = g_compositor.in_layers[i].stRect;
    const RECT_S c = RectAndRect(L, Inset2(g_shell.gVoSize));
    const bool part = g_seat.mouse_here == 3 && KvmSeatMultiBox() && !KvmSeatAstOutput();
    VIDEO_FRAME_INFO_S* f = KvmDueFrame(i);
    if (!f) {
        if (g_seatScreen.get_vpss[i] < 1) ShowWait(Frm(0), part ? c : L, g_seatScreen.wait_p / 10);
        return;
    }
    if (part)
        Copy(Frm(0), f, c.s32X, c.s32Y, Rect(c.s32X - L.s32X, c.s32Y - L.s32Y, c.u32Width, c.u32Height));
    else
        Copy(Frm(0), f, L.s32X, L.s32Y, Rect(0, 0, L.u32Width, L.u32Height));
}

void LoginBox() {
    const int W = static_cast<int>(g_seat.kvm_size.u32Width);
    const int L = g_seat.list_w;
    const RECT_S R = g_seat.login_rect;
    const LoginFields f = LoginSnapshot();
    FillRGB(Frm(3), R, COLOR_RGB_S{0, 0, 64});
    Copy(Frm(3), Frm(5), W / 2 - L / 2, R.s32Y + 30, Rect(W - L, (f.error_flg ? 1 : 0) * 24, static_cast<HI_U32>(L), 24));
    Blend(Frm(1), Frm(3), R, Frm(2), R.s32X, R.s32Y, 75);
    const bool nameActive = f.type_name != 0;
    FillRGB(Frm(1), Rect(W / 2 - 100, R.s32Y + 74, 200, 32), nameActive ? g_seat.sel_clr : g_seat.bk_clr);
    ShowSmallString(Frm(1), Frm(5), f.user_name.c_str(), POINT_S{W / 2, R.s32Y + 76}, nameActive ? 1 : 0, 1);
    FillRGB(Frm(1), Rect(W / 2 - 100, R.s32Y + 126, 200, 32), nameActive ? g_seat.bk_clr : g_seat.sel_clr);
    const std::string stars(f.user_password.size(), '*');
    ShowSmallString(Frm(1), Frm(5), stars.c_str(), POINT_S{W / 2, R.s32Y + 128}, nameActive ? 0 : 1, 1);
}

void LockedScreen() {
    // What was composed during the previous frame goes out now, so a
    // half-drawn canvas is never shown.
    if (g_seat.lock_state == 2) HI35xx_VGS_Scale(Frm(0), Frm(1), Whole(g_shell.gVoSize), Whole(g_seat.kvm_size));
    // Only a lock still pending becomes shown: a login the receiver took in
    // meanwhile (lock_state 0) must not be locked again by this frame.
    int pending = 1;
    g_seat.lock_state.compare_exchange_strong(pending, 2);
    Copy(Frm(1), Frm(2), 0, 0, Whole(g_seat.kvm_size));
    if (g_seatScreen.kvm_osd_mode != 0 && g_seat.ui_mode != 3) LoginBox();
}

void OsdFrame(UDPSocket* sock) {
    if (g_seatScreen.kvm_osd_mode == 2 && !g_seat.update_ui) HI35xx_VGS_Scale(Frm(0), Frm(1), Whole(g_shell.gVoSize), Whole(g_seat.kvm_size));
    // Only a requested OSD becomes shown: an OSD the receiver closed in
    // meanwhile (0) must not be reopened by this frame, or the box keeps an
    // OSD without a page and ignores every later mode start.
    int requested = 1;
    g_seatScreen.kvm_osd_mode.compare_exchange_strong(requested, 2);
    bool repainted = false;
    if (g_seat.update_ui) {
        DrawOSD();
        g_seat.update_ui = 0;
        repainted = true;
    }
    if (KvmMarkingActive())
        KvmMarkingPage(sock);
    else
        KvmComposeOsdPage(sock, repainted);
}

void MouseHereStep(int from, int to) { g_seat.mouse_here.compare_exchange_strong(from, to); }

void FocusFrame() {
    const HI_U32 w = g_shell.gVoSize.u32Width, h = g_shell.gVoSize.u32Height;
    if (g_seat.mouse_here == 1) {
        if (!KvmSeatAstOutput()) {
            // The side strips are 32 wide (the fill's least width); the inner
            // copy leaves only their outer 2 pixels green.
            const COLOR_RGB_S green{0, 255, 0};
            FillRGB(Frm(1), Rect(0, 0, w, 2), green);
            FillRGB(Frm(1), Rect(0, static_cast<int>(h) - 2, w, 2), green);
            FillRGB(Frm(1), Rect(0, 2, 32, h - 4), green);
            FillRGB(Frm(1), Rect(static_cast<int>(w) - 32, 2, 32, h - 4), green);
            Copy(Frm(1), Frm(2), 2, 2, Inset2(g_shell.gVoSize));
        } else {
            Copy(Frm(1), Frm(2), 0, 0, Whole(g_shell.gVoSize));
        }
        printf("-------- mouse_here 1set vo bg-------\n");
    } else {
        Copy(Frm(0), Frm(1), 0, 0, Whole(g_shell.gVoSize));
        // The arrival steps only move on: a "MOUSEOUT" the receiver took
        // during the frame (0) stays.
        MouseHereStep(2, 3);
    }
}

void PlainKvm() {
    const bool multi = KvmSeatMultiBox();
    if (InArrival(g_seat.mouse_here)) FocusFrame();
    if (g_compositor.layer_num == 0) {
        MouseHereStep(1, 2);
        const int mh = g_seat.mouse_here;
        if (mh == 0 || !multi)
            HI35xx_VGS_Scale(Frm(0), Frm(2), Whole(g_shell.gVoSize), Whole(g_seat.kvm_size));
        else if (mh == 3 && !KvmSeatAstOutput())
            HI35xx_VGS_Scale(Frm(0), Frm(2), Inset2(g_shell.gVoSize), Inset2(g_seat.kvm_size));
        return;
    }
    const int mh = g_seat.mouse_here;
    const int tran = g_seat.glTran;
    if (tran == 0 && !InArrival(mh)) return;
    const RECT_S area = KvmSeatAstOutput() ? Whole(g_shell.gVoSize) : Inset2(g_shell.gVoSize);
    bool arrived = false;
    for (int i = 0; i < g_compositor.layer_num && i < kMaxLayers; ++i) {
        const RECT_S L = g_compositor.in_layers[i].stRect;
        const RECT_S c = RectAndRect(L, area);
        VIDEO_FRAME_INFO_S* f = KvmDueFrame(i);
        if (!f) {
            if (g_seatScreen.get_vpss[i] < 1 && mh == 1 && multi) ShowWait(Frm(0), c, g_seatScreen.wait_p / 10);
            continue;
        }
        const int sx = c.s32X - L.s32X, sy = c.s32Y - L.s32Y;
        if (multi && mh == 1) {
            // The border and the first picture are composed in frame 1 and
            // reach the screen together in one copy next frame.
            if (tran >= kFadeHold) {
            } else if (tran > 0) {
                Blend(Frm(1), Frm(1), c, f, sx, sy, tran);
            } else {
                Copy(Frm(1), f, c.s32X, c.s32Y, Rect(sx, sy, c.u32Width, c.u32Height));
            }
            arrived = true;
        } else if (multi && mh == 3) {
            if (tran < kFadeHold) Blend(Frm(0), Frm(0), c, f, sx, sy, tran);
        } else if (multi && mh == 2) {
        } else if (tran < kFadeHold) {
            Blend(Frm(0), Frm(0), L, f, 0, 0, tran);
        }
    }
    if (arrived) MouseHereStep(1, 2);
}

void EndOfFrame() {
    ++g_seatScreen.wait_p;
    if (g_seat.mouse_delay != 0) --g_seat.mouse_delay;
    if (g_seat.glTran != 0) --g_seat.glTran;
    KvmSeatTimersTick(g_seatScreen.kvm_osd_mode != 0 && g_seat.ui_mode == 2);
    KvmDrainPreviewDecoders(kPreviewDecoders);
    // Down by one unless a seat thread set a new count meanwhile.
    for (std::atomic<int>& v : g_seatScreen.get_vpss) {
        int seen = v.load();
        while (seen > 0 && !v.compare_exchange_weak(seen, seen - 1)) {
        }
    }
    if (++g_seat.delay_num == kDelayFrames) g_seat.is_delay = 0;
}

}  // namespace

void KvmDrainPreviewDecoders(int count) {
    for (int ch = g_shell.gVdecChnMax; ch < g_shell.gVdecChnMax + count; ++ch) {
        VIDEO_FRAME_INFO_S pic;
        for (int guard = 0; guard < kDrainGuard && HI_MPI_VDEC_GetImage(ch, &pic, 0) == HI_SUCCESS; ++guard)
            HI_MPI_VDEC_ReleaseImage(ch, &pic);
    }
}

int KvmFrameId(uint32_t frameNum, const TransMit* transmit, bool master) {
    TransMit local{};
    local.clock_swing_sum = kClockSwingUnknown;
    local.tick_delta = 0;
    local.m1 = 1;
    local.m2 = 1;
    if (!master && transmit) {
        local.tick_delta = transmit->tick_delta;
        local.m1 = transmit->m1 ? transmit->m1 : 1;
        local.m2 = transmit->m2 ? transmit->m2 : 1;
    }
    return static_cast<int>((local.m2 * (frameNum / local.m1 + static_cast<uint32_t>(local.tick_delta) + 60u)) % 60u);
}

void LowLatencyKvmMode(UDPSocket* sock, TransMit* transmit) {
    ReadSync(&g_compositor.kodata);
    // Once per frame: the debug log only, never the console.
    log_d("real_master:%s", RealMaster().c_str());
    PublishFrameId(KvmFrameId(g_compositor.kodata.frame_num, transmit, g_shell.gb_master != 0));

    ServeRingFlushes();
    for (int i = 0; i < g_compositor.layer_num && i < kMaxLayers; ++i) {
        if (g_compositor.is_finishthd) break;
        if (!DrainLayer(i)) return;
        if (g_shell.gbBk_on || g_seat.lock_state != 0 || g_seatScreen.kvm_osd_mode != 0 || g_seat.glTran != 0 || InArrival(g_seat.mouse_here)) continue;
        DrawLayerPlain(i);
    }

    if (g_shell.gbBk_on)
        FillRGB(Frm(0), Whole(g_shell.gVoSize), COLOR_RGB_S{0, 255, 255});
    else if (g_seat.lock_state != 0)
        LockedScreen();
    else if (g_seatScreen.kvm_osd_mode != 0)
        OsdFrame(sock);
    else
        PlainKvm();
    EndOfFrame();
}

void KvmScreenStart() {
    for (int i = 1; i <= 9; ++i) HI35xx_SetVFrmInfo(Frm(i), i, g_seat.kvm_size.u32Width, g_seat.kvm_size.u32Height);
    int memo = 0;
    ShowJpegImageFromFile("./bk.jpg", VO_FRAME_BACKGROUND, Whole(g_seat.kvm_size), memo);
}
