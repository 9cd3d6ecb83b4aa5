#pragma once

// Audio encoder channels: 16-bit mono frames in (SendFrame), G.711 A-law,
// mu-law or raw PCM streams out (GetStream, valid until ReleaseStream).

#include "hi_comm_aenc.h"
#include "hi_comm_aio.h"
#include "hi_common.h"
#include "hi_type.h"

HI_S32 HI_MPI_AENC_CreateChn(AENC_CHN AeChn, const AENC_CHN_ATTR_S* pstAttr);
HI_S32 HI_MPI_AENC_DestroyChn(AENC_CHN AeChn);
HI_S32 HI_MPI_AENC_SendFrame(AENC_CHN AeChn, const AUDIO_FRAME_S* pstFrm, const AEC_FRAME_S* pstAecFrm);
HI_S32 HI_MPI_AENC_GetStream(AENC_CHN AeChn, AUDIO_STREAM_S* pstStream, HI_S32 s32MilliSec);
HI_S32 HI_MPI_AENC_ReleaseStream(AENC_CHN AeChn, const AUDIO_STREAM_S* pstStream);
HI_S32 HI_MPI_AENC_GetFd(AENC_CHN AeChn);
