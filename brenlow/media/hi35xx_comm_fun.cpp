#include "media/hi35xx_comm_fun.h"

#define LOG_TAG "HI35xx_COMM_FUN"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "devices.h"
#include "elog.h"
#include "hdmi_format.h"
#include "shell/global.h"
#include "media/himpp_types.h"
#include "hifb.h"
#include "mpi_hdmi.h"
#include "mpi_sys.h"
#include "mpi_vdec.h"
#include "mpi_venc.h"
#include "mpi_vi.h"
#include "mpi_vo.h"
#include "mpi_vpss.h"
#include "sample_comm.h"
#include "sim_registers.h"

namespace {

// Red console line of the decoder helpers.
void VdecFailed(const char* call, VDEC_CHN chn, const char* helper, int line, HI_S32 code) {
    printf("\33[0;31m%s chn %d failed at %s: LINE: %d with %#x!\33[0;39m\n", call, chn, helper, line,
           static_cast<unsigned>(code));
}

// Video layer of a display device: 0 and 1 drive layers 0 and 1, the
// standard-definition device 2 drives layer 3.
VO_LAYER LayerOfDev(VO_DEV dev) { return dev == VO_DEV_DSD0 ? VO_LAYER_VSD0 : dev; }

const int kPipLayer = VO_LAYER_VPIP;
const GRAPHIC_LAYER kFbLayer = 3;
const char kFbDevice[] = "/dev/fb0";

// Display PLL registers: fraction/post dividers, and reference/integer divider.
const HI_U32 kPllCtrl0 = 0x12040010;
const HI_U32 kPllCtrl1 = 0x12040014;

VO_VIDEO_LAYER_ATTR_S LayerAttr(HI_U32 w, HI_U32 h, HI_U32 rate) {
    VO_VIDEO_LAYER_ATTR_S attr;
    memset(&attr, 0, sizeof(attr));
    attr.stDispRect = {0, 0, w, h};
    attr.stImageSize = {w, h};
    attr.u32DispFrmRt = rate;
    attr.enPixFormat = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
    attr.bDoubleFrame = HI_FALSE;
    attr.bClusterMode = HI_FALSE;
    return attr;
}

HI_U32 UserRefreshRate() { return g_shell.gstUserRes.RefreshRate > 0 ? static_cast<HI_U32>(g_shell.gstUserRes.RefreshRate) : 60; }

HI_U16 Cap256(HI_U32 v) { return static_cast<HI_U16>(std::min<HI_U32>(v, 256)); }

// The user timing 33: start the device once with the nearest standard timing
// so the output path is set up for that clock class, then with the user's
// own sync record, then bring the pixel clock to the user's rate.
void StartUserTimingDev(VO_DEV dev, VO_PUB_ATTR_S* pub) {
    // Stored timings may be as large as the device's 16-bit fields allow, so
    // the product is taken in 64 bits and held at the largest rate the
    // clock helpers take rather than wrapping to a small one.
    const uint64_t wideRate = static_cast<uint64_t>(static_cast<HI_U32>(g_shell.gstUserRes.Htotal)) *
                              static_cast<HI_U32>(g_shell.gstUserRes.Vtotal) * UserRefreshRate();
    HI_U32 pixelRate = static_cast<HI_U32>(std::min<uint64_t>(wideRate, UINT32_MAX));
    VO_INTF_SYNC_E base = HI35xx_Get_CeilingIntfSync(pixelRate);
    printf(">> Custom Resolution Ratio Base on %d\n", base);

    pub->enIntfSync = base;
    HI_S32 ret = SAMPLE_COMM_VO_StartDev(dev, pub);
    if (ret != HI_SUCCESS) printf("SAMPLE_COMM_VO_StartDev fail for %#x!\n", static_cast<unsigned>(ret));
    ret = SAMPLE_COMM_VO_StopDev(dev);
    if (ret != HI_SUCCESS) printf("SAMPLE_COMM_VO_StopDev fail for %#x!\n", static_cast<unsigned>(ret));

    pub->enIntfSync = VO_OUTPUT_USER;
    VO_SYNC_INFO_S& s = pub->stSyncInfo;
    memset(&s, 0, sizeof(s));
    s.bSynm = HI_FALSE;
    s.bIop = HI_TRUE;
    s.u8Intfb = 0;
    s.u16Vact = static_cast<HI_U16>(g_shell.gstUserRes.Vact);
    s.u16Vbb = Cap256(static_cast<HI_U32>(g_shell.gstUserRes.Vbb));
    s.u16Vfb = Cap256(static_cast<HI_U16>(g_shell.gstUserRes.Vtotal - g_shell.gstUserRes.Vact - g_shell.gstUserRes.Vbb));
    s.u16Hact = static_cast<HI_U16>(g_shell.gstUserRes.Hact);
    s.u16Hbb = static_cast<HI_U16>(g_shell.gstUserRes.Hbb);
    s.u16Hfb = static_cast<HI_U16>(g_shell.gstUserRes.Htotal - g_shell.gstUserRes.Hact - g_shell.gstUserRes.Hbb);
    s.u16Hpw = 62;
    s.u16Vpw = 6;
    s.bIdv = HI_FALSE;
    s.bIhs = HI_TRUE;
    s.bIvs = HI_TRUE;
    ret = SAMPLE_COMM_VO_StartDev(dev, pub);
    if (ret != HI_SUCCESS) printf("SAMPLE_COMM_VO_StartDev fail for %#x!\n", static_cast<unsigned>(ret));

    unsigned ctrl1 = 0;
    SAMPLE_SYS_GetReg(kPllCtrl1, &ctrl1);
    HI35xx_PLL_S pll;
    if (HI35xx_COMM_VO_CalcPll(pixelRate, ctrl1, &pll)) {
        SAMPLE_SYS_SetReg(kPllCtrl0, pll.u32Ctrl0);
        SAMPLE_SYS_SetReg(kPllCtrl1, pll.u32Ctrl1);
        printf(">> 0x12040010: 0x%x | 0x12040014: 0x%x\n\n", pll.u32Ctrl0, pll.u32Ctrl1);
    }
}

}  // namespace

// ---------------------------------------------------------------- buffers

HI_S32 HI35xx_COMM_SysConf(VB_CONF_S* pstVbConf, SIZE_S stSize, HI_U32 u32BlkCnt) {
    if (pstVbConf == nullptr) return HI_FAILURE;
    memset(pstVbConf, 0, sizeof(*pstVbConf));
    pstVbConf->u32MaxPoolCnt = 1;
    // Two bytes a pixel covers every picture format the pools carry.
    pstVbConf->astCommPool[0].u32BlkSize = (stSize.u32Width * stSize.u32Height * 4) / 2;
    pstVbConf->astCommPool[0].u32BlkCnt = u32BlkCnt;
    return HI_SUCCESS;
}

HI_S32 HI35xx_COMM_VDEC_ModCommPoolConf(VB_CONF_S* pstModVbConf, PAYLOAD_TYPE_E /*enType*/, SIZE_S* /*pstSize*/,
                                        HI_S32 /*s32ChnNum*/) {
    if (pstModVbConf == nullptr) return HI_FAILURE;
    memset(pstModVbConf, 0, sizeof(*pstModVbConf));
    pstModVbConf->u32MaxPoolCnt = 256;
    pstModVbConf->astCommPool[0].u32BlkSize = 720 * 576 * 2;  // 829,440
    pstModVbConf->astCommPool[0].u32BlkCnt = 132;
    pstModVbConf->astCommPool[1].u32BlkSize = 1920 * 1088 * 3 / 2;  // 3,133,440
    pstModVbConf->astCommPool[1].u32BlkCnt = 48;
    pstModVbConf->astCommPool[2].u32BlkSize = 3840 * 2176 * 3 / 2;  // 12,533,760
    pstModVbConf->astCommPool[2].u32BlkCnt = 12;
    return HI_SUCCESS;
}

HI_S32 HI35xx_COMM_SYS_MemConfig(HI_S32 s32VdecChnCnt, HI_S32 s32VpssGrpCnt, HI_S32 s32VencChnCnt, HI_S32 s32VoDev) {
    auto set = [](MOD_ID_E mod, HI_S32 dev, HI_S32 chn) {
        MPP_CHN_S mppChn = {mod, dev, chn};
        HI_S32 ret = HI_MPI_SYS_SetMemConf(&mppChn, nullptr);
        if (ret != HI_SUCCESS) SAMPLE_PRT("HI_MPI_SYS_SetMemConf ERR !\n");
        return ret;
    };
    for (HI_S32 i = 0; i < s32VdecChnCnt; ++i)
        if (set(HI_ID_VDEC, 0, i) != HI_SUCCESS) return HI_FAILURE;
    for (HI_S32 i : {32, 33})
        if (set(HI_ID_VDEC, 0, i) != HI_SUCCESS) return HI_FAILURE;
    for (HI_S32 i = 0; i < s32VpssGrpCnt; ++i)
        if (set(HI_ID_VPSS, i, 0) != HI_SUCCESS) return HI_FAILURE;
    for (HI_S32 i = 0; i < s32VencChnCnt; ++i)
        if (set(HI_ID_VENC, 0, i) != HI_SUCCESS) return HI_FAILURE;
    if (set(HI_ID_VOU, s32VoDev, 0) != HI_SUCCESS) return HI_FAILURE;
    return HI_SUCCESS;
}

// ---------------------------------------------------------------- decoder

HI_S32 HI35xx_COMM_VDEC_ChnAttr(VDEC_CHN_ATTR_S* pstVdecChnAttr, PAYLOAD_TYPE_E enType, SIZE_S stSize,
                                VIDEO_MODE_E enVideoMode) {
    if (pstVdecChnAttr == nullptr) return HI_FAILURE;
    memset(pstVdecChnAttr, 0, sizeof(*pstVdecChnAttr));
    pstVdecChnAttr->enType = enType;
    pstVdecChnAttr->u32BufSize = stSize.u32Width * stSize.u32Height * 3;
    pstVdecChnAttr->u32Priority = 1;
    pstVdecChnAttr->u32PicWidth = stSize.u32Width;
    pstVdecChnAttr->u32PicHeight = stSize.u32Height;
    switch (enType) {
        case PT_H264:
        case PT_MP4VIDEO:
            pstVdecChnAttr->stVdecVideoAttr.u32RefFrameNum = 5;
            pstVdecChnAttr->stVdecVideoAttr.enMode = enVideoMode;
            pstVdecChnAttr->stVdecVideoAttr.bTemporalMvpEnable = HI_FALSE;
            break;
        case PT_H265:
            pstVdecChnAttr->stVdecVideoAttr.u32RefFrameNum = 5;
            pstVdecChnAttr->stVdecVideoAttr.enMode = enVideoMode;
            pstVdecChnAttr->stVdecVideoAttr.bTemporalMvpEnable = HI_TRUE;
            break;
        case PT_JPEG:
        case PT_MJPEG:
            pstVdecChnAttr->stVdecJpegAttr.enMode = VIDEO_MODE_FRAME;
            pstVdecChnAttr->stVdecJpegAttr.enJpegFormat = JPG_COLOR_FMT_YCBCR420;
            break;
        default:
            break;
    }
    return HI_SUCCESS;
}

HI_S32 HI35xx_COMM_VDEC_Start(VDEC_CHN VdChn, VDEC_CHN_ATTR_S* pstVdecChnAttr, ROTATE_E enRotate) {
    HI_S32 ret = HI_MPI_VDEC_CreateChn(VdChn, pstVdecChnAttr);
    if (ret != HI_SUCCESS) {
        VdecFailed("HI_MPI_VDEC_CreateChn", VdChn, __func__, __LINE__, ret);
        return ret;
    }
    if (enRotate != ROTATE_NONE) {
        ret = HI_MPI_VDEC_SetRotate(VdChn, enRotate);
        if (ret != HI_SUCCESS) {
            log_e("HI_MPI_VDEC_SetRotate(chn:%d) failed with %#x!", VdChn, static_cast<unsigned>(ret));
            return HI_FAILURE;
        }
    }
    // The window decoders start receiving when a stream is played into them.
    if (VdChn >= g_shell.gVdecChnMax && VdChn <= 31) {
        ret = HI_MPI_VDEC_StartRecvStream(VdChn);
        if (ret != HI_SUCCESS) {
            VdecFailed("HI_MPI_VDEC_StartRecvStream", VdChn, __func__, __LINE__, ret);
            return ret;
        }
    }
    return HI_SUCCESS;
}

HI_S32 HI35xx_COMM_VDEC_Stop(VDEC_CHN VdChn) {
    HI_S32 ret = HI_MPI_VDEC_StopRecvStream(VdChn);
    if (ret != HI_SUCCESS) {
        VdecFailed("HI_MPI_VDEC_StopRecvStream", VdChn, __func__, __LINE__, ret);
        return ret;
    }
    ret = HI_MPI_VDEC_DestroyChn(VdChn);
    if (ret != HI_SUCCESS) {
        VdecFailed("HI_MPI_VDEC_DestroyChn", VdChn, __func__, __LINE__, ret);
        return ret;
    }
    return HI_SUCCESS;
}

HI_S32 HI35xx_COMM_VDEC_Resize(VDEC_CHN VdChn, HI_U32 u32Width, HI_U32 u32Height) {
    VDEC_CHN_ATTR_S attr;
    HI_S32 ret = HI_MPI_VDEC_GetChnAttr(VdChn, &attr);
    if (ret != HI_SUCCESS) {
        VdecFailed("HI_MPI_VDEC_GetChnAttr", VdChn, __func__, __LINE__, ret);
        return ret;
    }
    ROTATE_E rotate = ROTATE_NONE;
    ret = HI_MPI_VDEC_GetRotate(VdChn, &rotate);
    if (ret != HI_SUCCESS) {
        VdecFailed("HI_MPI_VDEC_GetRotate", VdChn, __func__, __LINE__, ret);
        return ret;
    }
    ret = HI35xx_COMM_VDEC_Stop(VdChn);
    if (ret != HI_SUCCESS) return ret;
    attr.u32BufSize = u32Width * u32Height * 3;
    attr.u32Priority = 1;
    attr.u32PicWidth = u32Width;
    attr.u32PicHeight = u32Height;
    return HI35xx_COMM_VDEC_Start(VdChn, &attr, rotate);
}

// ---------------------------------------------------------------- HDMI

HI_HDMI_VIDEO_FMT_E HI35xx_COMM_HdmiConvertSync(VO_INTF_SYNC_E enIntfSync) {
    const int format = HdmiVideoFormatOfTiming(static_cast<int>(enIntfSync), false);
    if (format >= 0) return static_cast<HI_HDMI_VIDEO_FMT_E>(format);
    printf("[%s]-%d: ", "SAMPLE_COMM_VO_HdmiConvertSync", 923);
    printf("Unkonw VO_INTF_SYNC_E value!\n");
    return HI_HDMI_VIDEO_FMT_1080P_60;
}

HI_S32 HI35xx_COMM_HdmiInit(VO_INTF_SYNC_E enIntfSync, HI_S32 s32OutputMode, HI_HDMI_VIDEO_MODE_E enColorMode,
                            HI_U32 u32AudioSampleRate) {
    const bool hdmi = s32OutputMode == 1;
    HI_HDMI_VIDEO_FMT_E fmt = HI35xx_COMM_HdmiConvertSync(enIntfSync);

    HI_HDMI_INIT_PARA_S init;
    init.pfnHdmiEventCallback = nullptr;
    init.pCallBackArgs = nullptr;
    init.enForceMode = hdmi ? HI_HDMI_FORCE_HDMI : HI_HDMI_FORCE_DVI;
    HI_MPI_HDMI_Init(&init);
    HI_S32 ret = HI_MPI_HDMI_Open(HI_HDMI_ID_0);
    if (ret != HI_SUCCESS) elog_e("HDMI", "HI_MPI_HDMI_Open failed with %x", static_cast<unsigned>(ret));

    if (!g_shell.gbForceOutput) return HI_SUCCESS;

    HI_HDMI_ATTR_S attr;
    memset(&attr, 0, sizeof(attr));
    HI_MPI_HDMI_GetAttr(HI_HDMI_ID_0, &attr);
    attr.bEnableHdmi = hdmi ? HI_TRUE : HI_FALSE;
    attr.bEnableVideo = HI_TRUE;
    attr.enVideoFmt = fmt;
    attr.enVidOutMode = enColorMode == HI_HDMI_VIDEO_MODE_YCBCR444 ? HI_HDMI_VIDEO_MODE_YCBCR444
                                                                    : HI_HDMI_VIDEO_MODE_RGB444;
    attr.enDeepColorMode = HI_HDMI_DEEP_COLOR_24BIT;
    attr.bxvYCCMode = HI_FALSE;
    attr.bEnableAudio = attr.bEnableHdmi;
    attr.enSoundIntf = HI_HDMI_SND_INTERFACE_I2S;
    attr.bIsMultiChannel = HI_FALSE;
    attr.enSampleRate = HI_HDMI_SAMPLE_RATE_48K;
    attr.enBitDepth = HI_HDMI_BIT_DEPTH_16;
    attr.bEnableAviInfoFrame = attr.bEnableHdmi;
    attr.bEnableAudInfoFrame = attr.bEnableHdmi;
    attr.bEnableSpdInfoFrame = HI_FALSE;
    attr.bEnableMpegInfoFrame = HI_FALSE;
    attr.bDebugFlag = HI_FALSE;
    attr.bHDCPEnable = HI_FALSE;
    attr.b3DEnable = HI_FALSE;
    if (u32AudioSampleRate != AUDIO_SAMPLE_RATE_BUTT) {
        attr.bEnableAudio = HI_TRUE;
        attr.enSampleRate = static_cast<HI_HDMI_SAMPLE_RATE_E>(u32AudioSampleRate);
        attr.u8DownSampleParm = 0;
        attr.u8I2SCtlVbit = 0;
        attr.bEnableAviInfoFrame = HI_TRUE;
        attr.bEnableAudInfoFrame = HI_TRUE;
    }
    HI_MPI_HDMI_SetAttr(HI_HDMI_ID_0, &attr);
    HI_MPI_HDMI_Start(HI_HDMI_ID_0);
    return HI_SUCCESS;
}

HI_S32 HI35xx_COMM_HDMIDeInit(HI_VOID) {
    HI_S32 ret = HI_MPI_HDMI_Stop(HI_HDMI_ID_0);
    if (ret != HI_SUCCESS) elog_e("HDMI", "HI_MPI_HDMI_Stop failed with %x", static_cast<unsigned>(ret));
    ret = HI_MPI_HDMI_Close(HI_HDMI_ID_0);
    if (ret != HI_SUCCESS) elog_e("HDMI", "HI_MPI_HDMI_Close failed with %x", static_cast<unsigned>(ret));
    ret = HI_MPI_HDMI_DeInit();
    if (ret != HI_SUCCESS) elog_e("HDMI", "HI_MPI_HDMI_DeInit failed with %x", static_cast<unsigned>(ret));
    return ret;
}

// ---------------------------------------------------------------- display

VO_INTF_SYNC_E HI35xx_Get_CeilingIntfSync(HI_U32 u32PixelRate) {
    struct Row {
        HI_U32 limit;
        VO_INTF_SYNC_E sync;
    };
    static const Row kRows[] = {
        {25200000, VO_OUTPUT_640x480_60},     {27000000, VO_OUTPUT_576P50},
        {27027000, VO_OUTPUT_480P60},         {39790080, VO_OUTPUT_800x600_60},
        {64995840, VO_OUTPUT_1024x768_60},    {74250000, VO_OUTPUT_1080P30},
        {83764800, VO_OUTPUT_1280x800_60},    {85800960, VO_OUTPUT_1366x768_60},
        {106700160, VO_OUTPUT_1440x900_60},   {107964480, VO_OUTPUT_1280x1024_60},
        {120849600, VO_OUTPUT_2560x1440_30},  {146361600, VO_OUTPUT_1680x1050_60},
        {147840000, VO_OUTPUT_1920x2160_30},  {148500000, VO_OUTPUT_1080P60},
        {154128000, VO_OUTPUT_1920x1200_60},  {162000000, VO_OUTPUT_1600x1200_60},
        {241699200, VO_OUTPUT_2560x1440_60},  {268627200, VO_OUTPUT_2560x1600_60},
        {297000000, VO_OUTPUT_3840x2160_30},  {594000000, VO_OUTPUT_3840x2160_60},
    };
    for (const Row& r : kRows)
        if (u32PixelRate <= r.limit) return r.sync;
    return VO_OUTPUT_1080P60;
}

bool HI35xx_COMM_VO_CalcPll(HI_U32 u32PixelRate, HI_U32 u32Ctrl1Read, HI35xx_PLL_S* pstPll) {
    const HI_U32 doubledKhz = (2 * u32PixelRate) / 1000;
    HI_U32 vco = 0, postDiv1 = 0, postDiv2 = 0;
    for (HI_U32 i = 1; i <= 7 && vco == 0; ++i) {
        for (HI_U32 j = 1; j <= i; ++j) {
            HI_U32 f = doubledKhz * i * j;
            if (f >= 800001 && f <= 2299999) {
                vco = f;
                postDiv1 = i;
                postDiv2 = j;
                break;
            }
        }
    }
    if (vco == 0) return false;
    const HI_U32 refDiv = (u32Ctrl1Read >> 12) & 0x3F;
    // A reference divider of 0 would divide by zero; such a register value
    // is not one the clock can run with, so the PLL is left alone.
    if (refDiv == 0) return false;
    const HI_U32 refKhz = 24000 / refDiv;
    const HI_U32 intDiv = vco / refKhz;
    const HI_U32 frac =
        static_cast<HI_U32>((static_cast<uint64_t>(vco - intDiv * refKhz) << 24) / refKhz) & 0xFFFFFF;
    if (pstPll != nullptr) {
        pstPll->u32Ctrl0 = (postDiv2 << 28) | (postDiv1 << 24) | frac;
        pstPll->u32Ctrl1 = (u32Ctrl1Read & ~0xFFFu) | (intDiv & 0xFFF);
    }
    return true;
}

HI_S32 HI35xx_COMM_VO_StartDevLayer(VO_DEV VoDev, VO_INTF_SYNC_E enIntfSync, HI_U32 u32Width, HI_U32 u32Height,
                                    HI_U32 u32FrmRate, HI_U32 u32BgColor) {
    VO_PUB_ATTR_S pub;
    memset(&pub, 0, sizeof(pub));
    pub.u32BgColor = u32BgColor;
    if (VoDev == VO_DEV_DSD0)
        pub.enIntfType = VO_INTF_CVBS;
    else
        pub.enIntfType = enIntfSync <= VO_OUTPUT_1680x1050_60 ? (VO_INTF_VGA | VO_INTF_BT1120 | VO_INTF_HDMI)
                                                              : VO_INTF_HDMI;
    pub.enIntfSync = enIntfSync;

    if (enIntfSync == VO_OUTPUT_USER) {
        StartUserTimingDev(VoDev, &pub);
    } else {
        HI_S32 ret = SAMPLE_COMM_VO_StartDev(VoDev, &pub);
        if (ret != HI_SUCCESS) printf("SAMPLE_COMM_VO_StartDev fail for %#x!\n", static_cast<unsigned>(ret));
    }

    VO_VIDEO_LAYER_ATTR_S layer = LayerAttr(u32Width, u32Height, u32FrmRate);
    HI_S32 ret = SAMPLE_COMM_VO_StartLayer(LayerOfDev(VoDev), &layer);
    if (ret != HI_SUCCESS) printf("SAMPLE_COMM_VO_StartLayer fail for %#x!\n", static_cast<unsigned>(ret));
    return ret;
}

HI_S32 HI35xx_COMM_VO_StopDevLayer(VO_DEV VoDev) {
    HI_S32 layerRet = SAMPLE_COMM_VO_StopLayer(LayerOfDev(VoDev));
    HI_S32 devRet = SAMPLE_COMM_VO_StopDev(VoDev);
    return (layerRet == HI_SUCCESS && devRet == HI_SUCCESS) ? HI_SUCCESS : HI_FAILURE;
}

HI_S32 HI35xx_COMM_VO_StopChn(VO_DEV VoDev, VO_CHN VoChn) {
    VO_LAYER layer = LayerOfDev(VoDev);
    HI_S32 ret = HI_MPI_VO_ClearChnBuffer(layer, VoChn, HI_TRUE);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_VO_ClearChnBuffer failed with %#x!\n", static_cast<unsigned>(ret));
        return HI_FAILURE;
    }
    ret = HI_MPI_VO_DisableChn(layer, VoChn);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_VO_DisableChn failed with %#x!\n", static_cast<unsigned>(ret));
        return HI_FAILURE;
    }
    return HI_SUCCESS;
}

HI_S32 HI35xx_COMM_VO_PipStart(VO_DEV VoDev, HI_U32 u32Width, HI_U32 u32Height, HI_U32 u32FrmRate) {
    HI_S32 ret = HI_MPI_VO_BindVideoLayer(kPipLayer, VoDev);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_VO_BindVideoLayer failed with %#x!\n", static_cast<unsigned>(ret));
        return HI_FAILURE;
    }
    VO_VIDEO_LAYER_ATTR_S layer = LayerAttr(u32Width, u32Height, u32FrmRate);
    ret = SAMPLE_COMM_VO_StartLayer(kPipLayer, &layer);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("SAMPLE_COMM_VO_StartLayer failed with %#x!\n", static_cast<unsigned>(ret));
        return HI_FAILURE;
    }
    return HI_SUCCESS;
}

HI_S32 HI35xx_COMM_VO_PipStop(VO_DEV VoDev) {
    HI_S32 ret = HI_MPI_VO_DisableVideoLayer(kPipLayer);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_VO_DisableVideoLayer failed with %#x!\n", static_cast<unsigned>(ret));
        return HI_FAILURE;
    }
    ret = HI_MPI_VO_UnBindVideoLayer(kPipLayer, VoDev);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_VO_UnBindVideoLayer failed with %#x!\n", static_cast<unsigned>(ret));
        return HI_FAILURE;
    }
    return HI_SUCCESS;
}

HI_S32 HI35xx_COMM_VO_StartGraphicLayer(HI_S32* ps32Fd, HI_U32 u32VisWidth, HI_U32 u32VisHeight,
                                        HI_U32 u32VirWidth, HI_U32 u32VirHeight, HI_S32 s32OriginX,
                                        HI_S32 s32OriginY) {
    if (ps32Fd == nullptr) return HI_FAILURE;
    HI_S32 ret = HI_MPI_VO_UnBindGraphicLayer(kFbLayer, 0);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_VO_UnBindGraphicLayer failed with %#x!\n", static_cast<unsigned>(ret));
        return ret;
    }
    ret = HI_MPI_VO_BindGraphicLayer(kFbLayer, 0);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_VO_BindGraphicLayer failed with %#x!\n", static_cast<unsigned>(ret));
        return ret;
    }
    HI_S32 fd = platform::DeviceOpen(kFbDevice, O_RDWR);
    if (fd < 0) {
        SAMPLE_PRT("open %s failed!\n", kFbDevice);
        *ps32Fd = -1;
        return HI_FAILURE;
    }
    *ps32Fd = fd;

    auto fail = [&](const char* message, int result) {
        SAMPLE_PRT("%s\n", message);
        platform::DeviceClose(fd);
        *ps32Fd = -1;
        return result;
    };

    fb_var_screeninfo var;
    memset(&var, 0, sizeof(var));
    int rc = platform::DeviceIoctl(fd, FBIOGET_VSCREENINFO, &var);
    if (rc < 0) return fail("FBIOGET_VSCREENINFO failed!", rc);
    var.xres = u32VisWidth;
    var.yres = u32VisHeight;
    var.xres_virtual = u32VirWidth;
    var.yres_virtual = u32VirHeight;
    var.xoffset = 0;
    var.yoffset = 0;
    var.bits_per_pixel = 32;
    var.transp = {24, 8, 0};
    var.red = {16, 8, 0};
    var.green = {8, 8, 0};
    var.blue = {0, 8, 0};
    var.activate = FB_ACTIVATE_NOW;
    rc = platform::DeviceIoctl(fd, FBIOPUT_VSCREENINFO, &var);
    if (rc < 0) return fail("FBIOPUT_VSCREENINFO failed!", rc);

    HIFB_POINT_S origin = {s32OriginX, s32OriginY};
    rc = platform::DeviceIoctl(fd, FBIOPUT_SCREEN_ORIGIN_HIFB, &origin);
    if (rc < 0) return fail("FBIOPUT_SCREEN_ORIGIN_HIFB failed!", rc);

    HIFB_LAYER_INFO_S layerInfo;
    memset(&layerInfo, 0, sizeof(layerInfo));
    rc = platform::DeviceIoctl(fd, FBIOGET_LAYER_INFO, &layerInfo);
    if (rc < 0) return fail("FBIOGET_LAYER_INFO failed!", rc);
    layerInfo.BufMode = HIFB_LAYER_BUF_NONE;
    layerInfo.u32Mask = HIFB_LAYERMASK_BUFMODE;
    rc = platform::DeviceIoctl(fd, FBIOPUT_LAYER_INFO, &layerInfo);
    if (rc < 0) return fail("FBIOPUT_LAYER_INFO failed!", rc);

    HIFB_DDRZONE_S zone = {0, 15};
    rc = platform::DeviceIoctl(fd, FBIOPUT_MDDRDETECT_HIFB, &zone);
    if (rc < 0) return fail("FBIOPUT_MDDRDETECT_HIFB failed!", rc);

    HI_BOOL compress = HI_TRUE;
    rc = platform::DeviceIoctl(fd, FBIOPUT_COMPRESSION_HIFB, &compress);
    if (rc < 0) return fail("FBIOPUT_COMPRESSION_HIFB failed!", rc);
    return HI_SUCCESS;
}

HI_S32 HI35xx_COMM_VO_StopGraphicLayer(HI_S32 s32Fd) {
    HI_S32 ret = HI_MPI_VO_UnBindGraphicLayer(kFbLayer, 0);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_VO_UnBindGraphicLayer failed with %#x!\n", static_cast<unsigned>(ret));
        return ret;
    }
    if (s32Fd >= 0) platform::DeviceClose(s32Fd);
    return ret;
}

// ---------------------------------------------------------------- scaler

HI_S32 HI35xx_COMM_VPSS_Start(HI_S32 s32GrpCnt, SIZE_S* pstMaxSize, SIZE_S* pstChnSize, HI_S32 s32ChnCnt,
                              VPSS_GRP_ATTR_S* pstGrpAttr) {
    if (pstMaxSize == nullptr || pstChnSize == nullptr) return HI_FAILURE;
    VPSS_GRP_ATTR_S grpAttr;
    if (pstGrpAttr != nullptr) {
        grpAttr = *pstGrpAttr;
    } else {
        memset(&grpAttr, 0, sizeof(grpAttr));
        grpAttr.u32MaxW = pstMaxSize->u32Width;
        grpAttr.u32MaxH = pstMaxSize->u32Height;
        grpAttr.enPixFmt = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
        grpAttr.bIeEn = HI_FALSE;
        grpAttr.bDciEn = HI_FALSE;
        grpAttr.bNrEn = HI_FALSE;
        grpAttr.bHistEn = HI_FALSE;
        grpAttr.bEsEn = HI_FALSE;
        grpAttr.enDieMode = VPSS_DIE_MODE_AUTO;
    }
    g_media.vpss_depth = g_shell.gbEnKvmMode ? 3 : 8;

    for (VPSS_GRP grp = 0; grp < s32GrpCnt; ++grp) {
        HI_S32 ret = HI_MPI_VPSS_CreateGrp(grp, &grpAttr);
        if (ret != HI_SUCCESS) {
            SAMPLE_PRT("HI_MPI_VPSS_CreateGrp failed with %#x!\n", static_cast<unsigned>(ret));
            return HI_FAILURE;
        }
        VPSS_GRP_PARAM_S param;
        memset(&param, 0, sizeof(param));
        ret = HI_MPI_VPSS_GetGrpParam(grp, &param);
        if (ret != HI_SUCCESS) {
            SAMPLE_PRT("failed with %#x!\n", static_cast<unsigned>(ret));
            return HI_FAILURE;
        }
        param.u32IeStrength = 0;
        ret = HI_MPI_VPSS_SetGrpParam(grp, &param);
        if (ret != HI_SUCCESS) {
            SAMPLE_PRT("failed with %#x!\n", static_cast<unsigned>(ret));
            return HI_FAILURE;
        }
        for (VPSS_CHN chn = 0; chn < s32ChnCnt; ++chn) {
            VPSS_CHN_ATTR_S chnAttr;
            memset(&chnAttr, 0, sizeof(chnAttr));
            chnAttr.bSpEn = HI_FALSE;
            chnAttr.bUVInvert = HI_FALSE;
            chnAttr.bBorderEn = HI_FALSE;
            chnAttr.stBorder = {2, 2, 2, 2, 0xFFFFFF};
            ret = HI_MPI_VPSS_SetChnAttr(grp, chn, &chnAttr);
            if (ret != HI_SUCCESS) {
                SAMPLE_PRT("HI_MPI_VPSS_SetChnAttr failed with %#x\n", static_cast<unsigned>(ret));
                return HI_FAILURE;
            }
            // The display loop's window groups hand their pictures out in user
            // mode at the window size.
            if (grp >= 10 && grp <= 41) {
                VPSS_CHN_MODE_S mode;
                memset(&mode, 0, sizeof(mode));
                ret = HI_MPI_VPSS_GetChnMode(grp, chn, &mode);
                if (ret != HI_SUCCESS) {
                    SAMPLE_PRT("HI_MPI_VPSS_GetChnMode failed with %#x\n", static_cast<unsigned>(ret));
                    return HI_FAILURE;
                }
                mode.enChnMode = VPSS_CHN_MODE_USER;
                mode.u32Width = pstChnSize->u32Width;
                mode.u32Height = pstChnSize->u32Height;
                mode.enPixelFormat = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
                ret = HI_MPI_VPSS_SetChnMode(grp, chn, &mode);
                if (ret != HI_SUCCESS) {
                    SAMPLE_PRT("HI_MPI_VPSS_SetChnMode failed with %#x\n", static_cast<unsigned>(ret));
                    return HI_FAILURE;
                }
                ret = HI_MPI_VPSS_SetDepth(grp, chn, static_cast<HI_U32>(g_media.vpss_depth));
                if (ret != HI_SUCCESS) {
                    SAMPLE_PRT("HI_MPI_VPSS_SetDepthfailed with %#x\n", static_cast<unsigned>(ret));
                    return HI_FAILURE;
                }
            }
            ret = HI_MPI_VPSS_EnableChn(grp, chn);
            if (ret != HI_SUCCESS) {
                SAMPLE_PRT("HI_MPI_VPSS_EnableChn failed with %#x\n", static_cast<unsigned>(ret));
                return HI_FAILURE;
            }
        }
        ret = HI_MPI_VPSS_StartGrp(grp);
        if (ret != HI_SUCCESS) {
            SAMPLE_PRT("HI_MPI_VPSS_StartGrp failed with %#x\n", static_cast<unsigned>(ret));
            return HI_FAILURE;
        }
    }
    return HI_SUCCESS;
}

// ---------------------------------------------------------------- capture

HI_S32 HI35xx_COMM_VI_SetMask(VI_DEV ViDev, VI_DEV_ATTR_S* pstDevAttr) {
    if (ViDev < 0 || pstDevAttr == nullptr) {
        SAMPLE_PRT("VISetMask failed!\n");
        return HI_FAILURE;
    }
    if (ViDev % 2 != 0) {
        pstDevAttr->au32CompMask[0] = 0xFF0000;
        pstDevAttr->au32CompMask[1] = 0;
    } else {
        pstDevAttr->au32CompMask[0] = 0xFF000000;
        pstDevAttr->au32CompMask[1] = pstDevAttr->enIntfMode == VI_MODE_BT1120_STANDARD ? 0xFF0000 : 0;
    }
    return HI_SUCCESS;
}

HI_S32 HI35xx_COMM_VI_StartDev(VI_DEV ViDev, VI_DEV_ATTR_S* pstDevAttr) {
    if (pstDevAttr == nullptr) return HI_FAILURE;
    HI35xx_COMM_VI_SetMask(ViDev, pstDevAttr);
    HI_S32 ret = HI_MPI_VI_SetDevAttr(ViDev, pstDevAttr);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_VI_SetDevAttr failed with %#x!\n", static_cast<unsigned>(ret));
        return HI_FAILURE;
    }
    ret = HI_MPI_VI_EnableDev(ViDev);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_VI_EnableDev failed with %#x!\n", static_cast<unsigned>(ret));
        return HI_FAILURE;
    }
    return HI_SUCCESS;
}

HI_S32 HI35xx_COMM_VI_StartChn(VI_CHN ViChn, RECT_S* pstCapRect, VI_SCAN_MODE_E enScanMode, HI_S32 s32MirrorFlip) {
    if (pstCapRect == nullptr) return HI_FAILURE;
    VI_CHN_ATTR_S attr;
    memset(&attr, 0, sizeof(attr));
    attr.stCapRect = *pstCapRect;
    attr.stDestSize.u32Width = pstCapRect->u32Width - static_cast<HI_U32>(pstCapRect->s32X);
    attr.stDestSize.u32Height = pstCapRect->u32Height - static_cast<HI_U32>(pstCapRect->s32Y);
    attr.enCapSel = VI_CAPSEL_BOTH;
    attr.enScanMode = enScanMode;
    attr.enPixFormat = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
    attr.bMirror = s32MirrorFlip == 1 ? HI_TRUE : HI_FALSE;
    attr.bFlip = s32MirrorFlip == 2 ? HI_TRUE : HI_FALSE;
    attr.s32SrcFrameRate = -1;
    attr.s32DstFrameRate = -1;
    HI_S32 ret = HI_MPI_VI_SetChnAttr(ViChn, &attr);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_VI_SetChnAttr failed with %#x!\n", static_cast<unsigned>(ret));
        return HI_FAILURE;
    }
    ret = HI_MPI_VI_EnableChn(ViChn);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_VI_EnableChn failed with %#x!\n", static_cast<unsigned>(ret));
        return HI_FAILURE;
    }
    return HI_SUCCESS;
}

HI_S32 HI35xx_COMM_VI_Start(VI_DEV ViDev, VI_CHN ViChn, RECT_S stCapRect, VI_DEV_ATTR_S* pstDevAttr,
                            VI_SCAN_MODE_E enScanMode) {
    if (HI35xx_COMM_VI_StartDev(ViDev, pstDevAttr) != HI_SUCCESS) {
        SAMPLE_PRT("HI35xx_COMM_VI_StartDev failed\n");
        return HI_FAILURE;
    }
    if (HI35xx_COMM_VI_StartChn(ViChn, &stCapRect, enScanMode, 0) != HI_SUCCESS) {
        SAMPLE_PRT("HI35xx_COMM_VI_StartChn failed\n");
        return HI_FAILURE;
    }
    return HI_SUCCESS;
}

HI_S32 HI35xx_COMM_VI_Stop(VI_DEV ViDev, VI_CHN ViChn) {
    HI_S32 ret = HI_MPI_VI_DisableChn(ViChn);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_VI_DisableChn failed with %#x!\n", static_cast<unsigned>(ret));
        return HI_FAILURE;
    }
    ret = HI_MPI_VI_DisableDev(ViDev);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_VI_DisableDev failed with %#x!\n", static_cast<unsigned>(ret));
        return HI_FAILURE;
    }
    return HI_SUCCESS;
}

HI_S32 HI35xx_COMM_VI_BindVpss(VI_DEV ViDev, VI_CHN ViChn, VPSS_GRP VpssGrp, VPSS_CHN VpssChn) {
    MPP_CHN_S src = {HI_ID_VIU, ViDev, ViChn};
    MPP_CHN_S dest = {HI_ID_VPSS, VpssGrp, VpssChn};
    HI_S32 ret = HI_MPI_SYS_Bind(&src, &dest);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_SYS_Bind failed with %#x!\n", static_cast<unsigned>(ret));
        return HI_FAILURE;
    }
    return HI_SUCCESS;
}

HI_S32 HI35xx_COMM_VI_UnBindVpss(VI_DEV ViDev, VI_CHN ViChn, VPSS_GRP VpssGrp, VPSS_CHN VpssChn) {
    MPP_CHN_S src = {HI_ID_VIU, ViDev, ViChn};
    MPP_CHN_S dest = {HI_ID_VPSS, VpssGrp, VpssChn};
    HI_S32 ret = HI_MPI_SYS_UnBind(&src, &dest);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_SYS_UnBind failed with %#x!\n", static_cast<unsigned>(ret));
        return HI_FAILURE;
    }
    return HI_SUCCESS;
}

// ---------------------------------------------------------------- encoder

HI_S32 HI35xx_COMM_VENC_Start(VENC_CHN VencChn, PAYLOAD_TYPE_E enType, HI_U32 u32MaxWidth, HI_U32 u32MaxHeight,
                              HI_U32 u32Width, HI_U32 u32Height, HI_S32 s32RcMode, HI_U32 u32Profile, HI_U32 u32Gop,
                              HI_U32 u32BitRate, HI_U32 u32SrcFrmRate, HI_U32 u32DstFrmRate, HI_U32 u32MinQp,
                              HI_U32 u32MaxQp, HI_U32 /*u32MinIQp*/, HI_U32 u32IQp, HI_U32 u32PQp) {
    VENC_CHN_ATTR_S attr;
    memset(&attr, 0, sizeof(attr));
    switch (enType) {
        case PT_JPEG:
        case PT_MJPEG: {
            attr.stVeAttr.enType = PT_JPEG;
            VENC_ATTR_JPEG_S& jpeg = attr.stVeAttr.stAttrJpeg;
            jpeg.u32MaxPicWidth = u32MaxWidth;
            jpeg.u32MaxPicHeight = u32MaxHeight;
            jpeg.u32BufSize = u32MaxWidth * u32MaxHeight * 3;
            jpeg.bByFrame = HI_TRUE;
            jpeg.u32PicWidth = u32Width;
            jpeg.u32PicHeight = u32Height;
            jpeg.bSupportDCF = HI_FALSE;
            break;
        }
        case PT_H264:
        case PT_H265: {
            const bool h265 = enType == PT_H265;
            attr.stVeAttr.enType = enType;
            VENC_ATTR_H264_S& video = h265 ? attr.stVeAttr.stAttrH265e : attr.stVeAttr.stAttrH264e;
            video.u32MaxPicWidth = u32MaxWidth;
            video.u32MaxPicHeight = u32MaxHeight;
            video.u32BufSize = u32MaxWidth * u32MaxHeight * 2;
            video.u32Profile = h265 ? 0 : u32Profile;
            video.bByFrame = HI_TRUE;
            video.u32PicWidth = u32Width;
            video.u32PicHeight = u32Height;
            // No B-frames: every consumer of these streams decodes in order.
            video.u32BFrameNum = 0;
            video.u32RefNum = 1;

            VENC_RC_ATTR_S& rc = attr.stRcAttr;
            switch (s32RcMode) {
                case 0:
                    rc.enRcMode = h265 ? VENC_RC_MODE_H265CBR : VENC_RC_MODE_H264CBR;
                    rc.stAttrH264Cbr.u32Gop = u32Gop;
                    rc.stAttrH264Cbr.u32StatTime = 1;
                    rc.stAttrH264Cbr.u32SrcFrmRate = u32SrcFrmRate;
                    rc.stAttrH264Cbr.fr32DstFrmRate = u32DstFrmRate;
                    rc.stAttrH264Cbr.u32BitRate = u32BitRate;
                    rc.stAttrH264Cbr.u32FluctuateLevel = 1;
                    break;
                case 1:
                    rc.enRcMode = h265 ? VENC_RC_MODE_H265VBR : VENC_RC_MODE_H264VBR;
                    rc.stAttrH264Vbr.u32Gop = u32Gop;
                    rc.stAttrH264Vbr.u32StatTime = 1;
                    rc.stAttrH264Vbr.u32SrcFrmRate = u32SrcFrmRate;
                    rc.stAttrH264Vbr.fr32DstFrmRate = u32DstFrmRate;
                    rc.stAttrH264Vbr.u32MaxBitRate = u32BitRate;
                    rc.stAttrH264Vbr.u32MaxQp = u32MaxQp;
                    rc.stAttrH264Vbr.u32MinQp = u32MinQp;
                    break;
                case 3:
                    rc.enRcMode = h265 ? VENC_RC_MODE_H265FIXQP : VENC_RC_MODE_H264FIXQP;
                    rc.stAttrH264FixQp.u32Gop = u32Gop;
                    rc.stAttrH264FixQp.u32SrcFrmRate = u32SrcFrmRate;
                    rc.stAttrH264FixQp.fr32DstFrmRate = u32DstFrmRate;
                    rc.stAttrH264FixQp.u32IQp = u32IQp;
                    rc.stAttrH264FixQp.u32PQp = u32PQp;
                    break;
                default:
                    SAMPLE_PRT("unsupported rate-control mode %d\n", s32RcMode);
                    return HI_FAILURE;
            }
            break;
        }
        default:
            return static_cast<HI_S32>(0xA0088008);  // not supported by the encoder module
    }

    HI_S32 ret = HI_MPI_VENC_CreateChn(VencChn, &attr);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_VENC_CreateChn [%d] faild with %#x! ===\n", VencChn, static_cast<unsigned>(ret));
        return ret;
    }
    ret = HI_MPI_VENC_StartRecvPic(VencChn);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_VENC_StartRecvPic faild with%#x! \n", static_cast<unsigned>(ret));
        return HI_FAILURE;
    }
    return HI_SUCCESS;
}

HI_S32 HI35xx_COMM_VENC_SetJpegSize(VENC_CHN VencChn, HI_U32 u32Width, HI_U32 u32Height) {
    HI_S32 ret = HI_MPI_VENC_StopRecvPic(VencChn);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_VENC_StopRecvPic vechn[%d] failed with %#x!\n", VencChn, static_cast<unsigned>(ret));
        return ret;
    }
    VENC_CHN_ATTR_S attr;
    ret = HI_MPI_VENC_GetChnAttr(VencChn, &attr);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_VENC_GetChnAttr vechn[%d] failed with %#x!\n", VencChn, static_cast<unsigned>(ret));
        return ret;
    }
    attr.stVeAttr.stAttrJpeg.u32PicWidth = u32Width;
    attr.stVeAttr.stAttrJpeg.u32PicHeight = u32Height;
    ret = HI_MPI_VENC_SetChnAttr(VencChn, &attr);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_VENC_SetChnAttr vechn[%d] failed with %#x!\n", VencChn, static_cast<unsigned>(ret));
        return ret;
    }
    ret = HI_MPI_VENC_StartRecvPic(VencChn);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_VENC_StartRecvPic[%d] faild with%#x!\n", VencChn, static_cast<unsigned>(ret));
        return ret;
    }
    return HI_SUCCESS;
}

HI_S32 HI35xx_COMM_VENC_SetJpegQuality(VENC_CHN VencChn, HI_U32 u32Quality) {
    VENC_PARAM_JPEG_S param;
    HI_S32 ret = HI_MPI_VENC_GetJpegParam(VencChn, &param);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_VENC_GetJpegParam err 0x%x\n", static_cast<unsigned>(ret));
        return HI_FAILURE;
    }
    if (u32Quality > 0 && u32Quality < 100) param.u32Qfactor = u32Quality;
    ret = HI_MPI_VENC_SetJpegParam(VencChn, &param);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_VENC_SetJpegParam err 0x%x\n", static_cast<unsigned>(ret));
        return HI_FAILURE;
    }
    return HI_SUCCESS;
}

HI_S32 HI35xx_COMM_VENC_Attr(VENC_INFO_S* pstVencInfo, PAYLOAD_TYPE_E enType, SIZE_S stSrcSize, SIZE_S stDstSize,
                             HI_U32 u32SrcFrmRate, HI_U32 u32DstFrmRate, HI_U32 u32Gop, HI_U32 u32Profile,
                             HI_U32 u32RcMode, HI_U32 u32BitRate, HI_U32 u32SizeFollowsInput) {
    if (pstVencInfo == nullptr) return HI_FAILURE;
    pstVencInfo->s32PayloadType = enType;
    pstVencInfo->s32RcMode = static_cast<int>(u32RcMode);
    pstVencInfo->s32SrcWidth = static_cast<int>(stSrcSize.u32Width);
    pstVencInfo->s32SrcHeight = static_cast<int>(stSrcSize.u32Height);
    pstVencInfo->s32DstWidth = static_cast<int>(stDstSize.u32Width);
    pstVencInfo->s32DstHeight = static_cast<int>(stDstSize.u32Height);
    pstVencInfo->s32Profile = static_cast<int>(u32Profile);
    pstVencInfo->s32Gop = static_cast<int>(u32Gop);
    pstVencInfo->s32BitRate = static_cast<int>(u32BitRate);
    pstVencInfo->s32SrcFrmRate = static_cast<int>(u32SrcFrmRate);
    pstVencInfo->s32DstFrmRate = static_cast<int>(u32DstFrmRate);
    pstVencInfo->s32SameInput = static_cast<int>(u32SizeFollowsInput);
    return HI_SUCCESS;
}
