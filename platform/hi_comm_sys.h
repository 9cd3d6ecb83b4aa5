#pragma once

#include "hi_comm_video.h"
#include "hi_common.h"
#include "hi_errno.h"

typedef struct hiMPP_SYS_CONF_S {
    // Line alignment (bytes) of the picture buffers the platform allocates.
    HI_U32 u32AlignWidth;
} MPP_SYS_CONF_S;

typedef struct hiSYS_VIRMEM_INFO_S {
    HI_U32 u32PhyAddr;
    HI_BOOL bCached;
} SYS_VIRMEM_INFO_S;

HI_MOD_ERR_SET(HI_ID_SYS, SYS);
