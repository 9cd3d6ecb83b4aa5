#include "media/hi35xx_comm_fun.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common_fun.h"
#include "devices.h"
#include "elog.h"
#include "hdmi_format.h"
#include "settings/prt.h"
#include "settings/global.h"
#include "mpi_hdmi.h"
#include "mpi_ive.h"
#include "mpi_sys.h"
#include "mpi_vb.h"
#include "mpi_venc.h"
#include "mpi_vgs.h"
#include "mpi_vi.h"
#include "mpi_vo.h"
#include "mpi_vpss.h"
#include "sim_registers.h"
#include "media/media_state.h"

#undef LOG_TAG
#define LOG_TAG "HDMI"



namespace {

struct PrivateBlock {
    VB_BLK block;
    VB_POOL pool;
    HI_U32 reserved0;
    HI_U32 phys;
    HI_U8* virt;
    HI_U32 reserved1;
};

const int kPrivateBlocks = 6;
PrivateBlock g_blocks[kPrivateBlocks];

HI_U32 Align16(HI_U32 v) { return (v + 15) / 16 * 16; }


}  // namespace

// ---------------------------------------------------------------- buffers

HI_S32 HI35xx_COMM_SYS_CalcPicVbBlkSize(SIZE_S* size, PIXEL_FORMAT_E format, HI_U32 align, COMPRESS_MODE_E compress) {
    if (format != PIXEL_FORMAT_YUV_SEMIPLANAR_422 && format != PIXEL_FORMAT_YUV_SEMIPLANAR_420) {
        PRT("pixel format[%d] input failed!\n", format);
        return -1;
    }
    if (align != 16 && align != 32 && align != 64) {
        PRT("system align width[%d] input failed!\n", align);
        return -1;
    }
    if (size->u32Width == 704) size->u32Width = 720;
    HI_U32 w = (size->u32Width + align - 1) / align * align;
    HI_U32 h = (size->u32Height + align - 1) / align * align;
    HI_U32 bytes = format == PIXEL_FORMAT_YUV_SEMIPLANAR_422 ? w * h * 2 : w * h * 3 / 2;
    if (compress != COMPRESS_MODE_NONE) bytes += format == PIXEL_FORMAT_YUV_SEMIPLANAR_422 ? h * 32 : h * 24;
    return static_cast<HI_S32>(bytes);
}

HI_S32 HI35xx_VB_PoolInit(HI_U32 width, HI_U32 height, HI_U32 count) {
    HI_U32 size = Align16(width * height * 3 / 2);
    VB_POOL pool = HI_MPI_VB_CreatePool(size, count, nullptr);
    if (pool == VB_INVALID_POOLID) {
        PRT("HI_MPI_VB_CreatePool failed!\n");
        return -1;
    }
    for (int i = 0; i < kPrivateBlocks; ++i) {
        PrivateBlock& b = g_blocks[i];
        // The pool holds one block more than is taken: asking again is
        // enough for a block another user just gave back.
        do {
            b.block = HI_MPI_VB_GetBlock(pool, size, nullptr);
        } while (b.block == VB_INVALID_HANDLE);
        b.pool = HI_MPI_VB_Handle2PoolId(b.block);
        b.phys = HI_MPI_VB_Handle2PhysAddr(b.block);
        b.virt = static_cast<HI_U8*>(HI_MPI_SYS_Mmap(b.phys, size));
        if (b.virt == nullptr) {
            PRT("Mem dev may not open\n");
            HI_MPI_VB_ReleaseBlock(b.block);
            b.block = VB_INVALID_HANDLE;
            return -1;
        }
    }
    return 0;
}

HI_S32 HI35xx_VB_PoolDestroy() {
    for (int i = 0; i < kPrivateBlocks; ++i) {
        PrivateBlock& b = g_blocks[i];
        if (b.virt == nullptr) continue;
        HI_S32 rc = HI_MPI_VB_ReleaseBlock(b.block);
        if (rc != HI_SUCCESS) PRT("HI_MPI_VB_ReleaseBlock(%d) failed errno 0x%x\n", i, rc);
        b = PrivateBlock{};
    }
    for (VB_POOL pool = 0; pool < 256; ++pool) HI_MPI_VB_DestroyPool(pool);
    return 0;
}

HI_S32 HI35xx_StructureVFrmInfo(VIDEO_FRAME_INFO_S* frame, int index, HI_U32 width, HI_U32 height) {
    memset(frame, 0, sizeof(*frame));
    const PrivateBlock& b = g_blocks[index];
    VIDEO_FRAME_S& f = frame->stVFrame;
    HI_U32 stride = Align16(width);
    f.u32Width = width;
    f.u32Height = height;
    f.u32Field = VIDEO_FIELD_FRAME;
    f.enPixelFormat = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
    f.enVideoFormat = VIDEO_FORMAT_LINEAR;
    f.enCompressMode = COMPRESS_MODE_NONE;
    for (int i = 0; i < 3; ++i) f.u32Stride[i] = stride;
    f.u32PhyAddr[0] = b.phys;
    f.pVirAddr[0] = b.virt;
    f.u32PhyAddr[1] = b.phys + stride * height;
    f.pVirAddr[1] = b.virt ? b.virt + stride * height : nullptr;
    f.u32PhyAddr[2] = f.u32PhyAddr[1];
    f.pVirAddr[2] = f.pVirAddr[1];
    f.u64pts = 0;
    frame->u32PoolId = b.pool;
    return 1;
}

// ---------------------------------------------------------------- capture

HI_S32 HI35xx_COMM_VI_StartDev(VI_DEV dev) {
    VI_DEV_ATTR_S attr;
    memset(&attr, 0, sizeof(attr));
    attr.enIntfMode = VI_MODE_BT1120_STANDARD;
    attr.enWorkMode = VI_WORK_MODE_1Multiplex;
    attr.au32CompMask[0] = 0xFF000000;
    attr.au32CompMask[1] = 0x00FF0000;
    attr.enClkEdge = static_cast<VI_CLK_EDGE_E>(g_params.vi_clk_edge.load());
    for (int& ad : attr.s32AdChnId) ad = -1;
    attr.enDataSeq = static_cast<VI_DATA_YUV_SEQ_E>(1);
    attr.stSynCfg.enVsync = VI_VSYNC_PULSE;
    attr.stSynCfg.stTimingBlank.u32HsyncAct = 1920;
    attr.stSynCfg.stTimingBlank.u32VsyncVact = 1080;
    HI_S32 rc = HI_MPI_VI_SetDevAttr(dev, &attr);
    if (rc != HI_SUCCESS) {
        PRT("HI_MPI_VI_SetDevAttr failed with %#x!\n", rc);
        return -1;
    }
    rc = HI_MPI_VI_EnableDev(dev);
    if (rc != HI_SUCCESS) {
        PRT("HI_MPI_VI_EnableDev failed with %#x!\n", rc);
        return -1;
    }
    return 0;
}

HI_S32 HI35xx_COMM_VI_StartChn(VI_CHN chn, const VI_RECT_PARAM_S* rect, int format422, int scanMode) {
    VI_CHN_ATTR_S attr;
    memset(&attr, 0, sizeof(attr));
    attr.stCapRect = {static_cast<HI_S32>(rect->x), static_cast<HI_S32>(rect->y), rect->width, rect->height};
    attr.stDestSize = {rect->width, rect->height};
    attr.enCapSel = VI_CAPSEL_BOTH;
    attr.enScanMode = scanMode == 1 ? VI_SCAN_INTERLACED : VI_SCAN_PROGRESSIVE;
    attr.enPixFormat = format422 ? PIXEL_FORMAT_YUV_SEMIPLANAR_422 : PIXEL_FORMAT_YUV_SEMIPLANAR_420;
    attr.bMirror = HI_FALSE;
    attr.bFlip = HI_FALSE;
    attr.s32SrcFrameRate = -1;
    attr.s32DstFrameRate = -1;
    PRT("w=%d, h=%d, CapSel=%d\n", attr.stCapRect.u32Width, attr.stCapRect.u32Height, attr.enCapSel);
    PRT("enScanMode=%d\n", attr.enScanMode);
    HI_S32 rc = HI_MPI_VI_SetChnAttr(chn, &attr);
    if (rc == HI_SUCCESS) rc = HI_MPI_VI_EnableChn(chn);
    if (rc != HI_SUCCESS) {
        PRT("chn %d failed with %#x!\n", chn, rc);
        return -1;
    }
    return 0;
}

HI_S32 HI35xx_COMM_VI_Start(VI_DEV dev, VI_CHN chn, const VI_RECT_PARAM_S* rect) {
    HI_S32 rc = HI35xx_COMM_VI_StartDev(dev);
    if (rc != 0) {
        PRT("SAMPLE_COMM_VI_StartDev failed with %#x\n", rc);
        return -1;
    }
    rc = HI35xx_COMM_VI_StartChn(chn, rect, 0, rect->scan_mode);
    if (rc != 0) {
        PRT("call SAMPLE_COMM_VI_StarChn failed with %#x\n", rc);
        return -1;
    }
    // The second channel sees the same input, for the loop-out.
    rc = HI_MPI_VI_UnBindChn(chn + 1);
    if (rc != HI_SUCCESS && rc != HI_ERR_VI_FAILED_NOTBIND) {
        PRT("call HI_MPI_VI_UnBindChn failed with %#x\n", rc);
        return -1;
    }
    VI_CHN_BIND_ATTR_S bind;
    if (HI_MPI_VI_GetChnBind(chn + 1, &bind) == static_cast<HI_S32>(0xA0108047)) {
        bind.ViDev = (chn + 1) / 4;
        bind.ViWay = 0;
        rc = HI_MPI_VI_BindChn(chn + 1, &bind);
        if (rc != HI_SUCCESS) {
            PRT("call HI_MPI_VI_BindChn failed with %#x\n", rc);
            return -1;
        }
    }
    int is422 = g_params.viParam.vi_width <= 1920 && g_params.viParam.vi_height <= 1080;
    rc = HI35xx_COMM_VI_StartChn(chn + 1, rect, is422, rect->scan_mode);
    if (rc != 0) {
        PRT("call SAMPLE_COMM_VI_StarChn failed with %#x\n", rc);
        return -1;
    }
    return 0;
}

HI_S32 HI35xx_COMM_VI_Stop(VI_DEV dev, VI_CHN chn) {
    HI_S32 rc = HI_MPI_VI_DisableChn(chn);
    if (rc != HI_SUCCESS) {
        PRT("HI_MPI_VI_DisableChn failed with %#x\n", rc);
        return -1;
    }
    rc = HI_MPI_VI_DisableChn(chn + 1);
    if (rc != HI_SUCCESS) {
        PRT("SAMPLE_COMM_VI_StopChn failed with %#x\n", rc);
        return -1;
    }
    rc = HI_MPI_VI_UnBindChn(chn + 1);
    if (rc != HI_SUCCESS) {
        PRT("call HI_MPI_VI_UnBindChn failed with %#x\n", rc);
        return -1;
    }
    rc = HI_MPI_VI_DisableDev(dev);
    if (rc != HI_SUCCESS) {
        PRT("HI_MPI_VI_DisableDev failed with %#x\n", rc);
        return -1;
    }
    return 0;
}

HI_S32 HI35xx_COMM_VI_BindVpss(VI_DEV dev, VPSS_GRP grp, VI_CHN chn) {
    MPP_CHN_S src = {HI_ID_VIU, dev, chn};
    MPP_CHN_S dst = {HI_ID_VPSS, grp, 0};
    HI_S32 rc = HI_MPI_SYS_Bind(&src, &dst);
    if (rc != HI_SUCCESS) {
        PRT("HI_MPI_SYS_Bind failed with %#x!\n", rc);
        return -1;
    }
    return 0;
}

HI_S32 HI35xx_COMM_VO_BindVpss(VPSS_GRP grp, VPSS_CHN vpssChn, VO_LAYER layer, VO_CHN voChn) {
    MPP_CHN_S src = {HI_ID_VPSS, grp, vpssChn};
    MPP_CHN_S dst = {HI_ID_VOU, layer, voChn};
    return HI_MPI_SYS_Bind(&src, &dst);
}

// ---------------------------------------------------------------- scaler

namespace {

void GroupCrop(VPSS_GRP grp) {
    VPSS_CROP_INFO_S crop;
    memset(&crop, 0, sizeof(crop));
    crop.bEnable = g_params.viParam.snap_crop_enable ? HI_TRUE : HI_FALSE;
    crop.enCropCoordinate = VPSS_CROP_ABS_COOR;
    crop.stCropRect = {static_cast<HI_S32>(g_params.viParam.snap_x), static_cast<HI_S32>(g_params.viParam.snap_y), g_params.viParam.snap_width,
                       g_params.viParam.snap_height};
    HI_S32 rc = HI_MPI_VPSS_SetGrpCrop(grp, &crop);
    if (rc != HI_SUCCESS) PRT("HI_MPI_VPSS_SetGrpCrop failed with %#x!\n", rc);
}

bool InputAtMost1080p() { return g_params.viParam.vi_width <= 1920 && g_params.viParam.vi_height <= 1080; }

}  // namespace

void HI35xx_COMM_VPSS_ChnSize(VPSS_GRP grp, VPSS_CHN chn, HI_U32* width, HI_U32* height, PIXEL_FORMAT_E* format) {
    HI_U32 w = g_params.viParam.vi_width;
    HI_U32 h = g_params.viParam.vi_height;
    PIXEL_FORMAT_E f = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
    bool keep = false;
    if (grp == 0 && chn == 0 && g_params.viParam.stream_count > 1) {
        w = g_params.viParam.venc_size[1].width;
        h = g_params.viParam.venc_size[1].height;
    } else if (grp == 0 && chn == 1 && g_params.viParam.out_same_in == 0) {
        w = 1920;
        h = 1080;
    } else if (grp == 0 && chn == 2 && g_params.viParam.stream_count > 2) {
        w = g_params.viParam.venc_size[2].width;
        h = g_params.viParam.venc_size[2].height;
    } else if (grp == 1 && g_params.viParam.snap_enable) {
        w = g_params.viParam.snap_width;
        h = g_params.viParam.snap_height;
    } else if (grp == 2) {
        if (g_params.viParam.vi_width < 1921 && g_params.viParam.vi_height < 1081) f = PIXEL_FORMAT_YUV_SEMIPLANAR_422;
        if (g_params.viParam.out_same_in == 0) {
            w = 1920;
            h = 1080;
            f = PIXEL_FORMAT_YUV_SEMIPLANAR_422;
            keep = true;
        }
    }
    if (!keep && (w == 0 || h == 0)) {
        w = 1920;
        h = 1080;
    }
    *width = w;
    *height = h;
    *format = f;
}

HI_S32 HI35xx_COMM_VPSS_Start(HI_S32 grpCount, SIZE_S* maxSize, HI_S32 chnCount, VPSS_GRP_ATTR_S* grpAttr) {
    for (VPSS_GRP grp = 0; grp < grpCount; ++grp) {
        VPSS_GRP_ATTR_S attr = *grpAttr;
        attr.u32MaxW = maxSize->u32Width;
        attr.u32MaxH = maxSize->u32Height;
        attr.enPixFmt = (grp == 2 && InputAtMost1080p()) ? PIXEL_FORMAT_YUV_SEMIPLANAR_422
                                                         : PIXEL_FORMAT_YUV_SEMIPLANAR_420;
        HI_S32 rc = HI_MPI_VPSS_CreateGrp(grp, &attr);
        if (rc != HI_SUCCESS) {
            PRT("HI_MPI_VPSS_CreateGrp %d failed with %#x!\n", grp, rc);
            return -1;
        }
        if (grp == 1) GroupCrop(grp);
        VPSS_GRP_PARAM_S param;
        rc = HI_MPI_VPSS_GetGrpParam(grp, &param);
        if (rc == HI_SUCCESS) {
            param.u32IeStrength = 0;
            rc = HI_MPI_VPSS_SetGrpParam(grp, &param);
        }
        if (rc != HI_SUCCESS) {
            PRT("failed with %#x!\n", rc);
            return rc;
        }
        const int channels = grp == 0 ? chnCount : 1;
        for (VPSS_CHN chn = 0; chn < channels; ++chn) {
            VPSS_CHN_MODE_S mode;
            rc = HI_MPI_VPSS_GetChnMode(grp, chn, &mode);
            if (rc != HI_SUCCESS) {
                PRT("HI_MPI_VPSS_GetChnMode failed with %#x\n", rc);
                return rc;
            }
            mode.enChnMode = VPSS_CHN_MODE_USER;
            HI35xx_COMM_VPSS_ChnSize(grp, chn, &mode.u32Width, &mode.u32Height, &mode.enPixelFormat);
            mode.bDouble = HI_FALSE;
            mode.enCompressMode = COMPRESS_MODE_NONE;
            mode.stFrameRate.s32SrcFrmRate = g_params.viParam.vi_frame_rate;
            mode.stFrameRate.s32DstFrmRate = g_params.viParam.vi_frame_rate;
            rc = HI_MPI_VPSS_SetChnMode(grp, chn, &mode);
            if (rc != HI_SUCCESS) {
                PRT("HI_MPI_VPSS_SetChnMode %d--%d failed with %#x\n", grp, chn, rc);
                return rc;
            }
            VPSS_CHN_ATTR_S chnAttr;
            memset(&chnAttr, 0, sizeof(chnAttr));
            chnAttr.bSpEn = HI_FALSE;
            chnAttr.bBorderEn = HI_FALSE;
            chnAttr.stBorder = {2, 2, 2, 2, 0xFFFFFF};
            rc = HI_MPI_VPSS_SetChnAttr(grp, chn, &chnAttr);
            if (rc != HI_SUCCESS) {
                PRT("HI_MPI_VPSS_SetChnAttr(%d,%d) failed with %#x\n", grp, chn, rc);
                return rc;
            }
            rc = HI_MPI_VPSS_EnableChn(grp, chn);
            if (rc != HI_SUCCESS) {
                PRT("HI_MPI_VPSS_EnableChn failed with %#x\n", rc);
                return rc;
            }
        }
        rc = HI_MPI_VPSS_StartGrp(grp);
        if (rc != HI_SUCCESS) {
            PRT("HI_MPI_VPSS_StartGrp failed with %#x\n", rc);
            return rc;
        }
    }
    return 0;
}

HI_S32 HI35xx_COMM_VPSS_SetChnAttr(VPSS_GRP grp, VPSS_CHN chn, HI_U32 width, HI_U32 height) {
    if (grp == 1) GroupCrop(grp);
    VPSS_CHN_MODE_S mode;
    HI_S32 rc = HI_MPI_VPSS_GetChnMode(grp, chn, &mode);
    if (rc != HI_SUCCESS) {
        PRT("HI_MPI_VPSS_GetChnMode failed with %#x\n", rc);
        return rc;
    }
    mode.u32Width = width;
    mode.u32Height = height;
    rc = HI_MPI_VPSS_SetChnMode(grp, chn, &mode);
    if (rc != HI_SUCCESS) PRT("HI_MPI_VPSS_SetChnMode [%d]-[%d] error %#x! ===\n", grp, chn, rc);
    return rc;
}

// ---------------------------------------------------------------- encoder

HI_S32 HI35xx_COMM_VENC_Start(VENC_CHN chn, PAYLOAD_TYPE_E payload, HI_U32 maxWidth, HI_U32 maxHeight, HI_U32 width,
                              HI_U32 height, int rcMode, int profile, int gop, int bitRate, int srcRate, int dstRate,
                              int minQp, int maxQp, int minIQp, int iQp, int pQp, int statTime, int minIProp,
                              int maxIProp) {
    (void)minIQp;
    if (srcRate <= 0) srcRate = 30;
    if (width == 0 || height == 0) {
        width = 1920;
        height = 1080;
    }
    if (width > 3456 && height > 1944 && bitRate > 13000) bitRate = 13000;
    const int qpAdjust = (width > 1920 || height > 1080) ? 5 : 0;
    const HI_U32 src = static_cast<HI_U32>(srcRate);

    VENC_CHN_ATTR_S attr;
    memset(&attr, 0, sizeof(attr));
    attr.stVeAttr.enType = payload;
    switch (payload) {
        case PT_H264:
        case PT_H265: {
            VENC_ATTR_H264_S& h = attr.stVeAttr.stAttrH264e;
            h.u32MaxPicWidth = maxWidth;
            h.u32MaxPicHeight = maxHeight;
            h.u32BufSize = payload == PT_H264 ? maxWidth * maxHeight * 3 / 4 : maxWidth * maxHeight * 3 / 2;
            h.u32Profile = payload == PT_H264 ? static_cast<HI_U32>(profile) : 0;
            h.bByFrame = HI_TRUE;
            h.u32PicWidth = width;
            h.u32PicHeight = height;
            break;
        }
        case PT_MJPEG: {
            VENC_ATTR_MJPEG_S& m = attr.stVeAttr.stAttrMjpeg;
            m.u32MaxPicWidth = maxWidth;
            m.u32MaxPicHeight = maxHeight;
            m.u32BufSize = maxWidth * maxHeight * 3 / 2;
            m.bByFrame = HI_TRUE;
            m.u32PicWidth = width;
            m.u32PicHeight = height;
            break;
        }
        case PT_JPEG: {
            VENC_ATTR_JPEG_S& j = attr.stVeAttr.stAttrJpeg;
            j.u32MaxPicWidth = maxWidth;
            j.u32MaxPicHeight = maxHeight;
            j.u32BufSize = maxWidth * maxHeight * 3 / 2;
            j.bByFrame = HI_TRUE;
            j.u32PicWidth = width;
            j.u32PicHeight = height;
            j.bSupportDCF = HI_FALSE;
            break;
        }
        default:
            return -1;
    }

    VENC_RC_ATTR_S& rc = attr.stRcAttr;
    if (payload == PT_H264 || payload == PT_H265) {
        const int base = payload == PT_H264 ? 0 : 13;  // the H.265 modes follow 13 numbers later
        switch (rcMode) {
            case 0:
                rc.enRcMode = static_cast<VENC_RC_MODE_E>(1 + base);
                rc.stAttrH264Cbr = {static_cast<HI_U32>(gop), static_cast<HI_U32>(statTime), src, src,
                                    static_cast<HI_U32>(bitRate), 1};
                break;
            case 1:
                rc.enRcMode = static_cast<VENC_RC_MODE_E>(2 + base);
                rc.stAttrH264Vbr = {static_cast<HI_U32>(gop), static_cast<HI_U32>(statTime), src, src,
                                    static_cast<HI_U32>(bitRate), static_cast<HI_U32>(maxQp),
                                    static_cast<HI_U32>(minQp)};
                break;
            case 2:
                rc.enRcMode = static_cast<VENC_RC_MODE_E>(3 + base);
                rc.stAttrH264Vbr = {static_cast<HI_U32>(gop), static_cast<HI_U32>(statTime), src, src,
                                    static_cast<HI_U32>(bitRate), 0, 0};
                break;
            case 3:
                rc.enRcMode = static_cast<VENC_RC_MODE_E>(5 + base);
                rc.stAttrH264FixQp = {static_cast<HI_U32>(gop), src, src, static_cast<HI_U32>(iQp + qpAdjust),
                                      static_cast<HI_U32>(pQp + qpAdjust)};
                break;
            default:
                return -1;
        }
    } else if (payload == PT_MJPEG) {
        switch (rcMode) {
            case 0:
                rc.enRcMode = static_cast<VENC_RC_MODE_E>(6);
                rc.stAttrMjpegeCbr = {static_cast<HI_U32>(statTime), src, src, static_cast<HI_U32>(bitRate), 1};
                break;
            case 1:
                rc.enRcMode = static_cast<VENC_RC_MODE_E>(7);
                rc.stAttrMjpegeVbr = {static_cast<HI_U32>(statTime), src, 5, static_cast<HI_U32>(bitRate), 95, 50};
                break;
            case 3:
                rc.enRcMode = static_cast<VENC_RC_MODE_E>(9);
                rc.stAttrMjpegeFixQp = {src, src, 90};
                break;
            default:
                PRT("cann't support other mode in this version!\n");
                return -1;
        }
    }

    HI_S32 r = HI_MPI_VENC_CreateChn(chn, &attr);
    if (r != HI_SUCCESS) {
        PRT("HI_MPI_VENC_CreateChn [%d] faild with %#x! ===\n", chn, r);
        return r;
    }
    r = HI_MPI_VENC_StartRecvPic(chn);
    if (r != HI_SUCCESS) {
        PRT("HI_MPI_VENC_StartRecvPic faild with%#x! \n", r);
        return -1;
    }

    if (payload == PT_H264 && rcMode >= 0 && rcMode <= 2) {
        VENC_RC_PARAM_S param;
        r = HI_MPI_VENC_GetRcParam(chn, &param);
        if (r != HI_SUCCESS) {
            PRT("HI_MPI_VENC_GetRcParam faild with%#x! \n", r);
            return r;
        }
        if (rcMode == 0) {
            VENC_PARAM_H264_CBR_S& c = param.stParamH264Cbr;
            c.u32MinIprop = static_cast<HI_U32>(minIProp);
            c.u32MaxIprop = static_cast<HI_U32>(maxIProp);
            c.u32MaxQp = static_cast<HI_U32>(maxQp);
            c.u32MinQp = static_cast<HI_U32>(minQp);
            c.u32MaxReEncodeTimes = 0;
            c.u32MinIQp = static_cast<HI_U32>(minQp);
        } else if (rcMode == 1) {
            VENC_PARAM_H264_VBR_S& v = param.stParamH264VBR;
            v.s32IPQPDelta = 15;
            v.s32ChangePos = 75;
            v.u32MinIprop = static_cast<HI_U32>(minIProp);
            v.u32MaxIprop = static_cast<HI_U32>(maxIProp);
        } else {
            param.stParamH264VBR.s32IPQPDelta = 10;
            param.stParamH264VBR.s32ChangePos = 80;
        }
        r = HI_MPI_VENC_SetRcParam(chn, &param);
        if (r != HI_SUCCESS) {
            PRT("HI_MPI_VENC_SetRcParam faild with%#x! \n", r);
            return r;
        }
    } else if (payload == PT_JPEG) {
        VENC_PARAM_JPEG_S jpeg;
        r = HI_MPI_VENC_GetJpegParam(chn, &jpeg);
        if (r != HI_SUCCESS) {
            PRT("HI_MPI_VENC_GetJpegParam err 0x%x\n", r);
            return -1;
        }
        jpeg.u32Qfactor = static_cast<HI_U32>(g_params.viParam.snap_quality);
        r = HI_MPI_VENC_SetJpegParam(chn, &jpeg);
        if (r != HI_SUCCESS) {
            PRT("HI_MPI_VENC_SetJpegParam err 0x%x\n", r);
            return -1;
        }
    }

    VENC_FRAME_RATE_S rate = {srcRate, std::min(srcRate, dstRate)};
    if (dstRate <= 0) rate = {-1, -1};
    r = HI_MPI_VENC_SetFrameRate(chn, &rate);
    if (r != HI_SUCCESS) {
        PRT("HI_MPI_VENC_SetFrameRate error 0x%x\n", r);
        return -1;
    }
    return 0;
}

HI_S32 HI35xx_COMM_VENC_SetChnAttr(VENC_CHN chn, PAYLOAD_TYPE_E payload, HI_U32 width, HI_U32 height) {
    if (payload != PT_H264 && payload != PT_H265 && payload != PT_MJPEG && payload != PT_JPEG)
        return static_cast<HI_S32>(0xA0088008);
    HI_S32 rc = HI_MPI_VENC_StopRecvPic(chn);
    if (rc != HI_SUCCESS) {
        PRT("HI_MPI_VENC_StopRecvPic error %#x! \n", rc);
        return -1;
    }
    VENC_CHN_ATTR_S attr;
    rc = HI_MPI_VENC_GetChnAttr(chn, &attr);
    if (rc != HI_SUCCESS) {
        PRT("HI_MPI_VENC_GetChnAttr [%d] error %#x! ===\n", chn, rc);
        return rc;
    }
    if (payload == PT_H264 || payload == PT_H265) {
        attr.stVeAttr.stAttrH264e.u32PicWidth = width;
        attr.stVeAttr.stAttrH264e.u32PicHeight = height;
    } else if (payload == PT_MJPEG) {
        attr.stVeAttr.stAttrMjpeg.u32PicWidth = width;
        attr.stVeAttr.stAttrMjpeg.u32PicHeight = height;
    } else {
        attr.stVeAttr.stAttrJpeg.u32PicWidth = width;
        attr.stVeAttr.stAttrJpeg.u32PicHeight = height;
    }
    rc = HI_MPI_VENC_SetChnAttr(chn, &attr);
    if (rc != HI_SUCCESS) {
        PRT("HI_MPI_VENC_SetChnAttr [%d] error %#x! ===\n", chn, rc);
        return rc;
    }
    if (payload == PT_JPEG) {
        VENC_PARAM_JPEG_S jpeg;
        if (HI_MPI_VENC_GetJpegParam(chn, &jpeg) == HI_SUCCESS) {
            jpeg.u32Qfactor = static_cast<HI_U32>(g_params.viParam.snap_quality);
            HI_MPI_VENC_SetJpegParam(chn, &jpeg);
        }
    }
    rc = HI_MPI_VENC_StartRecvPic(chn);
    if (rc != HI_SUCCESS) {
        PRT("HI_MPI_VENC_StartRecvPic error %#x! \n", rc);
        return -1;
    }
    return 0;
}

namespace {

// The GOP word of the rate-control modes that have one; null for others.
HI_U32* GopWord(VENC_RC_ATTR_S& rc) {
    switch (rc.enRcMode) {
        case 1: case 2: case 3: case 5: case 14: case 15: case 16: case 17:
            return &rc.stAttrH264Cbr.u32Gop;  // the first word of every such mode
        default:
            return nullptr;
    }
}

}  // namespace

HI_S32 HI35xx_COMM_VENC_SetRcAttr(VENC_CHN chn, int gop) {
    VENC_CHN_ATTR_S attr;
    HI_S32 rc = HI_MPI_VENC_GetChnAttr(chn, &attr);
    if (rc != HI_SUCCESS) return rc;
    if (attr.stVeAttr.enType == PT_JPEG) return 0;
    HI_MPI_VENC_StopRecvPic(chn);
    HI_U32* word = GopWord(attr.stRcAttr);
    HI_S32 result = -1;
    if (word != nullptr) {
        *word = static_cast<HI_U32>(gop);
        result = HI_MPI_VENC_SetChnAttr(chn, &attr);
    }
    HI_MPI_VENC_StartRecvPic(chn);
    return result;
}

HI_S32 HI35xx_COMM_VENC_GetRcAttr(VENC_CHN chn, int* gop) {
    VENC_CHN_ATTR_S attr;
    HI_S32 rc = HI_MPI_VENC_GetChnAttr(chn, &attr);
    if (rc != HI_SUCCESS) return rc;
    HI_U32* word = GopWord(attr.stRcAttr);
    if (word == nullptr) return -1;
    *gop = static_cast<int>(*word);
    return 0;
}

HI_S32 HI35xx_COMM_VENC_RequestIDR(VENC_CHN chn) {
    VENC_CHN_ATTR_S attr;
    if (HI_MPI_VENC_GetChnAttr(chn, &attr) == HI_SUCCESS && attr.stVeAttr.enType == PT_JPEG) return 0;
    HI_S32 rc = HI_MPI_VENC_RequestIDR(chn, HI_TRUE);
    if (rc != HI_SUCCESS) PRT("Insert IDR frame err:0x%x\n", rc);
    return rc;
}

HI_S32 HI35xx_COMM_VENC_SetFrameRate(VENC_CHN chn, int srcRate, int dstRate) {
    VENC_FRAME_RATE_S rate;
    HI_S32 rc = HI_MPI_VENC_GetFrameRate(chn, &rate);
    if (rc != HI_SUCCESS) {
        PRT("HI_MPI_VENC_GetFrameRate error 0x%x\n", rc);
        return -1;
    }
    if (srcRate <= 0 || dstRate <= 0)
        rate = {-1, -1};
    else
        rate = {srcRate, std::min(srcRate, dstRate)};
    rc = HI_MPI_VENC_SetFrameRate(chn, &rate);
    if (rc != HI_SUCCESS) {
        PRT("HI_MPI_VENC_SetFrameRate error 0x%x\n", rc);
        return -1;
    }
    return 0;
}

// ---------------------------------------------------------------- loop-out

HI_S32 HI35xx_COMM_VO_StartChn(VO_LAYER layer, VO_CHN chn) {
    VO_VIDEO_LAYER_ATTR_S layerAttr;
    HI_S32 rc = HI_MPI_VO_GetVideoLayerAttr(layer, &layerAttr);
    if (rc != HI_SUCCESS) return -1;
    VO_CHN_ATTR_S attr;
    memset(&attr, 0, sizeof(attr));
    attr.u32Priority = 0;
    attr.stRect = {0, 0, layerAttr.stImageSize.u32Width, layerAttr.stImageSize.u32Height};
    attr.bDeflicker = HI_FALSE;
    rc = HI_MPI_VO_SetChnAttr(layer, chn, &attr);
    if (rc == HI_SUCCESS) rc = HI_MPI_VO_EnableChn(layer, chn);
    return rc == HI_SUCCESS ? 0 : -1;
}

HI_S32 HI35xx_COMM_VO_StopChn(VO_LAYER layer, VO_CHN chn) {
    return HI_MPI_VO_DisableChn(layer, chn) == HI_SUCCESS ? 0 : -1;
}

HI_S32 HI35xx_COMM_VO_GetWH(VO_INTF_SYNC_E* sync, HI_U32 width, HI_U32 height, HI_U32 rate) {
    struct Row {
        HI_U32 w, h;
        int fast;  // above 50 Hz
        int slow;  // below 40 Hz
    };
    static const Row kRows[] = {
        {640, 480, 15, -1},   {720, 480, 14, 1},    {800, 600, 16, -1},   {1024, 768, 17, -1},
        {1280, 720, 8, -1},   {1280, 800, 21, -1},  {1280, 1024, 18, -1}, {1366, 768, 19, -1},
        {1440, 900, 20, -1},  {1600, 1200, 24, -1}, {1680, 1050, 22, -1}, {1920, 1080, -1, 6},
        {1920, 1200, 25, -1}, {2560, 1440, 27, -1}, {2560, 1600, 28, -1}, {3840, 2160, 32, 30},
    };
    int timing = 12;
    for (const Row& r : kRows) {
        if (r.w != width || r.h != height) continue;
        if (rate > 50 && r.fast >= 0) timing = r.fast;
        if (rate < 40 && r.slow >= 0) timing = r.slow;
    }
    *sync = static_cast<VO_INTF_SYNC_E>(timing);
    return 0;
}

int HI35xx_COMM_HdmiFormat(VO_INTF_SYNC_E sync) {
    const int format = HdmiVideoFormatOfTiming(static_cast<int>(sync), true);
    if (format >= 0) return format;
    printf("[%s]-%d: Unkonw VO_INTF_SYNC_E value!\n", "SAMPLE_COMM_VO_HdmiConvertSync", __LINE__);
    return 0;
}

HI_S32 HI35xx_COMM_HdmiInit(VO_INTF_SYNC_E sync, int mode, HI_S32 sampleRate) {
    const int format = HI35xx_COMM_HdmiFormat(sync);
    HI_HDMI_INIT_PARA_S init;
    memset(&init, 0, sizeof(init));
    init.pfnHdmiEventCallback = nullptr;
    init.pCallBackArgs = nullptr;
    init.enForceMode = mode == 1 ? HI_HDMI_FORCE_HDMI : HI_HDMI_FORCE_DVI;
    HI_MPI_HDMI_Init(&init);
    HI_S32 rc = HI_MPI_HDMI_Open(HI_HDMI_ID_0);
    if (rc != HI_SUCCESS) log_e("HI_MPI_HDMI_Open failed with %x", rc);
    if (!g_media.gbForceOutput) return 0;
    HI_HDMI_ATTR_S attr;
    HI_MPI_HDMI_GetAttr(HI_HDMI_ID_0, &attr);
    attr.bEnableHdmi = mode == 1 ? HI_TRUE : HI_FALSE;
    attr.bEnableVideo = HI_TRUE;
    attr.enVideoFmt = static_cast<HI_HDMI_VIDEO_FMT_E>(format);
    attr.enVidOutMode = HI_HDMI_VIDEO_MODE_YCBCR444;
    attr.enDeepColorMode = HI_HDMI_DEEP_COLOR_24BIT;
    attr.bxvYCCMode = HI_FALSE;
    attr.bEnableAudio = HI_TRUE;
    attr.enSoundIntf = HI_HDMI_SND_INTERFACE_I2S;
    attr.bIsMultiChannel = HI_TRUE;
    if (sampleRate == 64001) {
        attr.enSampleRate = HI_HDMI_SAMPLE_RATE_48K;
        attr.enBitDepth = HI_HDMI_BIT_DEPTH_24;
    } else {
        attr.enSampleRate = static_cast<HI_HDMI_SAMPLE_RATE_E>(sampleRate);
        attr.enBitDepth = HI_HDMI_BIT_DEPTH_16;
    }
    attr.u8DownSampleParm = 0;
    attr.bEnableAviInfoFrame = HI_TRUE;
    attr.bEnableAudInfoFrame = HI_TRUE;
    attr.bEnableSpdInfoFrame = HI_FALSE;
    attr.bEnableMpegInfoFrame = HI_FALSE;
    attr.bDebugFlag = HI_FALSE;
    attr.bHDCPEnable = HI_FALSE;
    HI_MPI_HDMI_SetAttr(HI_HDMI_ID_0, &attr);
    HI_MPI_HDMI_Start(HI_HDMI_ID_0);
    return 0;
}

// ---------------------------------------------------------------- decoder

VDEC_CHN_ATTR_S* HI35xx_COMM_VDEC_ChnAttr(VDEC_CHN_ATTR_S* attr, PAYLOAD_TYPE_E payload, SIZE_S* size, int refCount) {
    memset(attr, 0, sizeof(*attr));
    attr->enType = payload;
    attr->u32BufSize = size->u32Width * size->u32Height * 3;
    attr->u32Priority = 1;
    attr->u32PicWidth = size->u32Width;
    attr->u32PicHeight = size->u32Height;
    if (payload == PT_JPEG || payload == PT_MJPEG) {
        attr->stVdecJpegAttr.enMode = VIDEO_MODE_FRAME;
        attr->stVdecJpegAttr.enJpegFormat = static_cast<JPG_COLOR_FMT_E>(1);
    } else {
        attr->stVdecVideoAttr.u32RefFrameNum = static_cast<HI_U32>(refCount);
        attr->stVdecVideoAttr.enMode = VIDEO_MODE_FRAME;
    }
    return attr;
}

int tim_subtract(struct timeval* result, const struct timeval* earlier, const struct timeval* later) {
    return TimevalSubtract(result, earlier, later);
}
