// HimppMaster: decoder channels and display windows. A window is a display
// channel on video layer 0 (or the picture-in-picture layer 2 for priority
// 1) fed from channel 0 of the scaler group of the same number.

#include "media/himpp_master.h"

#define LOG_TAG "HimppMaster"

#include <cstdio>
#include <cstring>

#include "elog.h"
#include "shell/global.h"
#include "media/hi35xx_comm_fun.h"
#include "mpi_sys.h"
#include "mpi_vdec.h"
#include "mpi_vi.h"
#include "mpi_vo.h"
#include "mpi_vpss.h"
#include "sample_comm.h"

namespace {

int LayerOf(int priority) { return priority == 1 ? VO_LAYER_VPIP : VO_LAYER_VHD0; }

void VdecFailed(const char* call, int chn, int line, HI_S32 code) {
    printf("\33[0;31m%s chn %d failed at %s: LINE: %d with %#x!\33[0;39m\n", call, chn, "VdecProtocolSwitch", line,
           static_cast<unsigned>(code));
}

// A window whose signal has no decoder carries channel -1; such a channel
// (or any out of the platform's range) is refused before it reaches a call
// or a table.
bool ValidVdecChn(int chn) { return chn >= 0 && chn < VDEC_MAX_CHN_NUM; }

}  // namespace

int HimppMaster::VdecProtocolSwitch(int chn, PAYLOAD_TYPE_E payload, hiSIZE_S size) {
    // Only H.264 and JPEG are decoded; an H.265 stream leaves the channel as
    // it is.
    if (payload == PT_H265) return 0;
    if (!ValidVdecChn(chn)) {
        log_e("VdecProtocolSwitch: no decoder channel %d", chn);
        return -1;
    }
    HI_S32 ret = HI_MPI_VDEC_StopRecvStream(chn);
    if (ret != HI_SUCCESS) {
        VdecFailed("HI_MPI_VDEC_StopRecvStream", chn, __LINE__, ret);
        return ret;
    }
    ret = HI_MPI_VDEC_DestroyChn(chn);
    if (ret != HI_SUCCESS) {
        VdecFailed("HI_MPI_VDEC_DestroyChn", chn, __LINE__, ret);
        return ret;
    }

    SIZE_S picture = size;
    if (picture.u32Width <= 127 || picture.u32Height <= 127) picture = {1920, 1080};
    VDEC_CHN_ATTR_S attr;
    HI35xx_COMM_VDEC_ChnAttr(&attr, payload, picture, vdecVideoMode);
    if (HI35xx_COMM_VDEC_Start(chn, &attr, vdecRotate) != HI_SUCCESS) {
        log_e("HI35xx_COMM_VDEC_Start(chn:%d) failed!", chn);
        return -1;
    }
    ret = HI_MPI_VDEC_StopRecvStream(chn);
    if (ret != HI_SUCCESS) {
        log_e("HI_MPI_VDEC_StopRecvStream(chn:%d) failed with %#x!", chn, static_cast<unsigned>(ret));
        return -1;
    }
    if (payload == PT_H264) {
        VDEC_PRTCL_PARAM_S param;
        memset(&param, 0, sizeof(param));
        HI_MPI_VDEC_GetProtocolParam(chn, &param);
        param.enType = PT_H264;
        ret = HI_MPI_VDEC_SetProtocolParam(chn, &param);
        if (ret != HI_SUCCESS) {
            log_e("HI_MPI_VDEC_SetProtocolParam(chn:%d) failed with %#x!", chn, static_cast<unsigned>(ret));
            return -1;
        }
    }
    ret = HI_MPI_VDEC_StartRecvStream(chn);
    if (ret != HI_SUCCESS) {
        log_e("HI_MPI_VDEC_StartRecvStream(chn:%d) failed with %#x!", chn, static_cast<unsigned>(ret));
        return -1;
    }
    return 0;
}

int HimppMaster::SetVoSize(int chn, hiRECT_S rect, int priority) {
    if (rect.u32Width == 0 && rect.u32Height == 0) {
        log_e("There is no set voChn[%d] of parameters!", chn);
        return -1;
    }
    log_i("Chn = %d, vo_X = %d, vo_Y = %d, vo_W = %d, vo_H = %d, Pri = %d", chn, rect.s32X, rect.s32Y,
          rect.u32Width, rect.u32Height, priority);
    const int layer = LayerOf(priority);
    VO_CHN_ATTR_S attr;
    memset(&attr, 0, sizeof(attr));
    attr.u32Priority = static_cast<HI_U32>(priority);
    attr.stRect = rect;
    attr.bDeflicker = HI_FALSE;
    HI_S32 ret = HI_MPI_VO_SetChnAttr(layer, chn, &attr);
    if (ret != HI_SUCCESS) {
        log_e("HI_MPI_VO_SetChnAttr(%d) Error = %x!", chn, static_cast<unsigned>(ret));
        return -1;
    }
    ret = HI_MPI_VO_EnableChn(layer, chn);
    if (ret != HI_SUCCESS) {
        log_e("HI_MPI_VO_EnableChn(%d) Error = %x!", chn, static_cast<unsigned>(ret));
        return -1;
    }
    ret = HI_MPI_VO_ClearChnBuffer(layer, chn, HI_TRUE);
    if (ret != HI_SUCCESS) {
        log_e("HI_MPI_VO_ClearChnBuffer failed with %#x!", static_cast<unsigned>(ret));
        return -1;
    }
    return 0;
}

int HimppMaster::GetVoSize(int chn, int priority, hiRECT_S* out) {
    VO_CHN_ATTR_S attr;
    HI_S32 ret = HI_MPI_VO_GetChnAttr(LayerOf(priority), chn, &attr);
    if (ret != HI_SUCCESS) {
        log_e("HI_MPI_VO_GetChnAttr Error = %x!", static_cast<unsigned>(ret));
        return -1;
    }
    if (out != nullptr) *out = attr.stRect;
    return 0;
}

int HimppMaster::DisableVo(int chn, int priority) {
    const int layer = LayerOf(priority);
    HI_S32 ret = HI_MPI_VO_ClearChnBuffer(layer, chn, HI_TRUE);
    if (ret != HI_SUCCESS) {
        log_e("HI_MPI_VO_ClearChnBuffer failed with %#x!", static_cast<unsigned>(ret));
        return -1;
    }
    ret = HI_MPI_VO_DisableChn(layer, chn);
    if (ret != HI_SUCCESS) {
        log_e("HI_MPI_VO_DisableChn failed with %#x!", static_cast<unsigned>(ret));
        return -1;
    }
    SAMPLE_COMM_VO_UnBindVpss(layer, chn, chn, 0);
    return 0;
}

int HimppMaster::SetScaleSize(int grp, int chn, hiSIZE_S size) {
    VPSS_CHN_MODE_S mode;
    HI_S32 ret = HI_MPI_VPSS_GetChnMode(grp, chn, &mode);
    if (ret != HI_SUCCESS) {
        log_e("HI_MPI_VPSS_GetChnMode failed with %#x", static_cast<unsigned>(ret));
        return -1;
    }
    if (mode.u32Width == size.u32Width && mode.u32Height == size.u32Height) return 0;
    ret = HI_MPI_VPSS_DisableChn(grp, chn);
    if (ret != HI_SUCCESS) {
        log_e("HI_MPI_VPSS_DisableChn failed with %#x", static_cast<unsigned>(ret));
        return -1;
    }
    mode.u32Width = size.u32Width;
    mode.u32Height = size.u32Height;
    ret = HI_MPI_VPSS_SetChnMode(grp, chn, &mode);
    if (ret != HI_SUCCESS) {
        log_e("HI_MPI_VPSS_SetChnMode failed with %#x", static_cast<unsigned>(ret));
        return -1;
    }
    ret = HI_MPI_VPSS_EnableChn(grp, chn);
    if (ret != HI_SUCCESS) {
        log_e("HI_MPI_VPSS_EnableChn failed with %#x", static_cast<unsigned>(ret));
        return -1;
    }
    return 0;
}

int HimppMaster::SetCropSize(int chn, hiRECT_S crop) {
    if (crop.u32Width == 0 && crop.u32Height == 0) {
        log_e("There is no set voChn[%d] of parameters!", chn);
        return -1;
    }
    log_i("Chn = %d, crop_X = %d, crop_Y = %d, crop_W = %d, crop_H = %d", chn, crop.s32X, crop.s32Y, crop.u32Width,
          crop.u32Height);
    VPSS_CROP_INFO_S info;
    memset(&info, 0, sizeof(info));
    info.bEnable = HI_TRUE;
    info.enCropCoordinate = VPSS_CROP_ABS_COOR;
    info.stCropRect = crop;
    HI_S32 ret = HI_MPI_VPSS_SetGrpCrop(chn, &info);
    if (ret != HI_SUCCESS) {
        log_e("HI_MPI_VPSS_SetGrpCrop(%d) failed with %#x!", chn, static_cast<unsigned>(ret));
        return -1;
    }
    ret = HI_MPI_VO_RefreshChn(VO_LAYER_VHD0, chn);
    if (ret != HI_SUCCESS) {
        log_e("HI_MPI_VO_RefreshChn(%d) err 0x%x", chn, static_cast<unsigned>(ret));
        return -1;
    }
    ret = HI_MPI_VO_ClearChnBuffer(VO_LAYER_VHD0, chn, HI_FALSE);
    if (ret != HI_SUCCESS) {
        log_e("HI_MPI_VO_ClearChnBuffer(%d) failed!", chn);
        return -1;
    }
    return 0;
}

int HimppMaster::GetCropSize(int grp, hiRECT_S* out) {
    VPSS_CROP_INFO_S info;
    HI_S32 ret = HI_MPI_VPSS_GetGrpCrop(grp, &info);
    if (ret != HI_SUCCESS) {
        log_e("HI_MPI_VPSS_GetGrpCrop Error = %x!", static_cast<unsigned>(ret));
        return -1;
    }
    if (out != nullptr) *out = info.stCropRect;
    return 0;
}

int HimppMaster::SetVpssBorder(int grp, bool enable, unsigned color, unsigned width, int chn) {
    VPSS_CHN_ATTR_S attr;
    memset(&attr, 0, sizeof(attr));
    attr.bSpEn = HI_FALSE;
    attr.bUVInvert = HI_FALSE;
    attr.bBorderEn = enable ? HI_TRUE : HI_FALSE;
    if (enable) attr.stBorder = {width, width, width, width, color};
    HI_S32 ret = HI_MPI_VPSS_SetChnAttr(grp, chn, &attr);
    if (ret != HI_SUCCESS) {
        log_e("HI_MPI_VPSS_SetChnAttr failed with %#x", static_cast<unsigned>(ret));
        return -1;
    }
    return 0;
}

int HimppMaster::SetVpssGrpFrameRate(int grp, int srcRate, int dstRate) {
    VPSS_FRAME_RATE_S rate;
    HI_S32 ret = HI_MPI_VPSS_GetGrpFrameRate(grp, &rate);
    if (ret != HI_SUCCESS) {
        log_e("HI_MPI_VPSS_GetGrpFrameRate failed with %#x", static_cast<unsigned>(ret));
        return -1;
    }
    rate.s32SrcFrmRate = srcRate;
    rate.s32DstFrmRate = dstRate;
    ret = HI_MPI_VPSS_SetGrpFrameRate(grp, &rate);
    if (ret != HI_SUCCESS) {
        log_e("HI_MPI_VPSS_SetGrpFrameRate failed with %#x", static_cast<unsigned>(ret));
        return -1;
    }
    return 0;
}

int HimppMaster::ShowJpeg(int chn, const std::string& path, hiRECT_S rect, int priority) {
    int ret = SetVoSize(chn, rect, priority);
    if (ret != 0) {
        log_e("HimppMaster::SetVoSize() failed with %#x", static_cast<unsigned>(ret));
        return -1;
    }
    ret = VdecBindVpss(g_shell.gVdecChnMax, chn);
    if (ret != 0) {
        log_e("HimppMaster::VdecBindVpss() failed with %#x", static_cast<unsigned>(ret));
        return -1;
    }
    ret = VoBindVpss(chn, chn, priority);
    if (ret != 0) {
        log_e("HimppMaster::VoBindVpss() failed with %#x", static_cast<unsigned>(ret));
        return -1;
    }
    ret = HI35xx_READ_JPEG(path.c_str(), chn, 1920, 1080);
    if (ret != 0) {
        log_e("HI35xx_READ_JPEG() failed with %#x", static_cast<unsigned>(ret));
        return -1;
    }
    return 0;
}

int HimppMaster::DestoryJpeg(int chn, int priority) {
    const int layer = LayerOf(priority);
    VdecUnbindVpss(g_shell.gVdecChnMax, chn);
    HI_S32 ret = HI_MPI_VO_ClearChnBuffer(layer, chn, HI_TRUE);
    if (ret != HI_SUCCESS) {
        log_e("HI_MPI_VO_ClearChnBuffer failed with %#x!", static_cast<unsigned>(ret));
        return -1;
    }
    ret = HI_MPI_VO_DisableChn(layer, chn);
    if (ret != HI_SUCCESS) {
        log_e("HI_MPI_VO_DisableChn failed with %#x!", static_cast<unsigned>(ret));
        return -1;
    }
    VoUnBindVpss(chn, chn, priority);
    ret = HI_MPI_VDEC_StopRecvStream(g_shell.gVdecChnMax);
    if (ret != HI_SUCCESS) {
        log_e("HI_MPI_VDEC_StopRecvStream failed errno 0x%x ", static_cast<unsigned>(ret));
        return -1;
    }
    ret = HI_MPI_VDEC_ResetChn(g_shell.gVdecChnMax);
    if (ret != HI_SUCCESS) {
        log_e("HI_MPI_VDEC_ResetChn failed errno 0x%x ", static_cast<unsigned>(ret));
        return -1;
    }
    ret = HI_MPI_VDEC_StartRecvStream(g_shell.gVdecChnMax);
    if (ret != HI_SUCCESS) {
        log_e("HI_MPI_VDEC_StartRecvStream failed errno 0x%x ", static_cast<unsigned>(ret));
        return -1;
    }
    return 0;
}

int HimppMaster::StartViVoLoopOut(int chn, int grp, hiRECT_S rect, int priority) {
    if (SetVoSize(chn, rect, priority) != 0) {
        log_e("SetVoSize() failed");
        return -1;
    }
    if (ViBindVpss(viChn, grp) != 0) {
        log_e("ViBindVpss() failed");
        return -1;
    }
    if (VoBindVpss(chn, grp, priority) != 0) {
        log_e("VoBindVpss() failed");
        return -1;
    }
    return 0;
}

int HimppMaster::StopViVoLoopOut(int chn, int grp, int priority) {
    if (DisableVo(chn, priority) != 0) {
        log_e("DisableVo() failed");
        return -1;
    }
    if (VoUnBindVpss(chn, grp, priority) != 0) {
        log_e("VoUnBindVpss() failed");
        return -1;
    }
    if (ViUnBindVpss(viChn, grp) != 0) {
        log_e("ViUnBindVpss() failed");
        return -1;
    }
    return 0;
}

int HimppMaster::SetVoLayerCSC(const unsigned* values, unsigned count) {
    VO_CSC_S csc;
    HI_S32 ret = HI_MPI_VO_GetVideoLayerCSC(VO_LAYER_VHD0, &csc);
    if (ret != HI_SUCCESS) {
        log_w("HI_MPI_VO_GetVideoLayerCSC failed with %#x", static_cast<unsigned>(ret));
        return -1;
    }
    HI_U32* fields[4] = {&csc.u32Luma, &csc.u32Contrast, &csc.u32Hue, &csc.u32Satuature};
    for (unsigned i = 0; values != nullptr && i < count && i < 4; ++i)
        if (values[i] <= 100) *fields[i] = values[i];
    ret = HI_MPI_VO_SetVideoLayerCSC(VO_LAYER_VHD0, &csc);
    if (ret != HI_SUCCESS) {
        log_e("HI_MPI_VO_SetVideoLayerCSC failed with %#x", static_cast<unsigned>(ret));
        return -1;
    }
    return 0;
}

int HimppMaster::SetVoLayerCSC(int luma, int contrast, int hue, int saturation, int count) {
    log_d("SetVoLayerCSC %d %d %d %d %d", luma, contrast, hue, saturation, count);
    // Negative settings are out of range like values above 100.
    auto value = [](int v) { return v < 0 ? 101u : static_cast<unsigned>(v); };
    const unsigned values[4] = {value(luma), value(contrast), value(hue), value(saturation)};
    return SetVoLayerCSC(values, count < 0 ? 0u : static_cast<unsigned>(count));
}

int HimppMaster::VdecBindVpss(int vdecChn, int grp) {
    if (!ValidVdecChn(vdecChn) || SAMPLE_COMM_VDEC_BindVpss(vdecChn, grp) != HI_SUCCESS) {
        log_e("SAMPLE_COMM_VDEC_BindVpss Error");
        return -1;
    }
    return 0;
}

int HimppMaster::VdecUnbindVpss(int vdecChn, int grp) {
    if (!ValidVdecChn(vdecChn) || SAMPLE_COMM_VDEC_UnBindVpss(vdecChn, grp) != HI_SUCCESS) {
        log_e("SAMPLE_COMM_VDEC_UnBindVpss Error");
        return -1;
    }
    return 0;
}

int HimppMaster::VencBindVpss(int vencChn, int grp) {
    if (SAMPLE_COMM_VENC_BindVpss(vencChn, grp, 0) != HI_SUCCESS) log_e("SAMPLE_COMM_VENC_BindVpss Error");
    return 0;
}

int HimppMaster::VencUnbindVpss(int vencChn, int grp) {
    if (SAMPLE_COMM_VENC_UnBindVpss(vencChn, grp, 0) != HI_SUCCESS) log_e("SAMPLE_COMM_VENC_UnBindVpss Error");
    return 0;
}

int HimppMaster::ViBindVpss(int chn, int grp) {
    if (HI35xx_COMM_VI_BindVpss(viDev, chn, grp, 0) != HI_SUCCESS) {
        log_e("HI35xx_COMM_VI_BindVpss Error");
        return -1;
    }
    return 0;
}

int HimppMaster::ViUnBindVpss(int chn, int grp) {
    if (HI35xx_COMM_VI_UnBindVpss(viDev, chn, grp, 0) != HI_SUCCESS) {
        log_e("HI35xx_COMM_VI_UnBindVpss Error");
        return -1;
    }
    return 0;
}

int HimppMaster::ViBindVenc(int dev, int chn, int vencChn) {
    MPP_CHN_S src = {HI_ID_VIU, dev, chn};
    MPP_CHN_S dest = {HI_ID_VENC, 0, vencChn};
    HI_S32 ret = HI_MPI_SYS_Bind(&src, &dest);
    if (ret != HI_SUCCESS) {
        log_e("HI_MPI_SYS_Bind failed with %#x!\n", static_cast<unsigned>(ret));
        return -1;
    }
    return 0;
}

int HimppMaster::ViUnBindVenc(int dev, int chn, int vencChn) {
    MPP_CHN_S src = {HI_ID_VIU, dev, chn};
    MPP_CHN_S dest = {HI_ID_VENC, 0, vencChn};
    HI_S32 ret = HI_MPI_SYS_UnBind(&src, &dest);
    if (ret != HI_SUCCESS) {
        log_e("HI_MPI_SYS_UnBind failed with %#x!\n", static_cast<unsigned>(ret));
        return -1;
    }
    return 0;
}

int HimppMaster::VoBindVpss(int voChn, int grp, int priority) {
    HI_S32 ret = SAMPLE_COMM_VO_BindVpss(LayerOf(priority), voChn, grp, 0);
    if (ret != HI_SUCCESS) {
        log_e("SAMPLE_COMM_VO_BindVpss Error = %x!", static_cast<unsigned>(ret));
        return -1;
    }
    return 0;
}

int HimppMaster::VoUnBindVpss(int voChn, int grp, int priority) {
    HI_S32 ret = SAMPLE_COMM_VO_UnBindVpss(LayerOf(priority), voChn, grp, 0);
    if (ret != HI_SUCCESS) {
        log_e("SAMPLE_COMM_VO_UnBindVpss Error = %x!", static_cast<unsigned>(ret));
        return -1;
    }
    return 0;
}

int HimppMaster::EnableViUserPic() {
    HI_MPI_VI_EnableUserPic(viChn);
    return 1;
}

int HimppMaster::DisableViUserPic() {
    HI_MPI_VI_DisableUserPic(viChn);
    return 1;
}
