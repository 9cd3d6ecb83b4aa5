#pragma once

// Audio encoder (AENC) records of the media platform.

#include "hi_comm_aio.h"
#include "hi_common.h"
#include "hi_errno.h"
#include "hi_type.h"

typedef struct hiAENC_ATTR_G711_S {
    HI_U32 resv;
} AENC_ATTR_G711_S;

typedef struct hiAENC_ATTR_LPCM_S {
    HI_U32 resv;
} AENC_ATTR_LPCM_S;

typedef struct hiAENC_CHN_ATTR_S {
    PAYLOAD_TYPE_E enType;  // PT_G711A, PT_G711U or PT_LPCM
    HI_U32 u32PtNumPerFrm;
    HI_U32 u32BufSize;      // frames kept for GetStream
    HI_VOID* pValue;        // the type's attribute record
} AENC_CHN_ATTR_S;

HI_MOD_ERR_SET(HI_ID_AENC, AENC);
