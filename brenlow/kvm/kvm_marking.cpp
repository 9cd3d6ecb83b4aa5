#include "kvm_marking.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "shell/global.h"
#include "compositor/hi_lowlatency.h"
#include "kvm/kvm.h"
#include "compositor/hi_lowlatency_draw.h"
#include "media/hi_lowlatency_frame.h"
#include "kvm_data.h"
#include "kvm_draw.h"
#include "kvm_screen.h"
#include "kvm_seat.h"
#include "udp_socket.h"

namespace {

constexpr unsigned kMarkPort = 12346;
constexpr int kPreviewDecoders = 10;  // all ten: no preview on this page

VIDEO_FRAME_INFO_S* Frm(int i) { return &g_compositor.stVoFrmInfo[i]; }

void Sprite(int sx, int sy, int dx, int dy, int w, int h, bool wait) {
    HI35xx_IVE_DmaCopy(Frm(1), Frm(5), dx, dy, sx, sy, static_cast<HI_U32>(w), static_cast<HI_U32>(h),
                       wait ? HI_TRUE : HI_FALSE, wait ? HI_TRUE : HI_FALSE);
}

void Toolbar() {
    const int W = static_cast<int>(g_seat.kvm_size.u32Width), H = static_cast<int>(g_seat.kvm_size.u32Height);
    const LocalKVM& k = g_seat.local_kvm;
    Sprite(W - 64, H - 350, 0, H - 268, 64, 268, false);
    Sprite(W - 128, H - 114, 0, H - 32, 32, 32, false);
    Sprite(W - 128 + 64 * (k.mark_fill ? 1 : 0), H - 146, 0, H - 64, 32, 32, false);
    Sprite(W - 128, H - 338 + 32 * k.mark_width_row, 0, H - 256 + 32 * k.mark_width_row, 32, 32, false);
    Sprite(W - 96, H - 338 + 32 * k.mark_colour_row, 32, H - 256 + 32 * k.mark_colour_row, 32, 32, true);
}

void SourcePicture() {
    const HI_U32 W = g_seat.kvm_size.u32Width, H = g_seat.kvm_size.u32Height;
    for (int i = 0; i < g_compositor.layer_num && i < kMaxLayers; ++i) {
        const RECT_S L = g_compositor.in_layers[i].stRect;
        VIDEO_FRAME_INFO_S* f = KvmDueFrame(i);
        if (f)
            HI35xx_IVE_DmaCopy(Frm(1), f, L.s32X, L.s32Y, 0, 0, W, H, HI_TRUE, HI_TRUE);
        else if (g_seatScreen.get_vpss[i] < 1)
            ShowWait(Frm(1), L, g_seatScreen.wait_p / 10);
    }
}

void SendPoint(UDPSocket* sock, int x, int y) {
    std::string source;
    {
        std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
        source = g_seat.local_kvm.cell_source[g_seat.local_kvm.own_row][g_seat.local_kvm.own_col];
    }
    const std::string box = MarkTargetOf(source);
    char text[100] = {};
    snprintf(text, sizeof text, "{ToPt;%d;%d,%d}", g_seat.local_kvm.mark_id, x & ~1, y & ~1);
    // A lost point is not sent again: the next movement sends the next.
    if (sock && !IsNoneText(box)) sock->SendTo(box.c_str(), kMarkPort, text, static_cast<long>(strlen(text)));
}

}  // namespace

std::string MarkTargetOf(const std::string& source) { return source.substr(0, source.find('-')); }

bool KvmMarkingActive() {
    return g_seat.ui_mode == 0 && g_seat.local_kvm.mark_state != 0 && g_seat.local_kvm.mark_id != 0 && g_compositor.layer_num >= 1;
}

void KvmMarkingPage(UDPSocket* sock) {
    SourcePicture();
    if (g_seat.local_kvm.mark_state == 1) Toolbar();
    KvmDrainPreviewDecoders(kPreviewDecoders);
    const int W = static_cast<int>(g_seat.kvm_size.u32Width), H = static_cast<int>(g_seat.kvm_size.u32Height);
    if (g_seat.real_global_mouse_x / W != g_seat.local_kvm.own_col || g_seat.real_global_mouse_y / H != g_seat.local_kvm.own_row) return;
    LocalKVM& k = g_seat.local_kvm;
    const int mx = g_seat.mouse_x, my = g_seat.mouse_y;
    if (k.mark_state == 2 && (mx != k.mark_x || my != k.mark_y)) {
        if (k.mark_frame) {
            // The band runs from the start point to the cross's centre.
            const int x = std::min(k.mark_x, mx + 8) & ~1;
            const int y = std::min(k.mark_y, my + 8) & ~1;
            const int w = std::abs(k.mark_x - mx - 8) & ~1;
            const int h = std::abs(k.mark_y - my - 8) & ~1;
            HI35xx_VGS_Rect(Frm(1), x, y, static_cast<HI_U32>(w), static_cast<HI_U32>(h),
                            static_cast<HI_U32>(k.mark_width), static_cast<HI_U32>(k.mark_colour));
        } else {
            SendPoint(sock, mx, my);
            k.mark_x = mx;
            k.mark_y = my;
        }
    }
    DrawMouse(Frm(1), static_cast<unsigned>(mx), static_cast<unsigned>(my));
}
