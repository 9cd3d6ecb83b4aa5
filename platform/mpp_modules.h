#pragma once

// Hooks between the platform's own modules (not for program code).

#include "hi_comm_video.h"
#include "hi_common.h"

namespace mpp {

// Blends the overlay regions attached to scaler group `grp` whose layer bit
// is set in `overlayMask` onto `frame` (a channel's output picture).
void BlendGroupRegions(VPSS_GRP grp, HI_U32 overlayMask, const VIDEO_FRAME_INFO_S& frame);

// Blends what the framebuffer of graphic layer `layer` shows onto `canvas`,
// a picture of a devW x devH display (scaled when the canvas differs).
void BlendFramebuffer(int layer, const VIDEO_FRAME_S& canvas, HI_U32 devW, HI_U32 devH);

bool VpssGroupExists(VPSS_GRP grp);

// Scales the `src` picture (4:2:0 or 4:2:2 semi-planar) into rectangle
// `rect` of `dst`, clipped to dst. False when a plane is out of memory.
bool ScaleInto(const VIDEO_FRAME_S& src, const RECT_S& srcRect, const VIDEO_FRAME_S& dst, const RECT_S& dstRect);

}  // namespace mpp
