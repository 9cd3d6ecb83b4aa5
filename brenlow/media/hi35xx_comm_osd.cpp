// Overlay regions on scaler groups, and still JPEG pictures fed to the JPEG
// decoder channel.

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "box_root.h"
#include "shell/global.h"
#include "media/hi35xx_comm_fun.h"
#include "mpi_region.h"
#include "mpi_vdec.h"
#include "mpi_vo.h"
#include "mpi_vpss.h"
#include "sample_comm.h"

namespace {

const PIXEL_FORMAT_E kOverlayFormat = PIXEL_FORMAT_RGB_1555;

struct FileCloser {
    void operator()(FILE* f) const {
        if (f != nullptr) fclose(f);
    }
};

}  // namespace

HI_S32 HI35xx_RGN_CreateOverlayForVpss(RGN_HANDLE Handle, VPSS_GRP VpssGrp, HI_U32 u32Width, HI_U32 u32Height,
                                       HI_S32 s32X, HI_S32 s32Y, HI_U32 u32BgAlpha, HI_U32 u32FgAlpha) {
    RGN_ATTR_S region;
    memset(&region, 0, sizeof(region));
    region.enType = OVERLAY_RGN;
    region.unAttr.stOverlay.enPixelFmt = kOverlayFormat;
    region.unAttr.stOverlay.u32BgColor = 0;
    region.unAttr.stOverlay.stSize = {u32Width, u32Height};
    HI_S32 ret = HI_MPI_RGN_Create(Handle, &region);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_RGN_Create failed! s32Ret: 0x%x.\n", static_cast<unsigned>(ret));
        return ret;
    }

    MPP_CHN_S chn = {HI_ID_VPSS, VpssGrp, 0};
    RGN_CHN_ATTR_S chnAttr;
    memset(&chnAttr, 0, sizeof(chnAttr));
    chnAttr.bShow = HI_TRUE;
    chnAttr.enType = OVERLAY_RGN;
    chnAttr.unChnAttr.stOverlayChn.stPoint = {s32X, s32Y};
    chnAttr.unChnAttr.stOverlayChn.u32FgAlpha = u32FgAlpha;
    chnAttr.unChnAttr.stOverlayChn.u32BgAlpha = u32BgAlpha;
    chnAttr.unChnAttr.stOverlayChn.u32Layer = Handle;
    ret = HI_MPI_RGN_AttachToChn(Handle, &chn, &chnAttr);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_RGN_AttachToChn failed! s32Ret: 0x%x.\n", static_cast<unsigned>(ret));
        return ret;
    }
    return HI_SUCCESS;
}

HI_S32 HI35xx_OSD_Start(RGN_HANDLE Handle, VPSS_GRP VpssGrp, VPSS_CHN VpssChn, HI_U32 u32Width, HI_U32 u32Height,
                        HI_S32 s32X, HI_S32 s32Y, HI_U32 u32BgAlpha, HI_U32 u32FgAlpha) {
    HI_S32 ret =
        HI35xx_RGN_CreateOverlayForVpss(Handle, VpssGrp, u32Width, u32Height, s32X, s32Y, u32BgAlpha, u32FgAlpha);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("HI35xx_RGN_CreateOverlayForVpss() failed with 0x%x\n", static_cast<unsigned>(ret));
        return HI_FAILURE;
    }
    // Every overlay layer shows on this channel.
    ret = HI_MPI_VPSS_SetChnOverlay(VpssGrp, VpssChn, 0xFF);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_VPSS_SetChnOverlay fail! Grp: %d, Chn: %d! s32Ret: 0x%x.\n", VpssGrp, VpssChn,
                   static_cast<unsigned>(ret));
        return HI_FAILURE;
    }
    return HI_SUCCESS;
}

HI_S32 HI35xx_OSD_Destroy(RGN_HANDLE Handle, VPSS_GRP VpssGrp) {
    MPP_CHN_S chn = {HI_ID_VPSS, VpssGrp, 0};
    HI_S32 ret = HI_MPI_RGN_DetachFromChn(Handle, &chn);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_RGN_DetachFromChn failed! s32Ret: 0x%x.\n", static_cast<unsigned>(ret));
        return ret;
    }
    ret = HI_MPI_RGN_Destroy(Handle);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_RGN_Destroy failed! s32Ret: 0x%x.\n", static_cast<unsigned>(ret));
        return ret;
    }
    ret = HI_MPI_VO_RefreshChn(VO_LAYER_VPIP, VpssGrp);
    if (ret != HI_SUCCESS) SAMPLE_PRT("HI_MPI_VO_RefreshChn failed! s32Ret: 0x%x.\n", static_cast<unsigned>(ret));
    return ret;
}

bool HI35xx_FindJpegStream(const HI_U8* pu8Data, HI_U32 u32Len, HI_U32* pu32Start, HI_U32* pu32StreamLen) {
    if (pu8Data == nullptr || u32Len < 2) return false;
    // Start of image.
    HI_U32 start = 0;
    bool found = false;
    for (HI_U32 p = 0; p < u32Len - 2; ++p) {
        if (pu8Data[p] == 0xFF && pu8Data[p + 1] == 0xD8) {
            start = p;
            found = true;
            break;
        }
    }
    if (!found) return false;

    // Application segments may hold a thumbnail with its own end marker, so
    // they are stepped over by their lengths before the end is looked for.
    HI_U32 pos = start + 2;
    while (u32Len >= 4 && pos < u32Len - 4 && pu8Data[pos] == 0xFF && (pu8Data[pos + 1] & 0xF0) == 0xE0) {
        HI_U32 segLen = (static_cast<HI_U32>(pu8Data[pos + 2]) << 8) | pu8Data[pos + 3];
        pos += segLen + 2;
    }

    HI_U32 end = u32Len;
    for (HI_U32 p = pos; p < u32Len - 2; ++p) {
        if (pu8Data[p] == 0xFF && pu8Data[p + 1] == 0xD9) {
            end = p;
            break;
        }
    }
    if (pu32Start != nullptr) *pu32Start = start;
    if (pu32StreamLen != nullptr) *pu32StreamLen = end - start;
    return true;
}

HI_S32 HI35xx_READ_JPEG(const char* pszPath, HI_S32 /*s32Unused*/, HI_U32 u32Width, HI_U32 u32Height) {
    if (pszPath == nullptr) return HI_FAILURE;
    std::unique_ptr<FILE, FileCloser> file(fopen(box::HostPath(pszPath).c_str(), "rb"));
    if (!file) {
        SAMPLE_PRT("ERR: Can't open file %s\n", pszPath);
        return HI_FAILURE;
    }
    const size_t bufLen = static_cast<size_t>(u32Width) * u32Height * 3 / 2;
    std::unique_ptr<HI_U8[]> buf(bufLen > 0 ? new (std::nothrow) HI_U8[bufLen] : nullptr);
    if (!buf) {
        SAMPLE_PRT("ERR: Can't alloc %d for pu8BUf\n", static_cast<int>(bufLen));
        return HI_FAILURE;
    }
    const size_t readLen = fread(buf.get(), 1, bufLen, file.get());
    if (readLen == 0) {
        SAMPLE_PRT("Error: Can't read file %s!s32ReadLen: %d\n", pszPath, 0);
        return HI_FAILURE;
    }

    HI_U32 start = 0, streamLen = 0;
    if (!HI35xx_FindJpegStream(buf.get(), static_cast<HI_U32>(readLen), &start, &streamLen)) {
        SAMPLE_PRT("ERR: vdchn[JPEG] can not find start code! s32ReadLen %d, s32UsedBytes %d.\n",
                   static_cast<int>(readLen) > 2 ? static_cast<int>(readLen) - 2 : 0, 0);
        return HI_FAILURE;
    }

    VDEC_STREAM_S stream;
    memset(&stream, 0, sizeof(stream));
    stream.pu8Addr = buf.get() + start;
    stream.u32Len = streamLen;
    stream.u64PTS = 0;
    stream.bEndOfFrame = HI_TRUE;
    stream.bEndOfStream = HI_FALSE;
    HI_S32 ret = HI_MPI_VDEC_SendStream(g_shell.gVdecChnMax, &stream, 4);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("ERR: vdchn[JPEG] can not decode the %s!\n", pszPath);
        return HI_FAILURE;
    }

    memset(&stream, 0, sizeof(stream));
    stream.bEndOfFrame = HI_FALSE;
    stream.bEndOfStream = HI_TRUE;
    HI_MPI_VDEC_SendStream(g_shell.gVdecChnMax, &stream, -1);
    SAMPLE_PRT("Show %s ok!\n", pszPath);
    return HI_SUCCESS;
}
