#include "kvm_osd_paint.h"

#include <cstdio>

#include "compositor/hi_lowlatency_draw.h"
#include "media/hi_lowlatency_frame.h"
#include "kvm_data.h"

namespace kvm_paint {

VIDEO_FRAME_INFO_S* Frm(int i) { return &g_compositor.stVoFrmInfo[i]; }
int W() { return static_cast<int>(g_seat.kvm_size.u32Width); }
int H() { return static_cast<int>(g_seat.kvm_size.u32Height); }

RECT_S Rect(int x, int y, int w, int h) {
    return RECT_S{x, y, static_cast<HI_U32>(w < 0 ? 0 : w), static_cast<HI_U32>(h < 0 ? 0 : h)};
}

void Copy(int dst, int src, int dx, int dy, RECT_S s, bool wait) {
    if (s.u32Width == 0 || s.u32Height == 0) return;
    const HI_BOOL w = wait ? HI_TRUE : HI_FALSE;
    HI35xx_IVE_DmaCopy(Frm(dst), Frm(src), dx, dy, s.s32X, s.s32Y, s.u32Width, s.u32Height, w, w);
}

void Fill(int dst, RECT_S r, COLOR_RGB_S c) {
    if (r.u32Width == 0 || r.u32Height == 0) return;
    HI35xx_SetYUV420FrameRGB(Frm(dst), r.s32X, r.s32Y, r.u32Width, r.u32Height, MakeRGB(c.r, c.g, c.b));
}

void Blend(int dst, int first, RECT_S r, VIDEO_FRAME_INFO_S* second, int sx, int sy, int percent, bool wait) {
    if (r.u32Width == 0 || r.u32Height == 0) return;
    const HI_BOOL w = wait ? HI_TRUE : HI_FALSE;
    HI35xx_IVE_Add(Frm(dst), Frm(first), second, r.s32X, r.s32Y, r.s32X, r.s32Y, sx, sy, r.u32Width, r.u32Height, w,
                   w, static_cast<HI_U32>(percent));
}

void Item(int dst, int n, int x, int y, bool highlighted, int w) {
    if (n < 0 || w <= 0) return;
    const int picture = n / kItemsPerPicture;
    // Only four pictures exist; a later number must not read another frame.
    if (picture >= kListPictures) return;
    const int perLine = g_seat.list_num_per_line > 0 ? g_seat.list_num_per_line : 21;
    const int r = n % kItemsPerPicture;
    const RECT_S cell = Rect(g_seat.list_w * (r / perLine), 48 * (r % perLine + 1) + (highlighted ? 24 : 0), w, 24);
    Copy(dst, kFont + picture, x, y, cell, false);
}

void Sprite(int dst, RECT_S s, int x, int y, bool wait) { Copy(dst, kFont, x, y, s, wait); }

void Text(int dst, const std::string& t, int x, int y, int row) {
    ShowSmallString(Frm(dst), Frm(kFont), t.c_str(), POINT_S{x, y}, row, 0);
}

std::string CountDown(int timer) {
    char text[32];
    snprintf(text, sizeof text, "%ds...", timer / 60 + 1);
    return text;
}

bool PointerHere() { return g_seat.mouse_here != 0; }

bool ApplyPending() {
    const LocalKVM& k = g_seat.local_kvm;
    return k.apply_user != -1 && !k.apply_ip.empty() && k.apply_input != -1;
}

bool CallPending() { return g_seat.local_kvm.call_user != -1 && !g_seat.local_kvm.call_ip.empty(); }

bool ValidMulti(int m) { return m >= 0 && m < g_seat.multi_signal_num && m < kMaxMultiSignals; }

RECT_S TileRect(int j) {
    const jpeg_tile_info& t = g_seat.jpeg_info[j];
    return Rect(t.x, t.y, t.w, t.h);
}

// -1 (no label) for a row that is not set.
int InputItem(int input) { return input < 0 ? -1 : g_seat.in_group_num + input; }
int MultiItem(int multi) { return multi < 0 ? -1 : g_seat.in_group_num + g_seat.in_signal_num + multi; }
int WallItem(int wall) { return wall < 0 ? -1 : g_seat.in_group_num + g_seat.in_signal_num + g_seat.multi_signal_num + wall; }
int SeatItem(int seat) { return seat < 0 ? -1 : g_seat.in_group_num + g_seat.in_signal_num + g_seat.multi_signal_num + g_seat.panel_num + seat; }

}  // namespace kvm_paint
