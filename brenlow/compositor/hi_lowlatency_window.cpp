#include "compositor/hi_lowlatency_window.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>

#include "compositor/hi_lowlatency_draw.h"
#include "compositor/hi_lowlatency.h"
#include "media/hi_lowlatency_frame.h"
#include "compositor/hi_rect.h"
#include "mpi_vb.h"
#include "mpi_vpss.h"

#define LOG_TAG "LOW"
#include "elog.h"

namespace {

inline HI_S32 EvenUp(HI_S32 v) { return static_cast<HI_S32>((static_cast<HI_U32>(v) + 1u) & ~1u); }
inline HI_U32 EvenUp(HI_U32 v) { return (v + 1u) & ~1u; }
inline HI_U32 Round4(HI_U32 v) { return (v + 2u) & ~3u; }

// Scaling distance of a candidate width to the nearest multiple of 4.
double Distance4(double r) {
    double m = std::fmod(r, 4.0);
    return m < 4.0 - m ? m : 4.0 - m;
}

// Extra crop width (or height) whose scaled size lands nearest a multiple
// of 4, so that the scaled picture's edge falls on whole pixels.
unsigned CropEdge(unsigned w, double scale, unsigned out, unsigned limit, double cap) {
    unsigned w4 = (w + 3u) & ~3u;
    unsigned add = w4 - w;
    double best = 4.0;
    double upper = std::max(static_cast<double>(out) + 256.0, 64.0 * scale + 256.0);
    if (upper > cap) upper = cap;
    for (unsigned k = 1; k <= 2000 && best > 0.01; ++k) {
        unsigned cw = w4 + 4 * k;
        double r = cw * scale;
        if (!(r >= 64.0 && r < upper && cw > 63 && cw <= limit)) continue;
        double d = Distance4(r);
        if (d < best) {
            best = d;
            add = cw - w;
        }
    }
    return add;
}

}  // namespace

void MarkAttachPoolsOnce() {
    if (g_compositor.vpss_attach_pool_marked) return;
    std::memset(g_compositor.vpss_attach_pool, 0xFF, sizeof g_compositor.vpss_attach_pool);
    g_compositor.vpss_attach_pool_marked = true;
}

HI_U32 WindowPoolBlocks() {
    const int depth = g_media.vpss_depth > 0 ? g_media.vpss_depth : 0;
    return static_cast<HI_U32>(depth + kRingDepth + 1);
}

int SetVPSSWindow(int grp, RECT_S crop, RECT_S size, unsigned padW, unsigned padH) {
    MarkAttachPoolsOnce();
    crop.s32X = EvenUp(crop.s32X);
    crop.s32Y = EvenUp(crop.s32Y);
    crop.u32Width = Round4(crop.u32Width);
    crop.u32Height = Round4(crop.u32Height);
    size.u32Width = EvenUp(size.u32Width);
    size.u32Height = EvenUp(size.u32Height);

    HI_U32 padded = (size.u32Width + padW) * (size.u32Height + padH);
    HI_U32 twice = size.u32Width * size.u32Height * 2;
    HI_U32 blk = ((padded > twice ? padded : twice) + 15u) & ~15u;

    HI_S32 pool = -1;
    for (int i = 0; i < kAttachPoolCount; ++i) {
        VPSS_ATTACH_POOL_S& rec = g_compositor.vpss_attach_pool[i];
        if (rec.s32PoolId == -1 || rec.s32Grp != grp) continue;
        if (pool == -1 && static_cast<HI_U32>(rec.s32Size) == blk) {
            pool = rec.s32PoolId;
            continue;
        }
        HI_S32 rc = HI_MPI_VPSS_DetachVbPool(grp, 0);
        if (rc != HI_SUCCESS) log_e("Detach Pool[%d], VPSS[%d] Failed with 0x%x!", rec.s32PoolId, grp, rc);
        HI_MPI_VPSS_ResetGrp(grp);
        rc = HI_MPI_VB_DestroyPool(static_cast<VB_POOL>(rec.s32PoolId));
        if (rc != HI_SUCCESS && rc != HI_ERR_VB_UNEXIST) {
            // Still in use (BUSY): the record stays, and the next set-up
            // of this group tries again once the blocks are back.
            log_e("Destroy Pool[%d], VPSS[%d] Failed with 0x%x! Size: %d", rec.s32PoolId, grp, rc, rec.s32Size);
        } else {
            log_i("Destroy Pool[%d], VPSS[%d] Succeed. Size: %d", rec.s32PoolId, grp, rec.s32Size);
            rec.s32Size = 0;
            rec.s32PoolId = -1;
        }
    }
    if (pool == -1) {
        VB_POOL made = HI_MPI_VB_CreatePool(blk, WindowPoolBlocks(), nullptr);
        if (made == VB_INVALID_POOLID) {
            log_a("Create Pool[%d], VPSS[%d] %d failed!", -1, grp, blk);
        } else if (made >= static_cast<VB_POOL>(kAttachPoolCount)) {
            // The table has no record for it; a pool we cannot track would leak.
            log_a("Create Pool[%d], VPSS[%d] %d failed!", static_cast<HI_S32>(made), grp, blk);
            HI_MPI_VB_DestroyPool(made);
        } else {
            pool = static_cast<HI_S32>(made);
        }
    }
    if (pool != -1) {
        if (HI_MPI_VPSS_AttachVbPool(grp, 0, static_cast<VB_POOL>(pool)) != HI_SUCCESS) {
            log_a("Attach Pool[%d], VPSS[%d] Failed!", pool, grp);
            // A pool made for this call and not attached would be lost.
            if (g_compositor.vpss_attach_pool[pool].s32PoolId != pool) HI_MPI_VB_DestroyPool(static_cast<VB_POOL>(pool));
        } else {
            g_compositor.vpss_attach_pool[pool] = {pool, grp, static_cast<HI_S32>(blk)};
            log_i("Attach Pool[%d], VPSS[%d] Succeed. Size: %d", pool, grp, blk);
        }
    }

    VPSS_CROP_INFO_S cropInfo{};
    cropInfo.bEnable = HI_TRUE;
    cropInfo.enCropCoordinate = VPSS_CROP_ABS_COOR;
    cropInfo.stCropRect = crop;
    HI_S32 rc = HI_MPI_VPSS_SetGrpCrop(grp, &cropInfo);
    if (rc != HI_SUCCESS) {
        log_e("Set VPSS crop error: %x, (%d, %d, %d, %d)", rc, crop.s32X, crop.s32Y, crop.u32Width, crop.u32Height);
        return -1;
    }
    VPSS_CHN_MODE_S mode{};
    HI_MPI_VPSS_GetChnMode(grp, 0, &mode);
    mode.u32Width = size.u32Width;
    mode.u32Height = size.u32Height;
    rc = HI_MPI_VPSS_SetChnMode(grp, 0, &mode);
    if (rc != HI_SUCCESS) {
        log_e("Set VPSS size error: %x, %dx%d", rc, size.u32Width, size.u32Height);
        return -1;
    }
    std::cout << "Pool[" << static_cast<HI_U32>(pool) << "] " << "VPSS[" << grp << "] size: " << size
              << " | crop: " << crop << std::endl;
    return 0;
}

int FrameDmaCopy(VIDEO_FRAME_INFO_S dst, VIDEO_FRAME_INFO_S src, int frameWidth, POINT_S pos, RECT_S srcRect,
                 CUT_FORMAT_S form, HI_BOOL bWait, HI_BOOL bBlock) {
    VIDEO_FRAME_INFO_S* scratch = &g_compositor.stVoFrmInfo[VO_FRAME_SCRATCH];
    const HI_S32 w = static_cast<HI_S32>(srcRect.u32Width);
    const HI_U32 h = srcRect.u32Height;
    switch (form) {
        case CUT_AT_LEFT_EDGE: {
            if (w >= 32) break;  // nothing narrow about it
            if (srcRect.s32X + w >= 32) {
                // The 32 source columns ending at the cut's right edge, with
                // the kept output columns laid in behind them.
                HI35xx_IVE_DmaCopy(scratch, &dst, 32, 0, 0, pos.s32Y, 32, h, bWait, bBlock);
                HI35xx_IVE_DmaCopy(scratch, &src, w, 0, srcRect.s32X + w - 32, srcRect.s32Y, 32, h, bWait, bBlock);
                return HI35xx_IVE_DmaCopy(&dst, scratch, 0, pos.s32Y, 32, 0, 32, h, bWait, bBlock);
            }
            // Too close to the source's left edge for that: take the 32
            // columns starting at the cut instead, and lay the kept output
            // columns w .. 31 over their tail from a second saved copy.
            HI35xx_IVE_DmaCopy(scratch, &dst, 64, 0, 0, pos.s32Y, 32, h, bWait, bBlock);
            HI35xx_IVE_DmaCopy(scratch, &src, 32, 0, srcRect.s32X, srcRect.s32Y, 32, h, bWait, bBlock);
            HI35xx_IVE_DmaCopy(scratch, scratch, 32 + w, 0, 64 + w, 0, 32, h, bWait, bBlock);
            return HI35xx_IVE_DmaCopy(&dst, scratch, 0, pos.s32Y, 32, 0, 32, h, bWait, bBlock);
        }
        case CUT_AT_RIGHT_EDGE: {
            if (w >= 32) break;
            HI35xx_IVE_DmaCopy(scratch, &dst, 0, 0, frameWidth - 32, pos.s32Y, 32, h, bWait, bBlock);
            // The cut's own source columns, wherever the cut starts in its window.
            HI35xx_IVE_DmaCopy(scratch, &src, 32 - w, 0, srcRect.s32X, srcRect.s32Y, 32, h, bWait, bBlock);
            return HI35xx_IVE_DmaCopy(&dst, scratch, frameWidth - 32, pos.s32Y, 0, 0, 32, h, bWait, bBlock);
        }
        default:
            break;
    }
    return HI35xx_IVE_DmaCopy(&dst, &src, pos.s32X, pos.s32Y, srcRect.s32X, srcRect.s32Y, srcRect.u32Width, h, bWait,
                              bBlock);
}

VPSS_WINDOW_PLAN_S PlanVpssWindow(RECT_S c, RECT_S r, SIZE_S pic) {
    VPSS_WINDOW_PLAN_S plan{};
    const HI_U32 W = pic.u32Width, H = pic.u32Height;
    plan.dmaOffset = {0, 0};
    if (c.u32Width == 1920 && c.u32Height == 1080) {
        plan.whole = true;
        plan.crop = {0, 0, W, H};
        plan.size = r;
        plan.addW = plan.addH = 16;
        return plan;
    }
    HI_U32 x = (static_cast<HI_U32>(c.s32X) * W + 960) / 1920, w = (c.u32Width * W + 960) / 1920;
    HI_U32 y = (static_cast<HI_U32>(c.s32Y) * H + 540) / 1080, h = (c.u32Height * H + 540) / 1080;
    x &= ~1u;
    if (x + w > W) w = W - x;
    y &= ~1u;
    if (y + h > H) h = H - y;
    if (w == 0 || h == 0) {  // nothing of the picture is left to show
        plan.crop = {static_cast<HI_S32>(x), static_cast<HI_S32>(y), w, h};
        plan.size = r;
        return plan;
    }
    double sx = static_cast<double>(r.u32Width) / w, sy = static_cast<double>(r.u32Height) / h;
    unsigned addW = CropEdge(w, sx, r.u32Width, W, 3840.0);
    unsigned addH = CropEdge(h, sy, r.u32Height, H, 2160.0);
    if (x + w + addW > W) {
        HI_U32 over = x + w + addW - W;
        if (static_cast<int64_t>(x) - over < 0) {
            addW -= over;
        } else {
            x -= over;
            plan.dmaOffset.s32X = static_cast<HI_S32>(static_cast<HI_U32>(over * sx + 0.5) & ~1u);
        }
    }
    if (y + h + addH > H) {
        HI_U32 over = y + h + addH - H;
        if (static_cast<int64_t>(y) - over < 0) {
            addH -= over;
        } else {
            y -= over;
            plan.dmaOffset.s32Y = static_cast<HI_S32>(static_cast<HI_U32>(over * sy + 0.5) & ~1u);
        }
    }
    plan.crop = {static_cast<HI_S32>(x), static_cast<HI_S32>(y), w + addW, h + addH};
    plan.size = {r.s32X, r.s32Y, static_cast<HI_U32>(r.u32Width + addW * sx + 0.5) & ~1u,
                 static_cast<HI_U32>(r.u32Height + addH * sy + 0.5) & ~1u};
    plan.addW = addW;
    plan.addH = addH;
    return plan;
}

