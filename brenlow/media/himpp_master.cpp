#include "media/himpp_master.h"

#define LOG_TAG "HimppMaster"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "box_root.h"
#include "command_runner.h"
#include "common_fun.h"
#include "elog.h"
#include "shell/global.h"
#include "media/hi35xx_comm_fun.h"
#include "media/hi_lowlatency_frame.h"
#include "mpi_vdec.h"
#include "mpi_vi.h"
#include "mpi_vo.h"
#include "mpi_vpss.h"
#include "sample_comm.h"
#include "sim_registers.h"

namespace {

// A box that fails this early after boot is most likely kept down by what it
// stored last; later failures keep the settings.
const long kFreshBootSeconds = 39;

const char kBoardSd[] = "KTPA2301fd_310_V1";  // the board with a standard-definition output

// Which flag of moduleUp each module keeps.
enum ModuleFlag { kFlagAi = 0, kFlagAo, kFlagVdec, kFlagVenc, kFlagVo, kFlagVpss, kFlagVi };

// ---- board table: board id -> audio devices ----
// Each cell is device/work mode/codec/clock select; kNo is an absent device.
using Dev = HimppMaster::AUDIO_DEV_ATTR_S;
constexpr Dev kNo = {-1, 6, 0, 0};
constexpr Dev D(int dev, int mode, int codec, int clk) { return {dev, mode, codec, clk}; }

struct BoardRow {
    const char* board;
    Dev ai[3];  // HDMI, 3.5 mm, I2S
    Dev ao[3];
};

const BoardRow kBoardRows[] = {
    {"KTPB2301fd_100_V1", {D(0, 1, 0, 0), D(2, 0, 0, 0), kNo}, {D(2, 0, 0, 0), D(0, 0, 0, 0), kNo}},
    {"KTPB2301fd_100_V2", {D(0, 1, 0, 0), D(2, 0, 0, 0), kNo}, {D(2, 0, 0, 0), D(0, 0, 0, 0), kNo}},
    {"KTPB2301fd_100_V3", {D(0, 1, 0, 0), D(2, 0, 0, 0), kNo}, {D(2, 0, 0, 0), D(0, 0, 0, 0), kNo}},
    {"KTPB2301fd_110_V1", {D(0, 1, 0, 0), D(2, 0, 0, 0), kNo}, {D(2, 0, 0, 0), D(0, 0, 0, 0), kNo}},
    {"KTPA2301fd_300_V1", {D(2, 0, 1, 0), D(2, 0, 1, 0), kNo}, {D(2, 0, 0, 0), D(0, 0, 0, 0), kNo}},
    {"KTPA2301fd_300_V2", {D(0, 1, 1, 0), D(2, 1, 1, 0), kNo}, {D(2, 0, 0, 0), D(0, 1, 0, 0), kNo}},
    {"KTPB2301fd_100_V4", {D(0, 1, 1, 0), D(2, 1, 1, 0), kNo}, {D(2, 0, 0, 0), D(0, 1, 0, 0), kNo}},
    {"KTPB2301fd_200_V1", {D(1, 1, 0, 0), D(0, 1, 0, 0), kNo}, {D(2, 0, 0, 0), D(1, 0, 0, 0), kNo}},
    {"KTPB2301fd_210_V1", {D(1, 1, 0, 0), D(0, 1, 0, 0), kNo}, {D(2, 0, 0, 0), D(1, 0, 0, 0), kNo}},
    {"KTPA2301fd_100_V1", {kNo, kNo, kNo}, {D(2, 0, 0, 0), D(0, 0, 0, 0), kNo}},
    {"KTPA2301fd_400_V1", {D(0, 1, 0, 0), D(2, 0, 0, 0), D(1, 1, 0, 0)},
     {D(2, 0, 0, 0), D(0, 0, 0, 0), D(1, 0, 0, 0)}},
    {"KTPA2301fd_310_V1", {D(2, 0, 1, 0), D(2, 0, 1, 0), D(0, 1, 1, 0)},
     {D(2, 0, 0, 0), D(0, 0, 0, 0), D(1, 1, 0, 0)}},
    {"KTPB23014d4_7000_V1", {D(0, 1, 0, 0), D(1, 1, 0, 0), kNo}, {D(1, 0, 0, 0), D(0, 0, 0, 0), kNo}},
    {"KTPB23014d4_7010_V1", {D(0, 1, 0, 0), D(1, 1, 0, 0), kNo}, {D(1, 0, 0, 0), D(0, 0, 0, 0), kNo}},
    {"KTPC23014d4_7000_V1", {D(0, 1, 0, 0), D(1, 1, 0, 0), kNo}, {D(1, 0, 0, 0), D(0, 0, 0, 0), kNo}},
    {"KTPB23015d_7100_V1", {D(0, 1, 0, 0), D(1, 1, 0, 0), kNo}, {D(1, 0, 0, 0), D(0, 0, 0, 0), kNo}},
    {"KTPA2301fa_100_V1", {D(0, 1, 1, 0), D(2, 1, 1, 0), kNo}, {D(2, 0, 0, 0), D(0, 1, 1, 0), kNo}},
    {"KTPB2301fa_100_V1", {D(0, 1, 0, 0), D(2, 1, 1, 0), kNo}, {D(2, 0, 0, 0), D(0, 1, 1, 0), kNo}},
    {"KTPA2301fa_200_V1", {D(0, 1, 0, 0), D(0, 1, 1, 0), kNo}, {D(2, 0, 0, 0), D(0, 1, 1, 0), kNo}},
    {"KTPA230240_100_V1", {D(0, 0, 1, 1), D(0, 0, 1, 1), kNo}, {D(1, 0, 0, 0), D(0, 0, 0, 0), kNo}},
    {"KTPA230240_200_V1", {kNo, D(0, 0, 0, 0), kNo}, {D(1, 0, 0, 0), D(0, 0, 0, 0), kNo}},
    {"KTPB230240_100_V1", {kNo, kNo, kNo}, {kNo, kNo, kNo}},
    {"KTPB23015d_500_V1", {D(0, 1, 0, 0), D(1, 1, 0, 0), kNo}, {D(1, 0, 0, 0), D(0, 0, 0, 0), kNo}},
    {"KTPB23015d_510_V1", {D(0, 1, 0, 0), D(1, 1, 0, 0), kNo}, {D(1, 0, 0, 0), D(0, 0, 0, 0), kNo}},
    {"KTPB23014d4_100_V1", {D(0, 1, 0, 0), D(1, 1, 0, 0), kNo}, {D(1, 0, 0, 0), D(0, 0, 0, 0), kNo}},
    {"KTPB23015d_860_V1", {D(0, 1, 0, 0), D(1, 1, 0, 0), kNo}, {D(1, 0, 0, 0), D(0, 0, 0, 0), kNo}},
};

// ---- capture table: board id -> capture device and channel ----
struct CaptureRow {
    const char* board;
    int viDev;
    int viChn;
    bool registers;     // write the capture input registers
    bool singleEdge;    // clock edge := single up
    bool dataReversed;  // data reversal := 1
};

const CaptureRow kCaptureRows[] = {
    {"KTPB2301fd_200_V1", 2, 8, false, false, false},
    {"KTPB2301fd_210_V1", 2, 8, false, false, false},
    {"KTPB23014d4_7000_V1", 0, 0, true, true, true},
    {"KTPB23014d4_7010_V1", 0, 0, true, true, true},
    {"KTPC23014d4_7000_V1", 0, 0, true, true, true},
    {"KTPB23015d_510_V1", 0, 0, true, true, true},
    {"KTPB23015d_7100_V1", 0, 0, true, false, false},
    {"KTPB23015d_500_V1", 0, 0, true, false, false},
    {"KTPB23015d_860_V1", 0, 0, true, false, false},
    {"KTPA230240_100_V1", 0, 0, false, false, false},
    {"KTPA230240_200_V1", 0, 0, false, false, false},
    {"KTPB230240_100_V1", 0, 0, false, false, false},
    {"KTPB23014d4_100_V1", 0, 0, false, false, false},
    {"KTPB2301fd_110_V1", 4, 16, false, true, false},
    {"KTPA2301fd_400_V1", 1, 4, false, true, false},
};
const CaptureRow kDefaultCapture = {"", 4, 16, false, false, false};

// The capture device attributes every board starts from (BT.1120 with
// separate buses, one 1920 x 1080 progressive input).
VI_DEV_ATTR_S ViDevAttrTemplate() {
    VI_DEV_ATTR_S a;
    memset(&a, 0, sizeof(a));
    a.enIntfMode = VI_MODE_BT1120_STANDARD;
    a.enWorkMode = VI_WORK_MODE_1Multiplex;
    a.au32CompMask[0] = 0xFF000000;
    a.au32CompMask[1] = 0x00FF0000;
    a.enClkEdge = VI_CLK_EDGE_DOUBLE;
    a.s32AdChnId[0] = a.s32AdChnId[1] = a.s32AdChnId[2] = a.s32AdChnId[3] = -1;
    a.enDataSeq = VI_INPUT_DATA_UVUV;
    a.stSynCfg.enVsync = VI_VSYNC_PULSE;
    a.stSynCfg.stTimingBlank.u32HsyncAct = 1920;
    a.stSynCfg.stTimingBlank.u32VsyncVact = 1080;
    a.enDataPath = VI_PATH_BYPASS;
    a.enInputDataType = VI_DATA_TYPE_YUV;
    a.bDataRev = HI_FALSE;
    return a;
}

VENC_INFO_S ChannelDefaults() {
    VENC_INFO_S v;
    memset(&v, 0, sizeof(v));
    v.s32PayloadType = PT_H264;
    v.s32RcMode = 0;
    v.s32SrcWidth = 1920;
    v.s32SrcHeight = 1080;
    v.s32DstWidth = 1920;
    v.s32DstHeight = 1080;
    v.s32Profile = 2;
    v.s32Gop = 10;
    v.s32BitRate = 10000;
    v.s32Quality = 0;
    v.s32SrcFrmRate = 30;
    v.s32DstFrmRate = 30;
    v.s32SameInput = 1;
    return v;
}

// Whole seconds since boot from /proc/uptime; -1 when unknown.
long UptimeSeconds() {
    std::string text = ReadSthFile("/proc/uptime", true);
    if (text == "null" || text.empty() || text[0] < '0' || text[0] > '9') return -1;
    return strtol(text.c_str(), nullptr, 10);
}

// Removes /data/media.* and /data/software.ini under the filesystem root.
void RemoveStoredSettings() {
    std::string dataDir = box::HostPath("/data");
    if (DIR* dir = opendir(dataDir.c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (strncmp(entry->d_name, "media.", 6) == 0) unlink((dataDir + "/" + entry->d_name).c_str());
        }
        closedir(dir);
    }
    unlink(box::HostPath("/data/software.ini").c_str());
}

}  // namespace

int RestartAfterFailedBringUp() {
    long up = UptimeSeconds();
    if (up >= 0 && up <= kFreshBootSeconds) {
        log_a("media platform failed %ld s after boot: stored media layouts and software settings removed", up);
        RemoveStoredSettings();
    }
    return box::RunCommand("reboot -f");
}

// ---------------------------------------------------------------- object

HimppMaster::HimppMaster() {
    for (VENC_INFO_S& v : vencInfo) v = ChannelDefaults();
    snapInfo = ChannelDefaults();
    memset(mcastParam, 0, sizeof(mcastParam));
    viDevAttr = ViDevAttrTemplate();
    InitBoardTable();
    const BoardRow& first = kBoardRows[0];
    for (int i = 0; i < 3; ++i) {
        audioAttr.stAi[i] = first.ai[i];
        audioAttr.stAo[i] = first.ao[i];
    }
    ptsCalc = new calc_pts(60);
}

HimppMaster::~HimppMaster() { Teardown(); }

void HimppMaster::InitBoardTable() {
    for (const BoardRow& row : kBoardRows) {
        AIO_DEV_ATTR_S attr;
        for (int i = 0; i < 3; ++i) {
            attr.stAi[i] = row.ai[i];
            attr.stAo[i] = row.ao[i];
        }
        boardTable[row.board] = attr;
    }
}

void HimppMaster::SetHardwareInfo(const std::string& board) {
    log_d("SetHardwareInfo %s", board.c_str());
    boardId = board;
}

std::string HimppMaster::GetHardwareInfo() const { return boardId; }

int HimppMaster::GetAiDev(AUDIO_DEV_E dev, AUDIO_DEV_ATTR_S* out) {
    if (out == nullptr) return -1;
    out->s32DevId = -1;
    auto it = boardTable.find(boardId);
    if (it == boardTable.end() || dev < AUDIO_DEV_HDMI || dev > AUDIO_DEV_I2S) return -1;
    *out = it->second.stAi[dev];
    return out->s32DevId;
}

int HimppMaster::GetAoDev(AUDIO_DEV_E dev, AUDIO_DEV_ATTR_S* out) {
    SAMPLE_SYS_SetReg(0x120F01BC, 1);
    if (out == nullptr) return -1;
    out->s32DevId = -1;
    auto it = boardTable.find(boardId);
    if (it == boardTable.end() || dev < AUDIO_DEV_HDMI || dev > AUDIO_DEV_I2S) return -1;
    *out = it->second.stAo[dev];
    return out->s32DevId;
}

int HimppMaster::AoDevUser() const { return aoUser >= AUDIO_DEV_HDMI && aoUser <= AUDIO_DEV_I2S ? aoDev[aoUser] : -1; }

int HimppMaster::AiDevUser() const {
    const AUDIO_DEV_E user = aiUser;
    return user >= AUDIO_DEV_HDMI && user <= AUDIO_DEV_I2S ? aiDev[user] : -1;
}

int HimppMaster::GetMppModuleState(MODULE_NAME_E module) const {
    switch (module) {
        case MODULE_AI: return moduleUp[kFlagAi];
        case MODULE_AO: return moduleUp[kFlagAo];
        case MODULE_VDEC: return moduleUp[kFlagVdec];
        case MODULE_VENC: return moduleUp[kFlagVenc];
        case MODULE_VPSS: return moduleUp[kFlagVpss];
        case MODULE_VO: return moduleUp[kFlagVo];
    }
    log_e("input parameter error");
    return 0;
}

VENC_INFO_S HimppMaster::GetVencStreamParam(int i) const {
    {
        std::lock_guard<std::mutex> lock(vencLock);
        if (i >= 0 && i < 4) return vencInfo[i];
        if (i == 4) return snapInfo;
    }
    VENC_INFO_S none;
    memset(&none, 0, sizeof(none));
    return none;
}

void HimppMaster::SetVencStreamParam(int i, const VENC_INFO_S& info) {
    std::lock_guard<std::mutex> lock(vencLock);
    if (i >= 0 && i < 4)
        vencInfo[i] = info;
    else if (i == 4)
        snapInfo = info;
}

void HimppMaster::SetVencStreamParam(const VENC_INFO_S* list, unsigned n) {
    log_d("SetVencStreamParam %u", n);
    if (list == nullptr) return;
    unsigned count = std::min<unsigned>(n, std::min<unsigned>(vencChnCnt, 4));
    std::lock_guard<std::mutex> lock(vencLock);
    for (unsigned i = 0; i < count; ++i) {
        const VENC_INFO_S& e = list[i];
        HI35xx_COMM_VENC_Attr(&vencInfo[i], static_cast<PAYLOAD_TYPE_E>(e.s32PayloadType), SIZE_S{3840, 2160},
                              SIZE_S{static_cast<HI_U32>(e.s32DstWidth), static_cast<HI_U32>(e.s32DstHeight)}, 60,
                              static_cast<HI_U32>(e.s32DstFrmRate), static_cast<HI_U32>(e.s32Gop), 2, 0,
                              static_cast<HI_U32>(20000 - 9000 * e.s32Quality),
                              static_cast<HI_U32>(e.s32SameInput));
    }
}

MCAST_STREAM_PARAM_S HimppMaster::GetVencMcastStreamParam(VENC_MULTICAST_MOD_E mod) const {
    if (mod < 0 || mod > 4) {
        MCAST_STREAM_PARAM_S none;
        memset(&none, 0, sizeof(none));
        return none;
    }
    std::lock_guard<std::mutex> lock(mcastLock);
    return mcastParam[mod];
}

void HimppMaster::SetVencMcastStreamParam(VENC_MULTICAST_MOD_E mod, const MCAST_STREAM_PARAM_S& param) {
    log_d("SetVencMcastStreamParam %d %d %.23s:%d", static_cast<int>(mod), param.bEnable, param.szIp, param.s32Port);
    if (mod < 0 || mod > 4) return;
    std::lock_guard<std::mutex> lock(mcastLock);
    mcastParam[mod] = param;
    // Senders read the address as a C string: keep it terminated.
    mcastParam[mod].szIp[sizeof(mcastParam[mod].szIp) - 1] = '\0';
}

void HimppMaster::SetSnapPackInterval(const unsigned& microseconds) { snapPackInterval = microseconds; }

void HimppMaster::SetSnapCropSize(const hiSIZE_S& size) {
    log_d("SetSnapCropSize %ux%u", size.u32Width, size.u32Height);
    snapCropSize = size;
}

// ---------------------------------------------------------------- bring-up

void HimppMaster::InitHimpp(hiSIZE_S* voSizeOut, int* frameRateOut, int sync, hiSIZE_S maxPicture, int vdecChn,
                            int vpssGrp, int vencChn) {
    log_d("InitHimpp sync %d max %ux%u vdec %d vpss %d venc %d", sync, maxPicture.u32Width, maxPicture.u32Height,
          vdecChn, vpssGrp, vencChn);
    bool failed = false;

    // The per-channel tables of the players and the display loop hold
    // kMaxStreamDecoders entries, and the JPEG channels numbered after the
    // stream decoders must stay below the extra channels 32 and 33.
    int streamDecoders = std::max(0, std::min(vdecChn, kMaxStreamDecoders));
    if (streamDecoders != vdecChn) log_w("decoder channel count %d clamped to %d", vdecChn, streamDecoders);
    if (g_shell.gVdecChnMax > kMaxStreamDecoders || g_shell.gVdecChnMax < 0) g_shell.gVdecChnMax = streamDecoders;

    VB_CONF_S vbConf;
    HI35xx_COMM_SysConf(&vbConf, maxPicture, 32);
    if (SAMPLE_COMM_SYS_Init(&vbConf) != HI_SUCCESS) {
        log_a("init sys failed!");
        failed = true;
    }

    VB_CONF_S modConf;
    HI35xx_COMM_VDEC_ModCommPoolConf(&modConf, PT_H264, &maxPicture, streamDecoders);
    if (SAMPLE_COMM_VDEC_InitModCommVb(&modConf) != HI_SUCCESS) {
        log_a("init mod common vb failed!");
        failed = true;
    }

    if (HI35xx_COMM_SYS_MemConfig(streamDecoders, vpssGrp, vencChn, 0) != HI_SUCCESS) {
        log_a("sys mem config failed");
        failed = true;
    }

    HI_U32 width = voSizeOut ? voSizeOut->u32Width : 1920;
    HI_U32 height = voSizeOut ? voSizeOut->u32Height : 1080;
    HI_U32 rate = frameRateOut ? static_cast<HI_U32>(*frameRateOut) : 60;
    if (sync == VO_OUTPUT_USER) {
        width = static_cast<HI_U32>(g_shell.gstUserRes.Hact);
        height = static_cast<HI_U32>(g_shell.gstUserRes.Vact);
        rate = g_shell.gstUserRes.RefreshRate > 0 ? static_cast<HI_U32>(g_shell.gstUserRes.RefreshRate) : 60;
    } else {
        HI_U32 w = 0, h = 0, r = 0;
        if (SAMPLE_COMM_VO_GetWH(static_cast<VO_INTF_SYNC_E>(sync), &w, &h, &r) != HI_SUCCESS) {
            log_a("SAMPLE_COMM_VO_GetWH failed!");
            failed = true;
        } else {
            width = w;
            height = h;
            rate = r;
        }
    }
    if (voSizeOut != nullptr) *voSizeOut = {width, height};
    if (frameRateOut != nullptr) *frameRateOut = static_cast<int>(rate);

    const HI_U32 poolWidth = width >= 3840 ? 3904 : width + 64;
    const HI_U32 poolHeight = std::min<HI_U32>(height, 2160);
    bool poolFailed = HI35xx_VB_PoolInit(poolWidth, poolHeight, 12) != HI_SUCCESS;
    if (poolFailed) {
        log_a("HI35xx_VB_PoolInit failed!");
        failed = true;
    } else {
        vdecSize = {320, 180};
        voSize = {width, height};
        vdecChnCnt = streamDecoders;
        vpssGrpCnt = vpssGrp;
        voIntfSync = static_cast<VO_INTF_SYNC_E>(sync);
        voFrameRate = static_cast<int>(rate);
    }

    if (!failed) {
        log_i("Load HIMPP succeed");
        return;
    }
    RestartAfterFailedBringUp();
}

int HimppMaster::AllModuleInit(int aiMode_, int aoMode_, int rate, int vdecMode, int rotate, int model, int hdmiMode,
                               unsigned bgColor, unsigned noInputColor) {
    log_d("AllModuleInit %d %d %d %d %d %d %d %#x %#x", aiMode_, aoMode_, rate, vdecMode, rotate, model, hdmiMode,
          bgColor, noInputColor);
    int result = 0;
    if (AudioModuleInit(aiMode_, aoMode_, rate) != 0) {
        log_a("HiMpp <audio module> init failed!");
        result = -1;
    }
    if (VdecModuleInit(vdecSize, static_cast<unsigned>(vdecChnCnt), static_cast<VIDEO_MODE_E>(vdecMode),
                       static_cast<ROTATE_E>(rotate)) != 0) {
        log_a("HiMpp <vdec module> init failed!");
        result = -1;
    }
    if (VpssModuleInit(voSize, vdecSize, static_cast<unsigned>(vpssGrpCnt)) != 0) {
        log_a("HiMpp <vpss module> init failed!");
        result = -1;
    }
    if (VoModuleInit(voIntfSync, voSize, static_cast<unsigned>(voFrameRate), model,
                     static_cast<HI_HDMI_VIDEO_MODE_E>(hdmiMode), bgColor) != 0) {
        log_a("HiMpp <vo module> init failed!");
        result = -1;
    }
    if (ViModuleInit(hiRECT_S{0, 0, 1920, 1080}, VI_SCAN_PROGRESSIVE, noInputColor) != 0) {
        log_a("HiMpp <vi module> init failed!");
        result = -1;
    }
    return result;
}

int HimppMaster::VdecModuleInit(hiSIZE_S size, unsigned count, VIDEO_MODE_E mode, ROTATE_E rotate) {
    const int streams = static_cast<int>(std::min<unsigned>(count, kMaxStreamDecoders));
    VDEC_CHN_ATTR_S attr;
    auto startStream = [&](int chn) {
        HI35xx_COMM_VDEC_ChnAttr(&attr, PT_H264, size, mode);
        if (HI35xx_COMM_VDEC_Start(chn, &attr, rotate) != HI_SUCCESS) {
            log_e("HI35xx_COMM_VDEC_Start(chn:%d) failed!", chn);
            return false;
        }
        return true;
    };
    auto startJpeg = [&](int chn, SIZE_S jpegSize) {
        HI35xx_COMM_VDEC_ChnAttr(&attr, PT_JPEG, jpegSize, VIDEO_MODE_FRAME);
        if (HI35xx_COMM_VDEC_Start(chn, &attr, rotate) != HI_SUCCESS) {
            log_e("HI35xx_COMM_VDEC_Start(chn:%d\xEF\xBC\x8CJPEG) failed!", chn);
            return false;
        }
        return true;
    };

    for (int chn = 0; chn < streams; ++chn)
        if (!startStream(chn)) return -1;
    for (int chn : {32, 33})
        if (!startStream(chn)) return -1;
    int chn = streams;
    for (; chn <= g_shell.gVdecChnMax + 8; ++chn)
        if (!startJpeg(chn, SIZE_S{256, 144})) return -1;
    if (!startJpeg(chn, SIZE_S{1920, 1080})) return -1;

    vdecChnCnt = chn + 1;
    vdecRotate = rotate;
    vdecVideoMode = mode;
    moduleUp[kFlagVdec] = 1;
    log_i("himpp vdec module init succeed!");
    return 0;
}

int HimppMaster::VdecModuleDestroy() {
    for (int chn = 0; chn < vdecChnCnt; ++chn) HI35xx_COMM_VDEC_Stop(chn);
    HI35xx_COMM_VDEC_Stop(32);
    HI35xx_COMM_VDEC_Stop(33);
    moduleUp[kFlagVdec] = 0;
    log_i("himpp vdec module destroy succeed!");
    return 0;
}

int HimppMaster::VpssModuleInit(hiSIZE_S chnSize, hiSIZE_S /*secondSize*/, unsigned groups) {
    SIZE_S maxSize = {3840, 2160};
    log_i("vpss size width: %d, height: %d", maxSize.u32Width, maxSize.u32Height);

    VPSS_MOD_PARAM_S modParam;
    memset(&modParam, 0, sizeof(modParam));
    HI_MPI_VPSS_GetModParam(&modParam);
    modParam.u32VpssVbSource = 2;
    modParam.u32VpssSplitNodeNum = 0;
    HI_MPI_VPSS_SetModParam(&modParam);

    if (HI35xx_COMM_VPSS_Start(static_cast<HI_S32>(groups), &maxSize, &chnSize, 1, nullptr) != HI_SUCCESS) {
        log_e("HI35xx_COMM_VPSS_Start failed");
        return -1;
    }

    if (IsBoard(kBoardSd)) {
        // Group 5 feeds the standard-definition output, turned for its
        // portrait panel, with the overlay region on top.
        const VPSS_GRP grp = 5;
        VPSS_CHN_MODE_S mode;
        HI_S32 ret = HI_MPI_VPSS_GetChnMode(grp, 0, &mode);
        if (ret != HI_SUCCESS) {
            SAMPLE_PRT("HI_MPI_VPSS_GetChnMode failed with %#x\n", static_cast<unsigned>(ret));
            return -1;
        }
        mode.enChnMode = VPSS_CHN_MODE_USER;
        mode.u32Width = 720;
        mode.u32Height = 576;
        mode.enPixelFormat = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
        mode.stFrameRate.s32SrcFrmRate = g_shell.gDispFrmRt;
        mode.stFrameRate.s32DstFrmRate = sdFrameRate;
        ret = HI_MPI_VPSS_SetChnMode(grp, 0, &mode);
        if (ret != HI_SUCCESS) {
            SAMPLE_PRT("HI_MPI_VPSS_SetChnMode failed with %#x\n", static_cast<unsigned>(ret));
            return -1;
        }
        ret = HI_MPI_VPSS_SetDepth(grp, 0, 2);
        if (ret != HI_SUCCESS) {
            SAMPLE_PRT("HI_MPI_VPSS_SetDepthfailed with %#x\n", static_cast<unsigned>(ret));
            return -1;
        }
        ret = HI_MPI_VPSS_SetRotate(grp, 0, ROTATE_270);
        if (ret != HI_SUCCESS) {
            SAMPLE_PRT("HI_MPI_VPSS_SetRotate failed with %#x\n", static_cast<unsigned>(ret));
            return -1;
        }
        ret = HI35xx_OSD_Start(0, grp, 0, chnSize.u32Width, chnSize.u32Height, 0, 0, 0, 255);
        if (ret != HI_SUCCESS) {
            SAMPLE_PRT("HI35xx_OSD_Start failed with %#x\n", static_cast<unsigned>(ret));
            return -1;
        }
    }

    log_i("himpp vpss module init succeed!");
    moduleUp[kFlagVpss] = 1;
    vpssGrpCnt = static_cast<int>(groups);
    return 0;
}

int HimppMaster::VpssModuleDestroy() {
    if (SAMPLE_COMM_VPSS_Stop(vpssGrpCnt, 1) != HI_SUCCESS) {
        log_e("SAMPLE_COMM_VPSS_Stop failed!");
        return -1;
    }
    if (IsBoard(kBoardSd)) HI35xx_OSD_Destroy(0, 5);
    log_i("himpp vpss module destroy succeed!");
    moduleUp[kFlagVpss] = 0;
    return 0;
}

int HimppMaster::VoModuleInit(VO_INTF_SYNC_E sync, hiSIZE_S size, unsigned rate, OUTPUT_MODEL_E model,
                              HI_HDMI_VIDEO_MODE_E hdmiMode, unsigned bgColor) {
    if (aoUser == AUDIO_DEV_HDMI) {
        HI_U32 audioRate = moduleUp[kFlagAo] ? static_cast<HI_U32>(audioSampleRate) : 48000;
        HI35xx_COMM_HdmiInit(sync, 1, hdmiMode, audioRate);
    } else {
        HI35xx_COMM_HdmiInit(sync, model, hdmiMode, AUDIO_SAMPLE_RATE_BUTT);
    }

    if (HI35xx_COMM_VO_StartDevLayer(0, sync, size.u32Width, size.u32Height, rate, bgColor) != HI_SUCCESS) {
        log_e("HI35xx_COMM_VO_StartDevLayer failed");
        return -1;
    }
    if (HI35xx_COMM_VO_PipStart(0, size.u32Width, size.u32Height, rate) != HI_SUCCESS) {
        log_e("HI35xx_COMM_VO_PipStart failed!");
        return -1;
    }
    FbModuleInit(sync, size);

    if (IsBoard(kBoardSd)) {
        if (HI35xx_COMM_VO_StartDevLayer(VO_DEV_DSD0, VO_OUTPUT_PAL, sdSize.u32Width, sdSize.u32Height,
                                         static_cast<HI_U32>(sdFrameRate), bgColor) != HI_SUCCESS) {
            log_e("HI35xx_COMM_VO_StartDevLayer failed");
            return -1;
        }
        VO_CHN_ATTR_S chnAttr;
        memset(&chnAttr, 0, sizeof(chnAttr));
        chnAttr.u32Priority = 0;
        chnAttr.stRect = {0, 0, 720, 576};
        chnAttr.bDeflicker = HI_TRUE;
        HI_S32 ret = HI_MPI_VO_SetChnAttr(VO_LAYER_VSD0, 0, &chnAttr);
        if (ret != HI_SUCCESS) {
            log_e("HI_MPI_VO_SetChnAttr(%d) Error = %x!", 0, static_cast<unsigned>(ret));
            return -1;
        }
        ret = HI_MPI_VO_EnableChn(VO_LAYER_VSD0, 0);
        if (ret != HI_SUCCESS) {
            log_e("HI_MPI_VO_EnableChn(%d) Error = %x!", 0, static_cast<unsigned>(ret));
            return -1;
        }
    }

    VO_HDMI_PARAM_S hdmiParam;
    memset(&hdmiParam, 0, sizeof(hdmiParam));
    HI_MPI_VO_GetHdmiParam(0, &hdmiParam);
    hdmiParam.stHdmiCSC.u32Luma = 49;
    HI_MPI_VO_SetHdmiParam(0, &hdmiParam);

    SAMPLE_SYS_SetReg(0x1302D02C, 0x410);
    SAMPLE_SYS_SetReg(0x1302D034, 0x400);
    SAMPLE_SYS_SetReg(0x1302D03C, 0x400);

    log_i("himpp vo module init succeed!");
    moduleUp[kFlagVo] = 1;
    voChnCnt = g_shell.gVoChnMax;
    return 0;
}

int HimppMaster::FbModuleInit(VO_INTF_SYNC_E sync, hiSIZE_S size) {
    if (sync == VO_OUTPUT_3840x2160_30 || sync == VO_OUTPUT_3840x2160_60) {
        // The graphics layer stays 1920 x 1080 in the middle of a 4K screen.
        return HI35xx_COMM_VO_StartGraphicLayer(&fbFd, 1920, 1080, size.u32Width, size.u32Height, 960, 540);
    }
    return HI35xx_COMM_VO_StartGraphicLayer(&fbFd, size.u32Width, size.u32Height, size.u32Width, size.u32Height, 0,
                                            0);
}

int HimppMaster::FbModuleDestory() {
    HI_S32 ret = HI35xx_COMM_VO_StopGraphicLayer(fbFd);
    if (ret == HI_SUCCESS) fbFd = -1;
    return ret;
}

int HimppMaster::VoModuleDestroy() {
    if (HI35xx_COMM_VO_PipStop(0) != HI_SUCCESS) return -1;
    for (int i = 0; i < voChnCnt; ++i) HI35xx_COMM_VO_StopChn(0, i);
    HI35xx_COMM_VO_StopDevLayer(0);
    if (IsBoard(kBoardSd)) {
        HI35xx_COMM_VO_StopChn(VO_DEV_DSD0, 0);
        HI35xx_COMM_VO_StopDevLayer(VO_DEV_DSD0);
    }
    if (HI35xx_COMM_HDMIDeInit() != HI_SUCCESS) return -1;
    log_i("himpp vo module destroy succeed!");
    moduleUp[kFlagVo] = 0;
    return 0;
}

int HimppMaster::ViModuleInit(hiRECT_S capture, VI_SCAN_MODE_E scanMode, unsigned bgColor) {
    const CaptureRow* row = &kDefaultCapture;
    for (const CaptureRow& r : kCaptureRows)
        if (boardId == r.board) row = &r;
    viDev = row->viDev;
    viChn = row->viChn;
    if (row->registers) {
        SAMPLE_SYS_SetReg(0x130D0310, 0xFF000008);
        SAMPLE_SYS_SetReg(0x130D0314, 0xFF000000);
        SAMPLE_SYS_SetReg(0x130D1310, 0xFF000008);
        SAMPLE_SYS_SetReg(0x130D1314, 0xFF000000);
    }
    if (row->singleEdge) viDevAttr.enClkEdge = VI_CLK_EDGE_SINGLE_UP;
    if (row->dataReversed) viDevAttr.bDataRev = HI_TRUE;

    if (HI35xx_COMM_VI_Start(viDev, viChn, capture, &viDevAttr, scanMode) != HI_SUCCESS) {
        log_e("HI35xx_COMM_VI_Start failed!");
        return -1;
    }

    VI_USERPIC_ATTR_S userPic;
    memset(&userPic, 0, sizeof(userPic));
    userPic.bPub = HI_TRUE;
    userPic.enUsrPicMode = VI_USERPIC_MODE_BGC;
    userPic.unUsrPic.stUsrPicBg.u32BgColor = bgColor;
    HI_MPI_VI_SetUserPic(viChn, &userPic);
    viBgColor = bgColor;

    log_i("himpp vi module init succeed!");
    moduleUp[kFlagVi] = 1;
    return 0;
}

int HimppMaster::ViModuleDestroy() {
    DisableViUserPic();
    if (HI35xx_COMM_VI_Stop(viDev, viChn) != HI_SUCCESS) {
        log_e("HI35xx_COMM_VI_Stop(ViDev:%d, ViChn:%d) failed!", viDev.load(), viChn.load());
        return -1;
    }
    log_i("himpp vi module destroy succeed!");
    moduleUp[kFlagVi] = 0;
    return 0;
}

void HimppMaster::Teardown() {
    {
        std::lock_guard<std::mutex> lock(teardownMutex_);
        if (tornDown_) return;
        tornDown_ = true;
    }
    log_d("media engine teardown");
    monitorRun = 0;
    audioRun = 0;
    vencRun = 0;
    StopWbcSnap();
    // The capture, encoder and input-monitor threads notice the cleared
    // flags within their poll periods; destroying the modules under them
    // would pull channels and pools out from under a running call.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (encodeThreads_.load() > 0 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (encodeThreads_.load() > 0) {
        // Their channels and pools stay: the process ends right after, and
        // ending without a teardown beats a fault inside a running call.
        log_e("%d media threads still running at teardown; media left as it is", encodeThreads_.load());
        return;
    }

    FbModuleDestory();

    if (moduleUp[kFlagAi] || moduleUp[kFlagAo]) AudioModuleDestroy();
    if (moduleUp[kFlagVo]) VoModuleDestroy();
    if (moduleUp[kFlagVi]) ViModuleDestroy();
    if (moduleUp[kFlagVpss]) VpssModuleDestroy();
    if (moduleUp[kFlagVdec]) VdecModuleDestroy();
    if (moduleUp[kFlagVenc]) VencModuleDestroy();

    delete ptsCalc;
    ptsCalc = nullptr;
    HI35xx_VB_PoolDestroy();
    SAMPLE_COMM_SYS_Exit();
    log_i("Unload_MPI succeed");

    boardTable.clear();
    rtspServer.reset();
}
