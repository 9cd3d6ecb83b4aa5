#pragma once

// The processor's own thin layer over the media platform: each helper fills
// one platform record with the numbers this program uses and makes the few
// calls that bring one resource up or down. The media engine (HimppMaster)
// decides when and with which sizes they run.
//
// Console style: most failures are printed as "[function]-line: message";
// the decoder helpers print a red line, the HDMI helpers log with the tag
// "HDMI".

#include "hi_comm_hdmi.h"
#include "hi_comm_region.h"
#include "hi_comm_vb.h"
#include "hi_comm_vdec.h"
#include "hi_comm_venc.h"
#include "hi_comm_vi.h"
#include "hi_comm_video.h"
#include "hi_comm_vo.h"
#include "hi_comm_vpss.h"
#include "hi_common.h"
#include "hi_type.h"
#include "media/media_state.h"

struct VENC_INFO_S;

// vpss_depth, the scaler depth these helpers set, is the media state's.

// ---- buffer and memory configuration ----

// One common pool of n blocks big enough for a w x h picture at two bytes a
// pixel.
HI_S32 HI35xx_COMM_SysConf(VB_CONF_S* pstVbConf, SIZE_S stSize, HI_U32 u32BlkCnt);
// The decoder's common pools (type and size are not used: the pools are
// sized for every picture the boxes decode).
HI_S32 HI35xx_COMM_VDEC_ModCommPoolConf(VB_CONF_S* pstModVbConf, PAYLOAD_TYPE_E enType, SIZE_S* pstSize,
                                        HI_S32 s32ChnNum);
// Default memory zone for decoders 0..d-1, 32, 33, scaler groups 0..g-1,
// encoders 0..e-1 and display device v.
HI_S32 HI35xx_COMM_SYS_MemConfig(HI_S32 s32VdecChnCnt, HI_S32 s32VpssGrpCnt, HI_S32 s32VencChnCnt, HI_S32 s32VoDev);

// ---- decoder channels ----

HI_S32 HI35xx_COMM_VDEC_ChnAttr(VDEC_CHN_ATTR_S* pstVdecChnAttr, PAYLOAD_TYPE_E enType, SIZE_S stSize,
                                VIDEO_MODE_E enVideoMode);
// Creates the channel; channels gVdecChnMax..31 start receiving at once,
// the window decoders below gVdecChnMax when a stream is played into them.
HI_S32 HI35xx_COMM_VDEC_Start(VDEC_CHN VdChn, VDEC_CHN_ATTR_S* pstVdecChnAttr, ROTATE_E enRotate);
HI_S32 HI35xx_COMM_VDEC_Stop(VDEC_CHN VdChn);
// Re-creates a channel with its current attributes for a new picture size.
HI_S32 HI35xx_COMM_VDEC_Resize(VDEC_CHN VdChn, HI_U32 u32Width, HI_U32 u32Height);

// ---- HDMI transmitter ----

// Audio sample rate AUDIO_SAMPLE_RATE_BUTT (64001) means no HDMI audio.
// Output mode 1 is HDMI, anything else DVI; colour mode 2 is YCbCr 4:4:4.
HI_S32 HI35xx_COMM_HdmiInit(VO_INTF_SYNC_E enIntfSync, HI_S32 s32OutputMode, HI_HDMI_VIDEO_MODE_E enColorMode,
                            HI_U32 u32AudioSampleRate);
HI_S32 HI35xx_COMM_HDMIDeInit(HI_VOID);
// HDMI video format of a display timing (format 0 for one it does not know).
HI_HDMI_VIDEO_FMT_E HI35xx_COMM_HdmiConvertSync(VO_INTF_SYNC_E enIntfSync);

// ---- display device and layers ----

// The smallest standard timing whose pixel rate (Hz) is at least the given
// one; timing 12 above 594 MHz.
VO_INTF_SYNC_E HI35xx_Get_CeilingIntfSync(HI_U32 u32PixelRate);
// Starts a display device (the user timing gstUserRes for timing 33, with its
// pixel-clock PLL) and its video layer; the layer start's result.
HI_S32 HI35xx_COMM_VO_StartDevLayer(VO_DEV VoDev, VO_INTF_SYNC_E enIntfSync, HI_U32 u32Width, HI_U32 u32Height,
                                    HI_U32 u32FrmRate, HI_U32 u32BgColor);
HI_S32 HI35xx_COMM_VO_StopDevLayer(VO_DEV VoDev);
HI_S32 HI35xx_COMM_VO_StopChn(VO_DEV VoDev, VO_CHN VoChn);
// The picture-in-picture layer 2 on a device.
HI_S32 HI35xx_COMM_VO_PipStart(VO_DEV VoDev, HI_U32 u32Width, HI_U32 u32Height, HI_U32 u32FrmRate);
HI_S32 HI35xx_COMM_VO_PipStop(VO_DEV VoDev);
// Graphics layer 3 on device 0 with "/dev/fb0" (descriptor into *ps32Fd).
HI_S32 HI35xx_COMM_VO_StartGraphicLayer(HI_S32* ps32Fd, HI_U32 u32VisWidth, HI_U32 u32VisHeight,
                                        HI_U32 u32VirWidth, HI_U32 u32VirHeight, HI_S32 s32OriginX,
                                        HI_S32 s32OriginY);
HI_S32 HI35xx_COMM_VO_StopGraphicLayer(HI_S32 s32Fd);

// Display PLL words for a pixel rate (Hz) with the reference divider read
// from 0x12040014; false when no divider pair brings the VCO into range.
struct HI35xx_PLL_S {
    HI_U32 u32Ctrl0;  // 0x12040010
    HI_U32 u32Ctrl1;  // 0x12040014
};
bool HI35xx_COMM_VO_CalcPll(HI_U32 u32PixelRate, HI_U32 u32Ctrl1Read, HI35xx_PLL_S* pstPll);

// ---- scaler groups ----

// Creates and starts groups 0..G-1 with channels 0..C-1 each; pstGrpAttr may
// be null for the default attributes. 0, or -1 at the first failure.
HI_S32 HI35xx_COMM_VPSS_Start(HI_S32 s32GrpCnt, SIZE_S* pstMaxSize, SIZE_S* pstChnSize, HI_S32 s32ChnCnt,
                              VPSS_GRP_ATTR_S* pstGrpAttr);

// ---- capture ----

HI_S32 HI35xx_COMM_VI_Start(VI_DEV ViDev, VI_CHN ViChn, RECT_S stCapRect, VI_DEV_ATTR_S* pstDevAttr,
                            VI_SCAN_MODE_E enScanMode);
HI_S32 HI35xx_COMM_VI_StartDev(VI_DEV ViDev, VI_DEV_ATTR_S* pstDevAttr);
HI_S32 HI35xx_COMM_VI_SetMask(VI_DEV ViDev, VI_DEV_ATTR_S* pstDevAttr);
// Mirror/flip selector: 1 mirror, 2 flip, anything else neither.
HI_S32 HI35xx_COMM_VI_StartChn(VI_CHN ViChn, RECT_S* pstCapRect, VI_SCAN_MODE_E enScanMode, HI_S32 s32MirrorFlip);
HI_S32 HI35xx_COMM_VI_Stop(VI_DEV ViDev, VI_CHN ViChn);
HI_S32 HI35xx_COMM_VI_BindVpss(VI_DEV ViDev, VI_CHN ViChn, VPSS_GRP VpssGrp, VPSS_CHN VpssChn);
HI_S32 HI35xx_COMM_VI_UnBindVpss(VI_DEV ViDev, VI_CHN ViChn, VPSS_GRP VpssGrp, VPSS_CHN VpssChn);

// ---- encoder channels ----

// Rate-control mode: 0 constant bit rate, 1 variable, 3 fixed QP.
HI_S32 HI35xx_COMM_VENC_Start(VENC_CHN VencChn, PAYLOAD_TYPE_E enType, HI_U32 u32MaxWidth, HI_U32 u32MaxHeight,
                              HI_U32 u32Width, HI_U32 u32Height, HI_S32 s32RcMode, HI_U32 u32Profile, HI_U32 u32Gop,
                              HI_U32 u32BitRate, HI_U32 u32SrcFrmRate, HI_U32 u32DstFrmRate, HI_U32 u32MinQp,
                              HI_U32 u32MaxQp, HI_U32 u32MinIQp, HI_U32 u32IQp, HI_U32 u32PQp);
HI_S32 HI35xx_COMM_VENC_SetJpegSize(VENC_CHN VencChn, HI_U32 u32Width, HI_U32 u32Height);
HI_S32 HI35xx_COMM_VENC_SetJpegQuality(VENC_CHN VencChn, HI_U32 u32Quality);
HI_S32 HI35xx_COMM_VENC_Attr(VENC_INFO_S* pstVencInfo, PAYLOAD_TYPE_E enType, SIZE_S stSrcSize, SIZE_S stDstSize,
                             HI_U32 u32SrcFrmRate, HI_U32 u32DstFrmRate, HI_U32 u32Gop, HI_U32 u32Profile,
                             HI_U32 u32RcMode, HI_U32 u32BitRate, HI_U32 u32SizeFollowsInput);

// ---- overlay region and JPEG pictures ----

HI_S32 HI35xx_RGN_CreateOverlayForVpss(RGN_HANDLE Handle, VPSS_GRP VpssGrp, HI_U32 u32Width, HI_U32 u32Height,
                                       HI_S32 s32X, HI_S32 s32Y, HI_U32 u32BgAlpha, HI_U32 u32FgAlpha);
HI_S32 HI35xx_OSD_Start(RGN_HANDLE Handle, VPSS_GRP VpssGrp, VPSS_CHN VpssChn, HI_U32 u32Width, HI_U32 u32Height,
                        HI_S32 s32X, HI_S32 s32Y, HI_U32 u32BgAlpha, HI_U32 u32FgAlpha);
HI_S32 HI35xx_OSD_Destroy(RGN_HANDLE Handle, VPSS_GRP VpssGrp);
// Sends one JPEG file to the JPEG decoder channel gVdecChnMax; at most
// w * h * 3 / 2 bytes of it are read. The second argument is not used.
HI_S32 HI35xx_READ_JPEG(const char* pszPath, HI_S32 s32Unused, HI_U32 u32Width, HI_U32 u32Height);
// The part of a JPEG file image that is handed to the decoder: from the
// start marker, past the application segments, up to (not including) the
// end marker, or to the end of the data. False without a start marker.
bool HI35xx_FindJpegStream(const HI_U8* pu8Data, HI_U32 u32Len, HI_U32* pu32Start, HI_U32* pu32StreamLen);
