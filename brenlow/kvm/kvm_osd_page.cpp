// The open OSD, every output frame: the video under the menu, the live
// preview tiles, the request dialogs with their count-downs, the volume
// bar, the dragged item and the pointer, the live editing of a wall window
// and the time-outs of calls, pushes and control applications.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "shell/global.h"
#include "compositor/hi_lowlatency.h"
#include "kvm/kvm.h"
#include "compositor/hi_lowlatency_draw.h"
#include "media/hi_lowlatency_frame.h"
#include "compositor/hi_rect.h"
#include "kvm_calls.h"
#include "kvm_draw.h"
#include "kvm_geometry.h"
#include "kvm_layout.h"
#include "kvm_osd_paint.h"
#include "kvm_screen.h"
#include "kvm_seat.h"
#include "kvm_senders.h"
#include "mpi_vdec.h"

using namespace kvm_paint;

namespace {

constexpr int kTileFrames = 50;      // a tile keeps its last picture this long
constexpr int kEditTile = 9;         // the tile of the wall window being edited
constexpr int kKeptTiles = 9;        // tiles 0 to 8 live in frame 4 between frames
constexpr int kUnansweredAfter = 1740;  // 60 frames into a 1800-frame request
constexpr int kDrainGuard = 64;
constexpr COLOR_RGB_S kMultiTileBack{100, 149, 237};
constexpr COLOR_RGB_S kVolumeBox{0, 0, 64};
constexpr COLOR_RGB_S kVolumeBar{255, 128, 0};
constexpr COLOR_RGB_S kVolumeMuted{64, 64, 64};
constexpr COLOR_RGB_S kFocus{0, 255, 0};
constexpr COLOR_RGB_S kBlack{0, 0, 0};

RECT_S Whole() { return Rect(0, 0, W(), H()); }
int Right(RECT_S r) { return r.s32X + static_cast<int>(r.u32Width); }
int Bottom(RECT_S r) { return r.s32Y + static_cast<int>(r.u32Height); }
bool Empty(RECT_S r) { return r.u32Width == 0 || r.u32Height == 0; }


// What lies under the menu in this frame: a layer's picture placed at the
// layer's rectangle, or the background picture.
struct Under {
    VIDEO_FRAME_INFO_S* f;
    RECT_S area;
};

void CopyUnder(const Under& u, RECT_S r) {
    const RECT_S c = RectAndRect(r, u.area);
    if (Empty(c)) return;
    HI35xx_IVE_DmaCopy(Frm(kComposed), u.f, c.s32X, c.s32Y, c.s32X - u.area.s32X, c.s32Y - u.area.s32Y, c.u32Width,
                       c.u32Height, HI_TRUE, HI_TRUE);
}

void BlendUnder(const Under& u, RECT_S r) {
    const RECT_S c = RectAndRect(r, u.area);
    if (Empty(c)) return;
    Blend(kComposed, kCanvas, c, u.f, c.s32X - u.area.s32X, c.s32Y - u.area.s32Y, kMenuPercent);
}

// The menu blended again over what frame 4 holds (after a spinner).
void BlendAgain(RECT_S r) { Blend(kComposed, kCanvas, r, Frm(kComposed), r.s32X, r.s32Y, kMenuPercent); }

// The newest picture a layer received, for a frame in which the menu was
// repainted and no new picture is due.
VIDEO_FRAME_INFO_S* Newest(int i) {
    if (g_seatScreen.get_vpss[i] < 1) return nullptr;
    VIDEO_FRAME_INFO_S* f = &g_compositor.stVpssFrmInfo[i][(g_compositor.vpss_index[i] + kRingDepth - 1) % kRingDepth];
    return f->stVFrame.u64pts != kEmptyPts && f->stVFrame.pVirAddr[0] && f->stVFrame.u32Width ? f : nullptr;
}

void KeepTiles(int dst, int src) {
    for (int j = 0; j < kKeptTiles; ++j) {
        if (g_seat.jpeg_info[j].signal == -1 || g_seat.jpeg_info[j].running <= 0) continue;
        const RECT_S t = TileRect(j);
        Copy(dst, src, t.s32X, t.s32Y, t, false);
    }
}

// ---- Source preview mode ----

void PreviewRebuild(bool repainted) {
    const LocalKVM& k = g_seat.local_kvm;
    const int L = g_seat.list_w, P = g_seat.preview_h;
    const bool menu = PointerHere() && k.group_count != 0;
    const int gh = P + 24 + (g_seat.group_list_on ? k.group_count * 24 : 0);
    const RECT_S G = Rect(0, 0, L, gh), S = Rect(L, 0, W() - L, P);
    const RECT_S rest[2] = {Rect(0, gh, L, H() - gh), Rect(L, P, W() - L, H() - P)};
    auto over = [&](const Under& u) {
        if (!menu) {
            CopyUnder(u, Whole());
            return;
        }
        BlendUnder(u, G);
        BlendUnder(u, S);
        for (const RECT_S& r : rest) CopyUnder(u, r);
    };
    if (g_compositor.layer_num == 0) over(Under{Frm(2), Whole()});
    for (int i = 0; i < g_compositor.layer_num && i < kMaxLayers; ++i) {
        const RECT_S area = g_compositor.in_layers[i].stRect;
        VIDEO_FRAME_INFO_S* f = KvmDueFrame(i);
        if (!f && repainted) f = Newest(i);
        if (f) {
            over(Under{f, area});
        } else if (g_seatScreen.get_vpss[i] < 1) {
            ShowWait(Frm(kComposed), area, g_seatScreen.wait_p / 10);
            if (menu) {
                BlendAgain(G);
                BlendAgain(S);
            }
        }
    }
    if (g_compositor.layer_num >= 1 && PointerHere() && k.mark_id != 0)
        Sprite(kComposed, Rect(W() - 64, H() - 114, 32, 32), 0, H() - 32, false);
}

// ---- Request mode ----

// The count-down of a request written into the canvas at (x, y) over a
// cleared field that starts `inset` left of it.
void CountDownAt(int timer, int x, int y, int inset) {
    Fill(kCanvas, Rect(x - inset, y, 100, 24), g_seat.bk_clr);
    Text(kCanvas, CountDown(timer), x, y);
}

void RequestOver(const Under& u) {
    const LocalKVM& k = g_seat.local_kvm;
    const int L = g_seat.list_w;
    const RECT_S R0 = g_seat.push_list[0].rect, A = k.apply_rect;
    const int X = Right(R0);
    int y = 0;
    if (PointerHere()) {
        const int n = std::min<int>(g_seat.push_num, kMaxPushes);
        for (int i = 0; i < n; ++i) {
            const RECT_S R = g_seat.push_list[i].rect;
            CopyUnder(u, Rect(0, y, X, 16));
            CountDownAt(g_seat.push_list[i].timer, R.s32X + L + 26, R.s32Y + 104, 6);
            BlendUnder(u, R);
            y += 16 + static_cast<int>(R.u32Height);
        }
    }
    CopyUnder(u, Rect(0, y, X, H() - y));
    CopyUnder(u, Rect(X, 0, W() - static_cast<int>(A.u32Width) - X, H()));
    int z = 0;
    if (ApplyPending()) {
        CopyUnder(u, Rect(A.s32X, 0, static_cast<int>(A.u32Width), 16));
        CountDownAt(k.apply_timer, A.s32X + 16, A.s32Y + 104, 6);
        BlendUnder(u, A);
        z = Bottom(A);
    }
    if (CallPending()) {
        const RECT_S C = k.call_rect;
        CopyUnder(u, Rect(C.s32X, z, static_cast<int>(C.u32Width), C.s32Y - z));
        CountDownAt(k.call_timer, C.s32X + 16, C.s32Y + 104, 6);
        BlendUnder(u, C);
        z = Bottom(C);
    }
    CopyUnder(u, Rect(A.s32X, z, static_cast<int>(A.u32Width), H() - z));
}

// A layer without pictures shows the spinner; the requests go over it again.
void RequestOverSpinner() {
    const int L = g_seat.list_w;
    if (PointerHere()) {
        const int n = std::min<int>(g_seat.push_num, kMaxPushes);
        for (int i = 0; i < n; ++i) {
            const RECT_S R = g_seat.push_list[i].rect;
            CountDownAt(g_seat.push_list[i].timer, R.s32X + L + 25, R.s32Y + static_cast<int>(R.u32Height) / 2 + 34, 5);
            BlendAgain(R);
        }
    }
    if (ApplyPending()) BlendAgain(g_seat.local_kvm.apply_rect);
    if (CallPending()) BlendAgain(g_seat.local_kvm.call_rect);
}

void RequestRebuild() {
    if (g_compositor.layer_num == 0) {
        const Under bg{Frm(2), Whole()};
        if (PointerHere())
            RequestOver(bg);
        else
            CopyUnder(bg, Whole());
    }
    for (int i = 0; i < g_compositor.layer_num && i < kMaxLayers; ++i) {
        const RECT_S area = g_compositor.in_layers[i].stRect;
        VIDEO_FRAME_INFO_S* f = KvmDueFrame(i);
        if (f) {
            RequestOver(Under{f, area});
        } else if (g_seatScreen.get_vpss[i] < 1) {
            ShowWait(Frm(kComposed), area, g_seatScreen.wait_p / 10);
            RequestOverSpinner();
        }
    }
}

// ---- Wall window being edited ----

// The window (or the multi-view group of windows) under edit on wall p.
struct EditTarget {
    int first = -1;
    int count = 0;
    int multi = -1;  // the multi-view, or -1 for a single window
};

bool ValidSelection() {
    const int p = g_seat.sel_panel, k = g_seat.sel_window;
    return p >= 0 && p < g_seat.panel_num && p < kMaxPanels && k >= 0 && k < g_seat.panels[p].window_count && k < kMaxWindows;
}

// False when the selection is a multi-view that does not sit on the wall.
bool Target(EditTarget* t) {
    const int p = g_seat.sel_panel, k = g_seat.sel_window, m = g_seat.sel_multi;
    if (m == -1) {
        t->first = k;
        t->count = 1;
        t->multi = -1;
        return true;
    }
    if (!ValidMulti(m)) return false;
    const int q = GetMultiWindowPos(p, m, k);
    if (q == -1) return false;
    t->first = k - q;
    t->count = g_seat.multi_signals[m].cols * g_seat.multi_signals[m].rows;
    t->multi = m;
    return t->first >= 0 && t->first + t->count <= g_seat.panels[p].window_count;
}

RECT_S GroupRect(const RECT_S* rects, const EditTarget& t) {
    return t.count == 1 ? rects[t.first] : RectOrRect(rects[t.first], rects[t.first + t.count - 1]);
}

bool Editing() { return (g_seat.move_flg || g_seat.resize_flg) && ValidSelection(); }

// The moving window in frame 4: the wall blended back, the window's frame
// and its picture (or the spinner); a multi-view as its cell grid.
void MovingWindow(VIDEO_FRAME_INFO_S* p) {
    EditTarget t;
    if (!Target(&t)) return;
    const panel_info& wall = g_seat.panels[g_seat.sel_panel];
    const RECT_S S = wall.screen_rect;
    Blend(kComposed, kCanvas, S, Frm(2), S.s32X, S.s32Y, kPanelPercent);
    if (t.multi != -1) {
        DrawMulti(Frm(kComposed), GroupRect(wall.window_screen_rect, t), g_seat.multi_signals[t.multi].cols,
                  g_seat.multi_signals[t.multi].rows, 2, kBlack, g_seat.window_edge_clr, true);
        return;
    }
    const RECT_S Sr = wall.window_screen_rect[t.first];
    const int x = Sr.s32X, y = Sr.s32Y, w = static_cast<int>(Sr.u32Width), h = static_cast<int>(Sr.u32Height);
    Fill(kComposed, Rect(x, y, w, 2), g_seat.window_edge_clr);
    Fill(kComposed, Rect(x, y + h - 2, w, 2), g_seat.window_edge_clr);
    Fill(kComposed, Rect(x, y + 2, 32, h - 4), g_seat.window_edge_clr);
    Fill(kComposed, Rect(x + w - 32, y + 2, 32, h - 4), g_seat.window_edge_clr);
    const RECT_S in = Rect(x + 2, y + 2, w - 4, h - 4);
    if (p)
        HI35xx_VGS_Scale(Frm(kComposed), p, in, Rect(0, 0, static_cast<int>(p->stVFrame.u32Width),
                                                       static_cast<int>(p->stVFrame.u32Height)));
    else
        ShowWait(Frm(kComposed), in, g_seatScreen.wait_p / 10);
}

// ---- Preview tiles ----

void PictureInto(int dst, VIDEO_FRAME_INFO_S* p, RECT_S r) {
    if (Empty(r)) return;
    if (p)
        HI35xx_VGS_Scale(Frm(dst), p, r,
                         Rect(0, 0, static_cast<int>(p->stVFrame.u32Width), static_cast<int>(p->stVFrame.u32Height)));
    else
        ShowWait(Frm(dst), r, g_seatScreen.wait_p / 10);
}

// A tile that shows a multi-view gets the picture in the view's first cell
// that has a source.
bool MultiViewTile(int j, VIDEO_FRAME_INFO_S* p) {
    if (j >= 8 || g_seat.sel_group < 0 || g_seat.sel_group >= g_seat.in_group_num || g_seat.sel_group >= kMaxInGroups) return false;
    const in_group_info& g = g_seat.in_groups[g_seat.sel_group];
    const int idx = j + g_seat.sel_signal_start - g.signal_count;
    if (idx < 0 || idx >= g.multi_count || idx >= kMaxMultiSignals) return false;
    const int m = g.multi_id[idx];
    if (!ValidMulti(m) || g_seat.multi_signals[m].cols <= 0 || g_seat.multi_signals[m].rows <= 0) return false;
    const multi_signal_info& mv = g_seat.multi_signals[m];
    const RECT_S T = TileRect(j);
    Fill(kComposed, T, kMultiTileBack);
    const int cw = (static_cast<int>(T.u32Width) / mv.cols) & ~3, ch = (static_cast<int>(T.u32Height) / mv.rows) & ~3;
    for (int r = 0; r < mv.rows && r < kMultiRows; ++r)
        for (int c = 0; c < mv.cols && c < kMultiCols; ++c)
            if (mv.signal_index[r][c] != -1) {
                PictureInto(kComposed, p, Rect(T.s32X + 2 + c * (cw - 2), T.s32Y + 2 + r * (ch - 2), cw - 4, ch - 4));
                return true;
            }
    return true;
}

// Tile j's picture p (null: the spinner) where this page shows it.
void DrawTile(int j, VIDEO_FRAME_INFO_S* p, int mode) {
    const bool inTile = PointerHere() ? !(j == kEditTile && (mode == 3 || (mode == 1 && Editing()))) : mode == 3 && j < kKeptTiles;
    if (PointerHere() && j == kEditTile && mode == 1 && Editing()) MovingWindow(p);
    if (inTile && !MultiViewTile(j, p)) PictureInto(kComposed, p, TileRect(j));
    // The source being dragged shows live in the drag box (cut from the canvas).
    if (g_seat.jpeg_info[j].signal == g_seat.sel_input && g_seat.sel_multi == -1) {
        const int dw = static_cast<int>(g_seat.drag_rect.u32Width), dh = static_cast<int>(g_seat.drag_rect.u32Height);
        PictureInto(kCanvas, p, Rect(2, H() + 20 - dh, dw - 4, dh - 26));
    }
}

void PreviewTiles(int mode) {
    for (int j = 0; j < kJpegTiles; ++j) {
        jpeg_tile_info& T = g_seat.jpeg_info[j];
        const VDEC_CHN ch = g_shell.gVdecChnMax + j;
        VIDEO_FRAME_INFO_S p{};
        const bool shows = T.state >= 1 && T.signal != -1;
        if (HI_MPI_VDEC_GetImage(ch, &p, 0) == HI_SUCCESS) {
            T.running = kTileFrames;
            if (shows) DrawTile(j, &p, mode);
            HI_MPI_VDEC_ReleaseImage(ch, &p);
            // One picture per tile and frame; the rest is dropped so the
            // decoder never stalls.
            for (int guard = 0; guard < kDrainGuard && HI_MPI_VDEC_GetImage(ch, &p, 0) == HI_SUCCESS; ++guard)
                HI_MPI_VDEC_ReleaseImage(ch, &p);
        } else if (T.running >= 1) {
            --T.running;
        } else if (shows) {
            DrawTile(j, nullptr, mode);
        }
    }
}

// ---- Into the seat canvas ----

void VolumeBar() {
    const int w = W(), h = H();
    Fill(kComposed, Rect(w - 40, h - 110, 32, 102), kVolumeBox);
    int v = g_seat.ao_volume;
    COLOR_RGB_S c = kVolumeBar;
    if (v > 100) {  // muted: stored 1000 above the level
        v -= 1000;
        c = kVolumeMuted;
    }
    if (v < -50 || v > 100) return;
    const int bar = 2 * (v + 50);
    Fill(kComposed, Rect(w - 40, h - 8 - bar, 32, bar), c);
}

void IntoSeatCanvas(int mode) {
    const int w = W(), h = H();
    if (PointerHere() && mode == 0) VolumeBar();
    if (PointerHere() && mode == 3) {
        Fill(1, Rect(0, 0, w, 2), kFocus);
        Fill(1, Rect(0, h - 2, w, 2), kFocus);
        Fill(1, Rect(0, 2, 32, h - 4), kFocus);
        Fill(1, Rect(w - 32, 2, 32, h - 4), kFocus);
        Copy(1, kComposed, 2, 2, Rect(2, 2, w - 4, h - 4));
        return;
    }
    Copy(1, kComposed, 0, 0, Whole());
}

// ---- Time-outs ----

void SeatListTimeOuts() {
    const LocalKVM& k = g_seat.local_kvm;
    for (int i = 0; i < k.kvm_count && i < kMaxKvms; ++i) {
        const int row = k.kvm_list[i];
        if (row < 0 || row >= g_seat.kvm_num || row >= kMaxKvms) continue;
        kvm_info& seat = g_seat.kvms[row];
        // The called seat did not acknowledge within 60 frames, or the call ran out.
        if (seat.call_state == 1 && seat.call_timer < kUnansweredAfter &&
            (seat.ack == 0 || (seat.ack == 1 && seat.call_timer == 0))) {
            seat.call_state = 0;
            seat.call_timer = 0;
            g_seat.update_ui = 1;
        }
        for (int n = 0; n < seat.push_count && n < 4;) {
            if (seat.push_state[n] == 3 && seat.push_timer[n] < kUnansweredAfter) {
                if (seat.ack == 0) {
                    RemoveSeatPush(seat, n);
                    g_seat.update_ui = 1;
                    continue;
                }
                if (seat.push_timer[n] == 0) {
                    seat.push_state[n] = 1;
                    g_seat.update_ui = 1;
                }
            }
            ++n;
        }
    }
}

// A request count-down seen on screen: the menu is repainted each second
// when no video repaints it.
void TickRequest(int& timer) {
    if (g_compositor.layer_num == 0 && timer % 60 == 0) g_seat.update_ui = 1;
    --timer;
}

void RequestTimeOuts(UDPSocket* sock) {
    if (PointerHere()) {
        for (int i = 0; i < std::min<int>(g_seat.push_num, kMaxPushes);) {
            if (g_seat.push_list[i].timer >= 1) {
                TickRequest(g_seat.push_list[i].timer);
                ++i;
                continue;
            }
            RemovePushEntry(i);
            QuitMode3(sock);
        }
    }
    LocalKVM& k = g_seat.local_kvm;
    if (ApplyPending()) {
        if (k.apply_timer < 1)
            CloseApplyDialog(sock);
        else
            TickRequest(k.apply_timer);
    }
    if (CallPending()) {
        if (k.call_timer <= 0)
            CloseCallDialog(sock);
        else
            TickRequest(k.call_timer);
    }
}

// ---- Pointer, drag box and window editing ----

// The part of the drag box (drag_rect's size centred on the pointer at
// global (globalX, globalY)) that lies on the box (ownCol, ownRow), in
// global coordinates, or the empty rectangle when less than 32 columns of
// it do (the copy engine's least width). `drag` gets the whole box.
RECT_S DragPart(int globalX, int globalY, int ownCol, int ownRow, RECT_S* drag) {
    const int w = W(), h = H();
    const int dw = static_cast<int>(g_seat.drag_rect.u32Width), dh = static_cast<int>(g_seat.drag_rect.u32Height);
    const RECT_S B = Rect(ownCol * w, ownRow * h, w, h);
    // Rounded down to even also left of zero.
    const RECT_S D = Rect((globalX - dw / 2) & ~1, (globalY - dh / 2) & ~1, dw, dh);
    *drag = D;
    const RECT_S r = RectAndRect(D, B);
    return r.u32Width >= 32 && r.u32Height != 0 ? r : Rect(0, 0, 0, 0);
}

struct Axis {
    int pos, len;    // wall rectangle along this axis
    int spos, slen;  // screen rectangle
};

// One axis of a move: the grip stays under the pointer, the window on the wall.
void MoveAxis(Axis& a, int u, int grip, int extent) { a.pos = (std::max(std::min(u - grip, extent - a.len), 0) + 2) & ~1; }

// One axis of a resize: `low` moves the near edge, otherwise the far edge;
// never below `minWall` wall units / `minScreen` pixels.
void ResizeAxis(Axis& a, bool low, int u, int mouse, int extent, int s0, int slen0, int minWall, int minScreen) {
    int end = a.pos + a.len, send = a.spos + a.slen;
    if (low) {
        a.pos = (std::max(std::min(u, end - minWall), 0) + 2) & ~3;
        a.spos = (std::max(std::min(mouse, send - minScreen), s0) + 1) & ~1;
    } else {
        end = (std::min(std::max(a.pos + minWall, u), extent) + 2) & ~3;
        send = (std::min(std::max(a.spos + minScreen, mouse), s0 + slen0) + 1) & ~1;
    }
    a.len = end - a.pos;
    a.slen = send - a.spos;
}

// Lays a multi-view group out again as a grid filling GW.
void LayOutGroup(int p, const EditTarget& t, RECT_S GW, RECT_S GS, bool resizing) {
    panel_info& wall = g_seat.panels[p];
    const multi_signal_info& mv = g_seat.multi_signals[t.multi];
    auto spans = [resizing](int start, int len, int parts, int* pos, int* size) {
        int x = start;
        for (int c = 0; c < parts; ++c) {
            const int end = start + static_cast<int>(std::lround((c + 1) * static_cast<double>(len) / parts));
            int w = (end - x) & ~3;
            if (resizing && c == parts - 1) w = start + len - x;
            pos[c] = x;
            size[c] = w;
            x += w;
        }
    };
    int cx[kMultiCols], cw[kMultiCols], ry[kMultiRows], rh[kMultiRows];
    const int cols = std::min(mv.cols, kMultiCols), rows = std::min(mv.rows, kMultiRows);
    spans(GW.s32X, static_cast<int>(GW.u32Width), cols, cx, cw);
    spans(GW.s32Y, static_cast<int>(GW.u32Height), rows, ry, rh);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const int i = t.first + r * cols + c;
            if (i >= wall.window_count || i >= kMaxWindows) return;
            const RECT_S cell = RectAndRect(Rect(cx[c], ry[r], cw[c], rh[r]), GW);
            RECT_S s = RectAndRect(GetWindowRect(p, cell), GS);
            if (resizing && c == cols - 1) s.u32Width = static_cast<HI_U32>(std::max(0, Right(GS) - s.s32X));
            if (resizing && r == rows - 1) s.u32Height = static_cast<HI_U32>(std::max(0, Bottom(GS) - s.s32Y));
            wall.window_wall_rect[i] = cell;
            wall.window_screen_rect[i] = s;
        }
}

void EditWindow(UDPSocket* sock) {
    EditTarget t;
    if (!Target(&t)) return;
    const int p = g_seat.sel_panel;
    panel_info& wall = g_seat.panels[p];
    const RECT_S S = wall.screen_rect;
    const int SW = wall.size_w, SH = wall.size_h;
    const int sw = static_cast<int>(S.u32Width), sh = static_cast<int>(S.u32Height);
    if (sw <= 0 || sh <= 0 || SW <= 0 || SH <= 0) return;
    const int mx = g_seat.mouse_x, my = g_seat.mouse_y;
    const int ux = SW * (mx - S.s32X) / sw, uy = SH * (my - S.s32Y) / sh;
    const int m = (SW * 50 / sw + 1) & ~1;
    const int cols = t.multi == -1 ? 1 : g_seat.multi_signals[t.multi].cols;
    const int rows = t.multi == -1 ? 1 : g_seat.multi_signals[t.multi].rows;

    RECT_S Wr = GroupRect(wall.window_wall_rect, t), Sr = GroupRect(wall.window_screen_rect, t);
    Axis ax{Wr.s32X, static_cast<int>(Wr.u32Width), Sr.s32X, static_cast<int>(Sr.u32Width)};
    Axis ay{Wr.s32Y, static_cast<int>(Wr.u32Height), Sr.s32Y, static_cast<int>(Sr.u32Height)};
    const bool moving = g_seat.move_flg != 0;
    const int edges = g_seat.resize_flg;
    if (moving) {
        MoveAxis(ax, ux, g_seat.move_bk_x, SW);
        MoveAxis(ay, uy, g_seat.move_bk_y, SH);
        const RECT_S s = GetWindowRect(p, Rect(ax.pos, ay.pos, ax.len, ay.len));
        ax.spos = s.s32X;
        ax.slen = static_cast<int>(s.u32Width);
        ay.spos = s.s32Y;
        ay.slen = static_cast<int>(s.u32Height);
    } else if (edges) {
        if (edges & 3) ResizeAxis(ax, edges & 1, ux, mx, SW, S.s32X, sw, cols * m, cols * 50);
        if (edges & 12) ResizeAxis(ay, edges & 4, uy, my, SH, S.s32Y, sh, rows * m, rows * 50);
    }
    Wr = RectAndRect(Rect(ax.pos, ay.pos, ax.len, ay.len), Rect(0, 0, SW, SH));
    Sr = RectAndRect(Rect(ax.spos, ay.spos, ax.slen, ay.slen), S);
    if (t.multi == -1) {
        wall.window_wall_rect[t.first] = Wr;
        wall.window_screen_rect[t.first] = Sr;
    } else {
        LayOutGroup(p, t, Wr, Sr, !moving && edges != 0);
    }
    // Dragged out of its wall: the move stops and the wall's own layout is
    // asked for again.
    if (moving && (ux < 0 || ux > SW - 1 || uy < 0 || uy > SH - 1)) {
        jpeg_tile_info& tile = g_seat.jpeg_info[kEditTile];
        tile.x = Sr.s32X + 2;
        tile.y = Sr.s32Y + 2;
        tile.w = static_cast<int>(Sr.u32Width) - 4;
        tile.h = static_cast<int>(Sr.u32Height) - 4;
        g_seat.move_flg = 0;
        g_seat.update_ui = 1;
        std::string ip;
        {
            std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
            ip = wall.ip;
        }
        GetWindows(sock, p, ip);
    }
}

void SizeLabel() {
    EditTarget t;
    if (!Target(&t)) return;
    const panel_info& wall = g_seat.panels[g_seat.sel_panel];
    const RECT_S r = GroupRect(wall.window_wall_rect, t);
    char text[40];
    snprintf(text, sizeof text, "(%d,%d),%dx%d", r.s32X, r.s32Y, static_cast<int>(r.u32Width),
             static_cast<int>(r.u32Height));
    const RECT_S S = wall.screen_rect;
    ShowSmallString(Frm(1), Frm(kFont), text, POINT_S{S.s32X + static_cast<int>(S.u32Width) / 2, S.s32Y - 24}, 0, 1);
}

bool DraggingSource() {
    const int in = g_seat.sel_input, m = g_seat.sel_multi;
    return (in >= 0 && in < g_seat.in_signal_num) || (m >= 0 && m < g_seat.multi_signal_num);
}

void PointerStep(UDPSocket* sock, int mode) {
    const LocalKVM& k = g_seat.local_kvm;
    const int dw = static_cast<int>(g_seat.drag_rect.u32Width), dh = static_cast<int>(g_seat.drag_rect.u32Height);
    RECT_S D;
    const RECT_S r = DragPart(g_seat.real_global_mouse_x, g_seat.real_global_mouse_y, k.own_col, k.own_row, &D);
    if (Empty(r)) return;
    const int bx = k.own_col * W(), by = k.own_row * H();
    const bool dragging = g_seat.mouse_drag == 20;
    if (mode == 1 && dragging && (g_seat.move_flg || g_seat.resize_flg) && ValidSelection()) {
        EditWindow(sock);
    } else if (dragging && DraggingSource()) {
        // The part of the box on this screen; a box across a border is
        // drawn half by each box.
        const RECT_S src = Rect(std::max(bx - D.s32X, 0), H() - 4 - dh + std::max(by - D.s32Y, 0),
                                static_cast<int>(r.u32Width), static_cast<int>(r.u32Height));
        Copy(1, kCanvas, r.s32X - bx, r.s32Y - by, src);
    }
    if (mode == 1 && g_seat.show_size && ValidSelection()) SizeLabel();
    if (static_cast<int>(r.u32Width) > dw / 2 && static_cast<int>(r.u32Height) > dh / 2)
        DrawMouse(Frm(1), static_cast<unsigned>(g_seat.mouse_x.load()), static_cast<unsigned>(g_seat.mouse_y.load()));
}

}  // namespace

void KvmComposeOsdPage(UDPSocket* sock, bool repainted) {
    const int mode = g_seat.ui_mode;
    if (mode == 0 || mode == 3) {
        // The last preview pictures live in frame 4; they are kept in the
        // seat canvas while frame 4 is rebuilt.
        const bool keep = mode == 3 || g_seat.local_kvm.group_count != 0;
        if (keep) KeepTiles(1, kComposed);
        if (mode == 0) {
            PreviewRebuild(repainted);
        } else {
            // The requests drawn over the pictures (push entries, dialogue
            // timers and addresses) are added and removed by the seat's
            // threads: drawn as one step against them.
            std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
            RequestRebuild();
        }
        if (keep) KeepTiles(kComposed, 1);
    }
    PreviewTiles(mode);
    IntoSeatCanvas(mode);
    PointerStep(sock, mode);
    // The time-outs end dialogues and drop list entries the seat's threads
    // add and answer: they run as one step against them.
    std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
    if (mode == 2) SeatListTimeOuts();
    if (mode == 3) RequestTimeOuts(sock);
}
