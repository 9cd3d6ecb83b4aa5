#pragma once

// Resource limits of the stand-in platform (sized like the boxes' SoC).

#define VB_MAX_POOLS 256
#define VB_MAX_COMM_POOLS 16
#define VB_MAX_MOD_COMM_POOLS 16

#define VDEC_MAX_CHN_NUM 64
#define VENC_MAX_CHN_NUM 64
#define VPSS_MAX_GRP_NUM 256
#define VPSS_MAX_CHN_NUM 7
#define VPSS_MAX_PHY_CHN_NUM 4
#define VO_MAX_DEV_NUM 4
#define VO_MAX_LAYER_NUM 5
#define VO_MAX_CHN_NUM 64
#define VO_MAX_WBC_NUM 1
#define VO_MAX_GRAPHICS_LAYER_NUM 5
#define VIU_MAX_DEV_NUM 8
#define VIU_MAX_CHN_NUM 32
#define RGN_HANDLE_MAX 1024
#define OVERLAY_MAX_NUM_VPSS 8
#define AIO_MAX_NUM 8
#define AIO_MAX_CHN_NUM 16
#define AENC_MAX_CHN_NUM 32
#define ADEC_MAX_CHN_NUM 32

#define DEFAULT_ALIGN 16
#define MAX_ALIGN 1024
