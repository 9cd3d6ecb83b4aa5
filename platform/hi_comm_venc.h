#pragma once

// Video encoder (VENC) records of the media platform.

#include "hi_comm_video.h"
#include "hi_common.h"
#include "hi_errno.h"
#include "hi_type.h"

typedef enum hiH264E_NALU_TYPE_E {
    H264E_NALU_PSLICE = 1,
    H264E_NALU_ISLICE = 5,
    H264E_NALU_SEI = 6,
    H264E_NALU_SPS = 7,
    H264E_NALU_PPS = 8,
    H264E_NALU_IPSLICE = 9,
    H264E_NALU_BUTT
} H264E_NALU_TYPE_E;

typedef enum hiH265E_NALU_TYPE_E {
    H265E_NALU_PSLICE = 1,
    H265E_NALU_ISLICE = 19,
    H265E_NALU_VPS = 32,
    H265E_NALU_SPS = 33,
    H265E_NALU_PPS = 34,
    H265E_NALU_SEI = 39,
    H265E_NALU_BUTT
} H265E_NALU_TYPE_E;

typedef enum hiJPEGE_PACK_TYPE_E {
    JPEGE_PACK_ECS = 5,
    JPEGE_PACK_APP = 6,
    JPEGE_PACK_VDO = 7,
    JPEGE_PACK_PIC = 8,
    JPEGE_PACK_BUTT
} JPEGE_PACK_TYPE_E;

typedef union hiVENC_DATA_TYPE_U {
    H264E_NALU_TYPE_E enH264EType;
    JPEGE_PACK_TYPE_E enJPEGEType;
    H265E_NALU_TYPE_E enH265EType;
} VENC_DATA_TYPE_U;

// One pack of an encoded frame: a NAL unit with its start code, or a whole
// JPEG picture. The data lies at pu8Addr + u32Offset, u32Len - u32Offset
// bytes, until ReleaseStream.
typedef struct hiVENC_PACK_S {
    HI_U32 u32PhyAddr;
    HI_U8* pu8Addr;
    HI_U32 u32Len;
    HI_U64 u64PTS;
    HI_BOOL bFrameEnd;
    VENC_DATA_TYPE_U DataType;
    HI_U32 u32Offset;
} VENC_PACK_S;

typedef enum hiH264E_REFSLICE_TYPE_E {
    H264E_REFSLICE_FOR_1X = 1,
    H264E_REFSLICE_FOR_2X = 2,
    H264E_REFSLICE_FOR_4X = 5,
    H264E_REFSLICE_FOR_BUTT
} H264E_REFSLICE_TYPE_E;

typedef enum hiH264E_REF_TYPE_E {
    BASE_IDRSLICE = 0,
    BASE_PSLICE_REFBYBASE,
    BASE_PSLICE_REFBYENHANCE,
    ENHANCE_PSLICE_REFBYENHANCE,
    ENHANCE_PSLICE_NOTFORREF,
    ENHANCE_PSLICE_BUTT
} H264E_REF_TYPE_E;

typedef H264E_REF_TYPE_E H265E_REF_TYPE_E;

typedef struct hiVENC_STREAM_INFO_H264_S {
    HI_U32 u32PicBytesNum;
    HI_U32 u32PSkipMbNum;
    HI_U32 u32IpcmMbNum;
    HI_U32 u32Inter16x8MbNum;
    HI_U32 u32Inter16x16MbNum;
    HI_U32 u32Inter8x16MbNum;
    HI_U32 u32Inter8x8MbNum;
    HI_U32 u32Intra16MbNum;
    HI_U32 u32Intra8MbNum;
    HI_U32 u32Intra4MbNum;
    H264E_REFSLICE_TYPE_E enRefSliceType;
    H264E_REF_TYPE_E enRefType;
    HI_U32 u32UpdateAttrCnt;
    HI_U32 u32StartQp;
} VENC_STREAM_INFO_H264_S;

typedef struct hiVENC_STREAM_INFO_H265_S {
    HI_U32 u32PicBytesNum;
    HI_U32 u32Inter64x64CuNum;
    HI_U32 u32Inter32x32CuNum;
    HI_U32 u32Inter16x16CuNum;
    HI_U32 u32Inter8x8CuNum;
    HI_U32 u32Intra32x32CuNum;
    HI_U32 u32Intra16x16CuNum;
    HI_U32 u32Intra8x8CuNum;
    HI_U32 u32Intra4x4CuNum;
    H265E_REF_TYPE_E enRefType;
    HI_U32 u32UpdateAttrCnt;
    HI_U32 u32StartQp;
} VENC_STREAM_INFO_H265_S;

typedef struct hiVENC_STREAM_INFO_JPEG_S {
    HI_U32 u32PicBytesNum;
    HI_U32 u32UpdateAttrCnt;
    HI_U32 u32Qfactor;
} VENC_STREAM_INFO_JPEG_S;

// One encoded frame. The caller provides pstPack with room for the pack
// count that Query reports and sets u32PackCount to that room.
typedef struct hiVENC_STREAM_S {
    VENC_PACK_S* pstPack;
    HI_U32 u32PackCount;
    HI_U32 u32Seq;
    union {
        VENC_STREAM_INFO_H264_S stH264Info;
        VENC_STREAM_INFO_JPEG_S stJpegInfo;
        VENC_STREAM_INFO_H265_S stH265Info;
    };
} VENC_STREAM_S;

typedef struct hiVENC_ATTR_H264_S {
    HI_U32 u32MaxPicWidth;
    HI_U32 u32MaxPicHeight;
    HI_U32 u32BufSize;
    HI_U32 u32Profile;  // 0 baseline, 1 main, 2 high
    HI_BOOL bByFrame;
    HI_U32 u32PicWidth;
    HI_U32 u32PicHeight;
    HI_U32 u32BFrameNum;
    HI_U32 u32RefNum;
} VENC_ATTR_H264_S;

typedef VENC_ATTR_H264_S VENC_ATTR_H265_S;

typedef struct hiVENC_ATTR_MJPEG_S {
    HI_U32 u32MaxPicWidth;
    HI_U32 u32MaxPicHeight;
    HI_U32 u32BufSize;
    HI_BOOL bByFrame;
    HI_U32 u32PicWidth;
    HI_U32 u32PicHeight;
} VENC_ATTR_MJPEG_S;

typedef struct hiVENC_ATTR_JPEG_S {
    HI_U32 u32MaxPicWidth;
    HI_U32 u32MaxPicHeight;
    HI_U32 u32BufSize;
    HI_BOOL bByFrame;
    HI_U32 u32PicWidth;
    HI_U32 u32PicHeight;
    HI_BOOL bSupportDCF;
} VENC_ATTR_JPEG_S;

typedef struct hiVENC_ATTR_S {
    PAYLOAD_TYPE_E enType;  // PT_H264, PT_H265, PT_MJPEG or PT_JPEG
    union {
        VENC_ATTR_H264_S stAttrH264e;
        VENC_ATTR_H265_S stAttrH265e;
        VENC_ATTR_MJPEG_S stAttrMjpeg;
        VENC_ATTR_JPEG_S stAttrJpeg;
    };
} VENC_ATTR_S;

typedef enum hiVENC_RC_MODE_E {
    VENC_RC_MODE_H264CBR = 1,
    VENC_RC_MODE_H264VBR = 2,
    VENC_RC_MODE_H264AVBR = 3,
    VENC_RC_MODE_H264ABR = 4,
    VENC_RC_MODE_H264FIXQP = 5,
    VENC_RC_MODE_H264QPMAP = 6,
    VENC_RC_MODE_MJPEGCBR = 7,
    VENC_RC_MODE_MJPEGVBR = 8,
    VENC_RC_MODE_MJPEGFIXQP = 9,
    VENC_RC_MODE_MPEG4CBR = 10,
    VENC_RC_MODE_MPEG4VBR = 11,
    VENC_RC_MODE_MPEG4FIXQP = 12,
    VENC_RC_MODE_MPEG4ABR = 13,
    VENC_RC_MODE_H265CBR = 14,
    VENC_RC_MODE_H265VBR = 15,
    VENC_RC_MODE_H265AVBR = 16,
    VENC_RC_MODE_H265FIXQP = 17,
    VENC_RC_MODE_H265QPMAP = 18,
    VENC_RC_MODE_BUTT
} VENC_RC_MODE_E;

// Frame rates: source and target in frames per second (the target may be
// given as a fraction: low 16 bits numerator, high 16 bits denominator - 1).
typedef struct hiVENC_ATTR_H264_CBR_S {
    HI_U32 u32Gop;
    HI_U32 u32StatTime;
    HI_U32 u32SrcFrmRate;
    HI_U32 fr32DstFrmRate;
    HI_U32 u32BitRate;  // kbit/s
    HI_U32 u32FluctuateLevel;
} VENC_ATTR_H264_CBR_S;

typedef struct hiVENC_ATTR_H264_VBR_S {
    HI_U32 u32Gop;
    HI_U32 u32StatTime;
    HI_U32 u32SrcFrmRate;
    HI_U32 fr32DstFrmRate;
    HI_U32 u32MaxBitRate;  // kbit/s
    HI_U32 u32MaxQp;
    HI_U32 u32MinQp;
} VENC_ATTR_H264_VBR_S;

typedef struct hiVENC_ATTR_H264_FIXQP_S {
    HI_U32 u32Gop;
    HI_U32 u32SrcFrmRate;
    HI_U32 fr32DstFrmRate;
    HI_U32 u32IQp;
    HI_U32 u32PQp;
} VENC_ATTR_H264_FIXQP_S;

typedef VENC_ATTR_H264_CBR_S VENC_ATTR_H265_CBR_S;
typedef VENC_ATTR_H264_VBR_S VENC_ATTR_H265_VBR_S;
typedef VENC_ATTR_H264_FIXQP_S VENC_ATTR_H265_FIXQP_S;

typedef struct hiVENC_ATTR_MJPEG_CBR_S {
    HI_U32 u32StatTime;
    HI_U32 u32SrcFrmRate;
    HI_U32 fr32DstFrmRate;
    HI_U32 u32BitRate;
    HI_U32 u32FluctuateLevel;
} VENC_ATTR_MJPEG_CBR_S;

typedef struct hiVENC_ATTR_MJPEG_VBR_S {
    HI_U32 u32StatTime;
    HI_U32 u32SrcFrmRate;
    HI_U32 fr32DstFrmRate;
    HI_U32 u32MaxBitRate;
    HI_U32 u32MaxQfactor;
    HI_U32 u32MinQfactor;
} VENC_ATTR_MJPEG_VBR_S;

typedef struct hiVENC_ATTR_MJPEG_FIXQP_S {
    HI_U32 u32SrcFrmRate;
    HI_U32 fr32DstFrmRate;
    HI_U32 u32Qfactor;
} VENC_ATTR_MJPEG_FIXQP_S;

typedef struct hiVENC_RC_ATTR_S {
    VENC_RC_MODE_E enRcMode;
    union {
        VENC_ATTR_H264_CBR_S stAttrH264Cbr;
        VENC_ATTR_H264_VBR_S stAttrH264Vbr;
        VENC_ATTR_H264_FIXQP_S stAttrH264FixQp;
        VENC_ATTR_H265_CBR_S stAttrH265Cbr;
        VENC_ATTR_H265_VBR_S stAttrH265Vbr;
        VENC_ATTR_H265_FIXQP_S stAttrH265FixQp;
        VENC_ATTR_MJPEG_CBR_S stAttrMjpegeCbr;
        VENC_ATTR_MJPEG_VBR_S stAttrMjpegeVbr;
        VENC_ATTR_MJPEG_FIXQP_S stAttrMjpegeFixQp;
    };
    HI_VOID* pRcAttr;
} VENC_RC_ATTR_S;

typedef struct hiVENC_CHN_ATTR_S {
    VENC_ATTR_S stVeAttr;
    VENC_RC_ATTR_S stRcAttr;
} VENC_CHN_ATTR_S;

typedef struct hiVENC_CHN_STAT_S {
    HI_U32 u32LeftPics;
    HI_U32 u32LeftStreamBytes;
    HI_U32 u32LeftStreamFrames;
    HI_U32 u32CurPacks;  // packs of the next frame GetStream gives
    HI_U32 u32LeftRecvPics;
    HI_U32 u32LeftEncPics;
} VENC_CHN_STAT_S;

typedef struct hiVENC_PARAM_JPEG_S {
    HI_U32 u32Qfactor;  // 1 .. 99
    HI_U8 u8YQt[64];
    HI_U8 u8CbQt[64];
    HI_U8 u8CrQt[64];
    HI_U32 u32MCUPerECS;
} VENC_PARAM_JPEG_S;

typedef struct hiVENC_FRAME_RATE_S {
    HI_S32 s32SrcFrmRate;  // -1 with the target -1: no frame-rate control
    HI_S32 s32DstFrmRate;
} VENC_FRAME_RATE_S;

typedef struct hiVENC_PARAM_H264_CBR_S {
    HI_U32 u32MinIprop;
    HI_U32 u32MaxIprop;
    HI_U32 u32MaxQp;
    HI_U32 u32MinQp;
    HI_S32 s32IPQPDelta;
    HI_S32 s32QualityLevel;
    HI_U32 u32MaxReEncodeTimes;
    HI_U32 u32MinIQp;
} VENC_PARAM_H264_CBR_S;

typedef struct hiVENC_PARAM_H264_VBR_S {
    HI_S32 s32IPQPDelta;
    HI_S32 s32ChangePos;
    HI_U32 u32MinIprop;
    HI_U32 u32MaxIprop;
    HI_U32 u32MaxReEncodeTimes;
    HI_U32 u32MinIQP;
} VENC_PARAM_H264_VBR_S;

typedef VENC_PARAM_H264_CBR_S VENC_PARAM_H265_CBR_S;
typedef VENC_PARAM_H264_VBR_S VENC_PARAM_H265_VBR_S;

typedef struct hiVENC_PARAM_MJPEG_CBR_S {
    HI_U32 u32MaxQfactor;
    HI_U32 u32MinQfactor;
} VENC_PARAM_MJPEG_CBR_S;

typedef struct hiVENC_RC_PARAM_S {
    HI_U32 u32ThrdI[12];
    HI_U32 u32ThrdP[12];
    HI_U32 u32RowQpDelta;
    union {
        VENC_PARAM_H264_CBR_S stParamH264Cbr;
        VENC_PARAM_H264_VBR_S stParamH264VBR;
        VENC_PARAM_H265_CBR_S stParamH265Cbr;
        VENC_PARAM_H265_VBR_S stParamH265Vbr;
        VENC_PARAM_MJPEG_CBR_S stParamMjpegCbr;
    };
    HI_VOID* pRcParam;
} VENC_RC_PARAM_S;

HI_MOD_ERR_SET(HI_ID_VENC, VENC);
