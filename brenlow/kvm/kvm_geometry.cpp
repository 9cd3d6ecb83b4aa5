#include "kvm/kvm_geometry.h"

#include "compositor/hi_rect.h"

bool PtInRect(hiRECT_S rect, int x, int y) {
    const long long right = static_cast<long long>(rect.s32X) + rect.u32Width;
    const long long bottom = static_cast<long long>(rect.s32Y) + rect.u32Height;
    return rect.s32X <= x && x <= right && rect.s32Y <= y && y <= bottom;
}

namespace {

HI_U32 EvenUp(HI_U32 v) { return (v + 1) & ~1u; }
HI_S32 EvenUp(HI_S32 v) { return (v + 1) & ~1; }

HI_U32 Round4(HI_U32 v) { return (v + 2) & ~3u; }
HI_S32 Round4(HI_S32 v) { return (v + 2) & ~3; }

}  // namespace

hiRECT_S GetWindowRect(int panel, hiRECT_S r) {
    if (panel < 0 || panel >= kMaxPanels) return hiRECT_S{0, 0, 0, 0};
    const panel_info& p = g_seat.panels[panel];
    const hiRECT_S& s = p.screen_rect;
    // A wall of no size has no picture on the screen.
    if (p.size_w <= 0 || p.size_h <= 0) return hiRECT_S{0, 0, 0, 0};
    const unsigned sw = static_cast<unsigned>(p.size_w), sh = static_cast<unsigned>(p.size_h);
    hiRECT_S out;
    out.s32X = static_cast<HI_S32>(static_cast<unsigned>(r.s32X) * s.u32Width / sw) + s.s32X;
    out.s32Y = static_cast<HI_S32>(static_cast<unsigned>(r.s32Y) * s.u32Height / sh) + s.s32Y;
    out.u32Width = r.u32Width * s.u32Width / sw;
    out.u32Height = r.u32Height * s.u32Height / sh;
    out = RectAndRect(out, s);
    out.s32X = EvenUp(out.s32X);
    out.s32Y = EvenUp(out.s32Y);
    out.u32Width = EvenUp(out.u32Width);
    out.u32Height = EvenUp(out.u32Height);
    return out;
}

int GetMultiWindowPos(int panel, int multi, int window) {
    if (panel < 0 || panel >= kMaxPanels || multi < 0 || multi >= kMaxMultiSignals) return -1;
    if (window < 0 || window >= kMaxWindows) return -1;
    const multi_signal_info& m = g_seat.multi_signals[multi];
    const panel_info& p = g_seat.panels[panel];
    if (m.rows <= 0) return -1;
    int q = -1;
    for (int r = 0; r < m.rows && r < kMultiRows && q < 0; ++r)
        for (int c = 0; c < m.cols && c < kMultiCols; ++c) {
            int s = m.signal_index[r][c];
            if (s < 0 || s >= kMaxInSignals) continue;
            if (g_seat.in_signals[s].name == p.window_name[window]) {
                q = r * m.cols + c;
                break;
            }
        }
    if (q < 0 || window < q) return -1;
    if (m.cols * m.rows + window - q > p.window_count) return -1;
    return q;
}

void CleanPanelWindow(int panel) {
    if (panel < 0 || panel >= g_seat.panel_num || panel >= kMaxPanels) return;
    panel_info& p = g_seat.panels[panel];
    if (p.window_count > kMaxWindows) p.window_count = kMaxWindows;
    const hiRECT_S wall{0, 0, static_cast<HI_U32>(p.size_w < 0 ? 0 : p.size_w),
                        static_cast<HI_U32>(p.size_h < 0 ? 0 : p.size_h)};
    auto remove = [&p](int i) {
        for (int j = i; j + 1 < p.window_count; ++j) {
            p.window_name[j] = p.window_name[j + 1];
            p.window_url[j] = p.window_url[j + 1];
            p.window_wall_rect[j] = p.window_wall_rect[j + 1];
            p.window_screen_rect[j] = p.window_screen_rect[j + 1];
            p.window_multi[j] = p.window_multi[j + 1];
        }
        --p.window_count;
    };
    for (int i = p.window_count - 1; i >= 0 && p.window_count > 0; --i) {
        hiRECT_S r = RectAndRect(p.window_wall_rect[i], wall);
        r.s32X = Round4(r.s32X);
        r.s32Y = Round4(r.s32Y);
        r.u32Width = Round4(r.u32Width);
        r.u32Height = Round4(r.u32Height);
        p.window_wall_rect[i] = r;
        const hiRECT_S& sr = p.window_screen_rect[i];
        if (sr.u32Width == 0 || sr.u32Height == 0 || r.u32Width == 0 || r.u32Height == 0) {
            remove(i);
            continue;
        }
        if (p.window_multi[i] != -1) continue;
        for (int j = i + 1; j < p.window_count; ++j)
            if (p.window_multi[j] == -1 && p.window_wall_rect[j] == r) {
                remove(i);
                break;
            }
    }
}
