#pragma once

#include "hi_common.h"
#include "hi_errno.h"
#include "hi_type.h"

HI_MOD_ERR_SET(HI_ID_IVE, IVE);

typedef HI_U16 HI_U0Q16;

typedef enum hiIVE_IMAGE_TYPE_E {
    IVE_IMAGE_TYPE_U8C1 = 0x0,
    IVE_IMAGE_TYPE_S8C1 = 0x1,
    IVE_IMAGE_TYPE_YUV420SP = 0x2,
    IVE_IMAGE_TYPE_YUV422SP = 0x3,
    IVE_IMAGE_TYPE_YUV420P = 0x4,
    IVE_IMAGE_TYPE_YUV422P = 0x5,
    IVE_IMAGE_TYPE_BUTT
} IVE_IMAGE_TYPE_E;

// Single-channel 8-bit images; the engine works on physical addresses.
typedef struct hiIVE_IMAGE_S {
    IVE_IMAGE_TYPE_E enType;
    HI_U32 u32PhyAddr[3];
    HI_U8* pu8VirAddr[3];
    HI_U16 u16Stride[3];
    HI_U16 u16Width;
    HI_U16 u16Height;
    HI_U16 u16Reserved;
} IVE_IMAGE_S;
typedef IVE_IMAGE_S IVE_SRC_IMAGE_S;
typedef IVE_IMAGE_S IVE_DST_IMAGE_S;

typedef struct hiIVE_DATA_S {
    HI_U32 u32PhyAddr;
    HI_U8* pu8VirAddr;
    HI_U16 u16Stride;
    HI_U16 u16Width;
    HI_U16 u16Height;
    HI_U16 u16Reserved;
} IVE_DATA_S;
typedef IVE_DATA_S IVE_SRC_DATA_S;
typedef IVE_DATA_S IVE_DST_DATA_S;

typedef enum hiIVE_DMA_MODE_E {
    IVE_DMA_MODE_DIRECT_COPY = 0x0,
    IVE_DMA_MODE_INTERVAL_COPY = 0x1,
    IVE_DMA_MODE_SET_3BYTE = 0x2,
    IVE_DMA_MODE_SET_8BYTE = 0x3,
    IVE_DMA_MODE_BUTT
} IVE_DMA_MODE_E;

// Set modes repeat the low 3 or 8 bytes of u64Val (lowest byte first) from
// the start of every row.
typedef struct hiIVE_DMA_CTRL_S {
    IVE_DMA_MODE_E enMode;
    HI_U64 u64Val;
    HI_U8 u8HorSegSize;
    HI_U8 u8ElemSize;
    HI_U8 u8VerSegRows;
} IVE_DMA_CTRL_S;

// dst = (X * src1 + Y * src2) / 65536, rounded.
typedef struct hiIVE_ADD_CTRL_S {
    HI_U0Q16 u0q16X;
    HI_U0Q16 u0q16Y;
} IVE_ADD_CTRL_S;

// Limits of one engine call.
#define IVE_DMA_MIN_WIDTH 32
#define IVE_MAX_WIDTH 1920
#define IVE_MAX_HEIGHT 1080
#define IVE_ADD_MIN_SIZE 64
#define IVE_LOGIC_MIN_WIDTH 64
