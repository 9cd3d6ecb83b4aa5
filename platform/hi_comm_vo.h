#pragma once

#include "hi_comm_video.h"
#include "hi_common.h"
#include "hi_errno.h"

HI_MOD_ERR_SET(HI_ID_VOU, VO);

// Interface kinds, combinable.
#define VO_INTF_CVBS (0x01L << 0)
#define VO_INTF_YPBPR (0x01L << 1)
#define VO_INTF_VGA (0x01L << 2)
#define VO_INTF_BT656 (0x01L << 3)
#define VO_INTF_BT1120 (0x01L << 4)
#define VO_INTF_HDMI (0x01L << 5)
#define VO_INTF_LCD (0x01L << 6)
#define VO_INTF_BT656_H (0x01L << 7)
#define VO_INTF_BT656_L (0x01L << 8)
typedef HI_S32 VO_INTF_TYPE_E;

typedef enum hiVO_INTF_SYNC_E {
    VO_OUTPUT_PAL = 0,
    VO_OUTPUT_NTSC,
    VO_OUTPUT_960H_PAL,
    VO_OUTPUT_960H_NTSC,
    VO_OUTPUT_1080P24,
    VO_OUTPUT_1080P25,
    VO_OUTPUT_1080P30,
    VO_OUTPUT_720P50,
    VO_OUTPUT_720P60,
    VO_OUTPUT_1080I50,
    VO_OUTPUT_1080I60,
    VO_OUTPUT_1080P50,
    VO_OUTPUT_1080P60,
    VO_OUTPUT_576P50,
    VO_OUTPUT_480P60,
    VO_OUTPUT_640x480_60,
    VO_OUTPUT_800x600_60,
    VO_OUTPUT_1024x768_60,
    VO_OUTPUT_1280x1024_60,
    VO_OUTPUT_1366x768_60,
    VO_OUTPUT_1440x900_60,
    VO_OUTPUT_1280x800_60,
    VO_OUTPUT_1680x1050_60,
    VO_OUTPUT_1920x2160_30,
    VO_OUTPUT_1600x1200_60,
    VO_OUTPUT_1920x1200_60,
    VO_OUTPUT_2560x1440_30,
    VO_OUTPUT_2560x1440_60,
    VO_OUTPUT_2560x1600_60,
    VO_OUTPUT_3840x2160_25,
    VO_OUTPUT_3840x2160_30,
    VO_OUTPUT_3840x2160_50,
    VO_OUTPUT_3840x2160_60,
    VO_OUTPUT_USER,
    VO_OUTPUT_BUTT
} VO_INTF_SYNC_E;

// User timing.
typedef struct hiVO_SYNC_INFO_S {
    HI_BOOL bSynm;  // false: synchronise by timing
    HI_BOOL bIop;   // true: progressive
    HI_U8 u8Intfb;
    HI_U16 u16Vact;
    HI_U16 u16Vbb;
    HI_U16 u16Vfb;
    HI_U16 u16Hact;
    HI_U16 u16Hbb;
    HI_U16 u16Hfb;
    HI_U16 u16Hmid;
    HI_U16 u16Bvact;
    HI_U16 u16Bvbb;
    HI_U16 u16Bvfb;
    HI_U16 u16Hpw;
    HI_U16 u16Vpw;
    HI_BOOL bIdv;
    HI_BOOL bIhs;
    HI_BOOL bIvs;
} VO_SYNC_INFO_S;

typedef struct hiVO_PUB_ATTR_S {
    HI_U32 u32BgColor;  // 0xRRGGBB
    VO_INTF_TYPE_E enIntfType;
    VO_INTF_SYNC_E enIntfSync;
    VO_SYNC_INFO_S stSyncInfo;
} VO_PUB_ATTR_S;

typedef struct hiVO_VIDEO_LAYER_ATTR_S {
    RECT_S stDispRect;
    SIZE_S stImageSize;
    HI_U32 u32DispFrmRt;
    PIXEL_FORMAT_E enPixFormat;
    HI_BOOL bDoubleFrame;
    HI_BOOL bClusterMode;
} VO_VIDEO_LAYER_ATTR_S;

typedef struct hiVO_CHN_ATTR_S {
    HI_U32 u32Priority;  // higher shows above lower
    RECT_S stRect;       // in the layer's image coordinates
    HI_BOOL bDeflicker;
} VO_CHN_ATTR_S;

typedef enum hiVO_CSC_MATRIX_E {
    VO_CSC_MATRIX_IDENTITY = 0,
    VO_CSC_MATRIX_BT601_TO_BT709,
    VO_CSC_MATRIX_BT709_TO_BT601,
    VO_CSC_MATRIX_BT601_TO_RGB_PC,
    VO_CSC_MATRIX_BT709_TO_RGB_PC,
    VO_CSC_MATRIX_RGB_TO_BT601_PC,
    VO_CSC_MATRIX_RGB_TO_BT709_PC,
    VO_CSC_MATRIX_BUTT
} VO_CSC_MATRIX_E;

typedef struct hiVO_CSC_S {
    VO_CSC_MATRIX_E enCscMatrix;
    HI_U32 u32Luma;  // 0..100
    HI_U32 u32Contrast;
    HI_U32 u32Hue;
    HI_U32 u32Satuature;
} VO_CSC_S;

typedef struct hiVO_HDMI_PARAM_S {
    VO_CSC_S stHdmiCSC;
} VO_HDMI_PARAM_S;

typedef enum hiVO_WBC_SOURCE_TYPE_E {
    VO_WBC_SOURCE_DEV = 0,
    VO_WBC_SOURCE_VIDEO = 1,
    VO_WBC_SOURCE_BUTT
} VO_WBC_SOURCE_TYPE_E;

typedef struct hiVO_WBC_SOURCE_S {
    VO_WBC_SOURCE_TYPE_E enSourceType;
    HI_U32 u32SourceId;
} VO_WBC_SOURCE_S;

typedef enum hiVO_WBC_MODE_E {
    VO_WBC_MODE_NOMAL = 0,
    VO_WBC_MODE_DROP_REPEAT,
    VO_WBC_MODE_PROG_TO_INTL,
    VO_WBC_MODE_BUTT
} VO_WBC_MODE_E;

typedef struct hiVO_WBC_ATTR_S {
    SIZE_S stTargetSize;
    PIXEL_FORMAT_E enPixelFormat;
    HI_U32 u32FrameRate;
} VO_WBC_ATTR_S;

#define VO_DEV_DHD0 0
#define VO_DEV_DHD1 1
#define VO_DEV_DSD0 2
#define VO_LAYER_VHD0 0
#define VO_LAYER_VHD1 1
#define VO_LAYER_VPIP 2
#define VO_LAYER_VSD0 3
