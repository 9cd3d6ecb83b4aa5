#pragma once

// Audio decoder channels: G.711 A-law, mu-law or raw PCM streams in
// (SendStream), 16-bit mono frames out (GetFrame, valid until ReleaseFrame).

#include "hi_comm_adec.h"
#include "hi_comm_aio.h"
#include "hi_common.h"
#include "hi_type.h"

HI_S32 HI_MPI_ADEC_CreateChn(ADEC_CHN AdChn, const ADEC_CHN_ATTR_S* pstAttr);
HI_S32 HI_MPI_ADEC_DestroyChn(ADEC_CHN AdChn);
HI_S32 HI_MPI_ADEC_SendStream(ADEC_CHN AdChn, const AUDIO_STREAM_S* pstStream, HI_BOOL bBlock);
HI_S32 HI_MPI_ADEC_ClearChnBuf(ADEC_CHN AdChn);
HI_S32 HI_MPI_ADEC_GetFrame(ADEC_CHN AdChn, AUDIO_FRAME_INFO_S* pstFrmInfo, HI_BOOL bBlock);
HI_S32 HI_MPI_ADEC_ReleaseFrame(ADEC_CHN AdChn, const AUDIO_FRAME_INFO_S* pstFrmInfo);
