// Scaler groups of the software platform.

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "mpi_vb.h"
#include "mpi_vpss.h"
#include "mpp_core.h"
#include "mpp_memory.h"
#include "mpp_modules.h"
#include "mpp_pixels.h"

namespace {

struct Channel {
    bool enabled = false;
    VPSS_CHN_ATTR_S attr{};
    VPSS_CHN_MODE_S mode{};
    HI_U32 depth = 0;
    ROTATE_E rotate = ROTATE_NONE;
    HI_U32 overlayMask = 0;
    VB_POOL pool = VB_INVALID_POOLID;
    std::deque<VIDEO_FRAME_INFO_S> queue;  // each holds one block reference
    int rateCredit = 0;
};

struct Group {
    VPSS_GRP_ATTR_S attr{};
    VPSS_GRP_PARAM_S param{};
    VPSS_CROP_INFO_S crop{};
    VPSS_FRAME_RATE_S rate{-1, -1};
    bool started = false;
    int rateCredit = 0;
    Channel chn[VPSS_MAX_CHN_NUM];
    std::mutex mutex;
    std::condition_variable arrived;
};

struct Vpss {
    std::mutex mutex;  // guards the map; each group has its own lock
    std::map<VPSS_GRP, std::shared_ptr<Group>> groups;
    VPSS_MOD_PARAM_S modParam{};
};

Vpss& V() {
    static Vpss* v = new Vpss;
    return *v;
}

std::shared_ptr<Group> Find(VPSS_GRP grp) {
    Vpss& v = V();
    std::lock_guard<std::mutex> lock(v.mutex);
    auto it = v.groups.find(grp);
    return it == v.groups.end() ? nullptr : it->second;
}

HI_S32 Done(const char* call, HI_S32 rc, VPSS_GRP grp, int chn = -1) {
    char detail[48];
    if (chn >= 0)
        std::snprintf(detail, sizeof detail, "grp=%d chn=%d", grp, chn);
    else
        std::snprintf(detail, sizeof detail, "grp=%d", grp);
    mpp::Trace(call, rc, detail);
    return rc;
}

bool GrpValid(VPSS_GRP grp) { return grp >= 0 && grp < VPSS_MAX_GRP_NUM; }
bool ChnValid(VPSS_CHN chn) { return chn >= 0 && chn < VPSS_MAX_CHN_NUM; }

void DropQueue(Channel& c) {
    for (auto& f : c.queue) mpp::FrameRelease(f);
    c.queue.clear();
}

// Keeps `dst` of every `src` frames; -1 or equal rates keep all.
bool RatePass(const VPSS_FRAME_RATE_S& r, int* credit) {
    if (r.s32SrcFrmRate <= 0 || r.s32DstFrmRate <= 0 || r.s32DstFrmRate >= r.s32SrcFrmRate) return true;
    *credit += r.s32DstFrmRate;
    if (*credit >= r.s32SrcFrmRate) {
        *credit -= r.s32SrcFrmRate;
        return true;
    }
    return false;
}

RECT_S CropRect(const Group& g, const VIDEO_FRAME_S& in) {
    RECT_S whole{0, 0, in.u32Width, in.u32Height};
    if (!g.crop.bEnable) return whole;
    RECT_S r = g.crop.stCropRect;
    if (g.crop.enCropCoordinate == VPSS_CROP_RATIO_COOR) {
        r.s32X = static_cast<HI_S32>(static_cast<int64_t>(r.s32X) * in.u32Width / 1000);
        r.s32Y = static_cast<HI_S32>(static_cast<int64_t>(r.s32Y) * in.u32Height / 1000);
        r.u32Width = static_cast<HI_U32>(static_cast<uint64_t>(r.u32Width) * in.u32Width / 1000);
        r.u32Height = static_cast<HI_U32>(static_cast<uint64_t>(r.u32Height) * in.u32Height / 1000);
    }
    // A crop reaching past the picture takes what is inside it.
    int64_t x0 = std::max<int64_t>(0, r.s32X), y0 = std::max<int64_t>(0, r.s32Y);
    int64_t x1 = std::min<int64_t>(in.u32Width, static_cast<int64_t>(r.s32X) + r.u32Width);
    int64_t y1 = std::min<int64_t>(in.u32Height, static_cast<int64_t>(r.s32Y) + r.u32Height);
    if (x1 - x0 < 2 || y1 - y0 < 2) return whole;
    return RECT_S{static_cast<HI_S32>(x0 & ~1), static_cast<HI_S32>(y0 & ~1), static_cast<HI_U32>((x1 - (x0 & ~1)) & ~1),
                  static_cast<HI_U32>((y1 - (y0 & ~1)) & ~1)};
}

void DrawBorder(const VIDEO_FRAME_S& f, const BORDER_S& b) {
    uint8_t* planes[3];
    if (!mpp::FramePlanes(f, planes)) return;
    mpp::Yuv c = mpp::RgbWordToYuv(b.u32Color);
    int w = static_cast<int>(f.u32Width), h = static_cast<int>(f.u32Height);
    bool is420 = f.enPixelFormat == PIXEL_FORMAT_YUV_SEMIPLANAR_420;
    auto fill = [&](int x, int y, int rw, int rh) {
        x = std::max(0, x) & ~1;
        y = std::max(0, y) & ~1;
        rw = std::min(rw, w - x);
        rh = std::min(rh, h - y);
        if (rw <= 0 || rh <= 0) return;
        mpp::FillPlane8({planes[0] + static_cast<size_t>(y) * f.u32Stride[0] + x, static_cast<int>(f.u32Stride[0]), rw, rh},
                        c.y);
        int cy = is420 ? y / 2 : y, ch = is420 ? (rh + 1) / 2 : rh;
        mpp::FillPlane16({planes[1] + static_cast<size_t>(cy) * f.u32Stride[1] + x, static_cast<int>(f.u32Stride[1]),
                          (rw + 1) / 2, ch},
                         c.v, c.u);
    };
    int top = static_cast<int>(b.u32TopWidth), bottom = static_cast<int>(b.u32BottomWidth);
    int left = static_cast<int>(b.u32LeftWidth), right = static_cast<int>(b.u32RightWidth);
    fill(0, 0, w, top);
    fill(0, h - bottom, w, bottom);
    fill(0, 0, left, h);
    fill(w - right, 0, right, h);
}

// A channel's picture is read from its queue (a user channel with a depth)
// or taken by what is bound after it.
bool Queued(const Channel& c) { return c.mode.enChnMode == VPSS_CHN_MODE_USER && c.depth > 0; }

// What is bound after a channel only reads its pictures (a display shows
// them, an encoder copies them), and a picture that came through a bind is
// one its maker has let go of. A channel nobody reads from its queue that
// would copy such a picture unchanged passes the picture itself on.
bool PassesUnchanged(const Channel& c, const VIDEO_FRAME_INFO_S& input, const RECT_S& crop, HI_U32 w, HI_U32 h,
                     PIXEL_FORMAT_E fmt) {
    const VIDEO_FRAME_S& in = input.stVFrame;
    return c.pool == VB_INVALID_POOLID && c.rotate == ROTATE_NONE && !c.attr.bBorderEn && c.overlayMask == 0 &&
           crop.s32X == 0 && crop.s32Y == 0 && w == in.u32Width && h == in.u32Height && fmt == in.enPixelFormat &&
           in.enCompressMode == COMPRESS_MODE_NONE && mpp::BlockOfPhys(in.u32PhyAddr[0]) != VB_INVALID_HANDLE;
}

// One channel's picture from the cropped input. Returns the new frame with a
// block reference held, or false.
bool MakeChannelFrame(VPSS_GRP grp, Channel& c, const VIDEO_FRAME_INFO_S& input, bool bound, const RECT_S& crop,
                      VIDEO_FRAME_INFO_S* out) {
    const VIDEO_FRAME_S& in = input.stVFrame;
    HI_U32 w = crop.u32Width, h = crop.u32Height;
    if (c.mode.enChnMode == VPSS_CHN_MODE_USER && c.mode.u32Width && c.mode.u32Height) {
        w = c.mode.u32Width;
        h = c.mode.u32Height;
    }
    PIXEL_FORMAT_E fmt = c.mode.enPixelFormat == PIXEL_FORMAT_YUV_SEMIPLANAR_422 ? PIXEL_FORMAT_YUV_SEMIPLANAR_422
                                                                              : PIXEL_FORMAT_YUV_SEMIPLANAR_420;
    if (bound && !Queued(c) && PassesUnchanged(c, input, crop, w, h, fmt)) {
        *out = input;
        mpp::FrameAddRef(*out);
        return true;
    }
    VB_BLK blk = c.pool != VB_INVALID_POOLID ? mpp::AllocFrame(c.pool, w, h, fmt, out) : VB_INVALID_HANDLE;
    if (blk == VB_INVALID_HANDLE) blk = mpp::AllocFrameForModule(VB_UID_VPSS, w, h, fmt, out);
    if (blk == VB_INVALID_HANDLE) return false;
    bool quarter = c.rotate == ROTATE_90 || c.rotate == ROTATE_270;
    if (c.rotate == ROTATE_NONE) {
        mpp::ScaleInto(in, crop, out->stVFrame, RECT_S{0, 0, w, h});
    } else {
        // Scale into a scratch picture of the unrotated size, then turn it.
        HI_U32 sw = quarter ? h : w, sh = quarter ? w : h;
        VIDEO_FRAME_INFO_S tmp;
        VB_BLK t = mpp::AllocFrameForModule(VB_UID_VPSS, sw, sh, fmt, &tmp);
        if (t == VB_INVALID_HANDLE) {
            mpp::BlockRelease(blk);
            return false;
        }
        mpp::ScaleInto(in, crop, tmp.stVFrame, RECT_S{0, 0, sw, sh});
        uint8_t *sp[3], *dp[3];
        if (mpp::FramePlanes(tmp.stVFrame, sp) && mpp::FramePlanes(out->stVFrame, dp)) {
            int turns = c.rotate == ROTATE_90 ? 1 : c.rotate == ROTATE_180 ? 2 : 3;
            mpp::RotatePlane8({sp[0], static_cast<int>(tmp.stVFrame.u32Stride[0]), static_cast<int>(sw), static_cast<int>(sh)},
                              {dp[0], static_cast<int>(out->stVFrame.u32Stride[0]), static_cast<int>(w), static_cast<int>(h)},
                              turns);
            int crows = fmt == PIXEL_FORMAT_YUV_SEMIPLANAR_420 ? 2 : 1;
            mpp::RotatePlane16({sp[1], static_cast<int>(tmp.stVFrame.u32Stride[1]), static_cast<int>(sw / 2),
                                static_cast<int>(sh / crows)},
                               {dp[1], static_cast<int>(out->stVFrame.u32Stride[1]), static_cast<int>(w / 2),
                                static_cast<int>(h / crows)},
                               turns);
        }
        mpp::BlockRelease(t);
    }
    if (c.attr.bBorderEn) DrawBorder(out->stVFrame, c.attr.stBorder);
    if (c.overlayMask) mpp::BlendGroupRegions(grp, c.overlayMask, *out);
    out->stVFrame.u64pts = in.u64pts;
    out->stVFrame.u32TimeRef = in.u32TimeRef;
    out->stVFrame.u32PrivateData = in.u32PrivateData;
    return true;
}

// Whether a frame sent to the group now would be made into a picture that
// someone takes.
bool GroupWanted(VPSS_GRP grp) {
    std::shared_ptr<Group> g = Find(grp);
    if (!g) return false;
    std::vector<VPSS_CHN> bound;
    {
        std::lock_guard<std::mutex> lock(g->mutex);
        if (!g->started) return false;
        for (VPSS_CHN c = 0; c < VPSS_MAX_CHN_NUM; ++c) {
            if (!g->chn[c].enabled) continue;
            if (Queued(g->chn[c])) return true;
            bound.push_back(c);
        }
    }
    for (VPSS_CHN c : bound)
        if (mpp::Wanted(MPP_CHN_S{HI_ID_VPSS, grp, c})) return true;
    return false;
}

HI_S32 Process(VPSS_GRP grp, const VIDEO_FRAME_INFO_S& input, bool bound) {
    std::shared_ptr<Group> g = Find(grp);
    if (!g) return HI_ERR_VPSS_UNEXIST;
    const VIDEO_FRAME_S& in = input.stVFrame;
    if (in.enPixelFormat != PIXEL_FORMAT_YUV_SEMIPLANAR_420 && in.enPixelFormat != PIXEL_FORMAT_YUV_SEMIPLANAR_422)
        return HI_ERR_VPSS_NOT_SUPPORT;
    uint8_t* planes[3];
    if (!mpp::FramePlanes(in, planes)) return HI_ERR_VPSS_ILLEGAL_PARAM;
    if (g->attr.u32MaxW && (in.u32Width > g->attr.u32MaxW || in.u32Height > g->attr.u32MaxH))
        return HI_ERR_VPSS_ILLEGAL_PARAM;

    // Channels that nobody reads are not drawn at all.
    bool wanted[VPSS_MAX_CHN_NUM];
    for (VPSS_CHN c = 0; c < VPSS_MAX_CHN_NUM; ++c) wanted[c] = mpp::Wanted(MPP_CHN_S{HI_ID_VPSS, grp, c});
    std::vector<std::pair<VPSS_CHN, VIDEO_FRAME_INFO_S>> made;
    {
        std::lock_guard<std::mutex> lock(g->mutex);
        if (!g->started) return HI_ERR_VPSS_NOT_PERM;
        if (!RatePass(g->rate, &g->rateCredit)) return HI_SUCCESS;
        RECT_S crop = CropRect(*g, in);
        for (VPSS_CHN c = 0; c < VPSS_MAX_CHN_NUM; ++c) {
            Channel& ch = g->chn[c];
            if (!ch.enabled) continue;
            if (!RatePass(ch.mode.stFrameRate, &ch.rateCredit)) continue;
            if (!Queued(ch) && !wanted[c]) continue;
            VIDEO_FRAME_INFO_S out;
            if (!MakeChannelFrame(grp, ch, input, bound, crop, &out)) {
                mpp::Trace("VPSS process", HI_ERR_VPSS_NOBUF, "grp=" + std::to_string(grp) + " chn=" + std::to_string(c));
                continue;
            }
            if (Queued(ch)) {
                mpp::FrameAddRef(out);
                ch.queue.push_back(out);
                while (ch.queue.size() > ch.depth) {
                    mpp::FrameRelease(ch.queue.front());
                    ch.queue.pop_front();
                }
            }
            made.push_back({c, out});
        }
    }
    g->arrived.notify_all();
    // Delivered unlocked: a display or encoder behind us takes its own lock.
    for (auto& m : made) {
        mpp::DeliverFrame(MPP_CHN_S{HI_ID_VPSS, grp, m.first}, m.second);
        mpp::FrameRelease(m.second);
    }
    return HI_SUCCESS;
}

}  // namespace

namespace mpp {
bool VpssGroupExists(VPSS_GRP grp) { return Find(grp) != nullptr; }
}  // namespace mpp

namespace {

void ResetAll() {
    Vpss& v = V();
    std::map<VPSS_GRP, std::shared_ptr<Group>> groups;
    {
        std::lock_guard<std::mutex> lock(v.mutex);
        groups.swap(v.groups);
        v.modParam = VPSS_MOD_PARAM_S{};
    }
    for (auto& g : groups) {
        std::lock_guard<std::mutex> lock(g.second->mutex);
        for (auto& c : g.second->chn) DropQueue(c);
    }
}

struct Registration {
    Registration() {
        mpp::RegisterSink(HI_ID_VPSS, [](const MPP_CHN_S& dest, const VIDEO_FRAME_INFO_S& frame) {
            return Process(dest.s32DevId, frame, true);
        });
        mpp::RegisterDemand(HI_ID_VPSS, [](const MPP_CHN_S& dest) { return GroupWanted(dest.s32DevId); });
        mpp::RegisterReset(ResetAll);
    }
} registration;

// Looks up an existing group by a valid number; else journals why not.
HI_S32 FindGroup(const char* call, VPSS_GRP grp, std::shared_ptr<Group>* g) {
    if (!GrpValid(grp)) return Done(call, HI_ERR_VPSS_INVALID_DEVID, grp);
    *g = Find(grp);
    if (!*g) return Done(call, HI_ERR_VPSS_UNEXIST, grp);
    return HI_SUCCESS;
}

HI_S32 Given(const void* p) { return p ? HI_SUCCESS : HI_ERR_VPSS_NULL_PTR; }

// A call on an existing group: after the lookup come the argument checks
// (`argError`, 0 when they pass), then `body(group)` under the group's
// lock; its result is journalled.
template <typename Body>
HI_S32 OnGroup(const char* call, VPSS_GRP grp, HI_S32 argError, Body body) {
    std::shared_ptr<Group> g;
    if (HI_S32 e = FindGroup(call, grp, &g)) return e;
    if (argError) return Done(call, argError, grp);
    std::lock_guard<std::mutex> lock(g->mutex);
    return Done(call, body(*g), grp);
}

// A call on a channel of an existing group; the caller has checked the
// arguments already.
template <typename Body>
HI_S32 OnChannel(const char* call, VPSS_GRP grp, VPSS_CHN chn, Body body) {
    std::shared_ptr<Group> g;
    if (HI_S32 e = FindGroup(call, grp, &g)) return e;
    if (!ChnValid(chn)) return Done(call, HI_ERR_VPSS_INVALID_CHNID, grp, chn);
    std::lock_guard<std::mutex> lock(g->mutex);
    return Done(call, body(g->chn[chn]), grp, chn);
}

}  // namespace

HI_S32 HI_MPI_VPSS_CreateGrp(VPSS_GRP grp, VPSS_GRP_ATTR_S* attr) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    if (!GrpValid(grp)) return Done(__func__, HI_ERR_VPSS_INVALID_DEVID, grp);
    if (!attr) return Done(__func__, HI_ERR_VPSS_NULL_PTR, grp);
    Vpss& v = V();
    std::lock_guard<std::mutex> lock(v.mutex);
    if (v.groups.count(grp)) return Done(__func__, HI_ERR_VPSS_EXIST, grp);
    auto g = std::make_shared<Group>();
    g->attr = *attr;
    g->param.u32Contrast = 8;
    g->param.u32IeStrength = 8;
    for (auto& c : g->chn) {
        c.mode.enPixelFormat = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
        c.mode.stFrameRate = {-1, -1};
    }
    v.groups[grp] = g;
    return Done(__func__, HI_SUCCESS, grp);
}

HI_S32 HI_MPI_VPSS_DestroyGrp(VPSS_GRP grp) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    if (!GrpValid(grp)) return Done(__func__, HI_ERR_VPSS_INVALID_DEVID, grp);
    std::shared_ptr<Group> g;
    {
        Vpss& v = V();
        std::lock_guard<std::mutex> lock(v.mutex);
        auto it = v.groups.find(grp);
        if (it == v.groups.end()) return Done(__func__, HI_ERR_VPSS_UNEXIST, grp);
        g = it->second;
        v.groups.erase(it);
    }
    {
        std::lock_guard<std::mutex> lock(g->mutex);
        for (auto& c : g->chn) {
            DropQueue(c);
            c.enabled = false;
        }
    }
    g->arrived.notify_all();  // a reader waiting on a channel of the group gives up
    return Done(__func__, HI_SUCCESS, grp);
}

HI_S32 HI_MPI_VPSS_StartGrp(VPSS_GRP grp) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    return OnGroup(__func__, grp, 0, [&](Group& g) -> HI_S32 {
        g.started = true;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VPSS_StopGrp(VPSS_GRP grp) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    return OnGroup(__func__, grp, 0, [&](Group& g) -> HI_S32 {
        g.started = false;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VPSS_ResetGrp(VPSS_GRP grp) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    return OnGroup(__func__, grp, 0, [&](Group& g) -> HI_S32 {
        for (auto& c : g.chn) DropQueue(c);
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VPSS_GetGrpAttr(VPSS_GRP grp, VPSS_GRP_ATTR_S* attr) {
    return OnGroup(__func__, grp, Given(attr), [&](Group& g) -> HI_S32 {
        *attr = g.attr;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VPSS_SetGrpAttr(VPSS_GRP grp, VPSS_GRP_ATTR_S* attr) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    return OnGroup(__func__, grp, Given(attr), [&](Group& g) -> HI_S32 {
        g.attr = *attr;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VPSS_SetGrpParam(VPSS_GRP grp, VPSS_GRP_PARAM_S* param) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    return OnGroup(__func__, grp, Given(param), [&](Group& g) -> HI_S32 {
        g.param = *param;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VPSS_GetGrpParam(VPSS_GRP grp, VPSS_GRP_PARAM_S* param) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    return OnGroup(__func__, grp, Given(param), [&](Group& g) -> HI_S32 {
        *param = g.param;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VPSS_SetGrpCrop(VPSS_GRP grp, VPSS_CROP_INFO_S* crop) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    return OnGroup(__func__, grp, Given(crop), [&](Group& g) -> HI_S32 {
        const RECT_S& r = crop->stCropRect;
        if (crop->bEnable && (r.u32Width < 2 || r.u32Height < 2 || r.s32X < 0 || r.s32Y < 0 ||
                              (g.attr.u32MaxW && crop->enCropCoordinate == VPSS_CROP_ABS_COOR &&
                               (r.u32Width > g.attr.u32MaxW || r.u32Height > g.attr.u32MaxH)))) {
            return HI_ERR_VPSS_ILLEGAL_PARAM;
        }
        g.crop = *crop;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VPSS_GetGrpCrop(VPSS_GRP grp, VPSS_CROP_INFO_S* crop) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    return OnGroup(__func__, grp, Given(crop), [&](Group& g) -> HI_S32 {
        *crop = g.crop;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VPSS_SetGrpFrameRate(VPSS_GRP grp, VPSS_FRAME_RATE_S* rate) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    return OnGroup(__func__, grp, Given(rate), [&](Group& g) -> HI_S32 {
        g.rate = *rate;
        g.rateCredit = 0;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VPSS_GetGrpFrameRate(VPSS_GRP grp, VPSS_FRAME_RATE_S* rate) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    return OnGroup(__func__, grp, Given(rate), [&](Group& g) -> HI_S32 {
        *rate = g.rate;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VPSS_SendFrame(VPSS_GRP grp, VIDEO_FRAME_INFO_S* frame, HI_S32 ms) {
    (void)ms;  // processing is synchronous: the group is never busy
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    if (!GrpValid(grp)) return Done(__func__, HI_ERR_VPSS_INVALID_DEVID, grp);
    if (!frame) return Done(__func__, HI_ERR_VPSS_NULL_PTR, grp);
    return Done(__func__, Process(grp, *frame, false), grp);
}

HI_S32 HI_MPI_VPSS_EnableChn(VPSS_GRP grp, VPSS_CHN chn) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    return OnChannel(__func__, grp, chn, [&](Channel& c) -> HI_S32 {
        c.enabled = true;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VPSS_DisableChn(VPSS_GRP grp, VPSS_CHN chn) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    std::shared_ptr<Group> g;
    if (HI_S32 e = FindGroup(__func__, grp, &g)) return e;
    if (!ChnValid(chn)) return Done(__func__, HI_ERR_VPSS_INVALID_CHNID, grp, chn);
    {
        std::lock_guard<std::mutex> lock(g->mutex);
        g->chn[chn].enabled = false;
        DropQueue(g->chn[chn]);
    }
    g->arrived.notify_all();  // a reader waiting on the channel gives up
    return Done(__func__, HI_SUCCESS, grp, chn);
}

HI_S32 HI_MPI_VPSS_SetChnAttr(VPSS_GRP grp, VPSS_CHN chn, VPSS_CHN_ATTR_S* attr) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    if (!attr) return Done(__func__, HI_ERR_VPSS_NULL_PTR, grp, chn);
    return OnChannel(__func__, grp, chn, [&](Channel& c) -> HI_S32 {
        c.attr = *attr;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VPSS_GetChnAttr(VPSS_GRP grp, VPSS_CHN chn, VPSS_CHN_ATTR_S* attr) {
    if (!attr) return Done(__func__, HI_ERR_VPSS_NULL_PTR, grp, chn);
    return OnChannel(__func__, grp, chn, [&](Channel& c) -> HI_S32 {
        *attr = c.attr;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VPSS_SetChnMode(VPSS_GRP grp, VPSS_CHN chn, VPSS_CHN_MODE_S* mode) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    if (!mode) return Done(__func__, HI_ERR_VPSS_NULL_PTR, grp, chn);
    if (mode->enChnMode == VPSS_CHN_MODE_USER &&
        (mode->u32Width < 2 || mode->u32Height < 2 || mode->u32Width > 8192 || mode->u32Height > 8192 ||
         (mode->enPixelFormat != PIXEL_FORMAT_YUV_SEMIPLANAR_420 && mode->enPixelFormat != PIXEL_FORMAT_YUV_SEMIPLANAR_422)))
        return Done(__func__, HI_ERR_VPSS_ILLEGAL_PARAM, grp, chn);
    return OnChannel(__func__, grp, chn, [&](Channel& c) -> HI_S32 {
        c.mode = *mode;
        c.rateCredit = 0;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VPSS_GetChnMode(VPSS_GRP grp, VPSS_CHN chn, VPSS_CHN_MODE_S* mode) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    if (!mode) return Done(__func__, HI_ERR_VPSS_NULL_PTR, grp, chn);
    return OnChannel(__func__, grp, chn, [&](Channel& c) -> HI_S32 {
        *mode = c.mode;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VPSS_SetDepth(VPSS_GRP grp, VPSS_CHN chn, HI_U32 depth) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    if (depth > 8) return Done(__func__, HI_ERR_VPSS_ILLEGAL_PARAM, grp, chn);
    return OnChannel(__func__, grp, chn, [&](Channel& c) -> HI_S32 {
        c.depth = depth;
        while (c.queue.size() > depth) {
            mpp::FrameRelease(c.queue.front());
            c.queue.pop_front();
        }
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VPSS_GetDepth(VPSS_GRP grp, VPSS_CHN chn, HI_U32* depth) {
    if (!depth) return Done(__func__, HI_ERR_VPSS_NULL_PTR, grp, chn);
    return OnChannel(__func__, grp, chn, [&](Channel& c) -> HI_S32 {
        *depth = c.depth;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VPSS_SetRotate(VPSS_GRP grp, VPSS_CHN chn, ROTATE_E rotate) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    if (rotate < ROTATE_NONE || rotate >= ROTATE_BUTT) return Done(__func__, HI_ERR_VPSS_ILLEGAL_PARAM, grp, chn);
    return OnChannel(__func__, grp, chn, [&](Channel& c) -> HI_S32 {
        c.rotate = rotate;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VPSS_GetRotate(VPSS_GRP grp, VPSS_CHN chn, ROTATE_E* rotate) {
    if (!rotate) return Done(__func__, HI_ERR_VPSS_NULL_PTR, grp, chn);
    return OnChannel(__func__, grp, chn, [&](Channel& c) -> HI_S32 {
        *rotate = c.rotate;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VPSS_SetChnOverlay(VPSS_GRP grp, VPSS_CHN chn, HI_U32 mask) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    return OnChannel(__func__, grp, chn, [&](Channel& c) -> HI_S32 {
        c.overlayMask = mask;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VPSS_GetChnOverlay(VPSS_GRP grp, VPSS_CHN chn, HI_U32* mask) {
    if (!mask) return Done(__func__, HI_ERR_VPSS_NULL_PTR, grp, chn);
    return OnChannel(__func__, grp, chn, [&](Channel& c) -> HI_S32 {
        *mask = c.overlayMask;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VPSS_GetChnFrame(VPSS_GRP grp, VPSS_CHN chn, VIDEO_FRAME_INFO_S* frame, HI_S32 ms) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    if (!frame) return Done(__func__, HI_ERR_VPSS_NULL_PTR, grp, chn);
    if (!GrpValid(grp)) return Done(__func__, HI_ERR_VPSS_INVALID_DEVID, grp);
    if (!ChnValid(chn)) return Done(__func__, HI_ERR_VPSS_INVALID_CHNID, grp, chn);
    std::shared_ptr<Group> g = Find(grp);
    if (!g) return Done(__func__, HI_ERR_VPSS_UNEXIST, grp);
    std::unique_lock<std::mutex> lock(g->mutex);
    Channel& c = g->chn[chn];
    if (c.mode.enChnMode != VPSS_CHN_MODE_USER || c.depth == 0) return Done(__func__, HI_ERR_VPSS_NOT_PERM, grp, chn);
    auto ready = [&] { return !c.queue.empty() || !c.enabled; };
    if (ms < 0)
        g->arrived.wait(lock, ready);
    else if (ms > 0)
        g->arrived.wait_for(lock, std::chrono::milliseconds(ms), ready);
    if (c.queue.empty()) return Done(__func__, HI_ERR_VPSS_BUF_EMPTY, grp, chn);
    *frame = c.queue.front();  // its reference passes to the caller
    c.queue.pop_front();
    return Done(__func__, HI_SUCCESS, grp, chn);
}

HI_S32 HI_MPI_VPSS_ReleaseChnFrame(VPSS_GRP grp, VPSS_CHN chn, VIDEO_FRAME_INFO_S* frame) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    if (!frame) return Done(__func__, HI_ERR_VPSS_NULL_PTR, grp, chn);
    VB_BLK b = mpp::BlockOfPhys(frame->stVFrame.u32PhyAddr[0]);
    if (b == VB_INVALID_HANDLE || mpp::BlockRelease(b) != HI_SUCCESS)
        return Done(__func__, HI_ERR_VPSS_ILLEGAL_PARAM, grp, chn);
    return Done(__func__, HI_SUCCESS, grp, chn);
}

HI_S32 HI_MPI_VPSS_AttachVbPool(VPSS_GRP grp, VPSS_CHN chn, VB_POOL pool) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    VB_POOL_STATUS_S status;
    if (HI_MPI_VB_QueryPoolStatus(pool, &status) != HI_SUCCESS) return Done(__func__, HI_ERR_VPSS_ILLEGAL_PARAM, grp, chn);
    return OnChannel(__func__, grp, chn, [&](Channel& c) -> HI_S32 {
        c.pool = pool;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VPSS_DetachVbPool(VPSS_GRP grp, VPSS_CHN chn) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    return OnChannel(__func__, grp, chn, [&](Channel& c) -> HI_S32 {
        if (c.pool == VB_INVALID_POOLID) return HI_ERR_VPSS_NOT_PERM;
        c.pool = VB_INVALID_POOLID;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VPSS_SetModParam(VPSS_MOD_PARAM_S* param) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    if (!param) return Done(__func__, HI_ERR_VPSS_NULL_PTR, -1);
    Vpss& v = V();
    std::lock_guard<std::mutex> lock(v.mutex);
    v.modParam = *param;
    return Done(__func__, HI_SUCCESS, -1);
}

HI_S32 HI_MPI_VPSS_GetModParam(VPSS_MOD_PARAM_S* param) {
    if (!param) return HI_ERR_VPSS_NULL_PTR;
    Vpss& v = V();
    std::lock_guard<std::mutex> lock(v.mutex);
    *param = v.modParam;
    return HI_SUCCESS;
}
