// HiUVC: the USB-camera media path. Camera (MJPEG over V4L2) -> JPEG decoder
// channel -> scaler group with three channels -> main and sub H.264/H.265
// encoders and a JPEG snapshot encoder; the main and sub streams are RTSP
// streams "/0" and "/1" of the media engine's server.

#include "uvc/uvc_stream.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "box_clock.h"
#include "common_fun.h"
#include "shell/global.h"
#include "media/hi35xx_comm_fun.h"
#include "media/himpp_master.h"
#include "librtsp.h"
#include "mpi_vdec.h"
#include "mpi_venc.h"
#include "mpi_vpss.h"
#include "sample_comm_codec.h"
#include "singleton.h"
#include "shell/software_config.h"

#define LOG_TAG "UVC"
#include "elog.h"

namespace {

const int kSchedRr = 2;
const unsigned kMaxWidth = 1920;
const unsigned kMaxHeight = 1080;
// Channel does not exist (HI_ERR_VENC_UNEXIST).
const HI_S32 kVencUnexist = static_cast<HI_S32>(0xA0088005);

int Number(SoftwareConfig& cfg, SoftwareConfig::SW_CFG_ID_E id) { return str2int(cfg.GetConfig(id)); }

void CopyAddress(char (&out)[24], const std::string& text) {
    memset(out, 0, sizeof(out));
    snprintf(out, sizeof(out), "%s", text.c_str());
}

// Waits `ms` in short steps so that a cleared running flag ends the wait.
void WaitWhile(const std::atomic<bool>& running, int ms) {
    for (int waited = 0; waited < ms && running; waited += 100) box::SleepMs(100);
}

}  // namespace

HiUVC::HiUVC(const char* devName, int vdecChn, int vpssGrp, int mainVencChn, int subVencChn, int snapVencChn)
    : m_vdecChn(vdecChn),
      m_vpssGrp(vpssGrp),
      m_streamGet(0),
      m_vencThread(static_cast<pthread_t>(-1)),
      m_snapThread(static_cast<pthread_t>(-1)) {
    m_sockPair[0] = m_sockPair[1] = -1;
    snprintf(m_capture.dev_name, sizeof(m_capture.dev_name), "%s", devName != nullptr ? devName : "");
    memset(&m_snap, 0, sizeof(m_snap));
    memset(m_stream, 0, sizeof(m_stream));
    m_stream[0].s32VencChn = mainVencChn;
    m_stream[1].s32VencChn = subVencChn;
    m_stream[2].s32VencChn = -1;
    m_snap.s32VencChn = snapVencChn;
    m_snap.s32SrcFrmRate = 30;
    m_stream[0].s32SrcFrmRate = 30;
    m_stream[1].s32SrcFrmRate = 30;

    LoadConfig();
    InitModule();
    StartRtspServer();
}

HiUVC::~HiUVC() {
    m_streamGet = 0;
    if (Running(m_vencThread)) {
        if (m_sockPair[1] >= 0) {
            ssize_t n = write(m_sockPair[1], "exit venc", 9);
            (void)n;
        }
        pthread_join(m_vencThread, nullptr);
        m_vencThread = 0;
    }
    if (Running(m_snapThread)) {
        if (m_sockPair[0] >= 0) {
            ssize_t n = write(m_sockPair[0], "exit snap", 9);
            (void)n;
        }
        pthread_join(m_snapThread, nullptr);
        m_snapThread = 0;
    }
    for (int& fd : m_sockPair) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    m_bRunning = false;
    if (Running(m_captureThread)) {
        pthread_join(m_captureThread, nullptr);
        m_captureThread = 0;
    }
    SysUnBind();
    HI35xx_COMM_VDEC_Stop(m_vdecChn);
    VpssGrpStop(m_vpssGrp, 3);
    VencModuleDestory();
}

void HiUVC::LoadConfig() {
    typedef SoftwareConfig C;
    m_capture.width = 1280;
    m_capture.height = 720;
    m_capture.frame_rate = 25;

    std::shared_ptr<SoftwareConfig> cfg = Singleton<SoftwareConfig>::instance();
    struct Keys {
        C::SW_CFG_ID_E en, same, mcastEn, type, rc, ip, port, gop, bitrate, dstRate, profile, minQp, maxQp, minIProp,
            maxIProp, minIQp, iQp, pQp, bQp, w, h;
    };
    const Keys keys[2] = {
        {C::kUVC_M_VENC_En, C::kUVC_M_VENC_SAME_INPUT, C::kUVC_M_McastEnable, C::kUVC_M_VENC_Type, C::kUVC_M_RcMode,
         C::kUVC_M_McastIpAddr, C::kUVC_M_McastPort, C::kUVC_M_Gop, C::kUVC_M_BitRate, C::kUVC_M_DstFrmRate,
         C::kUVC_M_Profile, C::kUVC_M_MIN_QP, C::kUVC_M_MAX_QP, C::kUVC_M_MINI_PROP, C::kUVC_M_MAXI_PROP,
         C::kUVC_M_MinI_Qp, C::kUVC_M_I_QP, C::kUVC_M_P_QP, C::kUVC_M_B_QP, C::kUVC_M_VENC_W, C::kUVC_M_VENC_H},
        {C::kUVC_S0_VENC_En, C::kUVC_S0_VENC_SAME_INPUT, C::kUVC_S0_McastEnable, C::kUVC_S0_VENC_Type,
         C::kUVC_S0_RcMode, C::kUVC_S0_McastIpAddr, C::kUVC_S0_McastPort, C::kUVC_S0_Gop, C::kUVC_S0_BitRate,
         C::kUVC_S0_DstFrmRate, C::kUVC_S0_Profile, C::kUVC_S0_MIN_QP, C::kUVC_S0_MAX_QP, C::kUVC_S0_MINI_PROP,
         C::kUVC_S0_MAXI_PROP, C::kUVC_S0_MinI_Qp, C::kUVC_S0_I_QP, C::kUVC_S0_P_QP, C::kUVC_S0_B_QP,
         C::kUVC_S0_VENC_W, C::kUVC_S0_VENC_H},
    };
    std::lock_guard<std::mutex> lock(m_paramMutex);
    m_cameraWidth = m_capture.width;
    m_cameraHeight = m_capture.height;
    for (int i = 0; i < 2; ++i) {
        const Keys& k = keys[i];
        UVC_STREAM_PARAM_S& s = m_stream[i];
        s.s32Enable = Number(*cfg, k.en);
        s.s32SameInput = Number(*cfg, k.same);
        s.s32McastEnable = Number(*cfg, k.mcastEn);
        s.s32PayloadType = Number(*cfg, k.type);
        s.s32RcMode = Number(*cfg, k.rc);
        CopyAddress(s.szMcastIp, cfg->GetConfig(k.ip));
        s.s32McastPort = Number(*cfg, k.port);
        s.s32Gop = Number(*cfg, k.gop);
        s.s32BitRate = Number(*cfg, k.bitrate);
        s.s32DstFrmRate = Number(*cfg, k.dstRate);
        s.s32Profile = Number(*cfg, k.profile);
        s.s32MinQp = Number(*cfg, k.minQp);
        s.s32MaxQp = Number(*cfg, k.maxQp);
        s.s32MinIProp = Number(*cfg, k.minIProp);
        s.s32MaxIProp = Number(*cfg, k.maxIProp);
        s.s32MinIQp = Number(*cfg, k.minIQp);
        s.s32IQp = Number(*cfg, k.iQp);
        s.s32PQp = Number(*cfg, k.pQp);
        s.s32BQp = Number(*cfg, k.bQp);
        s.s32DstWidth = Number(*cfg, k.w);
        s.s32DstHeight = Number(*cfg, k.h);
    }
    m_snap.s32Enable = Number(*cfg, C::kUVC_SnapEnable);
    m_snap.s32McastEnable = Number(*cfg, C::kUVC_SnapMcastEnable);
    CopyAddress(m_snap.szMcastIp, cfg->GetConfig(C::kUVC_SnapMcastIpAddr));
    m_snap.s32McastPort = Number(*cfg, C::kUVC_SnapMcastPort);
    m_snap.s32Width = Number(*cfg, C::kUVC_SnapWidth);
    m_snap.s32Height = Number(*cfg, C::kUVC_SnapHeight);
    m_snap.s32FrmRate = Number(*cfg, C::kUVC_SnapFrmRate);
    m_snap.s32Quality = Number(*cfg, C::kUVC_SnapQuality);
    m_snap.s32PackLen = Number(*cfg, C::kUVC_SnapPackLen);
    m_snap.s32PackInterval = Number(*cfg, C::kUVC_SnapPackInterval);
}

void HiUVC::StartRtspServer() {
    std::shared_ptr<HimppMaster> himpp = Singleton<HimppMaster>::instance();
    if (himpp->rtspServer) return;
    int r;
    if (g_shell.gbRtspPWEnable) {
        std::string user = g_shell.gRtspUser;
        std::string password = g_shell.gRtspPasswd;
        r = crtsps_start(554, &user[0], &password[0]);
    } else {
        r = crtsps_start(554, nullptr, nullptr);
    }
    if (r != 0) uvc_debug('e', "crtsps_start failed");
    std::shared_ptr<server_rtsp> table = std::make_shared<server_rtsp>();
    table->streamCount = 2;
    himpp->rtspServer = table;
    const std::string ip = Singleton<SoftwareConfig>::instance()->GetConfig(SoftwareConfig::kEth0Ip);
    // The password is never printed.
    if (g_shell.gbRtspPWEnable)
        printf("rtsp://%s@%s/0\n", g_shell.gRtspUser.c_str(), ip.c_str());
    else
        printf("rtsp://%s/0\n", ip.c_str());
}

// ---------------------------------------------------------------- set-up

int HiUVC::VDECInit() {
    VDEC_CHN_ATTR_S attr;
    SIZE_S size = {kMaxWidth, kMaxHeight};
    HI35xx_COMM_VDEC_ChnAttr(&attr, PT_JPEG, size, VIDEO_MODE_FRAME);
    HI_S32 r = HI35xx_COMM_VDEC_Start(m_vdecChn, &attr, ROTATE_NONE);
    // The shared helper starts reception only for the display's JPEG
    // channels; the camera's channel is started here.
    if (r == HI_SUCCESS) {
        VDEC_CHN_STAT_S stat;
        memset(&stat, 0, sizeof(stat));
        if (HI_MPI_VDEC_Query(m_vdecChn, &stat) != HI_SUCCESS || !stat.bStartRecvStream)
            r = HI_MPI_VDEC_StartRecvStream(m_vdecChn);
    }
    if (r != HI_SUCCESS) {
        uvc_debug('e', "HI35xx_COMM_VDEC_Start(chn:%d，JPEG) failed!", m_vdecChn);
        return -1;
    }
    return 0;
}

int HiUVC::VPSSInit(int firstGrp, int grpCount, int chnCount, SIZE_S size, bool enable) {
    for (int grp = firstGrp; grp < firstGrp + grpCount; ++grp) {
        VPSS_GRP_ATTR_S grpAttr;
        memset(&grpAttr, 0, sizeof(grpAttr));
        grpAttr.u32MaxW = size.u32Width;
        grpAttr.u32MaxH = size.u32Height;
        grpAttr.enPixFmt = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
        HI_S32 r = HI_MPI_VPSS_CreateGrp(grp, &grpAttr);
        if (r != HI_SUCCESS) {
            printf("[%s]-%d: ", "VPSSInit", __LINE__);
            printf("HI_MPI_VPSS_CreateGrp failed with %#x!\n", static_cast<unsigned>(r));
            return -1;
        }
        VPSS_GRP_PARAM_S param;
        memset(&param, 0, sizeof(param));
        r = HI_MPI_VPSS_GetGrpParam(grp, &param);
        if (r == HI_SUCCESS) {
            param.u32IeStrength = 0;
            r = HI_MPI_VPSS_SetGrpParam(grp, &param);
        }
        if (r != HI_SUCCESS) {
            printf("[%s]-%d: ", "VPSSInit", __LINE__);
            printf("failed with %#x!\n", static_cast<unsigned>(r));
            return -1;
        }
        for (int chn = 0; chn < chnCount; ++chn) {
            VPSS_CHN_ATTR_S chnAttr;
            memset(&chnAttr, 0, sizeof(chnAttr));
            chnAttr.bSpEn = HI_FALSE;
            chnAttr.bUVInvert = HI_FALSE;
            chnAttr.bBorderEn = HI_FALSE;
            chnAttr.stBorder.u32Color = 0xFFFFFF;
            chnAttr.stBorder.u32LeftWidth = 2;
            chnAttr.stBorder.u32RightWidth = 2;
            chnAttr.stBorder.u32TopWidth = 2;
            chnAttr.stBorder.u32BottomWidth = 2;
            r = HI_MPI_VPSS_SetChnAttr(grp, chn, &chnAttr);
            if (r != HI_SUCCESS) {
                printf("[%s]-%d: ", "VPSSInit", __LINE__);
                printf("HI_MPI_VPSS_SetChnAttr failed with %#x\n", static_cast<unsigned>(r));
                return -1;
            }
            if (enable) {
                r = HI_MPI_VPSS_EnableChn(grp, chn);
                if (r != HI_SUCCESS) {
                    printf("[%s]-%d: ", "VPSSInit", __LINE__);
                    printf("HI_MPI_VPSS_EnableChn failed with %#x\n", static_cast<unsigned>(r));
                    return -1;
                }
            }
        }
        r = HI_MPI_VPSS_StartGrp(grp);
        if (r != HI_SUCCESS) {
            printf("[%s]-%d: ", "VPSSInit", __LINE__);
            printf("HI_MPI_VPSS_StartGrp failed with %#x\n", static_cast<unsigned>(r));
            return -1;
        }
    }
    return 0;
}

int HiUVC::SysBind() {
    if (SAMPLE_COMM_VDEC_BindVpss(m_vdecChn, m_vpssGrp) != HI_SUCCESS) {
        uvc_debug('e', "SAMPLE_COMM_VDEC_BindVpss Error!");
        return -1;
    }
    const int venc[3] = {m_stream[0].s32VencChn, m_stream[1].s32VencChn, m_snap.s32VencChn};
    for (int chn = 0; chn < 3; ++chn) {
        if (SAMPLE_COMM_VENC_BindVpss(venc[chn], m_vpssGrp, chn) != HI_SUCCESS) {
            uvc_debug('e', "SAMPLE_COMM_VENC_BindVpss failed!vpchn:%d", chn);
            return -1;
        }
    }
    return 0;
}

int HiUVC::SysUnBind() {
    if (SAMPLE_COMM_VDEC_UnBindVpss(m_vdecChn, m_vpssGrp) != HI_SUCCESS) {
        uvc_debug('e', "SAMPLE_COMM_VDEC_UnBindVpss Error!");
        return -1;
    }
    const int venc[3] = {m_stream[0].s32VencChn, m_stream[1].s32VencChn, m_snap.s32VencChn};
    for (int chn = 0; chn < 3; ++chn) {
        if (SAMPLE_COMM_VENC_UnBindVpss(venc[chn], m_vpssGrp, chn) != HI_SUCCESS) {
            uvc_debug('e', "SAMPLE_COMM_VDEC_UnBindVpss failed!vpchn:%d", chn);
            return -1;
        }
    }
    return 0;
}

int HiUVC::VpssGrpStop(int grp, int chnCount) {
    HI_S32 r = HI_MPI_VPSS_StopGrp(grp);
    if (r != HI_SUCCESS) {
        uvc_debug('e', "HI_MPI_VPSS_StopGrp failed with %#x!\n", static_cast<unsigned>(r));
        return -1;
    }
    for (int chn = 0; chn < chnCount; ++chn) {
        r = HI_MPI_VPSS_DisableChn(grp, chn);
        if (r != HI_SUCCESS) {
            uvc_debug('e', "HI_MPI_VPSS_DisableChn failed with %#x!\n", static_cast<unsigned>(r));
            return -1;
        }
    }
    r = HI_MPI_VPSS_DestroyGrp(grp);
    if (r != HI_SUCCESS) {
        uvc_debug('e', "HI_MPI_VPSS_DestroyGrp failed with %#x!\n", static_cast<unsigned>(r));
        return -1;
    }
    return 0;
}

int HiUVC::VpssChnTrigger(int grp, int chn, bool on) {
    HI_S32 r = on ? HI_MPI_VPSS_EnableChn(grp, chn) : HI_MPI_VPSS_DisableChn(grp, chn);
    if (r != HI_SUCCESS) {
        if (on)
            uvc_debug('e', "HI_MPI_VPSS_EnableChn failed with %#x\n", static_cast<unsigned>(r));
        else
            uvc_debug('e', "HI_MPI_VPSS_DisableChn failed with %#x\n", static_cast<unsigned>(r));
        return -1;
    }
    return 0;
}

int HiUVC::InitModule() {
    if (VDECInit() != 0) {
        uvc_debug('e', "VDECInit failed!");
        return -1;
    }
    VpssGrpStop(m_vpssGrp, 3);
    SIZE_S size = {kMaxWidth, kMaxHeight};
    if (VPSSInit(m_vpssGrp, 1, 3, size, true) != 0) {
        uvc_debug('e', "VPSSInit failed!");
        return -1;
    }
    if (SysBind() != 0) {
        uvc_debug('e', "SysBind failed!");
        return -1;
    }
    for (int i = 0; i < 2; ++i) {
        if (m_stream[i].s32Enable == 0) {
            VpssChnTrigger(m_vpssGrp, i, false);
            VencChnStop(i);
        }
    }
    if (m_snap.s32Enable == 0) {
        VpssChnTrigger(m_vpssGrp, 2, false);
        VencChnStop(2);
    }
    return 0;
}

// ---------------------------------------------------------------- encoders

void HiUVC::AdjustInvalidParam(int stream) {
    std::lock_guard<std::mutex> lock(m_paramMutex);
    const unsigned camW = m_cameraWidth, camH = m_cameraHeight;
    if (stream == 0 || stream == 1) {
        UVC_STREAM_PARAM_S& s = m_stream[stream];
        if (static_cast<unsigned>(s.s32DstFrmRate) > static_cast<unsigned>(s.s32SrcFrmRate))
            s.s32DstFrmRate = s.s32SrcFrmRate;
        if (s.s32SameInput == 1) {
            s.s32DstWidth = static_cast<int>(camW);
            s.s32DstHeight = static_cast<int>(camH);
            s.s32DstFrmRate = s.s32SrcFrmRate;
        } else {
            if (static_cast<unsigned>(s.s32DstWidth) > camW) s.s32DstWidth = static_cast<int>(camW);
            if (static_cast<unsigned>(s.s32DstHeight) > camH) s.s32DstHeight = static_cast<int>(camH);
        }
    } else if (stream == 2) {
        if (static_cast<unsigned>(m_snap.s32FrmRate) > static_cast<unsigned>(m_snap.s32SrcFrmRate))
            m_snap.s32FrmRate = m_snap.s32SrcFrmRate;
        if (static_cast<unsigned>(m_snap.s32Width) > camW) m_snap.s32Width = static_cast<int>(camW);
        if (static_cast<unsigned>(m_snap.s32Height) > camH) m_snap.s32Height = static_cast<int>(camH);
    }
}

void HiUVC::AdjustVenc() {
    std::lock_guard<std::recursive_mutex> restart(m_restartMutex);
    {
        std::lock_guard<std::mutex> lock(m_paramMutex);
        const int rate = static_cast<int>(m_capture.frame_rate);
        m_cameraWidth = m_capture.width;
        m_cameraHeight = m_capture.height;
        m_stream[0].s32SrcFrmRate = rate;
        m_stream[1].s32SrcFrmRate = rate;
        m_snap.s32SrcFrmRate = rate;
    }
    for (int i = 0; i < 2; ++i) {
        AdjustInvalidParam(i);
        if (GetStreamParam(i).s32Enable) {
            VencChnStop(i);
            VencChnStart(i);
        }
    }
    AdjustInvalidParam(2);
    if (GetSnapParam().s32Enable) {
        VencChnStop(2);
        VencSnapStart();
    }
}

int HiUVC::VencChnStop(int stream) {
    if (stream < 0 || stream > 2) return -1;
    std::lock_guard<std::recursive_mutex> restart(m_restartMutex);
    const int chn = stream == 2 ? GetSnapParam().s32VencChn : GetStreamParam(stream).s32VencChn;
    HI_S32 r = HI_MPI_VENC_StopRecvPic(chn);
    if (r != HI_SUCCESS) return r;
    return HI_MPI_VENC_DestroyChn(chn);
}

int HiUVC::VencChnStart(int stream) {
    if (stream < 0 || stream > 1) return -1;
    std::lock_guard<std::recursive_mutex> restart(m_restartMutex);
    std::shared_ptr<server_rtsp> table = Singleton<HimppMaster>::instance()->rtspServer;
    const int payload = GetStreamParam(stream).s32PayloadType;
    if (table && stream < table->streamCount && stream < 4) {
        if (table->streamHandle[stream] != -1) {
            if (crtsps_closestream(table->streamHandle[stream]) == 0) {
                printf("<%s> [wnd:%d] crtsps close succeed.\n", "server_rtsp", stream);
                table->streamHandle[stream] = -1;
            } else {
                printf("<%s> [wnd:%d] crtsps close failed.\n", "server_rtsp", stream);
            }
        }
        table->videoType[stream] = payload == 96 ? VIDEO_H264 : VIDEO_H265;
        if (table->streamHandle[stream] == -1) {
            char name[8];
            snprintf(name, sizeof(name), "/%d", stream);
            rtsp_audio_param audio = {1, 48000};
            table->streamHandle[stream] =
                crtsps_openstream(static_cast<video_type>(table->videoType[stream]),
                                  static_cast<audio_type>(table->audioType[stream]), name, &audio);
            if (table->streamHandle[stream] >= 0)
                printf("<%s> [wnd:%d] crtsps open succeed.\n", "server_rtsp", stream);
            else
                printf("<%s> [wnd:%d] crtsps open failed.\n", "server_rtsp", stream);
        }
    }
    AdjustInvalidParam(stream);
    const UVC_STREAM_PARAM_S s = GetStreamParam(stream);
    HI_S32 r = HI35xx_COMM_VENC_Start(
        s.s32VencChn, static_cast<PAYLOAD_TYPE_E>(s.s32PayloadType), kMaxWidth, kMaxHeight,
        static_cast<HI_U32>(s.s32DstWidth), static_cast<HI_U32>(s.s32DstHeight), s.s32RcMode,
        static_cast<HI_U32>(s.s32Profile), static_cast<HI_U32>(s.s32Gop), static_cast<HI_U32>(s.s32BitRate),
        static_cast<HI_U32>(s.s32SrcFrmRate), static_cast<HI_U32>(s.s32DstFrmRate), static_cast<HI_U32>(s.s32MinQp),
        static_cast<HI_U32>(s.s32MaxQp), static_cast<HI_U32>(s.s32MinIQp), static_cast<HI_U32>(s.s32IQp),
        static_cast<HI_U32>(s.s32PQp));
    if (r != HI_SUCCESS) {
        uvc_debug('e', "Start Vencchn[%d] failed!\n", s.s32VencChn);
        return -1;
    }
    // The new channel has a new descriptor; the stream sender waits on it
    // from its next round.
    WakeSender(m_sockPair[1], "venc restart");
    return 0;
}

int HiUVC::VencSnapStart() {
    std::lock_guard<std::recursive_mutex> restart(m_restartMutex);
    AdjustInvalidParam(2);
    const UVC_SNAP_PARAM_S s = GetSnapParam();
    HI_S32 r = HI35xx_COMM_VENC_Start(s.s32VencChn, PT_JPEG, kMaxWidth, kMaxHeight, static_cast<HI_U32>(s.s32Width),
                                      static_cast<HI_U32>(s.s32Height), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    if (r != HI_SUCCESS) {
        uvc_debug('e', "Start VencSnapChn[%d] failed!\n", s.s32VencChn);
        return -1;
    }
    SetVencJpegQuality(static_cast<unsigned>(s.s32Quality));
    SIZE_S size = {static_cast<HI_U32>(s.s32Width), static_cast<HI_U32>(s.s32Height)};
    SetVencJpegSize(size);
    SetVencFrmRate(static_cast<unsigned>(s.s32FrmRate));
    WakeSender(m_sockPair[0], "snap restart");
    return 0;
}

void HiUVC::MakeSocketPair() {
    if (m_sockPair[0] >= 0) return;
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_sockPair) != 0) {
        log_e("socketpair create failed, errno(%d): %s\n", errno, strerror(errno));
        m_sockPair[0] = m_sockPair[1] = -1;
    }
}

void HiUVC::WakeSender(int end, const char* text) {
    if (end < 0) return;
    ssize_t n = send(end, text, strlen(text), MSG_DONTWAIT | MSG_NOSIGNAL);
    (void)n;
}

int HiUVC::VencModuleDestory() {
    std::lock_guard<std::recursive_mutex> restart(m_restartMutex);
    for (int i = 0; i < 3; ++i) {
        const int chn = i == 2 ? GetSnapParam().s32VencChn : GetStreamParam(i).s32VencChn;
        int r = VencChnStop(i);
        if (r == kVencUnexist)
            uvc_debug('d', "Stop Chn[%d] failed, Chn is not enable", chn);
        else if (r != 0)
            uvc_debug('e', "Stop Chn[%d] failed, err:0x%x!\n", chn, static_cast<unsigned>(r));
    }
    return 0;
}

int HiUVC::SetVencFrmRate(unsigned rate) {
    std::lock_guard<std::recursive_mutex> restart(m_restartMutex);
    const UVC_SNAP_PARAM_S s = GetSnapParam();
    VENC_FRAME_RATE_S fr;
    fr.s32SrcFrmRate = s.s32SrcFrmRate;
    fr.s32DstFrmRate = static_cast<HI_S32>(rate);
    HI_S32 r = HI_MPI_VENC_SetFrameRate(s.s32VencChn, &fr);
    if (r != HI_SUCCESS) {
        uvc_debug('e', "HI_MPI_VENC_SetFrameRate[%d] err 0x%x\n", s.s32VencChn, static_cast<unsigned>(r));
        return -1;
    }
    return 0;
}

int HiUVC::SetVencJpegSize(const SIZE_S& size) {
    std::lock_guard<std::recursive_mutex> restart(m_restartMutex);
    HI_S32 r = HI35xx_COMM_VENC_SetJpegSize(GetSnapParam().s32VencChn, size.u32Width, size.u32Height);
    if (r != 0) log_e("HI35xx_COMM_VENC_SetJpegSize failed! err: 0x%x", static_cast<unsigned>(r));
    return r;
}

int HiUVC::SetVencJpegQuality(unsigned quality) {
    std::lock_guard<std::recursive_mutex> restart(m_restartMutex);
    HI_S32 r = HI35xx_COMM_VENC_SetJpegQuality(GetSnapParam().s32VencChn, quality);
    if (r != 0) log_e("HI35xx_COMM_VENC_SetJpegQuality failed! err: 0x%x", static_cast<unsigned>(r));
    return r;
}

// ---------------------------------------------------------------- settings

void HiUVC::SetVencStreamParam(int stream, const VENC_INFO_S& info) {
    std::lock_guard<std::mutex> lock(m_paramMutex);
    if (stream == 0 || stream == 1) {
        UVC_STREAM_PARAM_S& s = m_stream[stream];
        s.s32PayloadType = info.s32PayloadType;
        s.s32DstWidth = info.s32DstWidth;
        s.s32DstHeight = info.s32DstHeight;
        s.s32Gop = info.s32Gop;
        s.s32BitRate = info.s32BitRate;
        s.s32DstFrmRate = info.s32DstFrmRate;
        s.s32SameInput = info.s32SameInput;
    } else if (stream == 2) {
        m_snap.s32Width = info.s32DstWidth;
        m_snap.s32Height = info.s32DstHeight;
        m_snap.s32FrmRate = info.s32DstFrmRate;
    }
}

void HiUVC::SetVencMcastStreamParam(int stream, const MCAST_STREAM_PARAM_S& param) {
    std::lock_guard<std::mutex> lock(m_paramMutex);
    char address[24];
    memset(address, 0, sizeof(address));
    memcpy(address, param.szIp, sizeof(address) - 1);  // at most 23 characters, whatever the source holds
    if (stream == 0 || stream == 1) {
        UVC_STREAM_PARAM_S& s = m_stream[stream];
        s.s32McastEnable = param.bEnable;
        memcpy(s.szMcastIp, address, sizeof(address));
        s.s32McastPort = param.s32Port;
        s.s32McastChanged = 1;
    } else if (stream == 2) {
        m_snap.s32McastEnable = param.bEnable;
        memcpy(m_snap.szMcastIp, address, sizeof(address));
        m_snap.s32McastPort = param.s32Port;
        m_snap.s32McastChanged = 1;
    }
}

UVC_STREAM_PARAM_S HiUVC::GetStreamParam(int stream) {
    std::lock_guard<std::mutex> lock(m_paramMutex);
    if (stream < 0 || stream > 2) stream = 2;
    return m_stream[stream];
}

UVC_SNAP_PARAM_S HiUVC::GetSnapParam() {
    std::lock_guard<std::mutex> lock(m_paramMutex);
    return m_snap;
}

// ---------------------------------------------------------------- capture

int HiUVC::FrameProcess(void* data, unsigned length) {
    VDEC_STREAM_S stream;
    memset(&stream, 0, sizeof(stream));
    stream.pu8Addr = static_cast<HI_U8*>(data);
    stream.u32Len = length;
    stream.u64PTS = 0;
    stream.bEndOfFrame = HI_TRUE;  // one whole JPEG picture per buffer
    stream.bEndOfStream = HI_FALSE;
    return HI_MPI_VDEC_SendStream(m_vdecChn, &stream, 0);
}

int HiUVC::StartUVCLoop() {
    std::lock_guard<std::recursive_mutex> lock(m_threadMutex);
    if (Running(m_captureThread)) return 0;
    // Made before the capture thread exists: its encoder restarts wake the
    // senders through it.
    MakeSocketPair();
    m_captureThread = CreateThread(doLoop, 99, kSchedRr, false, this);
    if (m_captureThread == 0) {
        m_captureThread = static_cast<pthread_t>(-1);
        log_e("pthread_create() failed: doLoop");
        return -1;
    }
    StartStreamGet();
    return 0;
}

int HiUVC::StartStreamGet() {
    std::lock_guard<std::recursive_mutex> lock(m_threadMutex);
    MakeSocketPair();
    m_streamGet = 1;
    if (!Running(m_vencThread)) {
        m_vencThread = CreateThread(GetVenc, 99, kSchedRr, false, this);
        if (m_vencThread == 0) {
            m_vencThread = static_cast<pthread_t>(-1);
            log_e("pthread_create() failed: GetVenc");
        }
    }
    if (!Running(m_snapThread)) {
        m_snapThread = CreateThread(GetSnap, 99, kSchedRr, false, this);
        if (m_snapThread == 0) {
            m_snapThread = static_cast<pthread_t>(-1);
            log_e("pthread_create() failed: GetSnap");
        }
    }
    return 0;
}

void* HiUVC::doLoop(void* arg) {
    HiUVC* self = static_cast<HiUVC*>(arg);
    while (self->m_bRunning) {
        self->UninitDevice();
        if (self->OpenDevice() < 0) {
            self->uvc_debug('d', "open device failed, retry after 2 sec");
            WaitWhile(self->m_bRunning, 2000);
            continue;
        }
        if (self->InitDevice(&self->m_capture, FORMAT_MJPG, self->m_capture.frame_rate, self->m_capture.width,
                             self->m_capture.height) != 0) {
            self->uvc_debug('e', "InitDevice failed");
            WaitWhile(self->m_bRunning, 2000);
            continue;
        }
        self->ShowUVCInfo();
        self->AdjustVenc();
        self->StartDevice();
        if (self->GetFrame() != 0) self->uvc_debug('e', "GetFrame error");
        self->StopDevice();
    }
    log_d("[doLoop] pthread exit");
    return nullptr;
}
