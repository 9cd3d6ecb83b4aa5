#pragma once

// The platform kit's common sample helpers that the programs are built with:
// system and buffers, display devices and layers, scaler stop, binds and
// write-back. Decoder, encoder and audio helpers come from
// sample_comm_codec.h.

#include <cstdio>

#include "hi_comm_hdmi.h"
#include "hi_comm_region.h"
#include "hi_comm_sys.h"
#include "hi_comm_vb.h"
#include "hi_comm_video.h"
#include "hi_comm_vo.h"
#include "hi_comm_vpss.h"
#include "hi_common.h"
#include "hi_type.h"
#include "mpi_hdmi.h"
#include "mpi_region.h"
#include "mpi_sys.h"
#include "mpi_vb.h"
#include "mpi_vgs.h"
#include "mpi_ive.h"
#include "mpi_vo.h"
#include "mpi_vpss.h"
#include "sim_registers.h"

#define SAMPLE_PRT(fmt...)                           \
    do {                                             \
        printf("[%s]-%d: ", __FUNCTION__, __LINE__); \
        printf(fmt);                                 \
    } while (0)

#define SAMPLE_SYS_ALIGN_WIDTH 16
#define ALIGN_UP(x, a) ((((x) + ((a)-1)) / (a)) * (a))
#define CEILING_2_POWER(x, a) (((x) + ((a)-1)) & (~((a)-1)))
#define ALIGN_BACK(x, a) ((a) * (((x) / (a))))

// Bits of alpha, red, green and blue of a pixel format, for the colour packer.
typedef struct hiOSD_COMP_INFO {
    HI_S32 alen;
    HI_S32 rlen;
    HI_S32 glen;
    HI_S32 blen;
} OSD_COMP_INFO;

inline constexpr OSD_COMP_INFO s_OSDCompInfo[] = {
    {0, 4, 4, 4}, {0, 4, 4, 4}, {0, 4, 4, 4}, {0, 4, 4, 4}, {0, 4, 4, 4},  // 0..4
    {4, 4, 4, 4},                                                          // 4444
    {0, 5, 5, 5},                                                          // 555
    {0, 5, 6, 5},                                                          // 565
    {1, 5, 5, 5},                                                          // 1555
    {0, 8, 8, 8},                                                          // 888
    {8, 8, 8, 8},                                                          // 8888
};

// Packs 8-bit r, g, b into a 16-bit pixel of the given component widths
// (alpha left clear).
#define OSD_MAKECOLOR_U16(r, g, b, fmt)                                                            \
    ((HI_U16)(((((HI_U32)(r)) >> (8 - (fmt).rlen)) << ((fmt).glen + (fmt).blen)) |                 \
              ((((HI_U32)(g)) >> (8 - (fmt).glen)) << (fmt).blen) | (((HI_U32)(b)) >> (8 - (fmt).blen))))

HI_S32 SAMPLE_COMM_SYS_Init(VB_CONF_S* pstVbConf);
HI_VOID SAMPLE_COMM_SYS_Exit(void);
HI_S32 SAMPLE_COMM_SYS_MemConfig(void);

// Size and frame rate of a standard display timing; HI_FAILURE for one it
// does not know.
HI_S32 SAMPLE_COMM_VO_GetWH(VO_INTF_SYNC_E enIntfSync, HI_U32* pu32W, HI_U32* pu32H, HI_U32* pu32Frm);
HI_S32 SAMPLE_COMM_VO_StartDev(VO_DEV VoDev, VO_PUB_ATTR_S* pstPubAttr);
HI_S32 SAMPLE_COMM_VO_StopDev(VO_DEV VoDev);
HI_S32 SAMPLE_COMM_VO_StartLayer(VO_LAYER VoLayer, const VO_VIDEO_LAYER_ATTR_S* pstLayerAttr);
HI_S32 SAMPLE_COMM_VO_StopLayer(VO_LAYER VoLayer);
HI_S32 SAMPLE_COMM_VO_BindVpss(VO_LAYER VoLayer, VO_CHN VoChn, VPSS_GRP VpssGrp, VPSS_CHN VpssChn);
HI_S32 SAMPLE_COMM_VO_UnBindVpss(VO_LAYER VoLayer, VO_CHN VoChn, VPSS_GRP VpssGrp, VPSS_CHN VpssChn);
HI_S32 SAMPLE_COMM_VO_HdmiStop(HI_VOID);
HI_S32 SAMPLE_COMM_WBC_BindVo(VO_WBC VoWbc, VO_WBC_SOURCE_S* pstWbcSource);

HI_S32 SAMPLE_COMM_VPSS_Stop(HI_S32 s32GrpCnt, HI_S32 s32ChnCnt);

#if __has_include("sample_comm_codec.h")
#include "sample_comm_codec.h"
#endif
