#pragma once

#include "hi_common.h"
#include "hi_type.h"

typedef struct hiPOINT_S {
    HI_S32 s32X;
    HI_S32 s32Y;
} POINT_S;

typedef struct hiSIZE_S {
    HI_U32 u32Width;
    HI_U32 u32Height;
} SIZE_S;

typedef struct hiRECT_S {
    HI_S32 s32X;
    HI_S32 s32Y;
    HI_U32 u32Width;
    HI_U32 u32Height;
} RECT_S;

typedef enum hiPIC_SIZE_E {
    PIC_QCIF = 0,
    PIC_CIF,
    PIC_2CIF,
    PIC_HD1,
    PIC_D1,
    PIC_960H,
    PIC_QVGA,
    PIC_VGA,
    PIC_XGA,
    PIC_SXGA,
    PIC_UXGA,
    PIC_QXGA,
    PIC_WVGA,
    PIC_WSXGA,
    PIC_WUXGA,
    PIC_WQXGA,
    PIC_HD720,
    PIC_HD1080,
    PIC_2304x1296,
    PIC_2592x1520,
    PIC_5M,
    PIC_UHD4K,
    PIC_BUTT
} PIC_SIZE_E;

typedef enum hiVIDEO_NORM_E {
    VIDEO_ENCODING_MODE_PAL = 0,
    VIDEO_ENCODING_MODE_NTSC,
    VIDEO_ENCODING_MODE_AUTO,
    VIDEO_ENCODING_MODE_BUTT
} VIDEO_NORM_E;

typedef enum hiROTATE_E {
    ROTATE_NONE = 0,
    ROTATE_90 = 1,
    ROTATE_180 = 2,
    ROTATE_270 = 3,
    ROTATE_BUTT
} ROTATE_E;

typedef enum hiASPECT_RATIO_E {
    ASPECT_RATIO_NONE = 0,
    ASPECT_RATIO_AUTO,
    ASPECT_RATIO_MANUAL,
    ASPECT_RATIO_BUTT
} ASPECT_RATIO_E;

typedef struct hiASPECT_RATIO_S {
    ASPECT_RATIO_E enMode;
    HI_U32 u32BgColor;
    RECT_S stVideoRect;
} ASPECT_RATIO_S;

// Pixel formats. The compositor works in 23 (semi-planar 4:2:0: a luma
// plane, then one chroma plane of V,U byte pairs per 2 x 2 pixels).
typedef enum hiPIXEL_FORMAT_E {
    PIXEL_FORMAT_RGB_1BPP = 0,
    PIXEL_FORMAT_RGB_2BPP = 1,
    PIXEL_FORMAT_RGB_4BPP = 2,
    PIXEL_FORMAT_RGB_8BPP = 3,
    PIXEL_FORMAT_RGB_444 = 4,
    PIXEL_FORMAT_RGB_4444 = 5,
    PIXEL_FORMAT_RGB_555 = 6,
    PIXEL_FORMAT_RGB_565 = 7,
    PIXEL_FORMAT_RGB_1555 = 8,
    PIXEL_FORMAT_RGB_888 = 9,
    PIXEL_FORMAT_RGB_8888 = 10,
    PIXEL_FORMAT_RGB_PLANAR_888 = 11,
    PIXEL_FORMAT_RGB_BAYER_8BPP = 12,
    PIXEL_FORMAT_RGB_BAYER_10BPP = 13,
    PIXEL_FORMAT_RGB_BAYER_12BPP = 14,
    PIXEL_FORMAT_RGB_BAYER_14BPP = 15,
    PIXEL_FORMAT_RGB_BAYER = 16,
    PIXEL_FORMAT_YUV_A422 = 17,
    PIXEL_FORMAT_YUV_A444 = 18,
    PIXEL_FORMAT_YUV_PLANAR_422 = 19,
    PIXEL_FORMAT_YUV_PLANAR_420 = 20,
    PIXEL_FORMAT_YUV_PLANAR_444 = 21,
    PIXEL_FORMAT_YUV_SEMIPLANAR_422 = 22,
    PIXEL_FORMAT_YUV_SEMIPLANAR_420 = 23,
    PIXEL_FORMAT_YUV_SEMIPLANAR_444 = 24,
    PIXEL_FORMAT_UYVY_PACKAGE_422 = 25,
    PIXEL_FORMAT_YUYV_PACKAGE_422 = 26,
    PIXEL_FORMAT_VYUY_PACKAGE_422 = 27,
    PIXEL_FORMAT_YCbCr_PLANAR = 28,
    PIXEL_FORMAT_YUV_400 = 29,
    PIXEL_FORMAT_BUTT
} PIXEL_FORMAT_E;

typedef enum hiVIDEO_FIELD_E {
    VIDEO_FIELD_TOP = 1,
    VIDEO_FIELD_BOTTOM = 2,
    VIDEO_FIELD_INTERLACED = 3,
    VIDEO_FIELD_FRAME = 4,
    VIDEO_FIELD_BUTT
} VIDEO_FIELD_E;

typedef enum hiVIDEO_FORMAT_E {
    VIDEO_FORMAT_LINEAR = 0,
    VIDEO_FORMAT_TILE = 1,
    VIDEO_FORMAT_TILE64 = 2,
    VIDEO_FORMAT_BUTT
} VIDEO_FORMAT_E;

typedef enum hiCOMPRESS_MODE_E {
    COMPRESS_MODE_NONE = 0,
    COMPRESS_MODE_SEG = 1,
    COMPRESS_MODE_SEG128 = 2,
    COMPRESS_MODE_LINE = 3,
    COMPRESS_MODE_FRAME = 4,
    COMPRESS_MODE_BUTT
} COMPRESS_MODE_E;

typedef enum hiVIDEO_DISPLAY_MODE_E {
    VIDEO_DISPLAY_MODE_PREVIEW = 0,
    VIDEO_DISPLAY_MODE_PLAYBACK = 1,
    VIDEO_DISPLAY_MODE_BUTT
} VIDEO_DISPLAY_MODE_E;

typedef struct hiVIDEO_SUPPLEMENT_S {
    HI_U32 u32JpegDcfPhyAddr;
    HI_VOID* pJpegDcfVirAddr;
    HI_U32 u32FrameFlag;
} VIDEO_SUPPLEMENT_S;

// One picture. Physical addresses are the platform's 32-bit bus addresses
// (translate with HI_MPI_SYS_Mmap); virtual addresses are this process's.
typedef struct hiVIDEO_FRAME_S {
    HI_U32 u32Width;
    HI_U32 u32Height;
    VIDEO_FIELD_E u32Field;
    PIXEL_FORMAT_E enPixelFormat;
    VIDEO_FORMAT_E enVideoFormat;
    COMPRESS_MODE_E enCompressMode;

    HI_U32 u32PhyAddr[3];
    HI_VOID* pVirAddr[3];
    HI_U32 u32Stride[3];

    HI_U32 u32HeaderPhyAddr[3];
    HI_VOID* pHeaderVirAddr[3];
    HI_U32 u32HeaderStride[3];

    HI_S16 s16OffsetTop;
    HI_S16 s16OffsetBottom;
    HI_S16 s16OffsetLeft;
    HI_S16 s16OffsetRight;

    HI_U64 u64pts;
    HI_U32 u32TimeRef;

    HI_U32 u32PrivateData;
    VIDEO_SUPPLEMENT_S stSupplement;
} VIDEO_FRAME_S;

typedef struct hiVIDEO_FRAME_INFO_S {
    VIDEO_FRAME_S stVFrame;
    HI_U32 u32PoolId;
} VIDEO_FRAME_INFO_S;

typedef struct hiBITMAP_S {
    PIXEL_FORMAT_E enPixelFormat;
    HI_U32 u32Width;
    HI_U32 u32Height;
    HI_VOID* pData;
} BITMAP_S;

typedef struct hiBORDER_S {
    HI_U32 u32TopWidth;
    HI_U32 u32BottomWidth;
    HI_U32 u32LeftWidth;
    HI_U32 u32RightWidth;
    HI_U32 u32Color;
} BORDER_S;

typedef struct hiCROP_INFO_S {
    HI_BOOL bEnable;
    RECT_S stRect;
} CROP_INFO_S;

typedef struct hiFRAME_RATE_CTRL_S {
    HI_S32 s32SrcFrmRate;
    HI_S32 s32DstFrmRate;
} FRAME_RATE_CTRL_S;
