#pragma once

// Video capture (VI) records of the media platform.

#include "hi_comm_video.h"
#include "hi_common.h"
#include "hi_errno.h"
#include "hi_type.h"

typedef enum hiVI_INTF_MODE_E {
    VI_MODE_BT656 = 0,
    VI_MODE_BT601 = 1,
    VI_MODE_DIGITAL_CAMERA = 2,
    VI_MODE_BT1120_STANDARD = 3,     // separate luma and chroma buses
    VI_MODE_BT1120_INTERLEAVED = 4,
    VI_MODE_BUTT
} VI_INTF_MODE_E;

typedef enum hiVI_WORK_MODE_E {
    VI_WORK_MODE_1Multiplex = 0,
    VI_WORK_MODE_2Multiplex = 1,
    VI_WORK_MODE_4Multiplex = 2,
    VI_WORK_MODE_BUTT
} VI_WORK_MODE_E;

typedef enum hiVI_CLK_EDGE_E {
    VI_CLK_EDGE_SINGLE_UP = 0,
    VI_CLK_EDGE_SINGLE_DOWN = 1,
    VI_CLK_EDGE_DOUBLE = 2,
    VI_CLK_EDGE_BUTT
} VI_CLK_EDGE_E;

typedef enum hiVI_DATA_YUV_SEQ_E {
    VI_INPUT_DATA_VUVU = 0,
    VI_INPUT_DATA_UVUV = 1,
    VI_INPUT_DATA_UYVY = 0,
    VI_INPUT_DATA_VYUY = 1,
    VI_INPUT_DATA_YUYV = 2,
    VI_INPUT_DATA_YVYU = 3,
    VI_DATA_YUV_BUTT
} VI_DATA_YUV_SEQ_E;

typedef enum hiVI_VSYNC_E { VI_VSYNC_FIELD = 0, VI_VSYNC_PULSE = 1, VI_VSYNC_BUTT } VI_VSYNC_E;
typedef enum hiVI_VSYNC_NEG_E { VI_VSYNC_NEG_HIGH = 0, VI_VSYNC_NEG_LOW = 1, VI_VSYNC_NEG_BUTT } VI_VSYNC_NEG_E;
typedef enum hiVI_HSYNC_E { VI_HSYNC_VALID_SINGNAL = 0, VI_HSYNC_PULSE = 1, VI_HSYNC_BUTT } VI_HSYNC_E;
typedef enum hiVI_HSYNC_NEG_E { VI_HSYNC_NEG_HIGH = 0, VI_HSYNC_NEG_LOW = 1, VI_HSYNC_NEG_BUTT } VI_HSYNC_NEG_E;
typedef enum hiVI_VSYNC_VALID_E {
    VI_VSYNC_NORM_PULSE = 0,
    VI_VSYNC_VALID_SINGAL = 1,
    VI_VSYNC_VALID_BUTT
} VI_VSYNC_VALID_E;
typedef enum hiVI_VSYNC_VALID_NEG_E {
    VI_VSYNC_VALID_NEG_HIGH = 0,
    VI_VSYNC_VALID_NEG_LOW = 1,
    VI_VSYNC_VALID_NEG_BUTT
} VI_VSYNC_VALID_NEG_E;

typedef struct hiVI_TIMING_BLANK_S {
    HI_U32 u32HsyncHfb;
    HI_U32 u32HsyncAct;  // active pixels per line: the input picture's width
    HI_U32 u32HsyncHbb;
    HI_U32 u32VsyncVfb;
    HI_U32 u32VsyncVact;  // active lines: the input picture's height
    HI_U32 u32VsyncVbb;
    HI_U32 u32VsyncVbfb;
    HI_U32 u32VsyncVbact;
    HI_U32 u32VsyncVbbb;
} VI_TIMING_BLANK_S;

typedef struct hiVI_SYNC_CFG_S {
    VI_VSYNC_E enVsync;
    VI_VSYNC_NEG_E enVsyncNeg;
    VI_HSYNC_E enHsync;
    VI_HSYNC_NEG_E enHsyncNeg;
    VI_VSYNC_VALID_E enVsyncValid;
    VI_VSYNC_VALID_NEG_E enVsyncValidNeg;
    VI_TIMING_BLANK_S stTimingBlank;
} VI_SYNC_CFG_S;

typedef enum hiVI_DATA_PATH_E { VI_PATH_BYPASS = 0, VI_PATH_ISP = 1, VI_PATH_RAW = 2, VI_PATH_BUTT } VI_DATA_PATH_E;
typedef enum hiVI_DATA_TYPE_E { VI_DATA_TYPE_YUV = 0, VI_DATA_TYPE_RGB = 1, VI_DATA_TYPE_BUTT } VI_DATA_TYPE_E;

// 28 words, in this order.
typedef struct hiVI_DEV_ATTR_S {
    VI_INTF_MODE_E enIntfMode;
    VI_WORK_MODE_E enWorkMode;
    HI_U32 au32CompMask[2];
    VI_CLK_EDGE_E enClkEdge;
    HI_S32 s32AdChnId[4];
    VI_DATA_YUV_SEQ_E enDataSeq;
    VI_SYNC_CFG_S stSynCfg;
    VI_DATA_PATH_E enDataPath;
    VI_DATA_TYPE_E enInputDataType;
    HI_BOOL bDataRev;
} VI_DEV_ATTR_S;

typedef enum hiVI_CAPSEL_E { VI_CAPSEL_TOP = 0, VI_CAPSEL_BOTTOM = 1, VI_CAPSEL_BOTH = 2, VI_CAPSEL_BUTT } VI_CAPSEL_E;
typedef enum hiVI_SCAN_MODE_E { VI_SCAN_INTERLACED = 0, VI_SCAN_PROGRESSIVE = 1, VI_SCAN_BUTT } VI_SCAN_MODE_E;

typedef struct hiVI_CHN_ATTR_S {
    RECT_S stCapRect;   // part of the input picture to capture
    SIZE_S stDestSize;  // picture size delivered
    VI_CAPSEL_E enCapSel;
    VI_SCAN_MODE_E enScanMode;
    PIXEL_FORMAT_E enPixFormat;  // 23 (4:2:0) or 22 (4:2:2) semi-planar
    HI_BOOL bMirror;
    HI_BOOL bFlip;
    HI_S32 s32SrcFrameRate;  // -1 and -1: every input frame
    HI_S32 s32DstFrameRate;
} VI_CHN_ATTR_S;

typedef struct hiVI_CHN_BIND_ATTR_S {
    VI_DEV ViDev;
    VI_WAY ViWay;
} VI_CHN_BIND_ATTR_S;

typedef enum hiVI_USERPIC_MODE_E {
    VI_USERPIC_MODE_PIC = 0,  // a picture from the pools
    VI_USERPIC_MODE_BGC = 1,  // a plain colour, 0xRRGGBB
    VI_USERPIC_MODE_BUTT
} VI_USERPIC_MODE_E;

typedef struct hiVI_USERPIC_BGC_S {
    HI_U32 u32BgColor;
} VI_USERPIC_BGC_S;

typedef struct hiVI_USERPIC_ATTR_S {
    HI_BOOL bPub;  // the same picture for every channel
    VI_USERPIC_MODE_E enUsrPicMode;
    union {
        VIDEO_FRAME_INFO_S stUsrPicFrm;
        VI_USERPIC_BGC_S stUsrPicBg;
    } unUsrPic;
} VI_USERPIC_ATTR_S;

HI_MOD_ERR_SET(HI_ID_VIU, VI);

// The channel is bound to no device.
#define HI_ERR_VI_FAILED_NOTBIND HI_DEF_ERR(HI_ID_VIU, EN_ERR_LEVEL_ERROR, 71)
#define HI_ERR_VI_FAILED_NOTENABLE HI_DEF_ERR(HI_ID_VIU, EN_ERR_LEVEL_ERROR, 64)
#define HI_ERR_VI_FAILED_NOTDISABLE HI_DEF_ERR(HI_ID_VIU, EN_ERR_LEVEL_ERROR, 65)
