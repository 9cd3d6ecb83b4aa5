#include "kvm_osd_entry.h"

namespace {

constexpr int kCellPitchX = 220;
constexpr int kCellPitchY = 144;
constexpr int kCellW = 216;
constexpr int kCellH = 140;
constexpr int kBottomGap = 20;
constexpr int kWallGap = 100;
constexpr int kListGap = 32;

constexpr int kButtonFull = 0x02;
constexpr int kButtonDocks = 0x04;
constexpr int kButtonFree = 0x08;
constexpr int kFreeLayout = 100;

int Even(long v) { return static_cast<int>(v & ~1L); }

}  // namespace

RECT_S SeatCellRect(const OsdScreen& s, int grid_rows, int grid_cols, int r, int c) {
    return RECT_S{s.w / 2 - (grid_cols * kCellPitchX) / 2 + kCellPitchX * c,
                  s.h - grid_rows * kCellPitchY - kBottomGap + kCellPitchY * r, kCellW, kCellH};
}

int WallAreaHeight(const OsdScreen& s, int grid_rows) {
    return SeatCellRect(s, grid_rows, 1, 0, 0).s32Y - s.preview_h - kWallGap;
}

int SeatListEntryHeight(int area_h) { return (area_h / 4 - 4) & ~3; }

RECT_S WallScreenRect(const OsdScreen& s, int area_h, int size_w, int size_h) {
    const unsigned aw = static_cast<unsigned>(s.w - 2 * (s.list_w + kListGap));
    const unsigned ah = static_cast<unsigned>(area_h);
    const unsigned sw = static_cast<unsigned>(size_w);
    const unsigned sh = static_cast<unsigned>(size_h);
    if (sw == 0 || sh == 0) return RECT_S{0, 0, 0, 0};
    unsigned w, h;
    if (static_cast<unsigned long>(sw) * ah > static_cast<unsigned long>(sh) * aw) {
        w = aw;
        h = static_cast<unsigned>(static_cast<unsigned long>(sh) * aw / sw);
    } else {
        h = ah;
        w = static_cast<unsigned>(static_cast<unsigned long>(sw) * ah / sh);
    }
    return RECT_S{Even(s.w / 2 - static_cast<long>(w) / 2),
                  Even(s.preview_h + 50 + area_h / 2 - static_cast<long>(h) / 2), static_cast<HI_U32>(Even(w)),
                  static_cast<HI_U32>(Even(h))};
}

std::vector<RECT_S> BoxDocks(int size_w, int size_h, int scale_cols, int scale_rows) {
    std::vector<RECT_S> docks;
    if (scale_cols <= 0 || scale_rows <= 0) return docks;
    const unsigned sw = static_cast<unsigned>(size_w);
    const unsigned sh = static_cast<unsigned>(size_h);
    const unsigned cols = static_cast<unsigned>(scale_cols);
    const unsigned rows = static_cast<unsigned>(scale_rows);
    for (unsigned i = 0; i < rows; ++i) {
        for (unsigned j = 0; j < cols; ++j) {
            docks.push_back(RECT_S{Even(j * sw / cols), Even(i * sh / rows), static_cast<HI_U32>(Even(sw / cols)),
                                   static_cast<HI_U32>(Even(sh / rows))});
        }
    }
    return docks;
}

bool LayoutChoiceOffered(int choice, int panel_buttons, int dock_count) {
    if (choice == 0) return (panel_buttons & kButtonFull) != 0;
    if (choice >= 1 && choice <= dock_count) return (panel_buttons & kButtonDocks) != 0;
    if (choice == kFreeLayout) return (panel_buttons & kButtonFree) != 0;
    return true;
}
