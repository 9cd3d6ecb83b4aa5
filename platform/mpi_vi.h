#pragma once

// Video capture. Each enabled channel of an enabled device captures one
// picture per capture vertical sync from the input on its device and hands
// it to whatever is bound after {HI_ID_VIU, device, channel}; GetFrame
// reads from a queue of SetFrameDepth pictures. On this host the input is a
// moving test picture (colour bars, a moving block and a frame counter) at
// the device's active size; platform::SetViInput changes what arrives.

#include "hi_comm_vi.h"
#include "hi_comm_video.h"
#include "hi_common.h"
#include "hi_type.h"

HI_S32 HI_MPI_VI_SetDevAttr(VI_DEV ViDev, const VI_DEV_ATTR_S* pstDevAttr);
HI_S32 HI_MPI_VI_GetDevAttr(VI_DEV ViDev, VI_DEV_ATTR_S* pstDevAttr);
HI_S32 HI_MPI_VI_EnableDev(VI_DEV ViDev);
HI_S32 HI_MPI_VI_DisableDev(VI_DEV ViDev);

HI_S32 HI_MPI_VI_SetChnAttr(VI_CHN ViChn, const VI_CHN_ATTR_S* pstAttr);
HI_S32 HI_MPI_VI_GetChnAttr(VI_CHN ViChn, VI_CHN_ATTR_S* pstAttr);
HI_S32 HI_MPI_VI_EnableChn(VI_CHN ViChn);
HI_S32 HI_MPI_VI_DisableChn(VI_CHN ViChn);

HI_S32 HI_MPI_VI_BindChn(VI_CHN ViChn, const VI_CHN_BIND_ATTR_S* pstChnBindAttr);
HI_S32 HI_MPI_VI_UnBindChn(VI_CHN ViChn);
HI_S32 HI_MPI_VI_GetChnBind(VI_CHN ViChn, VI_CHN_BIND_ATTR_S* pstChnBindAttr);

HI_S32 HI_MPI_VI_GetFrame(VI_CHN ViChn, VIDEO_FRAME_INFO_S* pstFrameInfo, HI_S32 s32MilliSec);
HI_S32 HI_MPI_VI_ReleaseFrame(VI_CHN ViChn, VIDEO_FRAME_INFO_S* pstFrameInfo);
HI_S32 HI_MPI_VI_SetFrameDepth(VI_CHN ViChn, HI_U32 u32Depth);
HI_S32 HI_MPI_VI_GetFrameDepth(VI_CHN ViChn, HI_U32* pu32Depth);
HI_S32 HI_MPI_VI_GetFd(VI_CHN ViChn);

// The no-signal picture: shown instead of the input while enabled.
HI_S32 HI_MPI_VI_SetUserPic(VI_CHN ViChn, VI_USERPIC_ATTR_S* pstUsrPic);
HI_S32 HI_MPI_VI_EnableUserPic(VI_CHN ViChn);
HI_S32 HI_MPI_VI_DisableUserPic(VI_CHN ViChn);

namespace platform {

// What the capture device's input carries (tests and the simulated HDMI
// receiver). With present false the device captures nothing until a user
// picture is enabled. Width and height 0 take the device's active size.
void SetViInput(VI_DEV dev, bool present, HI_U32 width = 0, HI_U32 height = 0);
// Input frames captured on the device so far (the test picture's counter).
HI_U32 ViInputFrames(VI_DEV dev);

}  // namespace platform
