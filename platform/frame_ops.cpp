#include <algorithm>

#include "mpp_codec_engine.h"
#include "mpp_core.h"
#include "mpp_modules.h"
#include "mpp_pixels.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace mpp {

namespace {

// Both planes of a semi-planar picture in one pass; false when libswscale
// cannot take these sizes (the caller then scales plane by plane).
bool ScaleWithSwscale(const Plane& sy, const Plane& sc, bool s420, const Plane& dy, const Plane& dc, bool d420) {
    // The chroma pairs are V,U; libswscale's U,V formats scale them alike.
    // Enlarging, libswscale's bilinear filter is the same centre-aligned
    // two-tap interpolation as ours, through its vectorised paths.
    AVPixelFormat sf = s420 ? AV_PIX_FMT_NV12 : AV_PIX_FMT_NV16;
    AVPixelFormat df = d420 ? AV_PIX_FMT_NV12 : AV_PIX_FMT_NV16;
    SwsContext* sws = platform::codec::ThreadScaler(sy.width, sy.height, sf, dy.width, dy.height, df, SWS_BILINEAR);
    if (!sws) return false;
    const uint8_t* sp[4] = {sy.data, sc.data, nullptr, nullptr};
    int ss[4] = {sy.stride, sc.stride, 0, 0};
    uint8_t* dp[4] = {dy.data, dc.data, nullptr, nullptr};
    int ds[4] = {dy.stride, dc.stride, 0, 0};
    return sws_scale(sws, sp, ss, 0, sy.height, dp, ds) > 0;
}

}  // namespace

bool ScaleInto(const VIDEO_FRAME_S& src, const RECT_S& srcRectIn, const VIDEO_FRAME_S& dst, const RECT_S& dstRectIn) {
    uint8_t *sp[3], *dp[3];
    if (!FramePlanes(src, sp) || !FramePlanes(dst, dp)) return false;
    // Source rectangle inside the source picture, even.
    int64_t sx0 = std::max<int64_t>(0, srcRectIn.s32X) & ~1, sy0 = std::max<int64_t>(0, srcRectIn.s32Y) & ~1;
    int64_t sx1 = std::min<int64_t>(src.u32Width, static_cast<int64_t>(srcRectIn.s32X) + srcRectIn.u32Width) & ~1;
    int64_t sy1 = std::min<int64_t>(src.u32Height, static_cast<int64_t>(srcRectIn.s32Y) + srcRectIn.u32Height) & ~1;
    if (sx1 - sx0 < 2 || sy1 - sy0 < 2) return true;
    int64_t dx0 = dstRectIn.s32X, dy0 = dstRectIn.s32Y;
    int64_t dw = dstRectIn.u32Width, dh = dstRectIn.u32Height;
    if (dw < 2 || dh < 2) return true;
    // Clip the destination to the picture and take the matching share of the source.
    int64_t cx0 = std::max<int64_t>(0, dx0), cy0 = std::max<int64_t>(0, dy0);
    int64_t cx1 = std::min<int64_t>(dst.u32Width, dx0 + dw), cy1 = std::min<int64_t>(dst.u32Height, dy0 + dh);
    cx0 = (cx0 + 1) & ~1;
    cy0 = (cy0 + 1) & ~1;
    cx1 &= ~1;
    cy1 &= ~1;
    if (cx1 - cx0 < 2 || cy1 - cy0 < 2) return true;
    int64_t sw = sx1 - sx0, sh = sy1 - sy0;
    int64_t ux0 = sx0 + (cx0 - dx0) * sw / dw, ux1 = sx0 + (cx1 - dx0) * sw / dw;
    int64_t uy0 = sy0 + (cy0 - dy0) * sh / dh, uy1 = sy0 + (cy1 - dy0) * sh / dh;
    ux0 &= ~1;
    uy0 &= ~1;
    ux1 = std::max(ux0 + 2, (ux1 + 1) & ~1);
    uy1 = std::max(uy0 + 2, (uy1 + 1) & ~1);
    ux1 = std::min<int64_t>(ux1, sx1);
    uy1 = std::min<int64_t>(uy1, sy1);

    bool s420 = src.enPixelFormat == PIXEL_FORMAT_YUV_SEMIPLANAR_420;
    bool d420 = dst.enPixelFormat == PIXEL_FORMAT_YUV_SEMIPLANAR_420;
    int ss0 = static_cast<int>(src.u32Stride[0]), ss1 = static_cast<int>(src.u32Stride[1]);
    int ds0 = static_cast<int>(dst.u32Stride[0]), ds1 = static_cast<int>(dst.u32Stride[1]);
    Plane sy{sp[0] + uy0 * ss0 + ux0, ss0, static_cast<int>(ux1 - ux0), static_cast<int>(uy1 - uy0)};
    Plane dyp{dp[0] + cy0 * ds0 + cx0, ds0, static_cast<int>(cx1 - cx0), static_cast<int>(cy1 - cy0)};
    int64_t scy0 = s420 ? uy0 / 2 : uy0, scy1 = s420 ? uy1 / 2 : uy1;
    int64_t dcy0 = d420 ? cy0 / 2 : cy0, dcy1 = d420 ? cy1 / 2 : cy1;
    Plane sc{sp[1] + scy0 * ss1 + ux0, ss1, static_cast<int>((ux1 - ux0) / 2), static_cast<int>(scy1 - scy0)};
    Plane dc{dp[1] + dcy0 * ds1 + cx0, ds1, static_cast<int>((cx1 - cx0) / 2), static_cast<int>(dcy1 - dcy0)};
    // Equal sizes are a plain copy of the rows. Shrinking stays with our own
    // scaler: there libswscale's bilinear filter widens to the ratio (a
    // softer picture, several times the work) and its fast one samples
    // off-centre, and ours reads only the two rows and columns it needs.
    bool enlarge = dyp.width >= sy.width && dyp.height >= sy.height && (dyp.width > sy.width || dyp.height > sy.height);
    if (!enlarge || !ScaleWithSwscale(sy, sc, s420, dyp, dc, d420)) {
        ScalePlane8(sy, dyp);
        ScalePlane16(sc, dc);
    }
    return true;
}

}  // namespace mpp
