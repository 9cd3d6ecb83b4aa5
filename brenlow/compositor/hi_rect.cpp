#include "compositor/hi_rect.h"

#include <cstdint>

namespace {

// Right and bottom edges wrap like the 32-bit words they are on the box.
inline uint32_t RightEdge(const RECT_S& r) { return static_cast<uint32_t>(r.s32X) + r.u32Width; }
inline uint32_t BottomEdge(const RECT_S& r) { return static_cast<uint32_t>(r.s32Y) + r.u32Height; }
inline int32_t Signed(uint32_t v) { return static_cast<int32_t>(v); }

}  // namespace

bool operator==(const RECT_S& a, const RECT_S& b) {
    return a.s32X == b.s32X && a.s32Y == b.s32Y && a.u32Width == b.u32Width && a.u32Height == b.u32Height;
}

bool operator!=(const RECT_S& a, const RECT_S& b) { return !(a == b); }

bool operator&&(const RECT_S& a, const RECT_S& b) {
    if (a.s32X >= Signed(RightEdge(b))) return false;
    if (b.s32X >= Signed(RightEdge(a))) return false;
    if (a.s32Y >= Signed(BottomEdge(b))) return false;
    if (b.s32Y >= Signed(BottomEdge(a))) return false;
    return true;
}

bool operator&&(const POINT_S& p, const RECT_S& r) {
    return r.s32X <= p.s32X && p.s32X <= Signed(RightEdge(r)) && r.s32Y <= p.s32Y && p.s32Y <= Signed(BottomEdge(r));
}

bool operator<(const RECT_S& a, const RECT_S& b) { return a.u32Width < b.u32Width && a.u32Height < b.u32Height; }
bool operator>(const RECT_S& a, const RECT_S& b) { return a.u32Width > b.u32Width && a.u32Height > b.u32Height; }

bool operator==(const SIZE_S& a, const SIZE_S& b) { return a.u32Width == b.u32Width && a.u32Height == b.u32Height; }
bool operator!=(const SIZE_S& a, const SIZE_S& b) { return !(a == b); }
bool operator==(const POINT_S& a, const POINT_S& b) { return a.s32X == b.s32X && a.s32Y == b.s32Y; }
bool operator!=(const POINT_S& a, const POINT_S& b) { return !(a == b); }

RECT_S RectAndRect(RECT_S a, RECT_S b) {
    RECT_S r{0, 0, 0, 0};
    if (!(a && b)) return r;
    r.s32X = a.s32X > b.s32X ? a.s32X : b.s32X;
    uint32_t right = RightEdge(a) < RightEdge(b) ? RightEdge(a) : RightEdge(b);
    r.u32Width = right - static_cast<uint32_t>(r.s32X);
    r.s32Y = a.s32Y > b.s32Y ? a.s32Y : b.s32Y;
    uint32_t bottom = BottomEdge(a) < BottomEdge(b) ? BottomEdge(a) : BottomEdge(b);
    r.u32Height = bottom - static_cast<uint32_t>(r.s32Y);
    return r;
}

RECT_S RectOrRect(RECT_S a, RECT_S b) {
    RECT_S r;
    r.s32X = a.s32X < b.s32X ? a.s32X : b.s32X;
    r.s32Y = a.s32Y < b.s32Y ? a.s32Y : b.s32Y;
    uint32_t right = RightEdge(a) > RightEdge(b) ? RightEdge(a) : RightEdge(b);
    uint32_t bottom = BottomEdge(a) > BottomEdge(b) ? BottomEdge(a) : BottomEdge(b);
    r.u32Width = right - static_cast<uint32_t>(r.s32X);
    r.u32Height = bottom - static_cast<uint32_t>(r.s32Y);
    return r;
}

RectList operator-(const RECT_S& a, const RECT_S& b) {
    static const RECT_S kNone{0, 0, 0, 0};
    RectList out;
    RECT_S in = RectAndRect(a, b);
    if (in == a) return out;  // covered, or a is itself "no rectangle"
    if (in == kNone) {
        out.push_back(a);
        return out;
    }
    if (a.s32Y < in.s32Y)
        out.push_back({a.s32X, a.s32Y, a.u32Width, static_cast<uint32_t>(in.s32Y) - static_cast<uint32_t>(a.s32Y)});
    if (a.s32X < in.s32X)
        out.push_back({a.s32X, in.s32Y, static_cast<uint32_t>(in.s32X) - static_cast<uint32_t>(a.s32X), in.u32Height});
    if (RightEdge(a) > RightEdge(in))
        out.push_back({Signed(RightEdge(in)), in.s32Y, RightEdge(a) - RightEdge(in), in.u32Height});
    if (BottomEdge(a) > BottomEdge(in))
        out.push_back({a.s32X, Signed(BottomEdge(in)), a.u32Width, BottomEdge(a) - BottomEdge(in)});
    return out;
}

RectList operator-(const RectList& list, const RECT_S& b) {
    RectList out;
    for (const RECT_S& e : list) {
        RectList pieces = e - b;
        out.insert(out.end(), pieces.begin(), pieces.end());
    }
    return out;
}

RectList operator-(const RECT_S& a, const RectList& list) {
    RectList rest{a};
    for (const RECT_S& b : list) rest = rest - b;
    return rest;
}

std::ostream& operator<<(std::ostream& os, const POINT_S& p) { return os << "{" << p.s32X << ", " << p.s32Y << "}"; }

std::ostream& operator<<(std::ostream& os, const SIZE_S& s) {
    return os << "{" << s.u32Width << ", " << s.u32Height << "}";
}

std::ostream& operator<<(std::ostream& os, const RECT_S& r) {
    return os << "{" << r.s32X << ", " << r.s32Y << ", " << r.u32Width << ", " << r.u32Height << "}";
}
