#pragma once

// Internals shared by the platform's own modules (not for program code).

#include <cstdint>

#include "hi_comm_vb.h"
#include "hi_common.h"

namespace mpp {

HI_S32 AddBind(const MPP_CHN_S& src, const MPP_CHN_S& dest);
HI_S32 RemoveBind(const MPP_CHN_S& src, const MPP_CHN_S& dest);
// Runs the modules' resets: all of them, or those that a system exit clears.
void ResetModules(bool sysExit);
void ResetMemory();
HI_U64 PtsBase();
bool SysReady();

// Like AllocFrame, trying the module's own common pools first.
VB_BLK AllocFrameForModule(VB_UID_E uid, HI_U32 width, HI_U32 height, PIXEL_FORMAT_E format,
                           struct hiVIDEO_FRAME_INFO_S* frame);
// Takes block `again` for a w x h picture when it is free and large enough,
// else VB_INVALID_HANDLE. A module that writes into its own few buffers in
// turn, as the write-back and the decoders do, keeps to them instead of
// touching every block of a shared pool.
VB_BLK AllocFrameIn(VB_BLK again, HI_U32 width, HI_U32 height, PIXEL_FORMAT_E format,
                    struct hiVIDEO_FRAME_INFO_S* frame);
// AllocFrameIn, else AllocFrameForModule.
VB_BLK AllocFrameAgain(VB_BLK again, VB_UID_E uid, HI_U32 width, HI_U32 height, PIXEL_FORMAT_E format,
                       struct hiVIDEO_FRAME_INFO_S* frame);
// Describes a w x h picture of `format` at `phys` (planes, strides, addresses).
void DescribeFrame(HI_U32 phys, uint8_t* virt, HI_U32 width, HI_U32 height, PIXEL_FORMAT_E format, VB_POOL pool,
                   struct hiVIDEO_FRAME_INFO_S* frame);
// Platform memory outside any pool (composition canvases, scratch).
bool AllocScratch(HI_U32 bytes, HI_U32* phys, uint8_t** virt);
void FreeScratch(HI_U32 phys);

// Width, height and rate of a standard display timing; false for unknown
// ones (the user timing included).
bool IntfSyncSize(int sync, HI_U32* width, HI_U32* height, HI_U32* rate);

inline HI_U32 Align16(HI_U32 v) { return (v + 15u) & ~15u; }

}  // namespace mpp
