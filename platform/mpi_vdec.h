#pragma once

// Video decoder channels. A channel decodes what SendStream hands it into
// semi-planar 4:2:0 pictures taken from the buffer pools; a channel bound to
// a scaler group delivers its pictures there, an unbound one keeps them for
// GetImage. Time-outs are in milliseconds: -1 waits, 0 does not.

#include "hi_comm_vdec.h"
#include "hi_comm_video.h"
#include "hi_common.h"
#include "hi_type.h"

HI_S32 HI_MPI_VDEC_CreateChn(VDEC_CHN VdChn, const VDEC_CHN_ATTR_S* pstAttr);
HI_S32 HI_MPI_VDEC_DestroyChn(VDEC_CHN VdChn);
HI_S32 HI_MPI_VDEC_GetChnAttr(VDEC_CHN VdChn, VDEC_CHN_ATTR_S* pstAttr);
HI_S32 HI_MPI_VDEC_SetChnAttr(VDEC_CHN VdChn, const VDEC_CHN_ATTR_S* pstAttr);

HI_S32 HI_MPI_VDEC_StartRecvStream(VDEC_CHN VdChn);
HI_S32 HI_MPI_VDEC_StopRecvStream(VDEC_CHN VdChn);
HI_S32 HI_MPI_VDEC_Query(VDEC_CHN VdChn, VDEC_CHN_STAT_S* pstStat);
HI_S32 HI_MPI_VDEC_GetFd(VDEC_CHN VdChn);
HI_S32 HI_MPI_VDEC_CloseFd(VDEC_CHN VdChn);
HI_S32 HI_MPI_VDEC_ResetChn(VDEC_CHN VdChn);

HI_S32 HI_MPI_VDEC_SetChnParam(VDEC_CHN VdChn, const VDEC_CHN_PARAM_S* pstParam);
HI_S32 HI_MPI_VDEC_GetChnParam(VDEC_CHN VdChn, VDEC_CHN_PARAM_S* pstParam);
HI_S32 HI_MPI_VDEC_SetProtocolParam(VDEC_CHN VdChn, const VDEC_PRTCL_PARAM_S* pstParam);
HI_S32 HI_MPI_VDEC_GetProtocolParam(VDEC_CHN VdChn, VDEC_PRTCL_PARAM_S* pstParam);

HI_S32 HI_MPI_VDEC_SendStream(VDEC_CHN VdChn, const VDEC_STREAM_S* pstStream, HI_S32 s32MilliSec);
HI_S32 HI_MPI_VDEC_GetImage(VDEC_CHN VdChn, VIDEO_FRAME_INFO_S* pstFrameInfo, HI_S32 s32MilliSec);
HI_S32 HI_MPI_VDEC_ReleaseImage(VDEC_CHN VdChn, VIDEO_FRAME_INFO_S* pstFrameInfo);

HI_S32 HI_MPI_VDEC_SetRotate(VDEC_CHN VdChn, ROTATE_E enRotate);
HI_S32 HI_MPI_VDEC_GetRotate(VDEC_CHN VdChn, ROTATE_E* penRotate);
