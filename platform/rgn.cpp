// Overlay regions of the software platform.

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "mpi_region.h"
#include "mpi_sys.h"
#include "mpp_core.h"
#include "mpp_modules.h"
#include "mpp_pixels.h"

namespace {

struct Canvas {
    HI_U32 phys = 0;
    uint8_t* virt = nullptr;
};

struct Region {
    RGN_ATTR_S attr{};
    HI_U32 stride = 0;
    Canvas shown, drawing;  // drawn into `drawing`, blended from `shown`
    std::map<VPSS_GRP, RGN_CHN_ATTR_S> attached;
};

struct Regions {
    std::mutex mutex;
    std::map<RGN_HANDLE, std::unique_ptr<Region>> regions;
};

Regions& R() {
    static Regions* r = new Regions;
    return *r;
}

HI_S32 Done(const char* call, HI_S32 rc, RGN_HANDLE h) {
    mpp::Trace(call, rc, "handle=" + std::to_string(h));
    return rc;
}

void FreeCanvas(Canvas& c) {
    if (c.virt) HI_MPI_SYS_MmzFree(c.phys, c.virt);
    c = Canvas();
}

void ResetAll() {
    Regions& r = R();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (auto& it : r.regions) {
        FreeCanvas(it.second->shown);
        FreeCanvas(it.second->drawing);
    }
    r.regions.clear();
}

struct Registration {
    Registration() { mpp::RegisterReset(ResetAll); }
} registration;

HI_U32 CanvasBytes(const Region& g) { return g.stride * g.attr.unAttr.stOverlay.stSize.u32Height; }

// A call on an existing region, after the caller's own checks: `body(region)`
// runs under the regions' lock and its result is journalled.
template <typename Body>
HI_S32 OnRegion(const char* call, RGN_HANDLE h, Body body) {
    Regions& r = R();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.regions.find(h);
    if (it == r.regions.end()) return Done(call, HI_ERR_RGN_UNEXIST, h);
    return Done(call, body(*it->second), h);
}

}  // namespace

namespace mpp {

void BlendGroupRegions(VPSS_GRP grp, HI_U32 overlayMask, const VIDEO_FRAME_INFO_S& frame) {
    const VIDEO_FRAME_S& f = frame.stVFrame;
    uint8_t* planes[3];
    if (!FramePlanes(f, planes)) return;
    bool is420 = f.enPixelFormat == PIXEL_FORMAT_YUV_SEMIPLANAR_420;
    Regions& r = R();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::vector<std::pair<HI_U32, Region*>> order;
    for (auto& it : r.regions) {
        auto a = it.second->attached.find(grp);
        if (a == it.second->attached.end() || !a->second.bShow) continue;
        HI_U32 layer = a->second.unChnAttr.stOverlayChn.u32Layer;
        if (layer < 32 && !(overlayMask & (1u << layer))) continue;
        order.push_back({layer, it.second.get()});
    }
    std::sort(order.begin(), order.end(), [](auto& a, auto& b) { return a.first < b.first; });
    for (auto& o : order) {
        Region& g = *o.second;
        const OVERLAY_CHN_ATTR_S& ca = g.attached[grp].unChnAttr.stOverlayChn;
        int rw = static_cast<int>(g.attr.unAttr.stOverlay.stSize.u32Width);
        int rh = static_cast<int>(g.attr.unAttr.stOverlay.stSize.u32Height);
        int fg = static_cast<int>(std::min<HI_U32>(ca.u32FgAlpha, 255)), bg = static_cast<int>(std::min<HI_U32>(ca.u32BgAlpha, 255));
        if (fg == 0 && bg == 0) continue;
        // Only the part of the canvas that lies on the picture is visited.
        int y0 = std::max(0, -ca.stPoint.s32Y), y1 = std::min(rh, static_cast<int>(f.u32Height) - ca.stPoint.s32Y);
        int x0 = std::max(0, -ca.stPoint.s32X), x1 = std::min(rw, static_cast<int>(f.u32Width) - ca.stPoint.s32X);
        for (int y = y0; y < y1; ++y) {
            int oy = ca.stPoint.s32Y + y;
            const uint16_t* src = reinterpret_cast<const uint16_t*>(g.shown.virt + static_cast<size_t>(y) * g.stride);
            uint8_t* ly = planes[0] + static_cast<size_t>(oy) * f.u32Stride[0];
            uint8_t* lc = planes[1] + static_cast<size_t>(is420 ? oy / 2 : oy) * f.u32Stride[1];
            bool chromaRow = !is420 || (oy % 2 == 0);
            for (int x = x0; x < x1; ++x) {
                int ox = ca.stPoint.s32X + x;
                uint16_t p = src[x];
                int a = (p & 0x8000) ? fg : bg;
                if (a == 0) continue;
                int r5 = (p >> 10) & 31, g5 = (p >> 5) & 31, b5 = p & 31;
                Yuv c = RgbToYuv((r5 << 3) | (r5 >> 2), (g5 << 3) | (g5 >> 2), (b5 << 3) | (b5 >> 2));
                ly[ox] = static_cast<uint8_t>((c.y * a + ly[ox] * (255 - a) + 127) / 255);
                if (chromaRow && (ox % 2 == 0)) {
                    uint8_t* vu = lc + ox;
                    vu[0] = static_cast<uint8_t>((c.v * a + vu[0] * (255 - a) + 127) / 255);
                    vu[1] = static_cast<uint8_t>((c.u * a + vu[1] * (255 - a) + 127) / 255);
                }
            }
        }
    }
}

}  // namespace mpp

HI_S32 HI_MPI_RGN_Create(RGN_HANDLE h, const RGN_ATTR_S* attr) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    if (!attr) return Done(__func__, HI_ERR_RGN_NULL_PTR, h);
    if (h >= RGN_HANDLE_MAX) return Done(__func__, HI_ERR_RGN_INVALID_CHNID, h);
    if (attr->enType != OVERLAY_RGN && attr->enType != OVERLAYEX_RGN) return Done(__func__, HI_ERR_RGN_NOT_SUPPORT, h);
    const OVERLAY_ATTR_S& o = attr->unAttr.stOverlay;
    if (o.enPixelFmt != PIXEL_FORMAT_RGB_1555 || o.stSize.u32Width < 2 || o.stSize.u32Height < 2 ||
        o.stSize.u32Width > 8192 || o.stSize.u32Height > 8192)
        return Done(__func__, HI_ERR_RGN_ILLEGAL_PARAM, h);
    Regions& r = R();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.regions.count(h)) return Done(__func__, HI_ERR_RGN_EXIST, h);
    auto g = std::make_unique<Region>();
    g->attr = *attr;
    g->stride = (o.stSize.u32Width * 2 + 15) & ~15u;
    HI_U32 bytes = CanvasBytes(*g);
    void* v1 = nullptr;
    void* v2 = nullptr;
    if (HI_MPI_SYS_MmzAlloc(&g->shown.phys, &v1, "rgn", nullptr, bytes) != HI_SUCCESS)
        return Done(__func__, HI_ERR_RGN_NOMEM, h);
    g->shown.virt = static_cast<uint8_t*>(v1);
    if (HI_MPI_SYS_MmzAlloc(&g->drawing.phys, &v2, "rgn", nullptr, bytes) != HI_SUCCESS) {
        FreeCanvas(g->shown);
        return Done(__func__, HI_ERR_RGN_NOMEM, h);
    }
    g->drawing.virt = static_cast<uint8_t*>(v2);
    // Background colour everywhere to begin with.
    uint16_t bgc = static_cast<uint16_t>(o.u32BgColor);
    for (HI_U32 i = 0; i < bytes / 2; ++i) {
        std::memcpy(g->shown.virt + 2 * i, &bgc, 2);
        std::memcpy(g->drawing.virt + 2 * i, &bgc, 2);
    }
    r.regions[h] = std::move(g);
    return Done(__func__, HI_SUCCESS, h);
}

HI_S32 HI_MPI_RGN_Destroy(RGN_HANDLE h) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    Regions& r = R();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.regions.find(h);
    if (it == r.regions.end()) return Done(__func__, HI_ERR_RGN_UNEXIST, h);
    FreeCanvas(it->second->shown);
    FreeCanvas(it->second->drawing);
    r.regions.erase(it);
    return Done(__func__, HI_SUCCESS, h);
}

HI_S32 HI_MPI_RGN_GetAttr(RGN_HANDLE h, RGN_ATTR_S* attr) {
    if (!attr) return Done(__func__, HI_ERR_RGN_NULL_PTR, h);
    return OnRegion(__func__, h, [&](Region& g) -> HI_S32 {
        *attr = g.attr;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_RGN_SetAttr(RGN_HANDLE h, const RGN_ATTR_S* attr) {
    if (!attr) return Done(__func__, HI_ERR_RGN_NULL_PTR, h);
    return OnRegion(__func__, h, [&](Region& g) -> HI_S32 {
        // Only the background colour may change; the canvas size is fixed.
        if (std::memcmp(&attr->unAttr.stOverlay.stSize, &g.attr.unAttr.stOverlay.stSize, sizeof(SIZE_S)) != 0) {
            return HI_ERR_RGN_NOT_PERM;
        }
        g.attr.unAttr.stOverlay.u32BgColor = attr->unAttr.stOverlay.u32BgColor;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_RGN_SetBitMap(RGN_HANDLE h, const BITMAP_S* bitmap) {
    if (!bitmap || !bitmap->pData) return Done(__func__, HI_ERR_RGN_NULL_PTR, h);
    return OnRegion(__func__, h, [&](Region& g) -> HI_S32 {
        if (bitmap->enPixelFormat != PIXEL_FORMAT_RGB_1555) return HI_ERR_RGN_ILLEGAL_PARAM;
        HI_U32 w = std::min(bitmap->u32Width, g.attr.unAttr.stOverlay.stSize.u32Width);
        HI_U32 hh = std::min(bitmap->u32Height, g.attr.unAttr.stOverlay.stSize.u32Height);
        const auto* src = static_cast<const uint8_t*>(bitmap->pData);
        for (HI_U32 y = 0; y < hh; ++y) std::memcpy(g.shown.virt + y * g.stride, src + y * bitmap->u32Width * 2, w * 2);
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_RGN_AttachToChn(RGN_HANDLE h, const MPP_CHN_S* chn, const RGN_CHN_ATTR_S* attr) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    if (!chn || !attr) return Done(__func__, HI_ERR_RGN_NULL_PTR, h);
    if (chn->enModId != HI_ID_VPSS || !mpp::VpssGroupExists(chn->s32DevId))
        return Done(__func__, HI_ERR_RGN_INVALID_CHNID, h);
    return OnRegion(__func__, h, [&](Region& g) -> HI_S32 {
        if (g.attached.count(chn->s32DevId)) return HI_ERR_RGN_EXIST;
        g.attached[chn->s32DevId] = *attr;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_RGN_DetachFromChn(RGN_HANDLE h, const MPP_CHN_S* chn) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    if (!chn) return Done(__func__, HI_ERR_RGN_NULL_PTR, h);
    return OnRegion(__func__, h, [&](Region& g) -> HI_S32 {
        if (!g.attached.erase(chn->s32DevId)) return HI_ERR_RGN_UNEXIST;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_RGN_SetDisplayAttr(RGN_HANDLE h, const MPP_CHN_S* chn, const RGN_CHN_ATTR_S* attr) {
    if (!chn || !attr) return Done(__func__, HI_ERR_RGN_NULL_PTR, h);
    return OnRegion(__func__, h, [&](Region& g) -> HI_S32 {
        auto a = g.attached.find(chn->s32DevId);
        if (a == g.attached.end()) return HI_ERR_RGN_UNEXIST;
        a->second = *attr;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_RGN_GetDisplayAttr(RGN_HANDLE h, const MPP_CHN_S* chn, RGN_CHN_ATTR_S* attr) {
    if (!chn || !attr) return Done(__func__, HI_ERR_RGN_NULL_PTR, h);
    return OnRegion(__func__, h, [&](Region& g) -> HI_S32 {
        auto a = g.attached.find(chn->s32DevId);
        if (a == g.attached.end()) return HI_ERR_RGN_UNEXIST;
        *attr = a->second;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_RGN_GetCanvasInfo(RGN_HANDLE h, RGN_CANVAS_INFO_S* info) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    if (!info) return Done(__func__, HI_ERR_RGN_NULL_PTR, h);
    return OnRegion(__func__, h, [&](Region& g) -> HI_S32 {
        info->u32PhyAddr = g.drawing.phys;
        info->u32VirtAddr = reinterpret_cast<HI_UL>(g.drawing.virt);
        info->stSize = g.attr.unAttr.stOverlay.stSize;
        info->u32Stride = g.stride;
        info->enPixelFmt = g.attr.unAttr.stOverlay.enPixelFmt;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_RGN_UpdateCanvas(RGN_HANDLE h) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    return OnRegion(__func__, h, [&](Region& g) -> HI_S32 {
        // The drawing canvas keeps its content, so the program can draw on it
        // incrementally.
        std::memcpy(g.shown.virt, g.drawing.virt, CanvasBytes(g));
        return HI_SUCCESS;
    });
}
