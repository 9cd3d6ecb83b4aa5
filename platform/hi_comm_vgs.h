#pragma once

#include "hi_comm_video.h"
#include "hi_common.h"
#include "hi_errno.h"

HI_MOD_ERR_SET(HI_ID_VGS, VGS);

// One task: the input and output pictures. Only the addresses, sizes and
// strides matter, so a task may address a rectangle inside a bigger frame by
// moving the plane addresses.
typedef struct hiVGS_TASK_ATTR_S {
    VIDEO_FRAME_INFO_S stImgIn;
    VIDEO_FRAME_INFO_S stImgOut;
    HI_U32 au32privateData[4];
    HI_U32 reserved;
} VGS_TASK_ATTR_S;

typedef struct hiVGS_LINE_S {
    POINT_S stStartPoint;
    POINT_S stEndPoint;
    HI_U32 u32Thick;  // pixels, centred on the line
    HI_U32 u32Color;  // 0xRRGGBB
} VGS_LINE_S;

#define VGS_MAX_LINES_PER_TASK 100
