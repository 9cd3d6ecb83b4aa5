#pragma once

// The encoder's own layer over the media platform: register access, the
// private frame pool, capture, scaler, encoder, loop-out with HDMI, decoder
// attributes, the drawing engines (IVE, VGS) and the audio codec set-up.
// Each function wraps a few platform calls with the program's fixed choices
// and prints failures behind "[function]-line: ".

#include <sys/time.h>

#include "hi_comm_aio.h"
#include "hi_comm_vdec.h"
#include "hi_comm_venc.h"
#include "hi_comm_vi.h"
#include "hi_comm_video.h"
#include "hi_comm_vo.h"
#include "hi_comm_vpss.h"
#include "hi_common.h"
#include "hi_type.h"

// ---- registers ----
// Hi_SetReg / Hi_GetReg come from the platform's register file
// (sim_registers.h).

// ---- buffers ----
HI_S32 HI35xx_COMM_SYS_CalcPicVbBlkSize(SIZE_S* size, PIXEL_FORMAT_E format, HI_U32 align, COMPRESS_MODE_E compress);
// The private frame pool: `count` blocks of a w x h 4:2:0 picture, six of
// them taken for the drawing frames (0-3 marks and title, 4 the drawing
// scratch, 5 the no-signal picture).
HI_S32 HI35xx_VB_PoolInit(HI_U32 width, HI_U32 height, HI_U32 count);
HI_S32 HI35xx_VB_PoolDestroy();
// A frame descriptor over private block `index`.
HI_S32 HI35xx_StructureVFrmInfo(VIDEO_FRAME_INFO_S* frame, int index, HI_U32 width, HI_U32 height);

// ---- capture ----
struct VI_RECT_PARAM_S {
    HI_U32 x;
    HI_U32 y;
    HI_U32 width;
    HI_U32 height;
    HI_S32 scan_mode;
};
HI_S32 HI35xx_COMM_VI_StartDev(VI_DEV dev);
HI_S32 HI35xx_COMM_VI_StartChn(VI_CHN chn, const VI_RECT_PARAM_S* rect, int format422, int scanMode);
HI_S32 HI35xx_COMM_VI_Start(VI_DEV dev, VI_CHN chn, const VI_RECT_PARAM_S* rect);
HI_S32 HI35xx_COMM_VI_Stop(VI_DEV dev, VI_CHN chn);
HI_S32 HI35xx_COMM_VI_BindVpss(VI_DEV dev, VPSS_GRP grp, VI_CHN chn);
HI_S32 HI35xx_COMM_VO_BindVpss(VPSS_GRP grp, VPSS_CHN vpssChn, VO_LAYER layer, VO_CHN voChn);

// ---- scaler ----
HI_S32 HI35xx_COMM_VPSS_Start(HI_S32 grpCount, SIZE_S* maxSize, HI_S32 chnCount, VPSS_GRP_ATTR_S* grpAttr);
HI_S32 HI35xx_COMM_VPSS_SetChnAttr(VPSS_GRP grp, VPSS_CHN chn, HI_U32 width, HI_U32 height);
// The size and pixel format scaler group `grp` channel `chn` is given.
void HI35xx_COMM_VPSS_ChnSize(VPSS_GRP grp, VPSS_CHN chn, HI_U32* width, HI_U32* height, PIXEL_FORMAT_E* format);

// ---- encoder ----
HI_S32 HI35xx_COMM_VENC_Start(VENC_CHN chn, PAYLOAD_TYPE_E payload, HI_U32 maxWidth, HI_U32 maxHeight, HI_U32 width,
                              HI_U32 height, int rcMode, int profile, int gop, int bitRate, int srcRate, int dstRate,
                              int minQp, int maxQp, int minIQp, int iQp, int pQp, int statTime, int minIProp,
                              int maxIProp);
HI_S32 HI35xx_COMM_VENC_SetChnAttr(VENC_CHN chn, PAYLOAD_TYPE_E payload, HI_U32 width, HI_U32 height);
HI_S32 HI35xx_COMM_VENC_SetRcAttr(VENC_CHN chn, int gop);
HI_S32 HI35xx_COMM_VENC_GetRcAttr(VENC_CHN chn, int* gop);
HI_S32 HI35xx_COMM_VENC_RequestIDR(VENC_CHN chn);
HI_S32 HI35xx_COMM_VENC_SetFrameRate(VENC_CHN chn, int srcRate, int dstRate);

// ---- loop-out ----
HI_S32 HI35xx_COMM_VO_StartChn(VO_LAYER layer, VO_CHN chn);
HI_S32 HI35xx_COMM_VO_StopChn(VO_LAYER layer, VO_CHN chn);
// The display timing that shows an input of width x height at `rate`.
HI_S32 HI35xx_COMM_VO_GetWH(VO_INTF_SYNC_E* sync, HI_U32 width, HI_U32 height, HI_U32 rate);
// The HDMI video format of a display timing (0 for an unknown one).
int HI35xx_COMM_HdmiFormat(VO_INTF_SYNC_E sync);
HI_S32 HI35xx_COMM_HdmiInit(VO_INTF_SYNC_E sync, int mode, HI_S32 sampleRate);

// ---- decoder ----
VDEC_CHN_ATTR_S* HI35xx_COMM_VDEC_ChnAttr(VDEC_CHN_ATTR_S* attr, PAYLOAD_TYPE_E payload, SIZE_S* size, int refCount);

int tim_subtract(struct timeval* result, const struct timeval* earlier, const struct timeval* later);

// ---- drawing (frames semi-planar 4:2:0, chroma V,U) ----
// Colours of the fills: 0xVVUUYY.
int Hi35xx_IVE_DmaCopy(VIDEO_FRAME_INFO_S* dst, VIDEO_FRAME_INFO_S* src, int dx, int dy, int sx, int sy, int width,
                       int height, bool wait, bool block);
int Hi35xx_IVE_And(VIDEO_FRAME_INFO_S* src1, VIDEO_FRAME_INFO_S* src2, VIDEO_FRAME_INFO_S* dst, int x1, int y1,
                   int x2, int y2, int dx, int dy, int width, int height, bool wait, bool block);
int Hi35xx_IVE_Or(VIDEO_FRAME_INFO_S* src1, VIDEO_FRAME_INFO_S* src2, VIDEO_FRAME_INFO_S* dst, int x1, int y1,
                  int x2, int y2, int dx, int dy, int width, int height, bool wait, bool block);
int Hi35xx_IVE_DmaFill(VIDEO_FRAME_INFO_S* frame, int x, int y, int width, int height, HI_U32 color, bool wait,
                       bool block);
int HI35xx_PaddingYUV420FrameYUV(VIDEO_FRAME_INFO_S* frame, int x, int y, int width, int height, HI_U32 color);
int DrawFill(VIDEO_FRAME_INFO_S* frame, VIDEO_FRAME_INFO_S* scratch, HI_U32 color, int x, int y, int width,
             int height, bool wait);
int Hi35xx_VGS_Line(VIDEO_FRAME_INFO_S* frame, int x1, int y1, int x2, int y2, int thick, HI_U32 color);
int Hi35xx_VGS_Frame(VIDEO_FRAME_INFO_S* frame, int x, int y, int width, int height, int thick, HI_U32 color);

// ---- audio codec ----
int HI35xx_Tlv320_CfgAudio(AIO_MODE_E workmode, int sampleRate, int chip, int unused);
int HI35xx_Tlv320_CfgAudio_b(AIO_MODE_E workmode, int sampleRate);
