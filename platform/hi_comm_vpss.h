#pragma once

#include "hi_comm_video.h"
#include "hi_common.h"
#include "hi_errno.h"

HI_MOD_ERR_SET(HI_ID_VPSS, VPSS);

typedef enum hiVPSS_DIE_MODE_E {
    VPSS_DIE_MODE_AUTO = 0,
    VPSS_DIE_MODE_NODIE = 1,
    VPSS_DIE_MODE_DIE = 2,
    VPSS_DIE_MODE_BUTT
} VPSS_DIE_MODE_E;

// Group attributes: 36 bytes, in this order.
typedef struct hiVPSS_GRP_ATTR_S {
    HI_U32 u32MaxW;
    HI_U32 u32MaxH;
    PIXEL_FORMAT_E enPixFmt;
    HI_BOOL bIeEn;
    HI_BOOL bDciEn;
    HI_BOOL bNrEn;
    HI_BOOL bHistEn;
    HI_BOOL bEsEn;
    VPSS_DIE_MODE_E enDieMode;
} VPSS_GRP_ATTR_S;

typedef struct hiVPSS_GRP_PARAM_S {
    HI_U32 u32Contrast;
    HI_U32 u32DieStrength;
    HI_U32 u32IeStrength;
    HI_U32 u32IeSharp;
    HI_U32 u32SfStrength;
    HI_U32 u32TfStrength;
    HI_U32 u32CfStrength;
    HI_U32 u32CTfStrength;
    HI_U32 u32CvbsStrength;
    HI_U32 u32DeMotionBlurring;
} VPSS_GRP_PARAM_S;

typedef struct hiVPSS_CHN_ATTR_S {
    HI_BOOL bSpEn;
    HI_BOOL bUVInvert;
    HI_BOOL bBorderEn;
    BORDER_S stBorder;
} VPSS_CHN_ATTR_S;

typedef enum hiVPSS_CHN_MODE_E {
    VPSS_CHN_MODE_AUTO = 0,
    VPSS_CHN_MODE_USER = 1,
    VPSS_CHN_MODE_BUTT
} VPSS_CHN_MODE_E;

typedef struct hiVPSS_FRAME_RATE_S {
    HI_S32 s32SrcFrmRate;  // -1: no rate control
    HI_S32 s32DstFrmRate;
} VPSS_FRAME_RATE_S;

typedef struct hiVPSS_CHN_MODE_S {
    VPSS_CHN_MODE_E enChnMode;
    HI_U32 u32Width;
    HI_U32 u32Height;
    HI_BOOL bDouble;
    PIXEL_FORMAT_E enPixelFormat;
    COMPRESS_MODE_E enCompressMode;
    VPSS_FRAME_RATE_S stFrameRate;
} VPSS_CHN_MODE_S;

typedef enum hiVPSS_CROP_COORDINATE_E {
    VPSS_CROP_RATIO_COOR = 0,  // per mille of the input picture
    VPSS_CROP_ABS_COOR = 1,
} VPSS_CROP_COORDINATE_E;

typedef struct hiVPSS_CROP_INFO_S {
    HI_BOOL bEnable;
    VPSS_CROP_COORDINATE_E enCropCoordinate;
    RECT_S stCropRect;
} VPSS_CROP_INFO_S;

typedef struct hiVPSS_MOD_PARAM_S {
    HI_U32 u32VpssVbSource;  // 2: channel buffers from attached user pools first
    HI_U32 u32VpssSplitNodeNum;
    HI_BOOL bHdrSupport;
} VPSS_MOD_PARAM_S;

#define VPSS_CHN0 0
#define VPSS_CHN1 1
#define VPSS_CHN2 2
#define VPSS_CHN3 3
