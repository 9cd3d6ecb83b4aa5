#pragma once

// Audio decoder (ADEC) records of the media platform.

#include "hi_comm_aio.h"
#include "hi_common.h"
#include "hi_errno.h"
#include "hi_type.h"

typedef enum hiADEC_MODE_E {
    ADEC_MODE_PACK = 0,    // each send is whole frames
    ADEC_MODE_STREAM = 1,  // any pieces
    ADEC_MODE_BUTT
} ADEC_MODE_E;

typedef struct hiADEC_ATTR_G711_S {
    HI_U32 resv;
} ADEC_ATTR_G711_S;

typedef struct hiADEC_ATTR_LPCM_S {
    HI_U32 resv;
} ADEC_ATTR_LPCM_S;

typedef struct hiADEC_CHN_ATTR_S {
    PAYLOAD_TYPE_E enType;  // PT_G711A, PT_G711U or PT_LPCM
    HI_U32 u32BufSize;      // frames kept for GetFrame
    ADEC_MODE_E enMode;
    HI_VOID* pValue;
} ADEC_CHN_ATTR_S;

typedef struct hiAUDIO_FRAME_INFO_S {
    AUDIO_FRAME_S* pstFrame;
    HI_U32 u32Id;
} AUDIO_FRAME_INFO_S;

HI_MOD_ERR_SET(HI_ID_ADEC, ADEC);
