#include "settings/global.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "audio_g711.h"
#include "common_fun.h"
#include "elog.h"
#include "singleton.h"
#include "settings/software_config.h"

#undef LOG_TAG
#define LOG_TAG "NO_TAG"

ParamState g_params;

namespace {

typedef SoftwareConfig C;

const int kMaxSlaves = 20;

// Board lines switched through the board's gpio tool or sysfs.
void Shell(const char* command) {
    std::string ignored;
    LinuxShell(command, ignored);
}

bool Board(const char* id) { return strcmp(g_params.hw_info_, id) == 0; }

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
    g_params.vi_clk_edge = 2;
    if (BoardIn({"KTPB2301fd_110_V1", "KTPB23015d_400_V1", "KTPB23015d_100_V1"})) g_params.vi_clk_edge = 0;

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
    g_params.viParam.au_mcast_enable = str2int(cfg.GetConfig(enable));
    CopySettingText(g_params.viParam.au_mcast_ip, sizeof(g_params.viParam.au_mcast_ip), cfg.GetConfig(ip), "audio multicast address");
    g_params.viParam.au_mcast_port = static_cast<int>(strtol(cfg.GetConfig(port).c_str(), nullptr, 10));
}

void AudioInput(SoftwareConfig& cfg) {
    const std::string dev = cfg.GetConfig(C::kChn0_AiDev);
    const bool fdv200 = Board("KTPA2301fdv200_100_V1");
    const bool a10a = BoardIn({"KTPA23010a_100_V1", "KTPA23010a_200_V1"});
    const bool ss020c = Board("KTPBSS020c_100_V1");
    if (dev == "HDMI") {
        g_params.audio_set = 0;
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
        g_params.audio_set = a10a ? 0 : 1;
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
        g_params.audio_set = 2;
        AudioMcast(cfg, C::kI2s_Au_McastEnable, C::kI2s_Au_McastIp, C::kI2s_Au_McastPort);
    }

    const std::string out = cfg.GetConfig(C::kChn0_Ao_OutModel);
    if (out == "HDMI")
        g_params.ao_set = 0;
    else if (out == "3.5mm")
        g_params.ao_set = 1;
}

int Num(SoftwareConfig& cfg, int id) { return str2int(cfg.GetConfig(id)); }

unsigned UNum(SoftwareConfig& cfg, int id) { return static_cast<unsigned>(str2int(cfg.GetConfig(id))); }

int Dec(SoftwareConfig& cfg, int id) { return static_cast<int>(strtol(cfg.GetConfig(id).c_str(), nullptr, 10)); }

// The per-stream arrays: setting id of stream 0 plus the distance between
// the streams' blocks (main 77.., S0 95.., S1 114..).
const int kStreamBase[3] = {C::kChn0_M_VENC_W, C::kChn0_S0_VENC_W, C::kChn0_S1_VENC_W};

void StreamArray(SoftwareConfig& cfg, box::CopyableAtomic<int>* field, int mainId) {
    for (int i = 0; i < 3; ++i) field[i] = Num(cfg, kStreamBase[i] + (mainId - C::kChn0_M_VENC_W));
}

}  // namespace

void FillStreamArrays(SoftwareConfig& cfg) {
    StreamArray(cfg, g_params.viParam.gop, C::kChn0_M_Gop);
    StreamArray(cfg, g_params.viParam.profile, C::kChn0_M_Profile);
    StreamArray(cfg, g_params.viParam.bit_rate, C::kChn0_M_BitRate);
    StreamArray(cfg, g_params.viParam.dst_frame_rate, C::kChn0_M_DstFrmRate);
    StreamArray(cfg, g_params.viParam.venc_type, C::kChn0_M_VENC_Type);
    StreamArray(cfg, g_params.viParam.rc_mode, C::kChn0_M_RcMode);
    StreamArray(cfg, g_params.viParam.min_qp, C::kChn0_M_MIN_QP);
    StreamArray(cfg, g_params.viParam.max_qp, C::kChn0_M_MAX_QP);
    StreamArray(cfg, g_params.viParam.min_i_prop, C::kChn0_M_MINI_PROP);
    StreamArray(cfg, g_params.viParam.max_i_prop, C::kChn0_M_MAXI_PROP);
    StreamArray(cfg, g_params.viParam.min_i_qp, C::kChn0_M_MinI_Qp);
    StreamArray(cfg, g_params.viParam.i_qp, C::kChn0_M_I_QP);
    StreamArray(cfg, g_params.viParam.p_qp, C::kChn0_M_P_QP);
    StreamArray(cfg, g_params.viParam.stat_time, C::kChn0_M_StatTime);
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
    g_params.vi_sync_time = Num(cfg, C::kViSyncTime);
    CopySettingText(g_params.masterIP, sizeof(g_params.masterIP), cfg.GetConfig(C::kViSyncMasterIp), "timing master address");
    std::string map = cfg.GetConfig(C::kViSyncIpMap);
    if (map.size() > 1023) map.resize(1023);
    if (map.find('#') != std::string::npos) {
        std::vector<std::string> pieces;
        SplitString(map, pieces, "#");
        g_params.ip_num = 0;
        for (size_t i = 0; i < pieces.size() && g_params.ip_num < kMaxSlaves; ++i) {
            if (!CopySettingText(g_params.ip_map[g_params.ip_num], sizeof(g_params.ip_map[0]), pieces[i], "timing slave address")) continue;
            printf("%d, %s\n", g_params.ip_num.load(), pieces[i].c_str());
            ++g_params.ip_num;
        }
    } else {
        g_params.ip_num = CopySettingText(g_params.ip_map[0], sizeof(g_params.ip_map[0]), map, "timing slave address") ? 1 : 0;
    }
}

namespace {

std::mutex& TextLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

bool CopySettingText(char* field, size_t size, const std::string& text, const char* what) {
    if (text.size() + 1 > size) {
        log_w("%s \"%s\" is longer than %u characters: refused", what, text.c_str(), static_cast<unsigned>(size - 1));
        return false;
    }
    std::lock_guard<std::mutex> hold(TextLock());
    memcpy(field, text.c_str(), text.size() + 1);
    return true;
}

std::string ParamText(const char* field) {
    std::lock_guard<std::mutex> hold(TextLock());
    return field;
}

void SetParamText(char* field, size_t size, const char* text) {
    std::lock_guard<std::mutex> hold(TextLock());
    snprintf(field, size, "%s", text);
}

void ApplyCropToCapture() {
    if (g_params.viParam.crop_enable != 1) return;
    g_params.viParam.venc_size[0].width = std::min<unsigned>(g_params.viParam.venc_size[0].width, g_params.viParam.crop_width);
    g_params.viParam.venc_size[0].height = std::min<unsigned>(g_params.viParam.venc_size[0].height, g_params.viParam.crop_height);
    if (g_params.viParam.crop_x + g_params.viParam.crop_width <= g_params.viParam.vi_width &&
        g_params.viParam.crop_y + g_params.viParam.crop_height <= g_params.viParam.vi_height) {
        g_params.viParam.vi_rect_x = g_params.viParam.crop_x;
        g_params.viParam.vi_rect_y = g_params.viParam.crop_y;
        g_params.viParam.vi_rect_width = g_params.viParam.crop_width;
        g_params.viParam.vi_rect_height = g_params.viParam.crop_height;
        for (int i = 0; i < 3; ++i)
            if (g_params.viParam.same_input[i] == 1) g_params.viParam.venc_size[i] = {g_params.viParam.crop_width, g_params.viParam.crop_height};
    }
}

void para_init() {
    std::shared_ptr<SoftwareConfig> holder = Singleton<SoftwareConfig>::instance();
    SoftwareConfig& cfg = *holder;

    // 1. Clock and timing roles.
    g_params.gb_master = cfg.GetConfig(C::kTickModule).compare(0, 6, "master") == 0;
    const std::string viModule = cfg.GetConfig(C::kViSyncModule);
    if (viModule == "slave") g_params.vi_master = false;
    if (viModule == "master") g_params.vi_master = true;
    // 2. Timing slaves.
    RefreshViSyncState(cfg);

    // 3.
    g_params.viParam.bg_mode = Num(cfg, C::kBGMode);
    g_params.vi_module = Num(cfg, C::kChn0_VI_Module);
    g_params.ttl = Num(cfg, C::kSysTTL);
    g_params.MultCastCtrl_num = Num(cfg, C::kMcastLevel);
    g_params.varne_rtsp = Num(cfg, C::kVarneRtsp);
    g_params.viParam.vi_scan_mode = 0;
    g_params.viParam.vi_icap_sel = Num(cfg, C::kChn0_VI_ICapSel);

    // 4.
    g_params.viParam.stream_count = 2 + Num(cfg, C::kChn0_S1_VENC_En);
    g_params.viParam.same_input[0] = Num(cfg, C::kChn0_M_VENC_SAME_INPUT);
    g_params.viParam.same_input[1] = Num(cfg, C::kChn0_S0_VENC_SAME_INPUT);
    g_params.viParam.same_input[2] = Num(cfg, C::kChn0_S1_VENC_SAME_INPUT);

    // 5. The capture starts at 1920x1080@30 until an input is reported.
    g_params.viParam.vi_width = 1920;
    g_params.viParam.vi_height = 1080;
    g_params.viParam.vi_frame_rate = 30;
    cfg.SetConfig(C::kChn0_VI_W, 1920);
    cfg.SetConfig(C::kChn0_VI_H, 1080);

    // 6.
    g_params.viParam.venc_size[0].width = std::min<unsigned>(UNum(cfg, C::kChn0_M_VENC_W), g_params.viParam.vi_width);
    g_params.viParam.venc_size[0].height = std::min<unsigned>(UNum(cfg, C::kChn0_M_VENC_H), g_params.viParam.vi_height);

    // 7.
    g_params.viParam.snap_x = UNum(cfg, C::kChn0_Snap_X);
    g_params.viParam.snap_y = UNum(cfg, C::kChn0_Snap_Y);
    g_params.viParam.snap_width = UNum(cfg, C::kChn0_Snap_W);
    g_params.viParam.snap_height = UNum(cfg, C::kChn0_Snap_H);

    // 8.
    g_params.viParam.venc_size[1] = {UNum(cfg, C::kChn0_S0_VENC_W), UNum(cfg, C::kChn0_S0_VENC_H)};
    g_params.viParam.venc_size[2] = {UNum(cfg, C::kChn0_S1_VENC_W), UNum(cfg, C::kChn0_S1_VENC_H)};

    // 9.
    FillStreamArrays(cfg);

    g_params.viParam.crop_enable = Num(cfg, C::kChn0_VI_Crop_Enable);
    g_params.viParam.crop_x = UNum(cfg, C::kChn0_VI_X);
    g_params.viParam.crop_y = UNum(cfg, C::kChn0_VI_Y);
    g_params.viParam.crop_width = UNum(cfg, C::kChn0_VI_Width);
    g_params.viParam.crop_height = UNum(cfg, C::kChn0_VI_Height);

    const int dest[3] = {C::kChn0_M_McastEnable, C::kChn0_S0_McastEnable, C::kChn0_S1_McastEnable};
    for (int i = 0; i < 3; ++i) {
        g_params.viParam.mcast_enable[i] = Num(cfg, dest[i]);
        CopySettingText(g_params.viParam.mcast_ip[i], sizeof(g_params.viParam.mcast_ip[i]), cfg.GetConfig(dest[i] + 1),
                        "stream multicast address");
        g_params.viParam.mcast_port[i] = Dec(cfg, dest[i] + 2);
        g_params.viParam.mcast_num[i] = Dec(cfg, dest[i] + 5);
    }

    g_params.viParam.snap_crop_enable = Num(cfg, C::kChn0_Snap_CropEn);
    g_params.viParam.snap_enable = Num(cfg, C::kChn0_SnapEnable);
    g_params.viParam.snap_quality = Num(cfg, C::kChn0_Snap_Quality);
    g_params.viParam.snap_delay = Num(cfg, C::kChn0_Snap_Delay);
    g_params.viParam.snap_len = Num(cfg, C::kChn0_SnapLen);

    g_params.viParam.osd_enable = Num(cfg, C::kChn0_Osd_Enable);
    g_params.viParam.osd_size = Num(cfg, C::kChn0_Osd_Size);
    g_params.viParam.osd_mode = Num(cfg, C::kChn0_Osd_Mode);
    g_params.viParam.osd_x = Num(cfg, C::kChn0_Osd_X);
    g_params.viParam.osd_y = Num(cfg, C::kChn0_Osd_Y);
    g_params.viParam.osd_high = Num(cfg, C::kChn0_Osd_High);
    g_params.viParam.out_same_in = Num(cfg, C::kOut_SameIn);
    g_params.viParam.audio_mode = 2;

    // 10.
    BoardGpioLines(cfg);
    g_params.viParam.ai_volume = Num(cfg, C::kChn0_Ai_Volume);
    g_params.viParam.ao_volume = Num(cfg, C::kChn0_Ao_Volume);
    AudioInput(cfg);

    // 11. Capture rectangle and the sizes that follow the input.
    g_params.viParam.vi_rect_x = 0;
    g_params.viParam.vi_rect_y = 0;
    g_params.viParam.vi_rect_width = g_params.viParam.vi_width;
    g_params.viParam.vi_rect_height = g_params.viParam.vi_height;
    for (int i = 0; i < 3; ++i)
        if (g_params.viParam.same_input[i] == 1) g_params.viParam.venc_size[i] = {g_params.viParam.vi_width, g_params.viParam.vi_height};
    ApplyCropToCapture();

    // 12.
    g_params.viParam.rback_enable = Num(cfg, C::kChn0_A_RBackEnable);
    CopySettingText(g_params.viParam.rback_ip, sizeof(g_params.viParam.rback_ip), cfg.GetConfig(C::kChn0_A_RBackIp),
                    "audio read-back address");
    g_params.viParam.rback_port = Num(cfg, C::kChn0_A_RBackPort);
    g_params.viParam.rback_freq = Num(cfg, C::kChn0_A_RBackFreq);
    g_params.viParam.snap_mcast_enable = Num(cfg, C::kChn0_Snap_McastEnable);
    CopySettingText(g_params.viParam.snap_mcast_ip, sizeof(g_params.viParam.snap_mcast_ip), cfg.GetConfig(C::kChn0_Snap_McastIp),
                    "snapshot multicast address");
    g_params.viParam.snap_mcast_port = Num(cfg, C::kChn0_Snap_McastPort);
    g_params.viParam.snap_mcast_freq = Num(cfg, C::kChn0_Snap_McastFreq);
    g_params.viParam.snap_mcast_level = Num(cfg, C::kChn0_Snap_McastLevel);
    g_params.viParam.ai_sample_rate = Num(cfg, C::kAiSampleRate);
    g_params.viParam.ai_coder_format = Num(cfg, C::kChn0_AiCoderFormat);
    g_params.a_type = g_params.viParam.ai_coder_format == 0 ? 1 : g_params.viParam.ai_coder_format == 1 ? 2 : 0;
    g_params.viParam.ai_bit_rate = Num(cfg, C::kAiBitRate);

    // 13.
    g_params.g_audio_aac.reset(new aacenc{nullptr, 0, 48000, 128000});
    g711_init();
    for (int i = 0; i < g_params.viParam.stream_count && i < 3; ++i) {
        if (g_params.viParam.venc_type[i] == 96) g_params.v_type[i] = 1;
        if (g_params.viParam.venc_type[i] == 265) g_params.v_type[i] = 2;
    }

    // 14.
    cfg.SaveConfig();
}
