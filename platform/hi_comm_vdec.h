#pragma once

// Video decoder (VDEC) records of the media platform.

#include "hi_comm_video.h"
#include "hi_common.h"
#include "hi_errno.h"
#include "hi_type.h"

// How the stream arrives: any pieces of the byte stream, or one whole
// access unit (or picture) per send.
typedef enum hiVIDEO_MODE_E {
    VIDEO_MODE_STREAM = 0,
    VIDEO_MODE_FRAME = 1,
    VIDEO_MODE_BUTT
} VIDEO_MODE_E;

typedef enum hiJPG_COLOR_FMT_E {
    JPG_COLOR_FMT_YCBCR400 = 0,
    JPG_COLOR_FMT_YCBCR420 = 1,
    JPG_COLOR_FMT_YCBCR422BHP = 2,
    JPG_COLOR_FMT_YCBCR422BVP = 3,
    JPG_COLOR_FMT_YCBCR444 = 4,
    JPG_COLOR_FMT_BUTT
} JPG_COLOR_FMT_E;

typedef struct hiVDEC_ATTR_JPEG_S {
    VIDEO_MODE_E enMode;
    JPG_COLOR_FMT_E enJpegFormat;
} VDEC_ATTR_JPEG_S;

typedef struct hiVDEC_ATTR_VIDEO_S {
    HI_U32 u32RefFrameNum;
    VIDEO_MODE_E enMode;
    HI_BOOL bTemporalMvpEnable;
} VDEC_ATTR_VIDEO_S;

typedef struct hiVDEC_CHN_ATTR_S {
    PAYLOAD_TYPE_E enType;  // PT_H264, PT_H265, PT_JPEG or PT_MJPEG
    HI_U32 u32BufSize;      // stream buffer, bytes
    HI_U32 u32Priority;
    HI_U32 u32PicWidth;     // largest picture the channel takes
    HI_U32 u32PicHeight;
    union {
        VDEC_ATTR_JPEG_S stVdecJpegAttr;
        VDEC_ATTR_VIDEO_S stVdecVideoAttr;
    };
} VDEC_CHN_ATTR_S;

// One piece of stream handed to a channel.
typedef struct hiVDEC_STREAM_S {
    HI_U8* pu8Addr;
    HI_U32 u32Len;
    HI_U64 u64PTS;  // comes back unchanged on the picture it decodes to
    HI_BOOL bEndOfFrame;
    HI_BOOL bEndOfStream;
} VDEC_STREAM_S;

typedef struct hiVDEC_DECODE_ERROR_S {
    HI_S32 s32FormatErr;
    HI_S32 s32PicSizeErrSet;
    HI_S32 s32StreamUnsprt;
    HI_S32 s32PackErr;
    HI_S32 s32PrtclNumErrSet;
    HI_S32 s32RefErrSet;
    HI_S32 s32PicBufSizeErrSet;
    HI_S32 s32StreamSizeOver;
} VDEC_DECODE_ERROR_S;

typedef struct hiVDEC_CHN_STAT_S {
    PAYLOAD_TYPE_E enType;
    HI_U32 u32LeftStreamBytes;
    HI_U32 u32LeftStreamFrames;
    HI_U32 u32LeftPics;
    HI_BOOL bStartRecvStream;
    HI_U32 u32RecvStreamFrames;
    HI_U32 u32DecodeStreamFrames;
    VDEC_DECODE_ERROR_S stVdecDecErr;
} VDEC_CHN_STAT_S;

typedef struct hiVDEC_PRTCL_PARAM_H264_S {
    HI_S32 s32MaxSliceNum;
    HI_S32 s32MaxSpsNum;
    HI_S32 s32MaxPpsNum;
} VDEC_PRTCL_PARAM_H264_S;

typedef struct hiVDEC_PRTCL_PARAM_H265_S {
    HI_S32 s32MaxSliceSegmentNum;
    HI_S32 s32MaxVpsNum;
    HI_S32 s32MaxSpsNum;
    HI_S32 s32MaxPpsNum;
} VDEC_PRTCL_PARAM_H265_S;

typedef struct hiVDEC_PRTCL_PARAM_S {
    PAYLOAD_TYPE_E enType;
    union {
        VDEC_PRTCL_PARAM_H264_S stH264PrtclParam;
        VDEC_PRTCL_PARAM_H265_S stH265PrtclParam;
    };
} VDEC_PRTCL_PARAM_S;

typedef enum hiVIDEO_DEC_MODE_E {
    VIDEO_DEC_MODE_IPB = 0,
    VIDEO_DEC_MODE_IP = 1,
    VIDEO_DEC_MODE_I = 2,
    VIDEO_DEC_MODE_BUTT
} VIDEO_DEC_MODE_E;

typedef enum hiVIDEO_OUTPUT_ORDER_E {
    VIDEO_OUTPUT_ORDER_DISP = 0,
    VIDEO_OUTPUT_ORDER_DEC = 1,
    VIDEO_OUTPUT_ORDER_BUTT
} VIDEO_OUTPUT_ORDER_E;

typedef struct hiVDEC_CHN_PARAM_S {
    HI_S32 s32DisplayFrameNum;  // pictures kept for the reader
    HI_S32 s32ChanErrThr;
    HI_S32 s32ChanStrmOFThr;
    VIDEO_DEC_MODE_E enDecMode;
    VIDEO_OUTPUT_ORDER_E enOutputOrder;
    COMPRESS_MODE_E enCompressMode;
    VIDEO_FORMAT_E enVideoFormat;
} VDEC_CHN_PARAM_S;

HI_MOD_ERR_SET(HI_ID_VDEC, VDEC);
