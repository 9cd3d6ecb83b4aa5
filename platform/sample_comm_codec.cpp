// Sample helpers for decoders, encoders and audio.

#include "sample_comm_codec.h"

#include <cstdio>
#include <cstring>

#include "mpi_ai.h"
#include "mpi_ao.h"
#include "mpi_sys.h"
#include "mpi_vb.h"
#include "mpi_vdec.h"
#include "mpi_venc.h"
#include "sample_comm_check.h"

#define SAMPLE_PRT(fmt, ...) std::printf("[%s]-%d: " fmt, __FUNCTION__, __LINE__, ##__VA_ARGS__)

namespace {

HI_U32 Align16(HI_U32 v) { return (v + 15u) & ~15u; }

}  // namespace

HI_VOID SAMPLE_COMM_VDEC_ModCommPoolConf(VB_CONF_S* pstModVbConf, PAYLOAD_TYPE_E enType, SIZE_S* pstSize,
                                         HI_S32 s32ChnNum) {
    if (!pstModVbConf || !pstSize) return;
    std::memset(pstModVbConf, 0, sizeof *pstModVbConf);
    pstModVbConf->u32MaxPoolCnt = 2;
    HI_U32 picSize = Align16(pstSize->u32Width) * Align16(pstSize->u32Height) * 3 / 2;
    HI_U32 perChn = (enType == PT_JPEG || enType == PT_MJPEG) ? 6 : 8;
    pstModVbConf->astCommPool[0].u32BlkSize = picSize;
    pstModVbConf->astCommPool[0].u32BlkCnt = perChn * static_cast<HI_U32>(s32ChnNum > 0 ? s32ChnNum : 0);
}

HI_S32 SAMPLE_COMM_VDEC_InitModCommVb(VB_CONF_S* pstModVbConf) {
    if (!pstModVbConf) return HI_FAILURE;
    HI_MPI_VB_ExitModCommPool(VB_UID_VDEC);
    SAMPLE_CHECK(HI_MPI_VB_SetModPoolConf(VB_UID_VDEC, pstModVbConf), HI_FAILURE,
                 "HI_MPI_VB_SetModPoolConf failed with %#x!\n");
    HI_S32 s32Ret = HI_MPI_VB_InitModCommPool(VB_UID_VDEC);
    if (s32Ret != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_VB_InitModCommPool failed with %#x!\n", s32Ret);
        HI_MPI_VB_ExitModCommPool(VB_UID_VDEC);
        return HI_FAILURE;
    }
    return HI_SUCCESS;
}

HI_S32 SAMPLE_COMM_VDEC_Start(HI_S32 s32ChnNum, VDEC_CHN_ATTR_S* pstAttr) {
    if (!pstAttr) return HI_FAILURE;
    for (HI_S32 i = 0; i < s32ChnNum; ++i) {
        SAMPLE_CHECK(HI_MPI_VDEC_CreateChn(i, &pstAttr[i]), SAMPLE_CHECK_RC,
                     "HI_MPI_VDEC_CreateChn(%d) failed with %#x!\n", i);
        SAMPLE_CHECK(HI_MPI_VDEC_StartRecvStream(i), SAMPLE_CHECK_RC,
                     "HI_MPI_VDEC_StartRecvStream(%d) failed with %#x!\n", i);
    }
    return HI_SUCCESS;
}

HI_S32 SAMPLE_COMM_VDEC_Stop(HI_S32 s32ChnNum) {
    for (HI_S32 i = 0; i < s32ChnNum; ++i) {
        SAMPLE_CHECK(HI_MPI_VDEC_StopRecvStream(i), SAMPLE_CHECK_RC,
                     "HI_MPI_VDEC_StopRecvStream(%d) failed with %#x!\n", i);
        SAMPLE_CHECK(HI_MPI_VDEC_DestroyChn(i), SAMPLE_CHECK_RC, "HI_MPI_VDEC_DestroyChn(%d) failed with %#x!\n", i);
    }
    return HI_SUCCESS;
}

HI_S32 SAMPLE_COMM_VDEC_BindVpss(VDEC_CHN VdChn, VPSS_GRP VpssGrp) {
    MPP_CHN_S stSrcChn{HI_ID_VDEC, 0, VdChn};
    MPP_CHN_S stDestChn{HI_ID_VPSS, VpssGrp, 0};
    SAMPLE_CHECK(HI_MPI_SYS_Bind(&stSrcChn, &stDestChn), HI_FAILURE, "HI_MPI_SYS_Bind failed with %#x!\n");
    return HI_SUCCESS;
}

HI_S32 SAMPLE_COMM_VDEC_UnBindVpss(VDEC_CHN VdChn, VPSS_GRP VpssGrp) {
    MPP_CHN_S stSrcChn{HI_ID_VDEC, 0, VdChn};
    MPP_CHN_S stDestChn{HI_ID_VPSS, VpssGrp, 0};
    SAMPLE_CHECK(HI_MPI_SYS_UnBind(&stSrcChn, &stDestChn), HI_FAILURE, "HI_MPI_SYS_UnBind failed with %#x!\n");
    return HI_SUCCESS;
}

HI_S32 SAMPLE_COMM_VENC_BindVpss(VENC_CHN VeChn, VPSS_GRP VpssGrp, VPSS_CHN VpssChn) {
    MPP_CHN_S stSrcChn{HI_ID_VPSS, VpssGrp, VpssChn};
    MPP_CHN_S stDestChn{HI_ID_VENC, 0, VeChn};
    SAMPLE_CHECK(HI_MPI_SYS_Bind(&stSrcChn, &stDestChn), HI_FAILURE, "failed with %#x!\n");
    return HI_SUCCESS;
}

HI_S32 SAMPLE_COMM_VENC_UnBindVpss(VENC_CHN VeChn, VPSS_GRP VpssGrp, VPSS_CHN VpssChn) {
    MPP_CHN_S stSrcChn{HI_ID_VPSS, VpssGrp, VpssChn};
    MPP_CHN_S stDestChn{HI_ID_VENC, 0, VeChn};
    SAMPLE_CHECK(HI_MPI_SYS_UnBind(&stSrcChn, &stDestChn), HI_FAILURE, "failed with %#x!\n");
    return HI_SUCCESS;
}

HI_S32 SAMPLE_COMM_VENC_Stop(VENC_CHN VencChn) {
    SAMPLE_CHECK(HI_MPI_VENC_StopRecvPic(VencChn), HI_FAILURE,
                 "HI_MPI_VENC_StopRecvPic vechn[%d] failed with %#x!\n", VencChn);
    SAMPLE_CHECK(HI_MPI_VENC_DestroyChn(VencChn), HI_FAILURE,
                 "HI_MPI_VENC_DestroyChn vechn[%d] failed with %#x!\n", VencChn);
    return HI_SUCCESS;
}

HI_S32 SAMPLE_COMM_AUDIO_StartAi(AUDIO_DEV AiDevId, HI_S32 s32AiChnCnt, AIO_ATTR_S* pstAioAttr,
                                 AUDIO_SAMPLE_RATE_E enOutSampleRate, HI_BOOL bResampleEn, HI_VOID* pstAiVqeAttr,
                                 HI_U32 u32AiVqeType) {
    (void)u32AiVqeType;
    if (!pstAioAttr) return HI_FAILURE;
    if (pstAioAttr->u32ClkChnCnt == 0) pstAioAttr->u32ClkChnCnt = 16;
    SAMPLE_CHECK(HI_MPI_AI_SetPubAttr(AiDevId, pstAioAttr), SAMPLE_CHECK_RC,
                 "HI_MPI_AI_SetPubAttr(%d) failed with %#x\n", AiDevId);
    SAMPLE_CHECK(HI_MPI_AI_Enable(AiDevId), SAMPLE_CHECK_RC, "HI_MPI_AI_Enable(%d) failed with %#x\n", AiDevId);
    for (HI_S32 i = 0; i < s32AiChnCnt; ++i) {
        SAMPLE_CHECK(HI_MPI_AI_EnableChn(AiDevId, i), SAMPLE_CHECK_RC,
                     "HI_MPI_AI_EnableChn(%d,%d) failed with %#x\n", AiDevId, i);
        if (bResampleEn == HI_TRUE) {
            SAMPLE_CHECK(HI_MPI_AI_EnableReSmp(AiDevId, i, enOutSampleRate), SAMPLE_CHECK_RC,
                         "HI_MPI_AI_EnableReSmp(%d,%d) failed with %#x\n", AiDevId, i);
        }
        if (pstAiVqeAttr) {
            HI_S32 s32Ret = HI_MPI_AI_SetVqeAttr(AiDevId, i, 0, i, static_cast<AI_VQE_CONFIG_S*>(pstAiVqeAttr));
            if (s32Ret == HI_SUCCESS) s32Ret = HI_MPI_AI_EnableVqe(AiDevId, i);
            if (s32Ret != HI_SUCCESS) {
                SAMPLE_PRT("SetAiVqe(%d,%d) failed with %#x\n", AiDevId, i, s32Ret);
                return s32Ret;
            }
        }
    }
    return HI_SUCCESS;
}

HI_S32 SAMPLE_COMM_AUDIO_StopAi(AUDIO_DEV AiDevId, HI_S32 s32AiChnCnt, HI_BOOL bResampleEn, HI_BOOL bVqeEn) {
    for (HI_S32 i = 0; i < s32AiChnCnt; ++i) {
        if (bResampleEn == HI_TRUE) {
            SAMPLE_CHECK(HI_MPI_AI_DisableReSmp(AiDevId, i), SAMPLE_CHECK_RC, "failed with %#x\n");
        }
        if (bVqeEn == HI_TRUE) HI_MPI_AI_DisableVqe(AiDevId, i);
        SAMPLE_CHECK(HI_MPI_AI_DisableChn(AiDevId, i), SAMPLE_CHECK_RC, "failed with %#x\n");
    }
    SAMPLE_CHECK(HI_MPI_AI_Disable(AiDevId), SAMPLE_CHECK_RC, "failed with %#x\n");
    return HI_SUCCESS;
}

HI_S32 SAMPLE_COMM_AUDIO_StartAo(AUDIO_DEV AoDevId, HI_S32 s32AoChnCnt, AIO_ATTR_S* pstAioAttr,
                                 AUDIO_SAMPLE_RATE_E enInSampleRate, HI_BOOL bResampleEn, HI_VOID* pstAoVqeAttr,
                                 HI_U32 u32AoVqeType) {
    (void)pstAoVqeAttr;
    (void)u32AoVqeType;
    if (!pstAioAttr) return HI_FAILURE;
    if (pstAioAttr->u32ClkChnCnt == 0) pstAioAttr->u32ClkChnCnt = pstAioAttr->u32ChnCnt;
    SAMPLE_CHECK(HI_MPI_AO_SetPubAttr(AoDevId, pstAioAttr), HI_FAILURE,
                 "HI_MPI_AO_SetPubAttr(%d) failed with %#x!\n", AoDevId);
    SAMPLE_CHECK(HI_MPI_AO_Enable(AoDevId), HI_FAILURE, "HI_MPI_AO_Enable(%d) failed with %#x!\n", AoDevId);
    for (HI_S32 i = 0; i < s32AoChnCnt; ++i) {
        SAMPLE_CHECK(HI_MPI_AO_EnableChn(AoDevId, i), HI_FAILURE, "HI_MPI_AO_EnableChn(%d) failed with %#x!\n", i);
        if (bResampleEn == HI_TRUE) {
            HI_MPI_AO_DisableReSmp(AoDevId, i);
            SAMPLE_CHECK(HI_MPI_AO_EnableReSmp(AoDevId, i, enInSampleRate), HI_FAILURE,
                         "HI_MPI_AO_EnableReSmp(%d,%d) failed with %#x!\n", AoDevId, i);
        }
    }
    return HI_SUCCESS;
}

HI_S32 SAMPLE_COMM_AUDIO_StopAo(AUDIO_DEV AoDevId, HI_S32 s32AoChnCnt, HI_BOOL bResampleEn, HI_BOOL bVqeEn) {
    (void)bVqeEn;
    for (HI_S32 i = 0; i < s32AoChnCnt; ++i) {
        if (bResampleEn == HI_TRUE) {
            SAMPLE_CHECK(HI_MPI_AO_DisableReSmp(AoDevId, i), SAMPLE_CHECK_RC, "failed with %#x!\n");
        }
        SAMPLE_CHECK(HI_MPI_AO_DisableChn(AoDevId, i), SAMPLE_CHECK_RC, "failed with %#x!\n");
    }
    SAMPLE_CHECK(HI_MPI_AO_Disable(AoDevId), SAMPLE_CHECK_RC, "failed with %#x!\n");
    return HI_SUCCESS;
}

HI_S32 SAMPLE_COMM_AUDIO_AoBindAi(AUDIO_DEV AiDev, AI_CHN AiChn, AUDIO_DEV AoDev, AO_CHN AoChn) {
    MPP_CHN_S stSrcChn{HI_ID_AI, AiDev, AiChn};
    MPP_CHN_S stDestChn{HI_ID_AO, AoDev, AoChn};
    return HI_MPI_SYS_Bind(&stSrcChn, &stDestChn);
}

HI_S32 SAMPLE_COMM_AUDIO_AoUnbindAi(AUDIO_DEV AiDev, AI_CHN AiChn, AUDIO_DEV AoDev, AO_CHN AoChn) {
    MPP_CHN_S stSrcChn{HI_ID_AI, AiDev, AiChn};
    MPP_CHN_S stDestChn{HI_ID_AO, AoDev, AoChn};
    return HI_MPI_SYS_UnBind(&stSrcChn, &stDestChn);
}
