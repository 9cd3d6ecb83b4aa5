#include "sample_comm.h"

#include "sample_comm_check.h"

#include <cstring>

HI_S32 SAMPLE_COMM_SYS_Init(VB_CONF_S* pstVbConf) {
    if (pstVbConf == nullptr) {
        SAMPLE_PRT("input parameter is null, it is invaild!\n");
        return HI_FAILURE;
    }
    // Whatever a previous run left is torn down first.
    HI_MPI_SYS_Exit();
    for (int i = 0; i < VB_UID_BUTT; ++i) HI_MPI_VB_ExitModCommPool(static_cast<VB_UID_E>(i));
    for (int i = 0; i < VB_MAX_POOLS; ++i) HI_MPI_VB_DestroyPool(i);
    HI_MPI_VB_Exit();

    if (HI_MPI_VB_SetConf(pstVbConf) != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_VB_SetConf failed!\n");
        return HI_FAILURE;
    }
    if (HI_MPI_VB_Init() != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_VB_Init failed!\n");
        return HI_FAILURE;
    }
    MPP_SYS_CONF_S conf;
    std::memset(&conf, 0, sizeof conf);
    conf.u32AlignWidth = SAMPLE_SYS_ALIGN_WIDTH;
    if (HI_MPI_SYS_SetConf(&conf) != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_SYS_SetConf failed\n");
        return HI_FAILURE;
    }
    if (HI_MPI_SYS_Init() != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_SYS_Init failed!\n");
        return HI_FAILURE;
    }
    return HI_SUCCESS;
}

HI_VOID SAMPLE_COMM_SYS_Exit(void) {
    HI_MPI_SYS_Exit();
    for (int i = 0; i < VB_UID_BUTT; ++i) HI_MPI_VB_ExitModCommPool(static_cast<VB_UID_E>(i));
    for (int i = 0; i < VB_MAX_POOLS; ++i) HI_MPI_VB_DestroyPool(i);
    HI_MPI_VB_Exit();
}

HI_S32 SAMPLE_COMM_SYS_MemConfig(void) { return HI_SUCCESS; }

HI_S32 SAMPLE_COMM_VO_GetWH(VO_INTF_SYNC_E sync, HI_U32* w, HI_U32* h, HI_U32* frm) {
    struct Row {
        VO_INTF_SYNC_E sync;
        HI_U32 w, h, frm;
    };
    // The timings the kit knows; 640 x 480, 1920 x 2160, 2560 x 1600 and
    // 3840 x 2160 at 50 Hz are not among them.
    static const Row kRows[] = {
        {VO_OUTPUT_PAL, 720, 576, 25},          {VO_OUTPUT_NTSC, 720, 480, 30},
        {VO_OUTPUT_1080P24, 1920, 1080, 24},    {VO_OUTPUT_1080P25, 1920, 1080, 25},
        {VO_OUTPUT_1080P30, 1920, 1080, 30},    {VO_OUTPUT_720P50, 1280, 720, 50},
        {VO_OUTPUT_720P60, 1280, 720, 60},      {VO_OUTPUT_1080I50, 1920, 1080, 25},
        {VO_OUTPUT_1080I60, 1920, 1080, 30},    {VO_OUTPUT_1080P50, 1920, 1080, 50},
        {VO_OUTPUT_1080P60, 1920, 1080, 60},    {VO_OUTPUT_576P50, 720, 576, 50},
        {VO_OUTPUT_480P60, 720, 480, 60},       {VO_OUTPUT_800x600_60, 800, 600, 60},
        {VO_OUTPUT_1024x768_60, 1024, 768, 60}, {VO_OUTPUT_1280x1024_60, 1280, 1024, 60},
        {VO_OUTPUT_1366x768_60, 1366, 768, 60}, {VO_OUTPUT_1440x900_60, 1440, 900, 60},
        {VO_OUTPUT_1280x800_60, 1280, 800, 60}, {VO_OUTPUT_1680x1050_60, 1680, 1050, 60},
        {VO_OUTPUT_1600x1200_60, 1600, 1200, 60}, {VO_OUTPUT_1920x1200_60, 1920, 1200, 60},
        {VO_OUTPUT_2560x1440_30, 2560, 1440, 30}, {VO_OUTPUT_2560x1440_60, 2560, 1440, 60},
        {VO_OUTPUT_3840x2160_25, 3840, 2160, 25}, {VO_OUTPUT_3840x2160_30, 3840, 2160, 30},
        {VO_OUTPUT_3840x2160_60, 3840, 2160, 60},
    };
    for (const Row& r : kRows) {
        if (r.sync != sync) continue;
        if (w) *w = r.w;
        if (h) *h = r.h;
        if (frm) *frm = r.frm;
        return HI_SUCCESS;
    }
    SAMPLE_PRT("vo enIntfSync not support!\n");
    return HI_FAILURE;
}

HI_S32 SAMPLE_COMM_VO_StartDev(VO_DEV dev, VO_PUB_ATTR_S* attr) {
    SAMPLE_CHECK(HI_MPI_VO_SetPubAttr(dev, attr), HI_FAILURE, "failed with %#x!\n");
    SAMPLE_CHECK(HI_MPI_VO_Enable(dev), HI_FAILURE, "failed with %#x!\n");
    return HI_SUCCESS;
}

HI_S32 SAMPLE_COMM_VO_StopDev(VO_DEV dev) {
    SAMPLE_CHECK(HI_MPI_VO_Disable(dev), HI_FAILURE, "failed with %#x!\n");
    return HI_SUCCESS;
}

HI_S32 SAMPLE_COMM_VO_StartLayer(VO_LAYER layer, const VO_VIDEO_LAYER_ATTR_S* attr) {
    SAMPLE_CHECK(HI_MPI_VO_SetVideoLayerAttr(layer, attr), HI_FAILURE, "failed with %#x!\n");
    SAMPLE_CHECK(HI_MPI_VO_EnableVideoLayer(layer), HI_FAILURE, "failed with %#x!\n");
    return HI_SUCCESS;
}

HI_S32 SAMPLE_COMM_VO_StopLayer(VO_LAYER layer) {
    SAMPLE_CHECK(HI_MPI_VO_DisableVideoLayer(layer), HI_FAILURE, "failed with %#x!\n");
    return HI_SUCCESS;
}

HI_S32 SAMPLE_COMM_VO_BindVpss(VO_LAYER layer, VO_CHN chn, VPSS_GRP grp, VPSS_CHN vpssChn) {
    MPP_CHN_S src{HI_ID_VPSS, grp, vpssChn};
    MPP_CHN_S dst{HI_ID_VOU, layer, chn};
    SAMPLE_CHECK(HI_MPI_SYS_Bind(&src, &dst), HI_FAILURE, "failed with %#x!\n");
    return HI_SUCCESS;
}

HI_S32 SAMPLE_COMM_VO_UnBindVpss(VO_LAYER layer, VO_CHN chn, VPSS_GRP grp, VPSS_CHN vpssChn) {
    MPP_CHN_S src{HI_ID_VPSS, grp, vpssChn};
    MPP_CHN_S dst{HI_ID_VOU, layer, chn};
    SAMPLE_CHECK(HI_MPI_SYS_UnBind(&src, &dst), HI_FAILURE, "failed with %#x!\n");
    return HI_SUCCESS;
}

HI_S32 SAMPLE_COMM_VO_HdmiStop(HI_VOID) {
    HI_MPI_HDMI_Stop(HI_HDMI_ID_0);
    HI_MPI_HDMI_Close(HI_HDMI_ID_0);
    HI_MPI_HDMI_DeInit();
    return HI_SUCCESS;
}

HI_S32 SAMPLE_COMM_WBC_BindVo(VO_WBC wbc, VO_WBC_SOURCE_S* source) {
    SAMPLE_CHECK(HI_MPI_VO_SetWbcSource(wbc, source), SAMPLE_CHECK_RC, "HI_MPI_VO_SetWbcSource failed with %#x!\n");
    return HI_SUCCESS;
}

HI_S32 SAMPLE_COMM_VPSS_Stop(HI_S32 grpCnt, HI_S32 chnCnt) {
    for (HI_S32 g = 0; g < grpCnt; ++g) {
        SAMPLE_CHECK(HI_MPI_VPSS_StopGrp(g), HI_FAILURE, "failed with %#x!\n");
        for (HI_S32 c = 0; c < chnCnt; ++c) {
            SAMPLE_CHECK(HI_MPI_VPSS_DisableChn(g, c), HI_FAILURE, "failed with %#x!\n");
        }
        SAMPLE_CHECK(HI_MPI_VPSS_DestroyGrp(g), HI_FAILURE, "failed with %#x!\n");
    }
    return HI_SUCCESS;
}
