#pragma once

// The platform kit's sample helpers for decoders, encoders and audio: thin
// sequences of platform calls that programs build on.

#include "hi_comm_aio.h"
#include "hi_comm_vb.h"
#include "hi_comm_vdec.h"
#include "hi_comm_venc.h"
#include "hi_comm_video.h"
#include "hi_common.h"
#include "hi_type.h"

// Decoder module pools for s32ChnNum channels of pictures up to *pstSize.
HI_VOID SAMPLE_COMM_VDEC_ModCommPoolConf(VB_CONF_S* pstModVbConf, PAYLOAD_TYPE_E enType, SIZE_S* pstSize,
                                         HI_S32 s32ChnNum);
HI_S32 SAMPLE_COMM_VDEC_InitModCommVb(VB_CONF_S* pstModVbConf);
// Creates channels 0 .. s32ChnNum - 1 from pstAttr[i] and starts their reception.
HI_S32 SAMPLE_COMM_VDEC_Start(HI_S32 s32ChnNum, VDEC_CHN_ATTR_S* pstAttr);
HI_S32 SAMPLE_COMM_VDEC_Stop(HI_S32 s32ChnNum);
HI_S32 SAMPLE_COMM_VDEC_BindVpss(VDEC_CHN VdChn, VPSS_GRP VpssGrp);
HI_S32 SAMPLE_COMM_VDEC_UnBindVpss(VDEC_CHN VdChn, VPSS_GRP VpssGrp);

HI_S32 SAMPLE_COMM_VENC_BindVpss(VENC_CHN VeChn, VPSS_GRP VpssGrp, VPSS_CHN VpssChn);
HI_S32 SAMPLE_COMM_VENC_UnBindVpss(VENC_CHN VeChn, VPSS_GRP VpssGrp, VPSS_CHN VpssChn);
// Stops picture reception, then destroys the channel.
HI_S32 SAMPLE_COMM_VENC_Stop(VENC_CHN VencChn);

HI_S32 SAMPLE_COMM_AUDIO_StartAi(AUDIO_DEV AiDevId, HI_S32 s32AiChnCnt, AIO_ATTR_S* pstAioAttr,
                                 AUDIO_SAMPLE_RATE_E enOutSampleRate, HI_BOOL bResampleEn, HI_VOID* pstAiVqeAttr,
                                 HI_U32 u32AiVqeType);
HI_S32 SAMPLE_COMM_AUDIO_StopAi(AUDIO_DEV AiDevId, HI_S32 s32AiChnCnt, HI_BOOL bResampleEn, HI_BOOL bVqeEn);
HI_S32 SAMPLE_COMM_AUDIO_StartAo(AUDIO_DEV AoDevId, HI_S32 s32AoChnCnt, AIO_ATTR_S* pstAioAttr,
                                 AUDIO_SAMPLE_RATE_E enInSampleRate, HI_BOOL bResampleEn, HI_VOID* pstAoVqeAttr,
                                 HI_U32 u32AoVqeType);
HI_S32 SAMPLE_COMM_AUDIO_StopAo(AUDIO_DEV AoDevId, HI_S32 s32AoChnCnt, HI_BOOL bResampleEn, HI_BOOL bVqeEn);
// Plays input channel (AiDev, AiChn) on output channel (AoDev, AoChn).
HI_S32 SAMPLE_COMM_AUDIO_AoBindAi(AUDIO_DEV AiDev, AI_CHN AiChn, AUDIO_DEV AoDev, AO_CHN AoChn);
HI_S32 SAMPLE_COMM_AUDIO_AoUnbindAi(AUDIO_DEV AiDev, AI_CHN AiChn, AUDIO_DEV AoDev, AO_CHN AoChn);
