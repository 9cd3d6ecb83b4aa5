#pragma once

#include "hi_comm_video.h"
#include "hi_common.h"
#include "hi_errno.h"

HI_MOD_ERR_SET(HI_ID_RGN, RGN);

typedef enum hiRGN_TYPE_E {
    OVERLAY_RGN = 0,
    COVER_RGN = 1,
    COVEREX_RGN = 2,
    OVERLAYEX_RGN = 3,
    RGN_BUTT
} RGN_TYPE_E;

typedef struct hiOVERLAY_ATTR_S {
    PIXEL_FORMAT_E enPixelFmt;  // 8: ARGB 1555
    HI_U32 u32BgColor;
    SIZE_S stSize;
} OVERLAY_ATTR_S;

typedef union hiRGN_ATTR_U {
    OVERLAY_ATTR_S stOverlay;
    OVERLAY_ATTR_S stOverlayEx;
} RGN_ATTR_U;

typedef struct hiRGN_ATTR_S {
    RGN_TYPE_E enType;
    RGN_ATTR_U unAttr;
} RGN_ATTR_S;

typedef struct hiOVERLAY_CHN_ATTR_S {
    POINT_S stPoint;
    HI_U32 u32FgAlpha;  // 0..255, pixels whose alpha bit is set
    HI_U32 u32BgAlpha;  // 0..255, pixels whose alpha bit is clear
    HI_U32 u32Layer;
} OVERLAY_CHN_ATTR_S;

typedef union hiRGN_CHN_ATTR_U {
    OVERLAY_CHN_ATTR_S stOverlayChn;
    OVERLAY_CHN_ATTR_S stOverlayExChn;
} RGN_CHN_ATTR_U;

typedef struct hiRGN_CHN_ATTR_S {
    HI_BOOL bShow;
    RGN_TYPE_E enType;
    RGN_CHN_ATTR_U unChnAttr;
} RGN_CHN_ATTR_S;

// The canvas the program draws into next; HI_MPI_RGN_UpdateCanvas shows it.
typedef struct hiRGN_CANVAS_INFO_S {
    HI_U32 u32PhyAddr;
    HI_UL u32VirtAddr;  // pointer-sized on this host
    SIZE_S stSize;
    HI_U32 u32Stride;
    PIXEL_FORMAT_E enPixelFmt;
} RGN_CANVAS_INFO_S;
