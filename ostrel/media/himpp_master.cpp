#include "media/himpp_master.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "box_clock.h"
#include "box_root.h"
#include "common_fun.h"
#include "settings/prt.h"
#include "settings/global.h"
#include "aacenc.h"
#include "media/hi35xx_comm_fun.h"
#include "mpi_vdec.h"
#include "mpi_venc.h"
#include "mpi_vi.h"
#include "mpi_vo.h"
#include "sample_comm.h"
#include "singleton.h"
#include "settings/software_config.h"
#include "media/media_state.h"
#include "media/vgs_line_server.h"
#include "librtsp.h"



namespace {

const char* const kSdiBoard = "KTPB23015d_400_V1";
const HI_U32 kNoSignalColour = 0x009632;  // RGB
const int kUserPicBlock = 5;
const HI_U32 kUserPicWidth = 1920;
const HI_U32 kUserPicHeight = 1080;
const size_t kJpegLimit = 2073600;

// The decoded start-up JPEG, kept for ReSetUserPic: luma then chroma rows
// of its own width and height.
struct KeptPicture {
    HI_U32 width = 0;
    HI_U32 height = 0;
    std::vector<HI_U8> pixels;
};
KeptPicture g_kept;

typedef HimppMaster::AUDIO_DEV_ATTR_S A;
const A kNone = {-1, 6, 0, 0};

// The no-signal colour as the fill functions take it (0xVVUUYY).
HI_U32 YuvOf(HI_U32 rgb) {
    int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    auto clip = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
    int y = clip(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
    int u = clip(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
    int v = clip(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
    return static_cast<HI_U32>(v << 16 | u << 8 | y);
}

std::string PicturePath(const char* name) {
    const bool processorPaths = strcmp(g_params.hw_info_, "KTPB23015d_400_V1") == 0 ||
                                strcmp(g_params.hw_info_, "KTPB23015d_100_V1") == 0 ||
                                strcmp(g_params.hw_info_, "KTPB23015d_100_V2") == 0;
    return std::string(processorPaths ? "/home/processor/" : "/home/input/") + name;
}

}  // namespace

HimppMaster::HimppMaster() {
    const A d01 = {0, 1, 0, 0}, d21 = {2, 1, 0, 0}, d20 = {2, 0, 0, 0}, d00 = {0, 0, 0, 0};
    const A d011 = {0, 1, 1, 0}, d201 = {2, 0, 1, 0}, d0111 = {0, 1, 1, 1}, d0011 = {0, 0, 1, 1};
    const A d11 = {1, 1, 0, 0}, d10 = {1, 0, 0, 0}, d0001 = {0, 0, 0, 1};
    const AIO_DEV_ATTR_S fd100 = {{d01, d21, kNone, d20, d01, kNone}};
    const AIO_DEV_ATTR_S fd100v4 = {{d011, d201, kNone, d20, d00, kNone}};
    const AIO_DEV_ATTR_S fd300 = {{d201, d201, kNone, d20, d00, kNone}};
    const AIO_DEV_ATTR_S fd310 = {{d201, d201, d011, d20, d00, {1, 1, 0, 0}}};
    const AIO_DEV_ATTR_S d4 = {{d01, d11, kNone, d10, d00, kNone}};
    const AIO_DEV_ATTR_S fa100 = {{d011, d201, kNone, d20, d0001, kNone}};
    const AIO_DEV_ATTR_S a240 = {{d0011, d0011, kNone, d10, d00, kNone}};
    const AIO_DEV_ATTR_S fdv200a = {{d01, d10, kNone, d10, d01, kNone}};
    const AIO_DEV_ATTR_S fdv200b = {{d11, d0111, kNone, d10, d01, kNone}};
    const AIO_DEV_ATTR_S sdi = {{d11, d01, kNone, kNone, kNone, kNone}};
    const AIO_DEV_ATTR_S d15 = {{d01, d11, kNone, kNone, kNone, kNone}};
    const AIO_DEV_ATTR_S a10 = {{d00, kNone, kNone, d00, kNone, kNone}};
    const AIO_DEV_ATTR_S ss03 = {{kNone, d0001, kNone, kNone, d0001, kNone}};
    const std::pair<const char*, AIO_DEV_ATTR_S> rows[] = {
        {"KTPB2301fd_100_V1", fd100},   {"KTPB2301fd_100_V2", fd100},     {"KTPB2301fd_100_V3", fd100},
        {"KTPB2301fd_100_V4", fd100v4}, {"KTPB2301fd_110_V1", fd100},     {"KTPA2301fd_300_V1", fd300},
        {"KTPA2301fd_300_V2", fd100v4}, {"KTPA2301fd_310_V1", fd310},     {"KTPB23014d4_7000_V1", d4},
        {"KTPB23014d4_7010_V1", d4},    {"KTPC23014d4_7000_V1", d4},      {"KTPA2301fa_100_V1", fa100},
        {"KTPA230240_100_V1", a240},    {"KTPA2301fdv200_100_V1", fdv200a}, {"KTPB2301fdv200_100_V1", fdv200b},
        {"KTPB23015d_400_V1", sdi},     {"KTPB23015d_100_V1", d15},       {"KTPB23015d_100_V2", d15},
        {"KTPB2301fa_100_V1", fa100},   {"KTPA23010a_100_V1", a10},       {"KTPA23010a_200_V1", a10},
        {"KTPBSS0272_100_V1", a240},    {"KTPASS03a0_100_V1", ss03},
    };
    for (const auto& row : rows) board_audio_.insert(row);
}

HimppMaster::~HimppMaster() { Release(); }

void HimppMaster::Release() {
    if (released_) return;
    released_ = true;
    AudioModuleDestroy();
    if (g_params.g_audio_aac != nullptr) {
        if (g_params.g_audio_aac->handle != nullptr) AACEncoderClose(g_params.g_audio_aac->handle);
        g_params.g_audio_aac.reset();
    }
    HI_S32 rc = HI_MPI_VI_SetFrameDepth(vi_chn_, 0);
    if (rc != HI_SUCCESS) PRT("HI_MPI_VI_SetFrameDepth failed, err:0x%x!\n", rc);
    VencModuleDestroy(0, static_cast<unsigned>(g_params.viParam.stream_count));
    if (g_params.viParam.snap_enable) SnapModuleDestroy();
    VpssModuleDestroy();
    VoModuleDestroy();
    SAMPLE_COMM_VDEC_Stop(1);
    StopViModule();
    PRT("~~~~~~~~~~~~HimppMaster exit\n");
    HI35xx_VB_PoolDestroy();
    box::SleepMs(1000);
    SAMPLE_COMM_SYS_Exit();
    board_audio_.clear();
}

int HimppMaster::InitHimpp() {
    if (strcmp(g_params.hw_info_, kSdiBoard) == 0) {
        vb_blk_cnt_ = 64;
        max_width_ = 1920;
        max_height_ = 1080;
    }
    PRT("max width %d,height %d\n", max_width_, max_height_);
    SIZE_S size = {static_cast<HI_U32>(max_width_), static_cast<HI_U32>(max_height_)};
    HI_S32 blkSize = HI35xx_COMM_SYS_CalcPicVbBlkSize(&size, PIXEL_FORMAT_YUV_SEMIPLANAR_422, 16, COMPRESS_MODE_NONE);
    PRT("block size %d, count %d\n", blkSize, vb_blk_cnt_);
    VB_CONF_S conf;
    memset(&conf, 0, sizeof(conf));
    conf.u32MaxPoolCnt = 128;
    conf.astCommPool[0].u32BlkSize = static_cast<HI_U32>(blkSize);
    conf.astCommPool[0].u32BlkCnt = static_cast<HI_U32>(vb_blk_cnt_);
    HI_S32 rc = SAMPLE_COMM_SYS_Init(&conf);
    if (rc != HI_SUCCESS) {
        PRT("system init failed with %d!\n", rc);
        std::string ignored;
        LinuxShell("reboot\n", ignored);
    }
    rc = HI35xx_VB_PoolInit(static_cast<HI_U32>(max_width_), static_cast<HI_U32>(max_height_), 7);
    if (rc != 0) PRT("HI35xx_VB_PoolInit err:0x%x\n", rc);
    PrepareMarkFrames(static_cast<HI_U32>(max_width_), static_cast<HI_U32>(max_height_));
    return 1;
}

int HimppMaster::VpssModuleInit() {
    SIZE_S maxSize = {static_cast<HI_U32>(max_width_), static_cast<HI_U32>(max_height_)};
    VPSS_GRP_ATTR_S attr;
    memset(&attr, 0, sizeof(attr));
    attr.u32MaxW = maxSize.u32Width;
    attr.u32MaxH = maxSize.u32Height;
    attr.enPixFmt = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
    HI_S32 rc = HI35xx_COMM_VPSS_Start(vpss_grp_cnt_, &maxSize, vpss_chn_cnt_, &attr);
    if (rc != 0) {
        PRT("Start Vpss failed %d\n", rc);
        return 0;
    }
    return 1;
}

int HimppMaster::ViModuleInit(RECT_S rect, int scanMode, unsigned frameRate) {
    (void)frameRate;
    cap_height_ = static_cast<int>(rect.u32Height);
    cap_width_ = static_cast<int>(rect.u32Width) * (g_params.viParam.vi_double_height == 1 ? 2 : 1);
    in_width_ = static_cast<int>(g_params.viParam.vi_width);
    in_height_ = static_cast<int>(g_params.viParam.vi_height);
    VI_RECT_PARAM_S r = {static_cast<HI_U32>(rect.s32X), static_cast<HI_U32>(rect.s32Y), rect.u32Width, rect.u32Height,
                         scanMode};
    if (HI35xx_COMM_VI_Start(vi_dev_, vi_chn_, &r) != 0) {
        PRT("start vi failed\n");
        return 0;
    }
    HI_S32 rc = HI_MPI_VI_SetFrameDepth(vi_chn_, 1);
    if (rc != HI_SUCCESS) PRT("set max depth err:0x%x\n", rc);
    return 1;
}

int HimppMaster::VencModuleInit(SIZE_S size0, SIZE_S size1, SIZE_S size2, const box::CopyableAtomic<int>* payload,
                                const box::CopyableAtomic<int>* rcMode, const box::CopyableAtomic<int>* profile, const box::CopyableAtomic<int>* gop,
                                const box::CopyableAtomic<int>* bitRate, int srcFrameRate, const box::CopyableAtomic<int>* dstFrameRate,
                                const box::CopyableAtomic<int>* minQp, const box::CopyableAtomic<int>* maxQp, const box::CopyableAtomic<int>* minIQp,
                                const box::CopyableAtomic<int>* iQp, const box::CopyableAtomic<int>* pQp, const box::CopyableAtomic<int>* statTime,
                                const box::CopyableAtomic<int>* minIProp, const box::CopyableAtomic<int>* maxIProp) {
    venc_size_[0] = size0;
    venc_size_[1] = size1;
    venc_size_[2] = size2;
    in_frame_rate_ = srcFrameRate;
    for (int i = 0; i < g_params.viParam.stream_count && i < 3; ++i) {
        PRT("i=%d,w=%d,h=%d\n", i, venc_size_[i].u32Width, venc_size_[i].u32Height);
        HI_S32 rc = HI35xx_COMM_VENC_Start(venc_chn_[i], static_cast<PAYLOAD_TYPE_E>(payload[i].load()),
                                           static_cast<HI_U32>(max_width_), static_cast<HI_U32>(max_height_),
                                           venc_size_[i].u32Width, venc_size_[i].u32Height, rcMode[i], profile[i],
                                           gop[i], bitRate[i], srcFrameRate, dstFrameRate[i], minQp[i], maxQp[i],
                                           minIQp[i], iQp[i], pQp[i], statTime[i], minIProp[i], maxIProp[i]);
        if (rc != 0) {
            PRT("Start Vencchn[%d] failed!\n", venc_chn_[i]);
            return 0;
        }
    }
    return 1;
}

int HimppMaster::SnapModuleInit(SIZE_S size) {
    snap_venc_chn_ = venc_chn_[g_params.viParam.stream_count];
    PRT("snap: w=%d,h=%d\n", size.u32Width, size.u32Height);
    HI_S32 rc = HI35xx_COMM_VENC_Start(snap_venc_chn_, PT_JPEG, static_cast<HI_U32>(max_width_),
                                       static_cast<HI_U32>(max_height_), size.u32Width, size.u32Height, 0, 0, 0, 0,
                                       g_params.viParam.vi_frame_rate, g_params.viParam.snap_mcast_freq, 0, 0, 0, 0, 0, 0, 0, 0);
    if (rc != 0) {
        PRT("Start VencSnapChn[%d] failed!\n", snap_venc_chn_);
        return 0;
    }
    PRT("snap init succeed\n");
    return 1;
}

int HimppMaster::VdecModuleInit(unsigned chn) {
    PRT("vdec chn %u\n", chn);
    SIZE_S size = {1920, 1080};
    VB_CONF_S modConf;
    memset(&modConf, 0, sizeof(modConf));
    SAMPLE_COMM_VDEC_ModCommPoolConf(&modConf, PT_JPEG, &size, 1);
    HI_S32 rc = SAMPLE_COMM_VDEC_InitModCommVb(&modConf);
    if (rc != HI_SUCCESS) PRT("init mod common vb fail for %#x!\n", rc);
    VDEC_CHN_ATTR_S attr;
    HI35xx_COMM_VDEC_ChnAttr(&attr, PT_JPEG, &size, 0);
    rc = SAMPLE_COMM_VDEC_Start(1, &attr);
    if (rc != HI_SUCCESS) PRT("SAMPLE_COMM_VDEC_Start(chn:%d，JPEG) failed\n!", 0);
    return 1;
}

int HimppMaster::BindPreViewSys() {
    if (g_params.viParam.stream_count >= 2) {
        if (SAMPLE_COMM_VENC_BindVpss(venc_chn_[1], 0, 0) != HI_SUCCESS) PRT("Vencminor bind Vpss failed!\n");
        if (g_params.viParam.stream_count >= 3 && SAMPLE_COMM_VENC_BindVpss(venc_chn_[2], 0, 2) != HI_SUCCESS)
            PRT("Vencminor bind Vpss failed!\n");
    }
    if (HI35xx_COMM_VI_BindVpss(vi_dev_, 2, vi_chn_ + 1) != 0) PRT("Vi bind Vpss failed!\n");
    if (HI35xx_COMM_VO_BindVpss(2, 0, vo_layer_, vo_chn_) != HI_SUCCESS) PRT("Vo bind Vpss failed!\n");
    if (g_params.viParam.snap_enable && SAMPLE_COMM_VENC_BindVpss(snap_venc_chn_, 1, 0) != HI_SUCCESS)
        PRT("Vencsnap bind Vpss failed!\n");
    return 1;
}

int HimppMaster::VencModuleDestroy(unsigned first, unsigned count) {
    for (unsigned i = first; i < count && i < 8; ++i) {
        HI_S32 rc = SAMPLE_COMM_VENC_Stop(venc_chn_[i]);
        if (rc != HI_SUCCESS) PRT("SAMPLE_COMM_VENC_Stop failed with 0x%x!\n", rc);
    }
    PRT("himpp venc module destroy succeed!\n");
    return 0;
}

int HimppMaster::SnapModuleDestroy() {
    HI_S32 rc = SAMPLE_COMM_VENC_Stop(snap_venc_chn_);
    if (rc != HI_SUCCESS) {
        PRT("SnapModuleDestroy failed with 0x%x!\n", rc);
        return 1;
    }
    PRT("snap module destroy succeed!\n");
    return 0;
}

int HimppMaster::VpssModuleDestroy() {
    if (SAMPLE_COMM_VPSS_Stop(vpss_grp_cnt_, vpss_chn_cnt_) != HI_SUCCESS) {
        PRT("SAMPLE_COMM_VPSS_Stop failed!\n");
        return 1;
    }
    PRT("vpss module destroy succeed!\n");
    return 0;
}

int HimppMaster::VoModuleDestroy() {
    if (HI35xx_COMM_VO_StopChn(vo_layer_, vo_chn_) != 0) {
        PRT("HI35xx_COMM_VO_StopChn failed!\n");
        return 1;
    }
    if (SAMPLE_COMM_VO_StopLayer(vo_layer_) != HI_SUCCESS) {
        PRT("SAMPLE_COMM_VO_StopLayer failed!\n");
        return 1;
    }
    if (SAMPLE_COMM_VO_StopDev(vo_dev_) != HI_SUCCESS) {
        PRT("SAMPLE_COMM_VO_StopDev failed!\n");
        return 1;
    }
    if (SAMPLE_COMM_VO_HdmiStop() != HI_SUCCESS) {
        PRT("SAMPLE_COMM_VO_HdmiStop failed!\n");
        return 1;
    }
    PRT("vo module destroy succeed!\n");
    return 0;
}

int HimppMaster::StopViModule() {
    HI35xx_COMM_VI_Stop(vi_dev_, vi_chn_);
    return 1;
}

bool HimppMaster::VoModeuleInit() {
    std::shared_ptr<SoftwareConfig> cfg = Singleton<SoftwareConfig>::instance();
    const std::string model = cfg->GetConfig(SoftwareConfig::kVoOutputModel);
    const int mode = model == "DVI" ? 0 : model == "HDMI" ? 1 : model == "AUTO" ? 2 : 0;
    g_media.gbForceOutput = str2int(cfg->GetConfig(SoftwareConfig::kForceOutput));

    VO_PUB_ATTR_S pub;
    memset(&pub, 0, sizeof(pub));
    pub.u32BgColor = kNoSignalColour;
    pub.enIntfType = VO_INTF_HDMI;
    pub.enIntfSync = VO_OUTPUT_1080P60;
    if (g_params.viParam.out_same_in == 1) {
        if (HI35xx_COMM_VO_GetWH(&pub.enIntfSync, static_cast<HI_U32>(in_width_), static_cast<HI_U32>(in_height_),
                                 static_cast<HI_U32>(in_frame_rate_)) != 0) {
            PRT("Start HI35xx_COMM_VO_GetWH failed!\n");
            return false;
        }
        PRT("**** stVoPubAttr.enIntfSync %d ****\n", pub.enIntfSync);
    }
    if (SAMPLE_COMM_VO_StartDev(vo_dev_, &pub) != HI_SUCCESS) {
        PRT("Start SAMPLE_COMM_VO_StartDev failed!\n");
        return false;
    }
    HI_U32 w = 0, h = 0, rate = 0;
    if (SAMPLE_COMM_VO_GetWH(pub.enIntfSync, &w, &h, &rate) != HI_SUCCESS) {
        PRT("Start SAMPLE_COMM_VO_GetWH failed!\n");
        return false;
    }
    VO_VIDEO_LAYER_ATTR_S layer;
    memset(&layer, 0, sizeof(layer));
    layer.stDispRect = {0, 0, w, h};
    layer.stImageSize = {w, h};
    layer.u32DispFrmRt = rate;
    const bool big = g_params.viParam.vi_width > 1920 || g_params.viParam.vi_height > 1080;
    layer.enPixFormat = (big && g_params.viParam.out_same_in) ? PIXEL_FORMAT_YUV_SEMIPLANAR_420 : PIXEL_FORMAT_YUV_SEMIPLANAR_422;
    if (SAMPLE_COMM_VO_StartLayer(vo_layer_, &layer) != HI_SUCCESS) {
        PRT("Start SAMPLE_COMM_VO_StartLayer failed!\n");
        return false;
    }
    VO_CSC_S csc;
    if (HI_MPI_VO_GetVideoLayerCSC(vo_layer_, &csc) != HI_SUCCESS) {
        PRT("HI_MPI_VO_GetVideoLayerCSC failed!\n");
        return false;
    }
    csc.u32Luma = static_cast<HI_U32>(str2int(cfg->GetConfig(SoftwareConfig::kLuma)));
    csc.u32Contrast = static_cast<HI_U32>(str2int(cfg->GetConfig(SoftwareConfig::kContrast)));
    csc.u32Hue = static_cast<HI_U32>(str2int(cfg->GetConfig(SoftwareConfig::kHue)));
    csc.u32Satuature = static_cast<HI_U32>(str2int(cfg->GetConfig(SoftwareConfig::kSaturation)));
    if (HI_MPI_VO_SetVideoLayerCSC(vo_layer_, &csc) != HI_SUCCESS) {
        PRT("HI_MPI_VO_SetVideoLayerCSC failed!\n");
        return false;
    }
    VO_HDMI_PARAM_S hdmi;
    if (HI_MPI_VO_GetHdmiParam(vo_dev_, &hdmi) != HI_SUCCESS) {
        PRT("HI_MPI_VO_GetHdmiParam failed!\n");
        return false;
    }
    hdmi.stHdmiCSC.u32Luma = 49;
    if (HI_MPI_VO_SetHdmiParam(vo_dev_, &hdmi) != HI_SUCCESS) {
        PRT("HI_MPI_VO_SetHdmiParam failed!\n");
        return false;
    }
    if (HI35xx_COMM_HdmiInit(pub.enIntfSync, mode, g_params.viParam.ai_sample_rate) != 0) {
        PRT("Start HI35xx_COMM_HdmiInit failed!\n");
        return false;
    }
    if (HI35xx_COMM_VO_StartChn(vo_layer_, vo_chn_) != 0) {
        PRT("Start SAMPLE_COMM_VO_StartChn failed!\n");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- no-signal picture

int HimppMaster::UserPicture(bool again) {
    VI_USERPIC_ATTR_S attr;
    memset(&attr, 0, sizeof(attr));
    attr.bPub = HI_TRUE;
    attr.enUsrPicMode = VI_USERPIC_MODE_BGC;
    attr.unUsrPic.stUsrPicBg.u32BgColor = kNoSignalColour;

    const int mode = g_params.viParam.bg_mode;
    const bool usesFile = mode == 1 || mode == 2;
    FILE* file = nullptr;
    if (usesFile) {
        const std::string path = PicturePath(mode == 1 ? "picture.yuv" : "bg.jpg");
        file = fopen(box::HostPath(path).c_str(), "rb");
        if (file == nullptr && !again) printf("open user pic error\n");
    }
    if (file != nullptr) {
        VIDEO_FRAME_INFO_S frame;
        HI35xx_StructureVFrmInfo(&frame, kUserPicBlock, kUserPicWidth, kUserPicHeight);
        if (!again) {
            // What is not drawn of the picture (a small or broken file) shows
            // the no-signal colour, never what the block held before.
            HI35xx_PaddingYUV420FrameYUV(&frame, 0, 0, kUserPicWidth, kUserPicHeight, YuvOf(kNoSignalColour));
        }
        HI_U8* luma = static_cast<HI_U8*>(frame.stVFrame.pVirAddr[0]);
        HI_U8* chroma = static_cast<HI_U8*>(frame.stVFrame.pVirAddr[1]);
        if (mode == 2 && again) {
            if (user_pic_decoded_ && luma != nullptr) {
                const HI_U32 stride = frame.stVFrame.u32Stride[0];
                const HI_U8* src = g_kept.pixels.data();
                for (HI_U32 y = 0; y < g_kept.height; ++y) memcpy(luma + y * stride, src + y * g_kept.width, g_kept.width);
                src += static_cast<size_t>(g_kept.width) * g_kept.height;
                for (HI_U32 y = 0; y < g_kept.height / 2; ++y)
                    memcpy(chroma + y * stride, src + y * g_kept.width, g_kept.width);
            }
        } else if (mode == 2) {
            std::vector<unsigned char> data(kJpegLimit);
            size_t size = fread(data.data(), 1, data.size(), file);
            const bool whole = fgetc(file) == EOF;
            if (whole && size >= 4 && data[0] == 0xFF && data[1] == 0xD8 && data[size - 2] == 0xFF &&
                data[size - 1] == 0xD9) {
                printf("Load Jpeg %d\n", static_cast<int>(size));
                VDEC_STREAM_S stream;
                memset(&stream, 0, sizeof(stream));
                stream.pu8Addr = data.data();
                stream.u32Len = static_cast<HI_U32>(size);
                stream.bEndOfFrame = HI_TRUE;
                if (HI_MPI_VDEC_SendStream(0, &stream, -1) == HI_SUCCESS) {
                    printf("HI_MPI_VDEC_SendStream ok\n");
                    HI_S32 rc = HI_MPI_VDEC_GetImage(0, &g_media.bg_picture, -1);
                    if (rc != HI_SUCCESS) {
                        printf("HI_MPI_VDEC_GetImage failed with %#x!\n", rc);
                    } else {
                        const VIDEO_FRAME_S& v = g_media.bg_picture.stVFrame;
                        Hi35xx_IVE_DmaCopy(&frame, &g_media.bg_picture, 0, 0, 0, 0, static_cast<int>(v.u32Width),
                                           static_cast<int>(v.u32Height), true, true);
                        // Kept for ReSetUserPic, which shows this picture even
                        // when the file changes later.
                        g_kept.width = std::min<HI_U32>(v.u32Width, kUserPicWidth);
                        g_kept.height = std::min<HI_U32>(v.u32Height, kUserPicHeight);
                        g_kept.pixels.resize(static_cast<size_t>(g_kept.width) * g_kept.height * 3 / 2);
                        if (luma != nullptr) {
                            const HI_U32 stride = frame.stVFrame.u32Stride[0];
                            HI_U8* dst = g_kept.pixels.data();
                            for (HI_U32 y = 0; y < g_kept.height; ++y)
                                memcpy(dst + y * g_kept.width, luma + y * stride, g_kept.width);
                            dst += static_cast<size_t>(g_kept.width) * g_kept.height;
                            for (HI_U32 y = 0; y < g_kept.height / 2; ++y)
                                memcpy(dst + y * g_kept.width, chroma + y * stride, g_kept.width);
                            user_pic_decoded_ = true;
                        }
                        HI_MPI_VDEC_ReleaseImage(0, &g_media.bg_picture);
                    }
                }
            }
        } else if (mode == 1 && luma != nullptr) {
            const HI_U32 stride = frame.stVFrame.u32Stride[0];
            for (HI_U32 y = 0; y < kUserPicHeight; ++y)
                if (fread(luma + y * stride, 1, kUserPicWidth, file) != kUserPicWidth) break;
            for (HI_U32 y = 0; y < kUserPicHeight / 2; ++y)
                if (fread(chroma + y * stride, 1, kUserPicWidth, file) != kUserPicWidth) break;
        }
        fclose(file);
        attr.enUsrPicMode = VI_USERPIC_MODE_PIC;
        attr.unUsrPic.stUsrPicFrm = frame;
    }
    HI_S32 rc = HI_MPI_VI_SetUserPic(vi_chn_, &attr);
    if (rc != HI_SUCCESS) printf("HI_MPI_VI_SetUserPic failed with 0x%x!\n", rc);
    if (again) printf("ReSetUserPic\n");
    return 1;
}

int HimppMaster::SetUserPic() { return UserPicture(false); }

int HimppMaster::ReSetUserPic() { return UserPicture(true); }

int HimppMaster::EnableUserPic() {
    VI_CHN_ATTR_S attr;
    HI_S32 rc = HI_MPI_VI_GetChnAttr(vi_chn_, &attr);
    if (rc == HI_SUCCESS) {
        attr.s32SrcFrameRate = 60;
        attr.s32DstFrameRate = 60;
        rc = HI_MPI_VI_SetChnAttr(vi_chn_, &attr);
    }
    if (rc != HI_SUCCESS) printf("chn %d failed with %#x!\n", vi_chn_, rc);
    for (int chn = vi_chn_; chn <= vi_chn_ + 1; ++chn) {
        rc = HI_MPI_VI_EnableUserPic(chn);
        if (rc != HI_SUCCESS) printf("HI_MPI_VI_EnableUserPic chn%d failed with 0x%x!\n", chn, rc);
    }
    return 1;
}

int HimppMaster::DisableUserPic() {
    for (int chn = vi_chn_; chn <= vi_chn_ + 1; ++chn) {
        HI_S32 rc = HI_MPI_VI_DisableUserPic(chn);
        if (rc != HI_SUCCESS) printf("HI_MPI_VI_DisableUserPic chn%d failed with 0x%x!\n", chn, rc);
    }
    return 1;
}

int InitHisiSysterm() {
    std::shared_ptr<HimppMaster> himpp = Singleton<HimppMaster>::instance();
    return InitHisiSysterm(*himpp);
}

int VencModuleInitFromParam(HimppMaster& himpp) {
    const VI_PARAM_S& p = g_params.viParam;
    SIZE_S sizes[3];
    for (int i = 0; i < 3; ++i) sizes[i] = {p.venc_size[i].width, p.venc_size[i].height};
    return himpp.VencModuleInit(sizes[0], sizes[1], sizes[2], p.venc_type, p.rc_mode, p.profile, p.gop, p.bit_rate,
                                p.vi_frame_rate, p.dst_frame_rate, p.min_qp, p.max_qp, p.min_i_qp, p.i_qp, p.p_qp,
                                p.stat_time, p.min_i_prop, p.max_i_prop);
}

int InitHisiSysterm(HimppMaster& master) {
    HimppMaster* himpp = &master;
    VI_PARAM_S& p = g_params.viParam;
    himpp->InitHimpp();
    himpp->VpssModuleInit();
    RECT_S rect = {static_cast<HI_S32>(p.vi_rect_x), static_cast<HI_S32>(p.vi_rect_y), p.vi_rect_width,
                   p.vi_rect_height};
    himpp->ViModuleInit(rect, p.vi_scan_mode, static_cast<unsigned>(p.vi_frame_rate));
    VencModuleInitFromParam(*himpp);
    if (p.snap_enable) himpp->SnapModuleInit(SIZE_S{p.snap_width, p.snap_height});
    himpp->VdecModuleInit(0);
    himpp->SetUserPic();
    himpp->BindPreViewSys();
    himpp->EnableUserPic();
    himpp->AudioModuleInit(p.audio_mode, static_cast<AUDIO_SAMPLE_RATE_E>(p.ai_sample_rate.load()));
    himpp->VoModeuleInit();
    return 1;
}

void OpenRtspStreams() {
    for (int i = 0; i < g_params.viParam.stream_count && i < 3; ++i) {
        char name[16];
        snprintf(name, sizeof(name), "/%d", i);
        rtsp_audio_param audio = {1, g_params.viParam.ai_sample_rate};
        const int audio_track = i < kAudioRtspStreams ? g_params.a_type : AUDIO_NULL;
        g_media.rtsp_stream[i] = crtsps_openstream(static_cast<video_type>(g_params.v_type[i].load()),
                                                   static_cast<audio_type>(audio_track), name, &audio);
    }
}
