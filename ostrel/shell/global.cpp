#include "osd_title.h"
#include "stream_push.h"
#include "global.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio_g711.h"
#include "common_fun.h"
#include "elog.h"
#include "singleton.h"
#include "software_config.h"

#undef LOG_TAG
#define LOG_TAG "NO_TAG"

char hw_info_[128];
VI_PARAM_S viParam;

bool gb_master = false;
bool vi_master = false;
int vi_sync_time = 0;
char masterIP[20];
char ip_map[20][20];
int ip_num = 0;
int vi_module = 0;
int ttl = 1;
int MultCastCtrl_num = -1;
int varne_rtsp = 0;
int a_type = 0;
int v_type[3] = {0, 0, 0};
aacenc* g_audio_aac = nullptr;
int audio_set = 5;
int ao_set = 0;
int vi_clk_edge = 2;

std::atomic<bool> l_recvrunning{true};
std::atomic<bool> g_MulticastCtrl_running{true};
std::atomic<bool> g_viMulticastsync_running{true};
std::atomic<bool> g_tickrunning{true};
std::atomic<bool> g_vgsline_running{true};
std::atomic<bool> g_snaprunning{true};
std::atomic<bool> l_startloop{true};
std::atomic<bool> pthread_running_viget{true};
std::atomic<bool> pthread_running_loop{true};
std::atomic<bool> audio_running{true};
std::atomic<int> snap_running{1};
std::atomic<bool> pthread_snap_running{true};
std::atomic<bool> audio_loop{true};
std::atomic<int> vi_flag{0};
std::atomic<int> glFrameID{-1};
std::atomic<int> start_mark_flag{0};
std::atomic<bool> single_jpeg_flag{false};
char snap_jpeg_ip[24];
int snap_jpeg_port = 0;
int g_stream[4] = {-1, -1, -1, -1};
std::atomic<int> pts{0};
std::atomic<short> audio_left{0};
std::atomic<short> audio_right{0};
std::atomic<unsigned char> Smcast_ship{1};
std::atomic<unsigned char> Amcast_ship{1};

namespace {

typedef SoftwareConfig C;

const int kMaxSlaves = 20;

// Board lines switched through the board's gpio tool or sysfs.
void Shell(const char* command) {
    std::string ignored;
    LinuxShell(command, ignored);
}

bool Board(const char* id) { return strcmp(hw_info_, id) == 0; }

bool BoardIn(std::initializer_list<const char*> ids) {
    for (const char* id : ids)
        if (Board(id)) return true;
    return false;
}

void SysfsGpio(int line, int value) {
    char command[64];
    snprintf(command, sizeof(command), "echo %d > /sys/class/gpio/gpio%d/value\n", value, line);
    Shell(command);
}

void BoardGpioLines(SoftwareConfig& cfg) {
    vi_clk_edge = 2;
    if (BoardIn({"KTPB2301fd_110_V1", "KTPB23015d_400_V1", "KTPB23015d_100_V1"})) vi_clk_edge = 0;

    // The loop-out switch line goes high when the loop-out is off (0).
    const bool switchHigh = str2int(cfg.GetConfig(C::kHW_Loop_Enable)) == 0;
    const char* line = LoopThroughGpioLine();
    if (line != nullptr) {
        char command[64];
        snprintf(command, sizeof(command), "/home/public/gpio %s out %s\n", line, switchHigh ? "high" : "low");
        Shell(command);
    }

    if (Board("KTPA23010a_200_V1")) {
        if (cfg.GetConfig(C::kViInputModel) == "VGA")
            Shell("/home/public/gpio 10_3 out high\n");
        else
            Shell("/home/public/gpio 10_3 out low\n");
    }
}

void AudioMcast(SoftwareConfig& cfg, int enable, int ip, int port) {
    viParam.au_mcast_enable = str2int(cfg.GetConfig(enable));
    CopySettingText(viParam.au_mcast_ip, sizeof(viParam.au_mcast_ip), cfg.GetConfig(ip), "audio multicast address");
    viParam.au_mcast_port = static_cast<int>(strtol(cfg.GetConfig(port).c_str(), nullptr, 10));
}

void AudioInput(SoftwareConfig& cfg) {
    const std::string dev = cfg.GetConfig(C::kChn0_AiDev);
    const bool fdv200 = Board("KTPA2301fdv200_100_V1");
    const bool a10a = BoardIn({"KTPA23010a_100_V1", "KTPA23010a_200_V1"});
    const bool ss020c = Board("KTPBSS020c_100_V1");
    if (dev == "HDMI") {
        audio_set = 0;
        AudioMcast(cfg, C::kHdmi0_Au_McastEnable, C::kHdmi0_Au_McastIp, C::kHdmi0_Au_McastPort);
        if (fdv200) {
            SysfsGpio(138, 1);
            SysfsGpio(139, 1);
            SysfsGpio(140, 1);
            SysfsGpio(141, 0);
            SysfsGpio(145, 1);
        } else if (a10a) {
            Shell("/home/public/gpio 13_6 out high\n");
        } else if (ss020c) {
            SysfsGpio(34, 0);
        }
    } else if (dev == "3.5mm") {
        audio_set = a10a ? 0 : 1;
        AudioMcast(cfg, C::kAnalog_Au_McastEnable, C::kAnalog_Au_McastIp, C::kAnalog_Au_McastPort);
        if (fdv200) {
            SysfsGpio(138, 1);
            SysfsGpio(139, 0);
            SysfsGpio(140, 0);
            SysfsGpio(141, 1);
            SysfsGpio(145, 1);
        } else if (a10a) {
            Shell("/home/public/gpio 13_6 out low\n");
        } else if (ss020c) {
            SysfsGpio(34, 1);
        }
    } else if (dev == "I2S") {
        audio_set = 2;
        AudioMcast(cfg, C::kI2s_Au_McastEnable, C::kI2s_Au_McastIp, C::kI2s_Au_McastPort);
    }

    const std::string out = cfg.GetConfig(C::kChn0_Ao_OutModel);
    if (out == "HDMI")
        ao_set = 0;
    else if (out == "3.5mm")
        ao_set = 1;
}

int Num(SoftwareConfig& cfg, int id) { return str2int(cfg.GetConfig(id)); }

unsigned UNum(SoftwareConfig& cfg, int id) { return static_cast<unsigned>(str2int(cfg.GetConfig(id))); }

int Dec(SoftwareConfig& cfg, int id) { return static_cast<int>(strtol(cfg.GetConfig(id).c_str(), nullptr, 10)); }

// The per-stream arrays: setting id of stream 0 plus the distance between
// the streams' blocks (main 77.., S0 95.., S1 114..).
const int kStreamBase[3] = {C::kChn0_M_VENC_W, C::kChn0_S0_VENC_W, C::kChn0_S1_VENC_W};

void StreamArray(SoftwareConfig& cfg, int* field, int mainId) {
    for (int i = 0; i < 3; ++i) field[i] = Num(cfg, kStreamBase[i] + (mainId - C::kChn0_M_VENC_W));
}

}  // namespace

void FillStreamArrays(SoftwareConfig& cfg) {
    StreamArray(cfg, viParam.gop, C::kChn0_M_Gop);
    StreamArray(cfg, viParam.profile, C::kChn0_M_Profile);
    StreamArray(cfg, viParam.bit_rate, C::kChn0_M_BitRate);
    StreamArray(cfg, viParam.dst_frame_rate, C::kChn0_M_DstFrmRate);
    StreamArray(cfg, viParam.venc_type, C::kChn0_M_VENC_Type);
    StreamArray(cfg, viParam.rc_mode, C::kChn0_M_RcMode);
    StreamArray(cfg, viParam.min_qp, C::kChn0_M_MIN_QP);
    StreamArray(cfg, viParam.max_qp, C::kChn0_M_MAX_QP);
    StreamArray(cfg, viParam.min_i_prop, C::kChn0_M_MINI_PROP);
    StreamArray(cfg, viParam.max_i_prop, C::kChn0_M_MAXI_PROP);
    StreamArray(cfg, viParam.min_i_qp, C::kChn0_M_MinI_Qp);
    StreamArray(cfg, viParam.i_qp, C::kChn0_M_I_QP);
    StreamArray(cfg, viParam.p_qp, C::kChn0_M_P_QP);
    StreamArray(cfg, viParam.stat_time, C::kChn0_M_StatTime);
}

const char* LoopThroughGpioLine() {
    if (Board("KTPB23014d4_7010_V1")) return "5_6";
    if (BoardIn({"KTPA2301fd_300_V1", "KTPA2301fd_300_V2", "KTPB2301fd_100_V4", "KTPA2301fa_100_V1",
                 "KTPB2301fa_100_V1"}))
        return "12_2";
    if (Board("KTPA230240_100_V1")) return "2_6";
    return nullptr;
}

void RefreshViSyncState(SoftwareConfig& cfg) {
    vi_sync_time = Num(cfg, C::kViSyncTime);
    CopySettingText(masterIP, sizeof(masterIP), cfg.GetConfig(C::kViSyncMasterIp), "timing master address");
    std::string map = cfg.GetConfig(C::kViSyncIpMap);
    if (map.size() > 1023) map.resize(1023);
    if (map.find('#') != std::string::npos) {
        std::vector<std::string> pieces;
        SplitString(map, pieces, "#");
        ip_num = 0;
        for (size_t i = 0; i < pieces.size() && ip_num < kMaxSlaves; ++i) {
            if (!CopySettingText(ip_map[ip_num], sizeof(ip_map[0]), pieces[i], "timing slave address")) continue;
            printf("%d, %s\n", ip_num, pieces[i].c_str());
            ++ip_num;
        }
    } else {
        ip_num = CopySettingText(ip_map[0], sizeof(ip_map[0]), map, "timing slave address") ? 1 : 0;
    }
}

bool CopySettingText(char* field, size_t size, const std::string& text, const char* what) {
    if (text.size() + 1 > size) {
        log_w("%s \"%s\" is longer than %u characters: refused", what, text.c_str(), static_cast<unsigned>(size - 1));
        return false;
    }
    memcpy(field, text.c_str(), text.size() + 1);
    return true;
}

void ApplyCropToCapture() {
    if (viParam.crop_enable != 1) return;
    viParam.venc_size[0].width = std::min(viParam.venc_size[0].width, viParam.crop_width);
    viParam.venc_size[0].height = std::min(viParam.venc_size[0].height, viParam.crop_height);
    if (viParam.crop_x + viParam.crop_width <= viParam.vi_width &&
        viParam.crop_y + viParam.crop_height <= viParam.vi_height) {
        viParam.vi_rect_x = viParam.crop_x;
        viParam.vi_rect_y = viParam.crop_y;
        viParam.vi_rect_width = viParam.crop_width;
        viParam.vi_rect_height = viParam.crop_height;
        for (int i = 0; i < 3; ++i)
            if (viParam.same_input[i] == 1) viParam.venc_size[i] = {viParam.crop_width, viParam.crop_height};
    }
}

void para_init() {
    std::shared_ptr<SoftwareConfig> holder = Singleton<SoftwareConfig>::instance();
    SoftwareConfig& cfg = *holder;

    // 1. Clock and timing roles.
    gb_master = cfg.GetConfig(C::kTickModule).compare(0, 6, "master") == 0;
    const std::string viModule = cfg.GetConfig(C::kViSyncModule);
    if (viModule == "slave") vi_master = false;
    if (viModule == "master") vi_master = true;
    // 2. Timing slaves.
    RefreshViSyncState(cfg);

    // 3.
    viParam.bg_mode = Num(cfg, C::kBGMode);
    vi_module = Num(cfg, C::kChn0_VI_Module);
    ttl = Num(cfg, C::kSysTTL);
    MultCastCtrl_num = Num(cfg, C::kMcastLevel);
    varne_rtsp = Num(cfg, C::kVarneRtsp);
    viParam.vi_scan_mode = 0;
    viParam.vi_icap_sel = Num(cfg, C::kChn0_VI_ICapSel);

    // 4.
    viParam.stream_count = 2 + Num(cfg, C::kChn0_S1_VENC_En);
    viParam.same_input[0] = Num(cfg, C::kChn0_M_VENC_SAME_INPUT);
    viParam.same_input[1] = Num(cfg, C::kChn0_S0_VENC_SAME_INPUT);
    viParam.same_input[2] = Num(cfg, C::kChn0_S1_VENC_SAME_INPUT);

    // 5. The capture starts at 1920x1080@30 until an input is reported.
    viParam.vi_width = 1920;
    viParam.vi_height = 1080;
    viParam.vi_frame_rate = 30;
    cfg.SetConfig(C::kChn0_VI_W, 1920);
    cfg.SetConfig(C::kChn0_VI_H, 1080);

    // 6.
    viParam.venc_size[0].width = std::min(UNum(cfg, C::kChn0_M_VENC_W), viParam.vi_width);
    viParam.venc_size[0].height = std::min(UNum(cfg, C::kChn0_M_VENC_H), viParam.vi_height);

    // 7.
    viParam.snap_x = UNum(cfg, C::kChn0_Snap_X);
    viParam.snap_y = UNum(cfg, C::kChn0_Snap_Y);
    viParam.snap_width = UNum(cfg, C::kChn0_Snap_W);
    viParam.snap_height = UNum(cfg, C::kChn0_Snap_H);

    // 8.
    viParam.venc_size[1] = {UNum(cfg, C::kChn0_S0_VENC_W), UNum(cfg, C::kChn0_S0_VENC_H)};
    viParam.venc_size[2] = {UNum(cfg, C::kChn0_S1_VENC_W), UNum(cfg, C::kChn0_S1_VENC_H)};

    // 9.
    FillStreamArrays(cfg);

    viParam.crop_enable = Num(cfg, C::kChn0_VI_Crop_Enable);
    viParam.crop_x = UNum(cfg, C::kChn0_VI_X);
    viParam.crop_y = UNum(cfg, C::kChn0_VI_Y);
    viParam.crop_width = UNum(cfg, C::kChn0_VI_Width);
    viParam.crop_height = UNum(cfg, C::kChn0_VI_Height);

    const int dest[3] = {C::kChn0_M_McastEnable, C::kChn0_S0_McastEnable, C::kChn0_S1_McastEnable};
    for (int i = 0; i < 3; ++i) {
        viParam.mcast_enable[i] = Num(cfg, dest[i]);
        CopySettingText(viParam.mcast_ip[i], sizeof(viParam.mcast_ip[i]), cfg.GetConfig(dest[i] + 1),
                        "stream multicast address");
        viParam.mcast_port[i] = Dec(cfg, dest[i] + 2);
        viParam.mcast_num[i] = Dec(cfg, dest[i] + 5);
    }

    viParam.snap_crop_enable = Num(cfg, C::kChn0_Snap_CropEn);
    viParam.snap_enable = Num(cfg, C::kChn0_SnapEnable);
    viParam.snap_quality = Num(cfg, C::kChn0_Snap_Quality);
    viParam.snap_delay = Num(cfg, C::kChn0_Snap_Delay);
    viParam.snap_len = Num(cfg, C::kChn0_SnapLen);

    viParam.osd_enable = Num(cfg, C::kChn0_Osd_Enable);
    viParam.osd_size = Num(cfg, C::kChn0_Osd_Size);
    viParam.osd_mode = Num(cfg, C::kChn0_Osd_Mode);
    viParam.osd_x = Num(cfg, C::kChn0_Osd_X);
    viParam.osd_y = Num(cfg, C::kChn0_Osd_Y);
    viParam.osd_high = Num(cfg, C::kChn0_Osd_High);
    viParam.out_same_in = Num(cfg, C::kOut_SameIn);
    viParam.audio_mode = 2;

    // 10.
    BoardGpioLines(cfg);
    viParam.ai_volume = Num(cfg, C::kChn0_Ai_Volume);
    viParam.ao_volume = Num(cfg, C::kChn0_Ao_Volume);
    AudioInput(cfg);

    // 11. Capture rectangle and the sizes that follow the input.
    viParam.vi_rect_x = 0;
    viParam.vi_rect_y = 0;
    viParam.vi_rect_width = viParam.vi_width;
    viParam.vi_rect_height = viParam.vi_height;
    for (int i = 0; i < 3; ++i)
        if (viParam.same_input[i] == 1) viParam.venc_size[i] = {viParam.vi_width, viParam.vi_height};
    ApplyCropToCapture();

    // 12.
    viParam.rback_enable = Num(cfg, C::kChn0_A_RBackEnable);
    CopySettingText(viParam.rback_ip, sizeof(viParam.rback_ip), cfg.GetConfig(C::kChn0_A_RBackIp),
                    "audio read-back address");
    viParam.rback_port = Num(cfg, C::kChn0_A_RBackPort);
    viParam.rback_freq = Num(cfg, C::kChn0_A_RBackFreq);
    viParam.snap_mcast_enable = Num(cfg, C::kChn0_Snap_McastEnable);
    CopySettingText(viParam.snap_mcast_ip, sizeof(viParam.snap_mcast_ip), cfg.GetConfig(C::kChn0_Snap_McastIp),
                    "snapshot multicast address");
    viParam.snap_mcast_port = Num(cfg, C::kChn0_Snap_McastPort);
    viParam.snap_mcast_freq = Num(cfg, C::kChn0_Snap_McastFreq);
    viParam.snap_mcast_level = Num(cfg, C::kChn0_Snap_McastLevel);
    viParam.ai_sample_rate = Num(cfg, C::kAiSampleRate);
    viParam.ai_coder_format = Num(cfg, C::kChn0_AiCoderFormat);
    a_type = viParam.ai_coder_format == 0 ? 1 : viParam.ai_coder_format == 1 ? 2 : 0;
    viParam.ai_bit_rate = Num(cfg, C::kAiBitRate);

    // 13.
    delete g_audio_aac;
    g_audio_aac = new aacenc{nullptr, 0, 48000, 128000};
    g711_init();
    for (int i = 0; i < viParam.stream_count && i < 3; ++i) {
        if (viParam.venc_type[i] == 96) v_type[i] = 1;
        if (viParam.venc_type[i] == 265) v_type[i] = 2;
    }

    // 14.
    cfg.SaveConfig();
}

void ResetParamBlock() {
    memset(&viParam, 0, sizeof(viParam));
    gb_master = vi_master = false;
    vi_sync_time = 0;
    memset(masterIP, 0, sizeof(masterIP));
    memset(ip_map, 0, sizeof(ip_map));
    ip_num = 0;
    vi_module = 0;
    ttl = 1;
    MultCastCtrl_num = -1;
    varne_rtsp = 0;
    a_type = 0;
    for (int& t : v_type) t = 0;
    audio_set = 5;
    ao_set = 0;
    vi_clk_edge = 2;
    l_recvrunning = g_MulticastCtrl_running = g_viMulticastsync_running = g_tickrunning = true;
    g_vgsline_running = g_snaprunning = true;
    l_startloop.store(true);
    pthread_running_viget = pthread_running_loop = audio_running = true;
    snap_running = 1;
    pthread_snap_running = true;
    audio_loop = true;
    vi_flag = 0;
    glFrameID = -1;
    start_mark_flag = 0;
    single_jpeg_flag.store(false);
    memset(snap_jpeg_ip, 0, sizeof(snap_jpeg_ip));
    snap_jpeg_port = 0;
    for (int& s : g_stream) s = -1;
    osd_chng = 1;
    pts = 0;
    audio_left = audio_right = 0;
    Smcast_ship = Amcast_ship = 1;
    mcast_ship[0] = mcast_ship[1] = mcast_ship[2] = 1;
}
