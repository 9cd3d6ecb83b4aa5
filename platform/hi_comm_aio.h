#pragma once

// Audio input/output (AI/AO) records of the media platform.

#include "hi_common.h"
#include "hi_errno.h"
#include "hi_type.h"

typedef enum hiAUDIO_SAMPLE_RATE_E {
    AUDIO_SAMPLE_RATE_8000 = 8000,
    AUDIO_SAMPLE_RATE_12000 = 12000,
    AUDIO_SAMPLE_RATE_11025 = 11025,
    AUDIO_SAMPLE_RATE_16000 = 16000,
    AUDIO_SAMPLE_RATE_22050 = 22050,
    AUDIO_SAMPLE_RATE_24000 = 24000,
    AUDIO_SAMPLE_RATE_32000 = 32000,
    AUDIO_SAMPLE_RATE_44100 = 44100,
    AUDIO_SAMPLE_RATE_48000 = 48000,
    AUDIO_SAMPLE_RATE_64000 = 64000,
    AUDIO_SAMPLE_RATE_BUTT = 64001  // also "no rate given"
} AUDIO_SAMPLE_RATE_E;

typedef enum hiAUDIO_BIT_WIDTH_E {
    AUDIO_BIT_WIDTH_8 = 0,
    AUDIO_BIT_WIDTH_16 = 1,
    AUDIO_BIT_WIDTH_24 = 2,
    AUDIO_BIT_WIDTH_BUTT
} AUDIO_BIT_WIDTH_E;

typedef enum hiAIO_MODE_E {
    AIO_MODE_I2S_MASTER = 0,
    AIO_MODE_I2S_SLAVE = 1,
    AIO_MODE_PCM_SLAVE_STD = 2,
    AIO_MODE_PCM_SLAVE_NSTD = 3,
    AIO_MODE_PCM_MASTER_STD = 4,
    AIO_MODE_PCM_MASTER_NSTD = 5,
    AIO_MODE_BUTT = 6
} AIO_MODE_E;

typedef enum hiAUDIO_SOUND_MODE_E {
    AUDIO_SOUND_MODE_MONO = 0,
    AUDIO_SOUND_MODE_STEREO = 1,
    AUDIO_SOUND_MODE_BUTT
} AUDIO_SOUND_MODE_E;

typedef struct hiAIO_ATTR_S {
    AUDIO_SAMPLE_RATE_E enSamplerate;
    AUDIO_BIT_WIDTH_E enBitwidth;
    AIO_MODE_E enWorkmode;
    AUDIO_SOUND_MODE_E enSoundmode;
    HI_U32 u32EXFlag;
    HI_U32 u32FrmNum;       // frames the device buffers
    HI_U32 u32PtNumPerFrm;  // samples per frame and channel
    HI_U32 u32ChnCnt;
    HI_U32 u32ClkChnCnt;
    HI_U32 u32ClkSel;
} AIO_ATTR_S;

// One frame of one channel. Mono frames use address 0; the data stays
// valid until the frame is released (AI) or is copied at once (AO).
typedef struct hiAUDIO_FRAME_S {
    AUDIO_BIT_WIDTH_E enBitwidth;
    AUDIO_SOUND_MODE_E enSoundmode;
    HI_VOID* pVirAddr[2];
    HI_U32 u32PhyAddr[2];
    HI_U64 u64TimeStamp;  // microseconds
    HI_U32 u32Seq;
    HI_U32 u32Len;        // bytes per channel
    HI_U32 u32PoolId[2];
} AUDIO_FRAME_S;

typedef struct hiAEC_FRAME_S {
    AUDIO_FRAME_S stRefFrame;
    HI_BOOL bValid;
    HI_BOOL bSysBind;
} AEC_FRAME_S;

typedef struct hiAUDIO_STREAM_S {
    HI_U8* pStream;
    HI_U32 u32PhyAddr;
    HI_U32 u32Len;
    HI_U64 u64TimeStamp;
    HI_U32 u32Seq;
} AUDIO_STREAM_S;

typedef struct hiAI_CHN_PARAM_S {
    HI_U32 u32UsrFrmDepth;  // frames kept for GetFrame; 0: none
    HI_S32 s32Rev;
} AI_CHN_PARAM_S;

typedef struct hiAO_CHN_STATE_S {
    HI_U32 u32ChnTotalNum;
    HI_U32 u32ChnFreeNum;
    HI_U32 u32ChnBusyNum;  // frames waiting to be played
} AO_CHN_STATE_S;

typedef enum hiAUDIO_FADE_RATE_E {
    AUDIO_FADE_RATE_1 = 0,
    AUDIO_FADE_RATE_2 = 1,
    AUDIO_FADE_RATE_4 = 2,
    AUDIO_FADE_RATE_8 = 3,
    AUDIO_FADE_RATE_16 = 4,
    AUDIO_FADE_RATE_32 = 5,
    AUDIO_FADE_RATE_64 = 6,
    AUDIO_FADE_RATE_128 = 7,
    AUDIO_FADE_RATE_BUTT
} AUDIO_FADE_RATE_E;

typedef struct hiAUDIO_FADE_S {
    HI_BOOL bFade;
    AUDIO_FADE_RATE_E enFadeInRate;
    AUDIO_FADE_RATE_E enFadeOutRate;
} AUDIO_FADE_S;

// Voice-quality attributes; the software platform keeps but does not apply them.
typedef struct hiAI_VQE_CONFIG_S {
    HI_U32 u32OpenMask;
    HI_S32 s32WorkSampleRate;
    HI_S32 s32FrameSample;
    HI_U32 u32Rev[16];
} AI_VQE_CONFIG_S;

typedef struct hiAO_VQE_CONFIG_S {
    HI_U32 u32OpenMask;
    HI_S32 s32WorkSampleRate;
    HI_S32 s32FrameSample;
    HI_U32 u32Rev[16];
} AO_VQE_CONFIG_S;

HI_MOD_ERR_SET(HI_ID_AI, AI);
HI_MOD_ERR_SET(HI_ID_AO, AO);
