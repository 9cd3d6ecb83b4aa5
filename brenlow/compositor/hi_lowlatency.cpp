// The display loop: start-up, the per-sync iteration, the window-map
// pickup with the background, and the drawing of the cuts.

#include "compositor/hi_lowlatency.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "box_clock.h"
#include "box_root.h"
#include "box_files.h"
#include "common_fun.h"
#include "devices.h"
#include "shell/global.h"
#include "compositor/hi_lowlatency_draw.h"
#include "compositor/freetype.h"
#include "media/hi_lowlatency_frame.h"
#include "compositor/hi_lowlatency_hooks.h"
#include "compositor/hi_lowlatency_osd.h"
#include "compositor/hi_lowlatency_subtitle.h"
#include "compositor/hi_lowlatency_window.h"
#include "media/himpp_master.h"
#include "interface_names.h"
#include "mpi_vo.h"
#include "mpi_vpss.h"
#include "sim_registers.h"
#include "singleton.h"
#include "shell/software_config.h"
#include "udp_socket.h"

#define LOG_TAG "LOW"
#include "elog.h"

namespace {

constexpr HI_U32 kVoTthAddr = 0x1302C01C;
constexpr const char* kSdBoard = "KTPA2301fd_310_V1";
constexpr HI_U32 kBlack = MakeRGB(0, 0, 0);

std::atomic<uint64_t> g_frameCount{0};
std::atomic<bool> g_started{false};

int ChnMax() { return g_shell.gVdecChnMax < kVdecTableChn ? (g_shell.gVdecChnMax > 0 ? g_shell.gVdecChnMax : 0) : kVdecTableChn; }

// ---- On-frame drawing, subtitles and overlays ----
int DrawString(VIDEO_FRAME_INFO_S* frame, const char* text, POINT_S at, int color) {
    return ShowString(frame, text, at, color);
}

struct SubtitleState {
    SubTitle record{};
    UDPSocket sock;
};
SubtitleState* g_subtitle = nullptr;
void SubtitleStart() {
    g_subtitle = new SubtitleState;
    InitSubTitle(&g_subtitle->record);
    OpenSubtitleSyncSocket(&g_subtitle->sock);
}
void SubtitleStop() {
    delete g_subtitle;
    g_subtitle = nullptr;
}
void SubtitleClearBandReady() {
    if (g_subtitle) g_subtitle->record.band_ready = 0;
}
void SubtitleRestoreBand() {
    if (g_subtitle && g_subtitle->record.enable && g_subtitle->record.transparent == 1)
        SubtitleRestoreBand(&g_subtitle->record);
}
void SubtitleReload(unsigned width, unsigned height) {
    if (!g_subtitle) return;
    UploadSubtitleParams(&g_subtitle->record, SIZE_S{width, height});
    g_subtitle->record.loaded = 1;
}
void SubtitleDraw() {
    if (g_subtitle) ShowSubtitle(&g_subtitle->record, &g_subtitle->sock);
}
// The band is drawn into the merged frame (or straight onto the display)
// every output frame while the subtitle is on.
bool SubtitleShown() { return g_subtitle && g_subtitle->record.loaded && g_subtitle->record.enable; }

// A plain file name only: the picture setting names a file in known folders.
bool SafePictureName(const std::string& name) {
    if (name.empty() || name.find("..") != std::string::npos) return false;
    for (char ch : name) {
        bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '.' ||
                  ch == '_' || ch == '-';
        if (!ok) return false;
    }
    return true;
}


// What one cut last copied into the merged frame: the ring entry and the
// picture it described. Pictures are told apart by their block, time stamp
// and decode count, never by their pixels.
struct CutShown {
    bool valid = false;
    int layer = -1, slot = -1;
    HI_U32 phys = 0;
    HI_U64 pts = 0;
    HI_U32 timeRef = 0;
    RECT_S from{};
};

// At most this many areas are copied one by one to the display; a frame
// that changed more of them is copied whole.
constexpr size_t kMaxDirtyAreas = 64;

struct LoopState {
    DisplayLoopHooks hooks;
    std::shared_ptr<SoftwareConfig> config;
    FrameClockFollower clock;
    PictureChooser chooser;
    TransMit* record = nullptr;
    UDPSocket kvmSocket;
    std::unique_ptr<FreeType> freeType;
    std::string eth0Ip;
    int speedColour = -1;
    uint8_t lastBkOn = 0;
    std::string boardId;
    int prevFrameId = 0;
    int prevLayerCount = -1;
    int prevDebugLevel = -1;
    int packetSample = 0;
    int jpegSize = 0;
    bool sdBoard = false;
    FramePacer pacer;  // without a vertical-sync device
    // Something was drawn into the merged frame since it was last copied to
    // the display: an unchanged frame is not copied again.
    bool mergedDirty = true;
    // Without mergedDirty: the areas of the merged frame the cuts drew since
    // it was last copied; only they are copied to the display then.
    std::vector<RECT_S> dirtyAreas;
    // While nothing but the cuts draws into the merged frame, a cut whose
    // picture is the one it copied last still stands there.
    CutShown cutShown[kMaxCuts];
    int lastOverlay = -1;  // the debug overlay last drawn (state bits, level)

    ~LoopState() {
        if (record) shmdt(record);
        if (g_compositor.irqfd >= 0) {
            platform::DeviceClose(g_compositor.irqfd);
            g_compositor.irqfd = -1;
        }
    }
};

HI_U32 ConfigColour(LoopState& st, SoftwareConfig::SW_CFG_ID_E id) {
    return RGBFromHex(static_cast<HI_U32>(strtol_(st.config->GetConfig(id), 16)) & 0xFFFFFFu);
}

// The merged frame no longer holds what the cuts copied last: the next frame
// copies every cut again.
void ForgetCuts(LoopState& st) {
    for (CutShown& c : st.cutShown) c.valid = false;
}

// Notes an area of the merged frame the loop drew into.
void MarkDrawn(LoopState& st, RECT_S area) {
    if (st.mergedDirty) return;
    if (st.dirtyAreas.size() >= kMaxDirtyAreas) {
        st.mergedDirty = true;
        st.dirtyAreas.clear();
        return;
    }
    st.dirtyAreas.push_back(area);
}

// The merged frame reaches the display: whole, or only where it was drawn
// into since the last time (the display holds the rest already).
void CopyMergedToDisplay(LoopState& st, HI_U32 W, HI_U32 H) {
    VIDEO_FRAME_INFO_S* display = &g_compositor.stVoFrmInfo[VO_FRAME_DISPLAY];
    VIDEO_FRAME_INFO_S* merged = &g_compositor.stVoFrmInfo[VO_FRAME_MERGE];
    if (st.mergedDirty) {
        if (!HI35xx_IVE_DmaCopy(display, merged, 0, 0, 0, 0, W, H, HI_TRUE, HI_TRUE)) log_e("Dma mergbuf => Vo error!");
    } else {
        const int64_t sw = W, sh = H;
        for (const RECT_S& a : st.dirtyAreas) {
            int64_t x0 = std::max<int64_t>(a.s32X, 0), y0 = std::max<int64_t>(a.s32Y, 0);
            int64_t x1 = std::min<int64_t>(static_cast<int64_t>(a.s32X) + a.u32Width, sw);
            int64_t y1 = std::min<int64_t>(static_cast<int64_t>(a.s32Y) + a.u32Height, sh);
            if (x1 <= x0 || y1 <= y0) continue;
            // One copy is at least 32 columns wide: a narrower area takes its
            // neighbours along, which hold the same on both frames.
            if (x1 - x0 < 32) {
                x0 = std::max<int64_t>(std::min<int64_t>(x0, sw - 32), 0);
                x1 = std::min<int64_t>(x0 + 32, sw);
            }
            if (!HI35xx_IVE_DmaCopy(display, merged, static_cast<HI_S32>(x0), static_cast<HI_S32>(y0),
                                    static_cast<HI_S32>(x0), static_cast<HI_S32>(y0), static_cast<HI_U32>(x1 - x0),
                                    static_cast<HI_U32>(y1 - y0), HI_TRUE, HI_TRUE))
                log_e("Dma mergbuf => Vo error!");
        }
    }
    st.mergedDirty = false;
    st.dirtyAreas.clear();
}

TransMit* AttachClockState() {
    int id = shmget(kClockStateKey, sizeof(TransMit), IPC_CREAT | 0664);
    if (id < 0) perror("shmget errnr");
    void* p = id < 0 ? reinterpret_cast<void*>(-1) : shmat(id, nullptr, 0);
    if (p == reinterpret_cast<void*>(-1)) {
        perror("shmat error");
        log_e("clock-state record not attached: the box runs free on its own vertical sync");
        return nullptr;
    }
    TransMit* t = static_cast<TransMit*>(p);
    TransMit seed{};
    seed.clock_swing_sum = 50000;
    seed.tick_delta = 0;
    seed.m1 = 1;
    seed.m2 = 1;
    std::memcpy(t, &seed, 16);
    return t;
}

// Blocks until the next vertical sync (or the stop flag). Without the
// device the loop paces itself by the output frame period and numbers the
// syncs itself, so it neither spins nor freezes the frame ids.
void WaitVerticalSync(LoopState& st) {
    if (g_compositor.irqfd >= 0) {
        while (!g_compositor.is_finishthd) {
            pollfd p{g_compositor.irqfd, POLLIN, 0};
            int n = poll(&p, 1, 100);
            if (n > 0) {
                KoData ko;
                if (read(g_compositor.irqfd, &ko, sizeof ko) == static_cast<ssize_t>(sizeof ko)) g_compositor.kodata = ko;
                return;
            }
            if (n < 0) return;
        }
        return;
    }
    g_compositor.kodata = st.pacer.Wait(g_compositor.u32VoDevFrameRate);
}

// ---- Window-map pickup and background ----

void RebuildChannelTables() {
    for (std::atomic<int>& n : g_compositor.vdec_win_num) n = 0;
    std::memset(g_compositor.vdec_vpss_map, 0, sizeof g_compositor.vdec_vpss_map);
    std::memset(g_compositor.vpss_crop, 0, sizeof g_compositor.vpss_crop);
    std::memset(g_compositor.vpss_size, 0, sizeof g_compositor.vpss_size);
    std::memset(g_compositor.dma_offset, 0, sizeof g_compositor.dma_offset);
    std::memset(g_compositor.vpss_index, 0, sizeof g_compositor.vpss_index);
    for (auto& u : g_compositor.vpss_update) u = 0;
    for (int i = 0; i < g_compositor.layer_num; ++i) {
        int c = g_compositor.in_layers[i].s32VdChn;
        if (c < 0 || c >= kVdecTableChn) continue;
        int k = g_compositor.vdec_win_num[c]++;
        g_compositor.vdec_vpss_map[c][k] = i;
        g_compositor.vpss_crop[c][k] = g_compositor.in_layers[i].stCrop;
        g_compositor.vpss_size[c][k] = g_compositor.in_layers[i].stRect;
    }
}

// Moves the topmost visible channels to the front of the decode priorities.
void RaiseTopChannels() {
    int top[4];
    int n = 0;
    for (int i = g_compositor.layer_num - 1; i >= 0 && n < 4; --i) {
        int c = g_compositor.in_layers[i].s32VdChn;
        bool seen = false;
        for (int j = 0; j < n; ++j) seen = seen || top[j] == c;
        if (!seen) top[n++] = c;
    }
    for (int j = 0; j < n && j <= 15; ++j) {
        if (g_shell.gSignalPri[j] == top[j]) continue;
        for (int k = j + 1; k < 16; ++k) {
            if (g_shell.gSignalPri[k] != top[j]) continue;
            for (int m = k; m > j; --m) g_shell.gSignalPri[m] = g_shell.gSignalPri[m - 1].load();
            g_shell.gSignalPri[j] = top[j];
            break;
        }
    }
}

int DrawBackground(LoopState& st, int level) {
    const HI_U32 W = g_shell.gVoSize.u32Width, H = g_shell.gVoSize.u32Height;
    std::string model = st.config->GetConfig(SoftwareConfig::kBaseMapModel);
    if (model == "pure") {
        HI35xx_SetYUV420FrameRGB(&g_compositor.stVoFrmInfo[VO_FRAME_BACKGROUND], 0, 0, W + 64, H,
                                 ConfigColour(st, SoftwareConfig::kBackgroundColour));
        return 2;
    }
    if (model != "picture" || (st.hooks.seatMenuShown && st.hooks.seatMenuShown())) return 2;
    HI35xx_SetYUV420FrameRGB(&g_compositor.stVoFrmInfo[VO_FRAME_MERGE], 0, 0, W + 64, H, kBlack);
    std::string path = st.config->GetConfig(SoftwareConfig::kPicturePath);
    HI_U32 picW = static_cast<HI_U32>(str2int(st.config->GetConfig(SoftwareConfig::kPictureSize_w)));
    HI_U32 picH = static_cast<HI_U32>(str2int(st.config->GetConfig(SoftwareConfig::kPictureSize_h)));
    if (!SafePictureName(path)) {
        log_e("background picture \"%s\" is not a plain file name", path.c_str());
        return 2;
    }
    if (path.find(".jpg") != std::string::npos) {
        const std::string stored = "/data/server_data/storage/" + path;
        if (box::PathExists(stored)) std::rename(box::HostPath(stored).c_str(), "./bk.jpg");
        const std::string local = "./" + path;
        if (box::PathExists(local)) std::rename(local.c_str(), "./bk.jpg");
        ShowJpegImageFromFile("./bk.jpg", VO_FRAME_BACKGROUND, RECT_S{0, 0, picW, picH}, st.jpegSize);
        return 2;
    }
    if (LoadYUV420Image(("./" + path).c_str(), SIZE_S{picW, picH}, VO_FRAME_MERGE)) {
        RECT_S crop{str2int(st.config->GetConfig(SoftwareConfig::kPictureCrop_x)),
                    str2int(st.config->GetConfig(SoftwareConfig::kPictureCrop_y)),
                    static_cast<HI_U32>(str2int(st.config->GetConfig(SoftwareConfig::kPictureCrop_w))),
                    static_cast<HI_U32>(str2int(st.config->GetConfig(SoftwareConfig::kPictureCrop_h)))};
        if (!HI35xx_VGS_Scale(&g_compositor.stVoFrmInfo[VO_FRAME_BACKGROUND], &g_compositor.stVoFrmInfo[VO_FRAME_MERGE], RECT_S{0, 0, W, H}, crop))
            log_e("Hi35xx_Vgs_Scale fialed");
    }
    (void)level;
    return 2;
}

void PickUpWindowMap(LoopState& st) {
    WndInfoMap local;
    if (!TakeWndInfoMap(JsonWindowsChanged(), KalveWindowsChanged(), &local)) return;
    st.mergedDirty = true;
    ForgetCuts(st);
    const int32_t W = static_cast<int32_t>(g_shell.gVoSize.u32Width), H = static_cast<int32_t>(g_shell.gVoSize.u32Height);

    // Layers.
    g_compositor.layer_num = 0;
    for (const auto& entry : local) {
        const WND_INFO_S& wnd = entry.second;
        RECT_S crop = wnd.stCrop, rect = wnd.stRect;
        if (crop.s32X < 0 || crop.s32Y < 0 || crop.u32Width == 0 || crop.u32Height == 0 || rect.s32X < 0 ||
            rect.s32X >= W || rect.s32Y < 0 || rect.s32Y >= H)
            continue;
        // The tables cover decode channels 0..15; a window of any other
        // channel could be neither fed nor drawn.
        if (wnd.s32VdChn < 0 || wnd.s32VdChn >= kVdecTableChn) {
            log_e("window %u: decode channel %d outside 0..%d skipped", entry.first, wnd.s32VdChn, kVdecTableChn - 1);
            continue;
        }
        if (static_cast<int64_t>(rect.u32Width) > W - rect.s32X) rect.u32Width = static_cast<HI_U32>(W - rect.s32X);
        if (static_cast<int64_t>(rect.u32Height) > H - rect.s32Y) rect.u32Height = static_cast<HI_U32>(H - rect.s32Y);
        if (crop.u32Width > 1920) crop.u32Width = 1920;
        if (crop.u32Height > 1080) crop.u32Height = 1080;
        if (g_compositor.layer_num < kMaxLayers) {
            WND_INFO_S& layer = g_compositor.in_layers[g_compositor.layer_num];
            layer.s32Layer = g_compositor.layer_num;
            layer.s32VdChn = wnd.s32VdChn;
            layer.stCrop = crop;
            layer.stRect = rect;
            ++g_compositor.layer_num;
        }
        g_compositor.vdec_show_wait[wnd.s32VdChn] = 10;
    }
    const int taken = g_compositor.layer_num;

    // How much changed since the last pickup.
    int level = 0;
    if (taken != st.prevLayerCount) {
        level = 2;
    } else {
        for (int i = 0; i < taken && level < 2; ++i) {
            const WND_INFO_S &a = g_compositor.in_layers[i], &b = g_compositor.bk_in_layers[i];
            auto same = [](const RECT_S& x, const RECT_S& y) {
                return x.s32X == y.s32X && x.s32Y == y.s32Y && x.u32Width == y.u32Width && x.u32Height == y.u32Height;
            };
            if (!same(a.stCrop, b.stCrop) || !same(a.stRect, b.stRect))
                level = 2;
            else if (a.s32Layer != b.s32Layer || a.s32VdChn != b.s32VdChn)
                level = 1;
        }
    }
    for (auto& f : g_compositor.l_vdecFrame) f = -1;
    for (int i = 0; i < taken; ++i) g_compositor.bk_in_layers[i] = g_compositor.in_layers[i];

    if (level >= 1) {
        g_compositor.cuts_num = LayerToCut(g_compositor.in_layers, g_compositor.layer_num, g_compositor.out_cuts, RECT_S{0, 0, g_shell.gVoSize.u32Width, g_shell.gVoSize.u32Height}, true);
        st.chooser.ResetLastShown();
        RebuildChannelTables();
        RaiseTopChannels();
        // Tables first, flags last: a feeder reads the tables after its flag.
        for (int c = 0; c < ChnMax(); ++c) g_compositor.vpss_update[c].store(1, std::memory_order_release);
    }

    if (g_compositor.isUpdateBasemap) {
        g_compositor.isUpdateBasemap = 0;
        // The seat keeps its own background picture in that frame.
        if (!g_shell.gbEnKvmMode) level = DrawBackground(st, level);
    }
    if (st.hooks.windowsTaken) st.hooks.windowsTaken();
    g_shell.gDebugLevel = str2int(st.config->GetConfig(SoftwareConfig::kOsdDebug));

    bool refresh = g_shell.gDebugLevel != st.prevDebugLevel || level == 2;
    if (SubtitleChanged()) {
        SubtitleReload(g_shell.gVoSize.u32Width + 64, static_cast<unsigned>(g_shell.gOsdMaxHeight));
        SubtitleChanged() = false;
        refresh = true;
    }
    if (refresh) {
        VIDEO_FRAME_INFO_S* target = g_shell.gbEnKvmMode ? &g_compositor.stVoFrmInfo[VO_FRAME_DISPLAY] : &g_compositor.stVoFrmInfo[VO_FRAME_MERGE];
        if (!HI35xx_IVE_DmaCopy(target, &g_compositor.stVoFrmInfo[VO_FRAME_BACKGROUND], 0, 0, 0, 0, g_shell.gVoSize.u32Width,
                                g_shell.gVoSize.u32Height, HI_TRUE, HI_TRUE))
            log_e("HI35xx_IVE_DmaCopy failed");
    }
    st.prevDebugLevel = g_shell.gDebugLevel;
    st.prevLayerCount = taken;
}

// ---- Drawing the cuts ----

int TargetFrameId(const LoopState& st, int c) {
    return (((st.prevFrameId + SyncDelay(g_shell.gSyncCompensation, g_shell.gStreamFrameRate[c])) % 60) + 60) % 60;
}

int EntryId(const VIDEO_FRAME_INFO_S& f) {
    return f.stVFrame.u64pts == kEmptyPts ? -1 : static_cast<int>(f.stVFrame.u64pts & 0xFFFFFFFFu);
}

// Service line of one cut, and the verbose ring trace of channel 0.
void CutDiagnostics(LoopState& st, int L, int c, int slot) {
    int ring[kRingDepth];
    for (int i = 0; i < kRingDepth; ++i) ring[i] = EntryId(g_compositor.stVpssFrmInfo[L][i]);
    const int shown = slot < 0 ? -1 : ring[slot];
    const int target = TargetFrameId(st, c);
    if (g_shell.gDebugLevel == 2) ShowCutDebugLine(&g_compositor.stVoFrmInfo[VO_FRAME_MERGE], c, L, shown, target, ring);
    if (c == 0 && elog_get_filter_lvl() == ELOG_LVL_VERBOSE) {
        const char* kw = elog_get_filter_kw();
        if (kw && std::strncmp(kw, "buf", 3) == 0) {
            std::string line = FormatVerboseTrace(g_shell.gFrameID, static_cast<int>(g_compositor.kodata.frame_num), st.clock.TickDelta(),
                                                  ring, SyncDelay(g_shell.gSyncCompensation, g_shell.gStreamFrameRate[c]), target,
                                                  shown);
            fputs(line.c_str(), stdout);
        }
    }
}

bool SameCut(const CutShown& a, const CutShown& b) {
    return a.valid && b.valid && a.layer == b.layer && a.slot == b.slot && a.phys == b.phys && a.pts == b.pts &&
           a.timeRef == b.timeRef && a.from.s32X == b.from.s32X && a.from.s32Y == b.from.s32Y &&
           a.from.u32Width == b.from.u32Width && a.from.u32Height == b.from.u32Height;
}

// Where a cut's copy lands in the merged frame: a narrow cut at an edge is
// laid in as 32 columns against that edge.
RECT_S CutArea(const WND_INFO_S& cut, POINT_S pos, int frameWidth) {
    const RECT_S& r = cut.stRect;
    const CUT_FORMAT_S form = CutForm(cut);
    if (r.u32Width < 32 && form == CUT_AT_LEFT_EDGE) return RECT_S{0, pos.s32Y, 32, r.u32Height};
    if (r.u32Width < 32 && form == CUT_AT_RIGHT_EDGE) return RECT_S{frameWidth - 32, pos.s32Y, 32, r.u32Height};
    return RECT_S{pos.s32X, pos.s32Y, r.u32Width, r.u32Height};
}

void DrawCuts(LoopState& st) {
    const int W = static_cast<int>(g_shell.gVoSize.u32Width);
    int runLayer = -1, runChn = -1, slot = -1;
    for (int i = 0; i < g_compositor.cuts_num && i < kMaxCuts; ++i) {
        const WND_INFO_S& cut = g_compositor.out_cuts[i];
        if (cut.s32Layer <= 0 || cut.s32Layer > kMaxLayers) continue;
        const int L = cut.s32Layer - 1;
        const int c = cut.s32VdChn;
        if (c < 0 || c >= kVdecTableChn) continue;
        if (L != runLayer || c != runChn) {
            runLayer = L;
            runChn = c;
            slot = st.chooser.Choose(L, c, st.prevFrameId, st.clock.DisplayMode(), g_shell.gStreamFrameRate[c],
                                     g_shell.gSyncCompensation);
        }
        const int wait = g_compositor.vdec_show_wait[c];
        const RECT_S& r = cut.stRect;
        const POINT_S pos{r.s32X, r.s32Y};
        CutShown& before = st.cutShown[i];
        if (slot >= 0 && wait <= 9) {
            VIDEO_FRAME_INFO_S& pic = g_compositor.stVpssFrmInfo[L][slot];
            if (pic.stVFrame.u64pts != kEmptyPts) {
                int sx = g_compositor.dma_offset[L].s32X + r.s32X - CutOriginX(cut);
                int sy = g_compositor.dma_offset[L].s32Y + r.s32Y - CutOriginY(cut);
                const RECT_S from{sx > 0 ? sx : 0, sy > 0 ? sy : 0, r.u32Width, r.u32Height};
                const CutShown now{true, L, slot, pic.stVFrame.u32PhyAddr[0], pic.stVFrame.u64pts,
                                   pic.stVFrame.u32TimeRef, from};
                // The picture the cut copied last still stands in the merged
                // frame: a stream slower than the display repeats it.
                if (!SameCut(before, now)) {
                    const bool copied = FrameDmaCopy(g_compositor.stVoFrmInfo[VO_FRAME_MERGE], pic, W, pos, from,
                                                     CutForm(cut), HI_FALSE, HI_FALSE) != 0;
                    before = copied ? now : CutShown{};
                    MarkDrawn(st, CutArea(cut, pos, W));
                }
            }
        } else if ((slot >= 0 && wait >= 11) || (slot < 0 && wait >= 10)) {
            int sx = r.s32X - CutOriginX(cut), sy = r.s32Y - CutOriginY(cut);
            FrameDmaCopy(g_compositor.stVoFrmInfo[VO_FRAME_MERGE], g_compositor.stVoFrmInfo[VO_FRAME_NOSIGNAL], W, pos,
                         RECT_S{sx > 0 ? sx : 0, sy > 0 ? sy : 0, r.u32Width, r.u32Height}, CutForm(cut), HI_FALSE,
                         HI_FALSE);
            before = CutShown{};
            MarkDrawn(st, CutArea(cut, pos, W));
        }
        CutDiagnostics(st, L, c, slot);
    }
}

void DebugOverlay(LoopState& st) {
    if (g_shell.gDebugLevel == 0) return;
    if (g_shell.gFrameID == 0 || st.speedColour < 0) st.speedColour = ReadLinkSpeedColor();
    const bool master = g_shell.gb_master != 0, synced = st.clock.SyncState();
    ShowDebugOverlay(&g_compositor.stVoFrmInfo[VO_FRAME_MERGE], g_shell.gDebugLevel, st.eth0Ip, master, synced, g_shell.gFrameID, st.packetSample,
                     st.speedColour);
    // The glyphs are copied opaque: the same address line drawn again over
    // itself changes nothing. The count line changes every frame.
    const int overlay = (master ? 1 : 0) | (synced ? 2 : 0) | (g_shell.gDebugLevel << 2);
    if (g_shell.gDebugLevel != 1 || overlay != st.lastOverlay) st.mergedDirty = true;
    st.lastOverlay = overlay;
}

// The subtitle (and its band) or the lighten switch draws this frame, or the
// debug overlay over windows (its colour may change with the same text).
bool OverdrawsWhole(const LoopState& st) {
    const bool subtitle = g_subtitle && (SubtitleShown() || g_subtitle->record.enable);
    return subtitle || g_shell.gbBk_on || st.lastBkOn || (g_shell.gDebugLevel != 0 && g_compositor.cuts_num > 0);
}

// Something besides the cuts draws over them this frame: those above, the
// debug overlay and lines, the count-down text.
bool OverdrawsCuts(const LoopState& st) {
    return OverdrawsWhole(st) || g_shell.gDebugLevel != 0 ||
           (st.clock.SyncCountDown() != 0 && !st.clock.DisplayMode());
}

void RunFrame(LoopState& st) {
    const HI_U32 W = g_shell.gVoSize.u32Width, H = g_shell.gVoSize.u32Height;
    PickUpWindowMap(st);
    if (g_shell.gbEnKvmMode) {
        if (g_compositor.irqfd < 0) WaitVerticalSync(st);
        if (st.hooks.seatFrame) st.hooks.seatFrame(&st.kvmSocket, st.record);
        // The seat draws on the display itself: back in window mode the
        // merged frame goes there again.
        st.mergedDirty = true;
        ForgetCuts(st);
    } else {
        WaitVerticalSync(st);
        if (g_compositor.is_finishthd) return;
        // A command may set a new count at any moment: only a count still
        // above 0 is taken down.
        int lock = g_shell.gCmdLock.load();
        while (lock > 0 && !g_shell.gCmdLock.compare_exchange_weak(lock, lock - 1)) {
        }
        if (lock <= 0) {
            CopyMergedToDisplay(st, W, H);
            SubtitleClearBandReady();
        }
        if (g_compositor.kodata.frame_num == 0 || (g_compositor.kodata.frame_num == 30 && g_compositor.u32VoDevFrameRate == 30)) {
            st.packetSample = g_shell.gRecvPackNum.exchange(0);
        }
        PublishFrameId(st.clock.Step(g_compositor.kodata, g_shell.gb_master != 0));
        // What draws into the merged frame below: windows (each notes where),
        // the subtitle, the overlays and the lighten switch. Whatever draws
        // over the windows makes them be copied again in the next frame.
        if (OverdrawsWhole(st)) st.mergedDirty = true;
        // Taken before the drawing too: the lighten switch turned off fills
        // the frame once more and then no longer counts.
        const bool overdrawn = OverdrawsCuts(st);
        if (overdrawn) ForgetCuts(st);
        SubtitleRestoreBand();
        DrainScalerGroups();
        DrawCuts(st);
        st.chooser.ResetChosen();
        st.prevFrameId = g_shell.gFrameID;
        SubtitleDraw();
        DebugOverlay(st);
        if (st.clock.SyncCountDown() != 0 && !st.clock.DisplayMode()) {
            st.mergedDirty = true;
            char text[48];
            snprintf(text, sizeof text, "Synchronizing...%ds", st.clock.SyncCountDown());
            DrawString(&g_compositor.stVoFrmInfo[VO_FRAME_MERGE], text, POINT_S{20, 20}, 2);
            st.clock.CountDownTick(g_shell.gFrameID);
        }
        LightenScreen(&st.lastBkOn);
        // A subtitle or switch turned on while the frame was drawn counts too.
        if (OverdrawsWhole(st)) st.mergedDirty = true;
        if (overdrawn || OverdrawsCuts(st)) ForgetCuts(st);
        st.clock.EndFrame(g_shell.gb_master != 0);
    }
    if (st.sdBoard) SendSdOutput(g_compositor.kodata.frame_num);
}

}  // namespace

uint64_t LowLatencyFrameCount() { return g_frameCount.load(); }
bool LowLatencyStarted() { return g_started.load(); }

int RunLowLatencyShow() {
    g_frameCount = 0;
    // 1-3.
    g_compositor.irqfd = OpenVSInterruptFile(0);
    auto st = std::make_unique<LoopState>();
    st->freeType = std::make_unique<FreeType>();
    st->hooks = CurrentDisplayLoopHooks();
    st->config = Singleton<SoftwareConfig>::instance();
    std::shared_ptr<HimppMaster> engine = Singleton<HimppMaster>::instance();
    const int countDown = str2int(st->config->GetConfig(SoftwareConfig::kSyncCntDown));
    st->eth0Ip = st->config->GetConfig(SoftwareConfig::kEth0Ip);
    const HI_U32 W = g_shell.gVoSize.u32Width, H = g_shell.gVoSize.u32Height;

    // 4-6.
    MarkAttachPoolsOnce();
    for (auto& u : g_compositor.vpss_update) u = 0;
    std::memset(g_compositor.vpss_crop, 0, sizeof g_compositor.vpss_crop);
    std::memset(g_compositor.vpss_size, 0, sizeof g_compositor.vpss_size);
    for (std::atomic<int>& n : g_compositor.vdec_win_num) n = 0;
    std::memset(g_compositor.vdec_vpss_map, 0, sizeof g_compositor.vdec_vpss_map);
    std::memset(g_compositor.dma_offset, 0, sizeof g_compositor.dma_offset);
    std::memset(g_compositor.vpss_index, 0, sizeof g_compositor.vpss_index);
    if (st->config->GetConfig(SoftwareConfig::kEnLoopOut) == "1") box::SleepMs(10000);
    std::string out;
    LinuxShell("rm /tmp/sync -rf", out);
    box::SleepMs(1000);

    // 7. Vertical-timing threshold of the display controller.
    HI_U32 lines = H * 1056 / 1080;
    if (g_shell.gVoIntfSync == 33) lines = static_cast<HI_U32>(g_shell.gstUserRes.Vtotal - 69);
    SAMPLE_SYS_SetReg(kVoTthAddr, 0x10000u | lines);

    // 8-9. Frame clock.
    const bool master = st->config->GetConfig(SoftwareConfig::kTickModule) == "master";
    if (master) g_shell.gb_master = 1;
    st->record = AttachClockState();
    st->clock.Start(master, st->record, countDown);

    // 10.
    for (int c = 0; c < ChnMax(); ++c) {
        g_shell.gStreamFrameRate[c] = 60;
        g_compositor.vdec_show_wait[c] = 10;
        g_compositor.gdVdecPicNum[c] = 0.0;
    }
    for (auto& r : g_compositor.vpss_ring_flush) r = 0;
    st->chooser.ResetLastShown();
    st->chooser.ResetChosen();
    ClearFrameRings();

    // 11-13. Frames.
    for (int i = VO_FRAME_DISPLAY; i <= VO_FRAME_SCRATCH; ++i) HI35xx_SetVFrmInfo(&g_compositor.stVoFrmInfo[i], i, W + 64, H);
    HI35xx_SetVFrmInfo(&g_compositor.stVoFrmInfo[VO_FRAME_GLYPH], VO_FRAME_GLYPH, 1920, 1080);
    for (int i = VO_FRAME_SUBTITLE_TEXT; i <= VO_FRAME_SUBTITLE_BG; ++i) {
        if (g_shell.gbEnKvmMode)
            HI35xx_SetVFrmInfo(&g_compositor.stVoFrmInfo[i], i, 1920, 1080);
        else
            HI35xx_SetVFrmInfo(&g_compositor.stVoFrmInfo[i], i, static_cast<HI_U32>(g_shell.gOsdMaxWidth), static_cast<HI_U32>(g_shell.gOsdMaxHeight));
    }
    HI35xx_SetVFrmInfo(&g_compositor.stVoFrmInfo[VO_FRAME_SD], VO_FRAME_SD, 720, 576);
    const HI_U32 noSignal = ConfigColour(*st, SoftwareConfig::kNoSignalColor);
    HI35xx_SetYUV420FrameRGB(&g_compositor.stVoFrmInfo[VO_FRAME_BACKGROUND], 0, 0, W + 64, H, kBlack);
    HI35xx_SetYUV420FrameRGB(&g_compositor.stVoFrmInfo[VO_FRAME_DISPLAY], 0, 0, W + 64, H, kBlack);
    HI35xx_SetYUV420FrameRGB(&g_compositor.stVoFrmInfo[VO_FRAME_SUBTITLE_BAND], 0, 0, W + 64, H, kBlack);
    HI35xx_SetYUV420FrameRGB(&g_compositor.stVoFrmInfo[VO_FRAME_NOSIGNAL], 0, 0, W + 64, H, noSignal);
    HI35xx_SetYUV420FrameRGB(&g_compositor.stVoFrmInfo[VO_FRAME_MERGE], 0, 0, W + 64, H, kBlack);
    HI35xx_SetYUV420FrameRGB(&g_compositor.stVoFrmInfo[VO_FRAME_SD], 0, 0, 720, 576, kBlack);
    LoadYUV420Image("./char_32x58.yuv", SIZE_S{1920, 1080}, VO_FRAME_GLYPH);
    if (g_shell.gbEnKvmMode && st->hooks.seatStart) st->hooks.seatStart();

    // 14. Feeding threads.
    for (int c = 0; c < ChnMax(); ++c)
        if (!StartFeedingThread(GetVdecSendVpss, c)) log_a("pthread_create() failed: GetVdecSendVgs");
    for (int e = kSepChnFirst; e <= kSepChnFirst + 1; ++e)
        if (!StartFeedingThread(GetSepVdecSendVpss, e)) log_a("pthread_create() failed: GetSepVdecSendVpss");

    // 15-18. Subtitle, display channel, SD output.
    SubtitleStart();
    if (engine->SetVoSize(0, RECT_S{0, 0, W, H}, 0) != 0) {
        log_e("himppmaster SetVoSize failed");
        SubtitleStop();
        g_frameCount = 0;
        return -1;
    }
    // The display buffer is 64 columns wider than the screen (room for the
    // engines' minimum widths at the right edge); the display channel is
    // shown only the screen's part of it, or it would squeeze the picture.
    VIDEO_FRAME_INFO_S shown = g_compositor.stVoFrmInfo[VO_FRAME_DISPLAY];
    shown.stVFrame.u32Width = W;
    HI_S32 rc = HI_MPI_VO_SendFrame(0, 0, &shown, -1);
    if (rc != HI_SUCCESS) log_e("HI_MPI_VO_SendFrame failed with %#x\n", rc);
    st->boardId = engine->GetHardwareInfo();
    st->sdBoard = st->boardId == kSdBoard;
    if (st->sdBoard) {
        rc = HI_MPI_VO_SendFrame(3, 0, &g_compositor.stVoFrmInfo[VO_FRAME_SD], -1);
        if (rc != HI_SUCCESS) log_e("HI_MPI_VO_SendFrame failed with %#x\n", rc);
        SetVPSSWindow(kSdVpssGroup, RECT_S{0, 0, W, H}, RECT_S{0, 0, 720, 576}, 16, 16);
        DrawAddressTitle(st->freeType.get(), st->eth0Ip);
    }

    // 19-22.
    if (st->config->GetConfig(SoftwareConfig::kEnBootLogo) == "1") ShowBootLogo("logo.yuv", SIZE_S{1920, 1080});
    HI_U32 rate = 60;
    if (HI_MPI_VO_GetDevFrameRate(0, &rate) == HI_SUCCESS) g_compositor.u32VoDevFrameRate = rate > 44 ? 60 : 30;
    st->kvmSocket.CreateUDPServer(0, true, true);
    if (access("./lib", F_OK) != 0 && access(box::HostPath("/home/QT_LIB/lib").c_str(), F_OK) != 0 && g_shell.gbEnKvmMode &&
        st->hooks.seatHotKeys)
        if (CreateThread(st->hooks.seatHotKeys, 80, SCHED_FIFO, true, nullptr) == 0)
            log_a("pthread_create() failed: recvHotKey");

    g_started = true;
    while (!g_compositor.is_finishthd) {
        RunFrame(*st);
        ++g_frameCount;
    }
    g_started = false;
    SubtitleStop();
    // No block stays held by a ring once the loop is gone.
    ClearFrameRings();
    st.reset();  // detaches the record, closes the device
    return 1;
}

namespace {
std::atomic<int> g_loopThreads{0};
// Handed as the argument by StartLowLatencyShow, which counted the thread.
char g_countedByStarter;
}  // namespace

void* LowLatencyShow(void* arg) {
    if (arg != &g_countedByStarter) ++g_loopThreads;
    intptr_t rc = RunLowLatencyShow();
    --g_loopThreads;
    return reinterpret_cast<void*>(rc);
}

bool StartLowLatencyShow(unsigned priority, int policy) {
    ++g_loopThreads;
    if (CreateThread(LowLatencyShow, priority, policy, true, &g_countedByStarter) == 0) {
        --g_loopThreads;
        return false;
    }
    return true;
}

bool StopLowLatencyShow(int timeoutMs) {
    g_compositor.is_finishthd = 1;
    const int64_t end = box::SystemClock().NowMs() + timeoutMs;
    int (*seatLiveThreads)() = CurrentDisplayLoopHooks().seatLiveThreads;
    while (g_loopThreads > 0 || LowLatencyLiveFeeders() > 0 || (seatLiveThreads && seatLiveThreads() > 0)) {
        if (box::SystemClock().NowMs() >= end) return false;
        box::SystemClock().SleepMs(10);
    }
    return true;
}
