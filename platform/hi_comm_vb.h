#pragma once

#include "hi_common.h"
#include "hi_errno.h"

typedef HI_U32 VB_POOL;
typedef HI_U32 VB_BLK;

#define VB_INVALID_POOLID (-1U)
#define VB_INVALID_HANDLE (-1U)

// Modules with private common pools (HI_MPI_VB_SetModPoolConf).
typedef enum hiVB_UID_E {
    VB_UID_VIU = 0,
    VB_UID_VOU = 1,
    VB_UID_VGS = 2,
    VB_UID_VENC = 3,
    VB_UID_VDEC = 4,
    VB_UID_VDA = 5,
    VB_UID_H264E = 6,
    VB_UID_JPEGE = 7,
    VB_UID_MPEG4E = 8,
    VB_UID_H264D = 9,
    VB_UID_JPEGD = 10,
    VB_UID_MPEG4D = 11,
    VB_UID_VPSS = 12,
    VB_UID_GRP = 13,
    VB_UID_MPI = 14,
    VB_UID_PCIV = 15,
    VB_UID_AI = 16,
    VB_UID_AENC = 17,
    VB_UID_RC = 18,
    VB_UID_VFMW = 19,
    VB_UID_USER = 20,
    VB_UID_H265E = 21,
    VB_UID_BUTT
} VB_UID_E;

typedef struct hiVB_CONF_S {
    HI_U32 u32MaxPoolCnt;
    struct hiVB_CPOOL_S {
        HI_U32 u32BlkSize;
        HI_U32 u32BlkCnt;
        HI_CHAR acMmzName[MAX_MMZ_NAME_LEN];
    } astCommPool[VB_MAX_COMM_POOLS];
} VB_CONF_S;

typedef struct hiVB_POOL_STATUS_S {
    HI_U32 bIsCommPool;
    HI_U32 u32BlkCnt;
    HI_U32 u32FreeBlkCnt;
} VB_POOL_STATUS_S;

HI_MOD_ERR_SET(HI_ID_VB, VB);
