#include "kvm_mouse.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "compositor/hi_rect.h"

namespace {

constexpr int kDropW = 320;
constexpr int kDropH = 204;

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The pointer a seat text left anywhere an int reaches, moved by a frame:
// summed wide, so the step cannot overflow before the clamp.
int Step(int at, int by, int hi) {
    const long long to = static_cast<long long>(at) + by;
    return static_cast<int>(to < 0 ? 0 : (to > hi ? hi : to));
}

}  // namespace

bool AccumulatePointer(const uint8_t* frame, size_t len, int cols, int rows, int w, int h, SeatPointer* p) {
    if (len != 7 || frame[0] != 0x57 || frame[1] != 0xAB || frame[2] != 0x02) return false;
    const int buttons = frame[3];
    const int dx = static_cast<int8_t>(frame[4]);
    const int dy = static_cast<int8_t>(frame[5]);
    const int wheel = static_cast<int8_t>(frame[6]);

    p->x = Step(p->x, dx, cols * w - 1);
    p->y = Step(p->y, dy, rows * h - 1);

    int flags = wheel * 256;
    if (buttons != p->last_key) {
        const bool was_down = (p->last_key & 1) != 0;
        const bool is_down = (buttons & 1) != 0;
        if (was_down && !is_down) {
            flags += kMouseRelease;
        } else if (!was_down && is_down) {
            if (p->delay != 0 && std::abs(p->x - p->press_x) <= kDoubleClickReach &&
                std::abs(p->y - p->press_y) <= kDoubleClickReach) {
                flags += kMouseDouble;
                p->delay = 0;
            } else {
                flags += kMousePress;
                p->press_x = p->x;
                p->press_y = p->y;
                p->delay = kDoubleClickFrames;
            }
        }
        p->last_key = buttons;
        if (buttons & 0x04) flags += kMouseMiddle;
        if (buttons & 0x02) flags += kMouseRight;
    }
    p->flags = flags;
    return true;
}

int ToggleMute(int volume) {
    if (volume <= 100) return volume + 1000;
    return Clamp(volume - 1000, -100, 0);
}

int WheelVolume(int volume, int step, bool* send) {
    if (volume > 100) volume = Clamp(volume - 1000, -49, -1);
    // A seat box may have set any volume: the sum is taken wide.
    const long long v = static_cast<long long>(volume) + step;
    volume = v < -51 ? -51 : (v > 1 ? 1 : static_cast<int>(v));
    *send = volume >= -50 && volume <= 0;
    return volume;
}

void MixWeightText(int volume, char* out, size_t size) {
    if (volume >= -50 && volume <= 0)
        snprintf(out, size, "{SetAoMixWeight;-1:%d}", volume);
    else
        snprintf(out, size, "{SetAoMixWeight;-1:-100}");
}

std::vector<RECT_S> FillMultiView(const RECT_S& r, int cols, int rows) {
    std::vector<RECT_S> out;
    if (cols <= 0 || rows <= 0) return out;
    const int w = static_cast<int>(r.u32Width);
    const int h = static_cast<int>(r.u32Height);
    int y = r.s32Y;
    for (int row = 0; row < rows; ++row) {
        int height = (r.s32Y + static_cast<int>(std::lround(static_cast<double>(row + 1) * h / rows)) - y) & ~3;
        if (height < 0) height = 0;
        int x = r.s32X;
        for (int col = 0; col < cols; ++col) {
            int width = (r.s32X + static_cast<int>(std::lround(static_cast<double>(col + 1) * w / cols)) - x) & ~3;
            if (width < 0) width = 0;
            out.push_back(RECT_S{x, y, static_cast<HI_U32>(width), static_cast<HI_U32>(height)});
            x += width;
        }
        y += height;
    }
    return out;
}

RECT_S FreeDropRect(const RECT_S& screen, int px, int py) {
    const int right = screen.s32X + static_cast<int>(screen.u32Width) - kDropW;
    const int bottom = screen.s32Y + static_cast<int>(screen.u32Height) - kDropH;
    int x = px - kDropW / 2;
    int y = py - kDropH / 2;
    if (x > right) x = right;
    if (x < screen.s32X) x = screen.s32X;
    if (y > bottom) y = bottom;
    if (y < screen.s32Y) y = screen.s32Y;
    return RectAndRect(RECT_S{x, y, kDropW, kDropH}, screen);
}

RECT_S ScreenToWall(const RECT_S& r, const RECT_S& screen, int size_w, int size_h) {
    if (screen.u32Width == 0 || screen.u32Height == 0) return RECT_S{0, 0, 0, 0};
    const long sw = screen.u32Width;
    const long sh = screen.u32Height;
    return RECT_S{static_cast<HI_S32>(size_w * static_cast<long>(r.s32X - screen.s32X) / sw),
                  static_cast<HI_S32>(size_h * static_cast<long>(r.s32Y - screen.s32Y) / sh),
                  static_cast<HI_U32>(size_w * static_cast<long>(r.u32Width) / sw),
                  static_cast<HI_U32>(size_h * static_cast<long>(r.u32Height) / sh)};
}
