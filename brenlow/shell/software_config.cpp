#include "shell/software_config.h"

#define LOG_TAG "MAIN"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <vector>

#include "box_files.h"
#include "box_root.h"
#include "cipher_key.h"
#include "common_fun.h"
#include "elog.h"
#include "shell/global.h"
#include "interface_names.h"
#include "network_info.h"

const char* const SoftwareConfig::kRtspPasswdWord = "rtsp";

namespace {

const char* const kDataDir = "/data";
const char* const kSoftwareFile = "software.ini";
const char* const kNetworkFile = "net.ini";
const char* const kCipherKeyFileName = "cipher.key";
const char* const kNodeNameFile = "/data/node_name";
const char* const kResolvConf = "/etc/resolv.conf";
const char* const kNoAddress = "0.0.0.0";
const char* const kNoMac = "00:00:00:00:00:00";

const std::vector<box::SettingDef>& Defaults() {
    static const std::vector<box::SettingDef> defs = {
        {SoftwareConfig::kEth0Ip, "kEth0Ip", "0.0.0.0"},
        {SoftwareConfig::kEth0Mask, "kEth0Mask", "0.0.0.0"},
        {SoftwareConfig::kEth0Gateway, "kEth0Gateway", "0.0.0.0"},
        {SoftwareConfig::kEth0Dns, "kEth0Dns", "0.0.0.0"},
        {SoftwareConfig::kEth0Mac, "kEth0Mac", "00:00:00:00:00:00"},
        {SoftwareConfig::kEth1Ip, "kEth1Ip", "0.0.0.0"},
        {SoftwareConfig::kEth1Mask, "kEth1Mask", "0.0.0.0"},
        {SoftwareConfig::kEth1Gateway, "kEth1Gateway", "0.0.0.0"},
        {SoftwareConfig::kEth1Dns, "kEth1Dns", "0.0.0.0"},
        {SoftwareConfig::kEth1Mac, "kEth1Mac", "00:00:00:00:00:00"},
        {SoftwareConfig::kNodeName, "kNodeName", "null"},
        {SoftwareConfig::kLuma, "kLuma", "50"},
        {SoftwareConfig::kContrast, "kContrast", "50"},
        {SoftwareConfig::kHue, "kHue", "50"},
        {SoftwareConfig::kSaturation, "kSaturation", "50"},
        {SoftwareConfig::kVdecWidth, "kVdecWidth", "1920"},
        {SoftwareConfig::kVdecHeight, "kVdecHeight", "1080"},
        {SoftwareConfig::kVdecChnMax, "kVdecChnMax", "16"},
        {SoftwareConfig::kVdecMode, "kVdecMode", "frame"},
        {SoftwareConfig::kVoIntfSync, "kVoIntfSync", "1080P60"},
        {SoftwareConfig::kVoChnMax, "kVoChnMax", "63"},
        {SoftwareConfig::kVoHact, "kVoHact", "0"},
        {SoftwareConfig::kVoHbb, "kVoHbb", "0"},
        {SoftwareConfig::kVoHtotal, "kVoHtotal", "0"},
        {SoftwareConfig::kVoVact, "kVoVact", "0"},
        {SoftwareConfig::kVoVbb, "kVoVbb", "0"},
        {SoftwareConfig::kVoVtotal, "kVoVtotal", "0"},
        {SoftwareConfig::kVoRefreshRate, "kVoRefreshRate", "0"},
        {SoftwareConfig::kVoBackGround, "kVoBackGround", "0x000000"},
        {SoftwareConfig::kVoOutputModel, "kVoOutputModel", "HDMI"},
        {SoftwareConfig::kForceOutput, "kForceOutput", "1"},
        {SoftwareConfig::kOutColorSpace, "kOutColorSpace", "AUTO"},
        {SoftwareConfig::kEdid, "kEdid", "0"},
        {SoftwareConfig::kEnEncode, "kEnEncode", "0"},
        {SoftwareConfig::kChn0_M_VENC_W, "kChn0_M_VENC_W", "1920"},
        {SoftwareConfig::kChn0_M_VENC_H, "kChn0_M_VENC_H", "1080"},
        {SoftwareConfig::kChn0_M_DstFrmRate, "kChn0_M_DstFrmRate", "30"},
        {SoftwareConfig::kChn0_M_VENC_SAME_INPUT, "kChn0_M_VENC_SAME_INPUT", "1"},
        {SoftwareConfig::kChn0_M_VENC_Type, "kChn0_M_VENC_Type", "H264"},
        {SoftwareConfig::kChn0_M_Gop, "kChn0_M_Gop", "10"},
        {SoftwareConfig::kChn0_M_StreamQuality, "kChn0_M_StreamQuality", "0"},
        {SoftwareConfig::kChn0_S0_VENC_W, "kChn0_S0_VENC_W", "960"},
        {SoftwareConfig::kChn0_S0_VENC_H, "kChn0_S0_VENC_H", "540"},
        {SoftwareConfig::kChn0_S0_DstFrmRate, "kChn0_S0_DstFrmRate", "30"},
        {SoftwareConfig::kChn0_S0_VENC_SAME_INPUT, "kChn0_S0_VENC_SAME_INPUT", "0"},
        {SoftwareConfig::kChn0_S0_VENC_Type, "kChn0_S0_VENC_Type", "H264"},
        {SoftwareConfig::kChn0_S0_Gop, "kChn0_S0_Gop", "10"},
        {SoftwareConfig::kChn0_S0_StreamQuality, "kChn0_S0_StreamQuality", "1"},
        {SoftwareConfig::kChn0_M_McastEnable, "kChn0_M_McastEnable", "0"},
        {SoftwareConfig::kChn0_M_McastIp, "kChn0_M_McastIp", "0.0.0.0"},
        {SoftwareConfig::kChn0_M_McastPort, "kChn0_M_McastPort", "0"},
        {SoftwareConfig::kChn0_S0_McastEnable, "kChn0_S0_McastEnable", "0"},
        {SoftwareConfig::kChn0_S0_McastIp, "kChn0_S0_McastIp", "0.0.0.0"},
        {SoftwareConfig::kChn0_S0_McastPort, "kChn0_S0_McastPort", "0"},
        {SoftwareConfig::kChn0_Snap_W, "kChn0_Snap_W", "320"},
        {SoftwareConfig::kChn0_Snap_H, "kChn0_Snap_H", "180"},
        {SoftwareConfig::kChn0_Snap_Quality, "kChn0_Snap_Quality", "50"},
        {SoftwareConfig::kChn0_Snap_McastEnable, "kChn0_Snap_McastEnable", "0"},
        {SoftwareConfig::kChn0_Snap_McastIp, "kChn0_Snap_McastIp", "0.0.0.0"},
        {SoftwareConfig::kChn0_Snap_McastPort, "kChn0_Snap_McastPort", "0"},
        {SoftwareConfig::kChn0_Snap_McastFreq, "kChn0_Snap_McastFreq", "15"},
        {SoftwareConfig::kAu_McastEnable, "kAu_McastEnable", "0"},
        {SoftwareConfig::kAu_McastIp, "kAu_McastIp", "0.0.0.0"},
        {SoftwareConfig::kAu_McastPort, "kAu_McastPort", "0"},
        {SoftwareConfig::kSnapEnable, "kSnapEnable", "1"},
        {SoftwareConfig::kSnapType, "kSnapType", "MJPEG"},
        {SoftwareConfig::kSnapGop, "kSnapGop", "10"},
        {SoftwareConfig::kSnapIpAddr, "kSnapIpAddr", "0.0.0.0"},
        {SoftwareConfig::kSnapPort, "kSnapPort", "54321"},
        {SoftwareConfig::kSnapFrmRate, "kSnapFrmRate", "60"},
        {SoftwareConfig::kSnapWidth, "kSnapWidth", "320"},
        {SoftwareConfig::kSnapHeight, "kSnapHeight", "180"},
        {SoftwareConfig::kSnapCropWidth, "kSnapCropWidth", "0"},
        {SoftwareConfig::kSnapCropHeight, "kSnapCropHeight", "0"},
        {SoftwareConfig::kSnapQuality, "kSnapQuality", "50"},
        {SoftwareConfig::kSnapPackInterval, "kSnapPackInterval", "0"},
        {SoftwareConfig::kUVC_En, "kUVC_En", "0"},
        {SoftwareConfig::kUVC_M_VENC_En, "kUVC_M_VENC_En", "1"},
        {SoftwareConfig::kUVC_M_VENC_W, "kUVC_M_VENC_W", "1920"},
        {SoftwareConfig::kUVC_M_VENC_H, "kUVC_M_VENC_H", "1080"},
        {SoftwareConfig::kUVC_M_DstFrmRate, "kUVC_M_DstFrmRate", "60"},
        {SoftwareConfig::kUVC_M_VENC_SAME_INPUT, "kUVC_M_VENC_SAME_INPUT", "1"},
        {SoftwareConfig::kUVC_M_VENC_Type, "kUVC_M_VENC_Type", "96"},
        {SoftwareConfig::kUVC_M_Gop, "kUVC_M_Gop", "10"},
        {SoftwareConfig::kUVC_M_RcMode, "kUVC_M_RcMode", "0"},
        {SoftwareConfig::kUVC_M_Profile, "kUVC_M_Profile", "2"},
        {SoftwareConfig::kUVC_M_BitRate, "kUVC_M_BitRate", "15000"},
        {SoftwareConfig::kUVC_M_MIN_QP, "kUVC_M_MIN_QP", "10"},
        {SoftwareConfig::kUVC_M_MAX_QP, "kUVC_M_MAX_QP", "51"},
        {SoftwareConfig::kUVC_M_MINI_PROP, "kUVC_M_MINI_PROP", "1"},
        {SoftwareConfig::kUVC_M_MAXI_PROP, "kUVC_M_MAXI_PROP", "20"},
        {SoftwareConfig::kUVC_M_MinI_Qp, "kUVC_M_MinI_Qp", "10"},
        {SoftwareConfig::kUVC_M_I_QP, "kUVC_M_I_QP", "25"},
        {SoftwareConfig::kUVC_M_P_QP, "kUVC_M_P_QP", "28"},
        {SoftwareConfig::kUVC_M_B_QP, "kUVC_M_B_QP", "21"},
        {SoftwareConfig::kUVC_M_McastEnable, "kUVC_M_McastEnable", "0"},
        {SoftwareConfig::kUVC_M_McastIpAddr, "kUVC_M_McastIpAddr", "0.0.0.0"},
        {SoftwareConfig::kUVC_M_McastPort, "kUVC_M_McastPort", "0"},
        {SoftwareConfig::kUVC_S0_VENC_En, "kUVC_S0_VENC_En", "1"},
        {SoftwareConfig::kUVC_S0_VENC_W, "kUVC_S0_VENC_W", "960"},
        {SoftwareConfig::kUVC_S0_VENC_H, "kUVC_S0_VENC_H", "540"},
        {SoftwareConfig::kUVC_S0_DstFrmRate, "kUVC_S0_DstFrmRate", "30"},
        {SoftwareConfig::kUVC_S0_VENC_SAME_INPUT, "kUVC_S0_VENC_SAME_INPUT", "0"},
        {SoftwareConfig::kUVC_S0_VENC_Type, "kUVC_S0_VENC_Type", "96"},
        {SoftwareConfig::kUVC_S0_Gop, "kUVC_S0_Gop", "10"},
        {SoftwareConfig::kUVC_S0_RcMode, "kUVC_S0_RcMode", "0"},
        {SoftwareConfig::kUVC_S0_Profile, "kUVC_S0_Profile", "2"},
        {SoftwareConfig::kUVC_S0_BitRate, "kUVC_S0_BitRate", "4000"},
        {SoftwareConfig::kUVC_S0_MIN_QP, "kUVC_S0_MIN_QP", "10"},
        {SoftwareConfig::kUVC_S0_MAX_QP, "kUVC_S0_MAX_QP", "51"},
        {SoftwareConfig::kUVC_S0_MINI_PROP, "kUVC_S0_MINI_PROP", "1"},
        {SoftwareConfig::kUVC_S0_MAXI_PROP, "kUVC_S0_MAXI_PROP", "20"},
        {SoftwareConfig::kUVC_S0_MinI_Qp, "kUVC_S0_MinI_Qp", "10"},
        {SoftwareConfig::kUVC_S0_I_QP, "kUVC_S0_I_QP", "20"},
        {SoftwareConfig::kUVC_S0_P_QP, "kUVC_S0_P_QP", "23"},
        {SoftwareConfig::kUVC_S0_B_QP, "kUVC_S0_B_QP", "23"},
        {SoftwareConfig::kUVC_S0_McastEnable, "kUVC_S0_McastEnable", "0"},
        {SoftwareConfig::kUVC_S0_McastIpAddr, "kUVC_S0_McastIpAddr", "0.0.0.0"},
        {SoftwareConfig::kUVC_S0_McastPort, "kUVC_S0_McastPort", "0"},
        {SoftwareConfig::kUVC_SnapEnable, "kUVC_SnapEnable", "1"},
        {SoftwareConfig::kUVC_SnapMcastIpAddr, "kUVC_SnapMcastIpAddr", "0.0.0.0"},
        {SoftwareConfig::kUVC_SnapMcastPort, "kUVC_SnapMcastPort", "0"},
        {SoftwareConfig::kUVC_SnapFrmRate, "kUVC_SnapFrmRate", "20"},
        {SoftwareConfig::kUVC_SnapWidth, "kUVC_SnapWidth", "320"},
        {SoftwareConfig::kUVC_SnapHeight, "kUVC_SnapHeight", "180"},
        {SoftwareConfig::kUVC_SnapQuality, "kUVC_SnapQuality", "50"},
        {SoftwareConfig::kUVC_SnapMcastEnable, "kUVC_SnapMcastEnable", "0"},
        {SoftwareConfig::kUVC_SnapPackLen, "kUVC_SnapPackLen", "1200"},
        {SoftwareConfig::kUVC_SnapPackInterval, "kUVC_SnapPackInterval", "1000"},
        {SoftwareConfig::kAiDev, "kAiDev", "HDMI"},
        {SoftwareConfig::kAoDev, "kAoDev", "3.5MM"},
        {SoftwareConfig::kAoSampleRate, "kAoSampleRate", "48000"},
        {SoftwareConfig::kAoVolume, "kAoVolume", "-10"},
        {SoftwareConfig::kAoDelay, "kAoDelay", "0"},
        {SoftwareConfig::kAoAdjust, "kAoAdjust", "0"},
        {SoftwareConfig::kAiWorkMode, "kAiWorkMode", "Auto"},
        {SoftwareConfig::kAoWorkMode, "kAoWorkMode", "Auto"},
        {SoftwareConfig::kAudioLoop, "kAudioLoop", "0"},
        {SoftwareConfig::kAudioMute, "kAudioMute", "0"},
        {SoftwareConfig::kBaseMapModel, "kBaseMapModel", "pure"},
        {SoftwareConfig::kBackgroundColour, "kBackgroundColour", "0x000000"},
        {SoftwareConfig::kPicturePath, "kPicturePath", ""},
        {SoftwareConfig::kPictureSize_x, "kPictureSize_x", "0"},
        {SoftwareConfig::kPictureSize_y, "kPictureSize_y", "0"},
        {SoftwareConfig::kPictureSize_w, "kPictureSize_w", "1920"},
        {SoftwareConfig::kPictureSize_h, "kPictureSize_h", "1080"},
        {SoftwareConfig::kPictureCrop_x, "kPictureCrop_x", "0"},
        {SoftwareConfig::kPictureCrop_y, "kPictureCrop_y", "0"},
        {SoftwareConfig::kPictureCrop_w, "kPictureCrop_w", "1920"},
        {SoftwareConfig::kPictureCrop_h, "kPictureCrop_h", "1080"},
        {SoftwareConfig::kVideoWallID, "kVideoWallID", "0"},
        {SoftwareConfig::kOsdMaxWidth, "kOsdMaxWidth", "20000"},
        {SoftwareConfig::kOsdMaxHeight, "kOsdMaxHeight", "300"},
        {SoftwareConfig::kOSDTotalLength, "kOSDTotalLength", "0"},
        {SoftwareConfig::kOsdPosX, "kOsdPosX", "0"},
        {SoftwareConfig::kOsdPosY, "kOsdPosY", "0"},
        {SoftwareConfig::kOsdHigh, "kOsdHigh", "0"},
        {SoftwareConfig::kOsdText, "kOsdText", ""},
        {SoftwareConfig::kOSDBGTransparent, "kOSDBGTransparent", "0"},
        {SoftwareConfig::kOsdBGColor, "kOsdBGColor", "0x000000"},
        {SoftwareConfig::kOsdFontColor, "kOsdFontColor", "0x000000"},
        {SoftwareConfig::kOsdFontSize, "kOsdFontSize", "0"},
        {SoftwareConfig::kOsdMoveCycle, "kOsdMoveCycle", "0"},
        {SoftwareConfig::kOsdMoveDirection, "kOsdMoveDirection", "left"},
        {SoftwareConfig::kOsdEnable, "kOsdEnable", "0"},
        {SoftwareConfig::kOsdMoveEnable, "kOsdMoveEnable", "0"},
        {SoftwareConfig::kOsdTextXstart, "kOsdTextXstart", "0"},
        {SoftwareConfig::kSysSyncCompensation, "kSysSyncCompensation", "3"},
        {SoftwareConfig::kSysRotate, "kSysRotate", "0"},
        {SoftwareConfig::kSysEthUser, "kSysEthUser", "eth0"},
        {SoftwareConfig::kSysEthNum, "kSysEthNum", "1"},
        {SoftwareConfig::kSysFixMac, "kSysFixMac", "0"},
        {SoftwareConfig::kSysTTL, "kSysTTL", "1"},
        {SoftwareConfig::kNoSignalColor, "kNoSignalColor", "0x969696"},
        {SoftwareConfig::kNoInputColor, "kNoInputColor", "0x006020"},
        {SoftwareConfig::kSyncCntDown, "kSyncCntDown", "0"},
        {SoftwareConfig::kBaseLockedFrame, "kBaseLockedFrame", "11"},
        {SoftwareConfig::kTickAuto, "kTickAuto", "0"},
        {SoftwareConfig::kTickModule, "kTickModule", "slave"},
        {SoftwareConfig::kTickRate, "kTickRate", "512"},
        {SoftwareConfig::kTickFine, "kTickFine", "1"},
        {SoftwareConfig::kTickOffset, "kTickOffset", "80"},
        {SoftwareConfig::kTickMDelay, "kTickMDelay", "-1"},
        {SoftwareConfig::kTickServerIp, "kTickServerIp", "-1"},
        {SoftwareConfig::kTickServerPort, "kTickServerPort", "-1"},
        {SoftwareConfig::kVoTth, "kVoTth", "850"},
        {SoftwareConfig::kOsdDebug, "kOsdDebug", "0"},
        {SoftwareConfig::kIgmpReply, "kIgmpReply", "1"},
        {SoftwareConfig::kIgmpSendInterval, "kIgmpSendInterval", "5"},
        {SoftwareConfig::kRtspPWEnable, "kRtspPWEnable", "0"},
        {SoftwareConfig::kRtspUser, "kRtspUser", ""},
        {SoftwareConfig::kRtspPasswd, "kRtspPasswd", ""},
        {SoftwareConfig::kASPSvIp, "kASPSvIp", "192.168.1.233"},
        {SoftwareConfig::kASPSvPort, "kASPSvPort", "51235"},
        {SoftwareConfig::kSdvoeEnable, "kSdvoeEnable", "0"},
        {SoftwareConfig::kEnBootLogo, "kEnBootLogo", "0"},
        {SoftwareConfig::kEnTitleOSD, "kEnTitleOSD", "0"},
        {SoftwareConfig::kEnKvmOSD, "kEnKvmOSD", "0"},
        {SoftwareConfig::kEnLoopOut, "kEnLoopOut", "0"},
        {SoftwareConfig::kMCtrlProtocol, "kMCtrlProtocol", "kalve"},
    };
    return defs;
}

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Only these can stand in an ifconfig, route or resolver line: anything
// else in a settings file must not reach the shell.
bool IsDottedIpv4(const char* text) { return text != nullptr && box::IsDottedQuad(text); }

bool IsMacText(const char* text) { return text != nullptr && box::IsMacText(text); }

bool IsKnownInterface(const char* name) {
    return name != nullptr && (std::strcmp(name, "eth0") == 0 || std::strcmp(name, "eth1") == 0);
}

bool BeginsWithNumber(const std::string& text) {
    size_t i = (!text.empty() && text[0] == '-') ? 1 : 0;
    return i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]));
}

// One bad value of an interface stops its whole set-up: half of it (a new
// MAC without the address, or the reverse) would leave the box unreachable
// in a way no setting explains.
bool InterfaceSettingsValid(const std::string& mac, const std::string& ip, const std::string& mask,
                            const std::string& gateway, const std::string& dns, const char* ethname) {
    if (mac != kNoMac && !IsMacText(mac.c_str())) {
        log_e("[%s] invalid mac address: %s, interface not set.", ethname, mac.c_str());
        return false;
    }
    if (ip == kNoAddress) return true;
    const struct {
        const char* what;
        const std::string& text;
    } values[] = {{"ip", ip}, {"netmask", mask}, {"gateway", gateway}, {"dns", dns}};
    for (const auto& value : values) {
        if (!IsDottedIpv4(value.text.c_str())) {
            log_e("[%s] invalid %s: %s, interface not set.", ethname, value.what, value.text.c_str());
            return false;
        }
    }
    return true;
}

struct NameValue {
    const char* name;
    int value;
};

int Lookup(const NameValue* table, size_t count, const std::string& name, int fallback) {
    for (size_t i = 0; i < count; ++i)
        if (name == table[i].name) return table[i].value;
    return fallback;
}

const NameValue kIntfSyncs[] = {
    {"PAL", 0},           {"NTSC", 1},          {"1080P24", 4},       {"1080P25", 5},       {"1080P30", 6},
    {"720P50", 7},        {"720P60", 8},        {"1080I50", 9},       {"1080I60", 10},      {"1080P50", 11},
    {"1080P60", 12},      {"576P50", 13},       {"480P60", 14},       {"800X600_60", 16},   {"1024X768_60", 17},
    {"1280X1024_60", 18}, {"1366X768_60", 19},  {"1440X900_60", 20},  {"1280X800_60", 21},  {"1680X1050_60", 22},
    {"1600X1200_60", 24}, {"1920X1200_60", 25}, {"3840X2160_30", 30}, {"3840X2160_60", 32}, {"USER", 33},
};
const NameValue kVdecModes[] = {{"FRAME", 1}, {"STREAM", 0}};
const NameValue kOutputModels[] = {{"DVI", 0}, {"HDMI", 1}, {"AUTO", 2}};
const NameValue kColorSpaces[] = {{"RGB", 0}, {"YUV", 2}};
const NameValue kPayloads[] = {{"H264", 96}, {"H.264", 96}, {"H265", 265}, {"H.265", 265}, {"JPEG", 26}, {"MJPEG", 1002}};
const NameValue kAudioDevs[] = {{"HDMI", 0}, {"3.5MM", 1}, {"I2S", 2}};
const NameValue kAioModes[] = {{"MASTER", 0}, {"SLAVE", 1}};
const NameValue kRotations[] = {{"0", 0}, {"90", 1}, {"180", 2}, {"270", 3}};
const NameValue kProtocols[] = {{"JSON", 0}};

#define LOOKUP(table, name, fallback) Lookup(table, sizeof(table) / sizeof(table[0]), name, fallback)

const int kSync1080P60 = 12;
const int kSync1080P30 = 6;
const int kSync2160P30 = 30;
const int kSync2160P60 = 32;
const int kSyncUser = 33;

}  // namespace

SoftwareConfig::SoftwareConfig() : store_(Defaults()) {
    struct stat st;
    const std::string dataHost = box::HostPath(kDataDir);
    bool haveData = stat(dataHost.c_str(), &st) == 0;
    if (!haveData) {
        if (mkdir(dataHost.c_str(), 0777) == 0) {
            printf("make \"%s\" successfully\n", kDataDir);
            haveData = true;
        } else {
            printf("make \"%s\" errorly\n", kDataDir);
        }
    }
    if (haveData) {
        softwarePath_ = std::string(kDataDir) + "/" + kSoftwareFile;
        networkPath_ = std::string(kDataDir) + "/" + kNetworkFile;
        cipherKeyPath_ = box::kCipherKeyFile;
    } else {
        softwarePath_ = std::string("./") + kSoftwareFile;
        networkPath_ = std::string("./") + kNetworkFile;
        cipherKeyPath_ = std::string("./") + kCipherKeyFileName;
    }
}

SoftwareConfig::~SoftwareConfig() { log_i("SoftwareConfig Normal Exit!"); }

bool SoftwareConfig::ReadConfig() {
    log_i("read_config:%s and %s", softwarePath_.c_str(), networkPath_.c_str());
    store_.ReadFile(networkPath_, 0, kLastNetId - 1);

    // The node name is one line; whatever follows a line break is not part
    // of it (and could not be stored on one settings line).
    std::string nodeName = ReadSthFile(kNodeNameFile, true);
    size_t lineEnd = nodeName.find_first_of(std::string("\r\n\0", 3));
    if (lineEnd != std::string::npos) nodeName.erase(lineEnd);
    store_.Set(kNodeName, nodeName);

    store_.ReadFile(softwarePath_, kLastNetId + 1, kSwCfgIdNum - 1);
    MoveCipherKeyTemplateOut();
    return true;
}

// Earlier versions kept the template in software.ini; a box that changed it
// there would otherwise lose the key to its stored passwords at the next
// save, which drops the line.
void SoftwareConfig::MoveCipherKeyTemplateOut() {
    if (box::PathExists(cipherKeyPath_)) return;
    std::string text;
    if (!box::ReadWholeFile(softwarePath_, &text)) return;
    std::vector<std::string> lines = box::SplitSettingsLines(text);
    std::string keyTemplate;
    if (!box::FindSettingValue(lines, "kAesKeyTemplate=", "#", &keyTemplate) || keyTemplate.empty()) return;
    if (!box::WriteCipherKeyTemplate(keyTemplate, cipherKeyPath_)) log_w("key file %s not written", cipherKeyPath_.c_str());
}

bool SoftwareConfig::SaveConfig(bool netOnly) {
    if (!store_.WriteFile(networkPath_, 0, kLastNetId)) {
        log_e("save config failed");
        return false;
    }
    if (netOnly) return true;
    if (!store_.WriteFile(softwarePath_, kLastNetId + 1, kSwCfgIdNum - 1)) {
        log_e("save config failed");
        return false;
    }
    log_i("save config succeed");
    // The settings stay usable without it: the default template is in force.
    if (!box::EnsureCipherKeyFile(cipherKeyPath_)) log_w("key file %s not written", cipherKeyPath_.c_str());
    return true;
}

void SoftwareConfig::PrintConfig() {
    for (int id = 0; id < kSwCfgIdNum; ++id) {
        if (!store_.Has(id)) continue;
        elog_raw("%s%s\n", store_.KeyText(id).c_str(), store_.Get(id).c_str());
    }
}

std::string SoftwareConfig::GetConfig(SW_CFG_ID_E id) {
    if (id < 0 || id >= kSwCfgIdNum) return "error";
    return store_.Get(id);
}

bool SoftwareConfig::SetConfig(SW_CFG_ID_E id, std::string value) {
    if (id < 0 || id >= kSwCfgIdNum || !store_.Has(id)) return false;
    if (!box::IsStorableSettingValue(value)) {
        // The value itself is not logged: it may be a secret.
        log_e("refused value of %s: a setting cannot hold a line break", store_.KeyText(id).c_str());
        return false;
    }
    return store_.Set(id, value);
}

bool SoftwareConfig::SetConfig(SW_CFG_ID_E id, int value) {
    if (id < 0 || id >= kSwCfgIdNum) return false;
    return store_.Set(id, value);
}

void SoftwareConfig::AesDecrypt(std::string ciphertext, const char* purpose, std::string& plaintext) {
    std::string keyTemplate = box::ReadCipherKeyTemplate(cipherKeyPath_);
    plaintext = box::DecipherSetting(ciphertext, keyTemplate, purpose);
    explicit_bzero(&keyTemplate[0], keyTemplate.size());
}

int SoftwareConfig::translate_params(SW_CFG_ID_E id, std::string value) {
    const std::string text = Upper(value);
    switch (id) {
        case kVdecMode:
            return LOOKUP(kVdecModes, text, 1);
        case kVoIntfSync:
            return LOOKUP(kIntfSyncs, text, kSync1080P60);
        case kVoOutputModel:
            return LOOKUP(kOutputModels, text, 0);
        case kOutColorSpace:
            return LOOKUP(kColorSpaces, text, 4);
        case kChn0_M_VENC_Type:
        case kChn0_S0_VENC_Type:
        case kSnapType:
            return LOOKUP(kPayloads, text, 96);
        case kAiDev:
        case kAoDev:
            return LOOKUP(kAudioDevs, text, 0);
        case kAiWorkMode:
        case kAoWorkMode:
            return LOOKUP(kAioModes, text, 6);
        case kSysRotate:
            return LOOKUP(kRotations, text, 0);
        case kMCtrlProtocol:
            return LOOKUP(kProtocols, text, 1);
        default:
            log_e("set init param failed!(%d,%s)", static_cast<int>(id), text.c_str());
            return -1;
    }
}

bool SoftwareConfig::LoadConfigToGlobal() {
    g_shell.gVoIntfSync = translate_params(kVoIntfSync, GetConfig(kVoIntfSync));
    g_shell.gbEnKvmMode = str2int(GetConfig(kEnKvmOSD));
    if (g_shell.gVoIntfSync != kSync1080P60 && g_shell.gVoIntfSync != kSync1080P30 && g_shell.gVoIntfSync != kSync2160P30 &&
        g_shell.gVoIntfSync != kSync2160P60) {
        g_shell.gbEnKvmMode = 0;
        SetConfig(kEnKvmOSD, 0);
        SaveConfig(false);
    }

    g_shell.gMCtrllProtocol = translate_params(kMCtrlProtocol, GetConfig(kMCtrlProtocol));
    g_shell.gSysEthUser = GetConfig(kSysEthUser);

    g_shell.gbEnEncodeMode = str2int(GetConfig(kEnEncode));
    g_shell.gbEnUVCMode = str2int(GetConfig(kUVC_En));
    g_shell.gbAoEnAdjust = str2int(GetConfig(kAoAdjust));
    g_shell.gbIgmpReply = str2int(GetConfig(kIgmpReply));
    g_shell.gMltTTL = str2int(GetConfig(kSysTTL));
    g_shell.gSysEthNum = str2int(GetConfig(kSysEthNum));
    g_shell.gOsdMaxWidth = str2int(GetConfig(kOsdMaxWidth));
    g_shell.gOsdMaxHeight = str2int(GetConfig(kOsdMaxHeight));
    g_shell.gSyncCompensation = str2int(GetConfig(kSysSyncCompensation));
    g_shell.gIgmpSendINVL = str2int(GetConfig(kIgmpSendInterval));
    g_shell.gEnCodeSnapFreq = str2int(GetConfig(kChn0_Snap_McastFreq));
    g_shell.gVdecSize.u32Width = 1920;
    g_shell.gVdecSize.u32Height = 1080;
    g_shell.gVdecChnMax = str2int(GetConfig(kVdecChnMax));
    g_shell.gVoChnMax = str2int(GetConfig(kVoChnMax));
    g_shell.gbRtspPWEnable = str2int(GetConfig(kRtspPWEnable));

    if (g_shell.gbRtspPWEnable != 0) {
        g_shell.gRtspUser = GetConfig(kRtspUser);
        AesDecrypt(GetConfig(kRtspPasswd), kRtspPasswdWord, g_shell.gRtspPasswd);
    } else {
        g_shell.gRtspUser.clear();
        g_shell.gRtspPasswd.clear();
    }

    g_shell.gbForceOutput = 1;

    g_shell.gstUserRes.Hact = str2int(GetConfig(kVoHact));
    g_shell.gstUserRes.Hbb = str2int(GetConfig(kVoHbb));
    g_shell.gstUserRes.Htotal = str2int(GetConfig(kVoHtotal));
    g_shell.gstUserRes.Vact = str2int(GetConfig(kVoVact));
    g_shell.gstUserRes.Vbb = str2int(GetConfig(kVoVbb));
    g_shell.gstUserRes.Vtotal = str2int(GetConfig(kVoVtotal));
    g_shell.gstUserRes.RefreshRate = str2int(GetConfig(kVoRefreshRate));
    if (g_shell.gstUserRes.RefreshRate == 0) g_shell.gstUserRes.RefreshRate = 60;

    if (g_shell.gVoIntfSync == kSyncUser) {
        const USER_RES_S& r = g_shell.gstUserRes;
        printf("\n%d %d %d | %d %d %d | %d\n\n", r.Vact, r.Vbb, r.Vtotal, r.Hact, r.Hbb, r.Htotal, r.RefreshRate);
        // Every part must be a positive number (a text that is no number
        // reads as -1), and the sums must not wrap.
        bool positive = r.Hact > 0 && r.Hbb > 0 && r.Htotal > 0 && r.Vact > 0 && r.Vbb > 0 && r.Vtotal > 0;
        bool fits = int64_t(r.Hact) + r.Hbb < r.Htotal && int64_t(r.Vact) + r.Vbb < r.Vtotal;
        if (!positive || !fits) {
            log_e("Illegal custom resolution!");
            g_shell.gVoIntfSync = kSync1080P60;
            SetConfig(kVoIntfSync, std::string("1080P60"));
            SaveConfig(false);
        }
    }
    return true;
}

void SoftwareConfig::SetNetwork() {
    const std::string fixMac = GetConfig(kSysFixMac);
    if (BeginsWithNumber(fixMac) && str2int(fixMac) != 0) {
        NetworkInfo info;
        std::string mac[2];
        const char* names[2] = {"eth0", "eth1"};
        for (int i = 0; i < 2; ++i) {
            char text[NetworkInfo::kAllTextSize] = {0};
            if (info.GetNetworkInfo(names[i], NetworkInfo::kHWADDR, text)) {
                mac[i] = text;
            } else {
                mac[i] = kNoMac;
                log_w("Get mac failed!");
            }
        }
        log_d("mac[0]: %s mac[1]: %s", mac[0].c_str(), mac[1].c_str());
        if (GetConfig(kEth0Mac) == kNoMac) SetConfig(kEth0Mac, mac[0]);
        if (GetConfig(kEth1Mac) == kNoMac) SetConfig(kEth1Mac, mac[1]);
    }

    struct Interface {
        const char* name;
        SW_CFG_ID_E mac, ip, mask, gateway, dns;
    };
    const Interface interfaces[] = {
        {"eth0", kEth0Mac, kEth0Ip, kEth0Mask, kEth0Gateway, kEth0Dns},
        {"eth1", kEth1Mac, kEth1Ip, kEth1Mask, kEth1Gateway, kEth1Dns},
    };
    const int count = GetConfig(kSysEthNum) == "2" ? 2 : 1;
    for (int i = 0; i < count; ++i) {
        const Interface& e = interfaces[i];
        const std::string mac = GetConfig(e.mac);
        const std::string ip = GetConfig(e.ip);
        const std::string mask = GetConfig(e.mask);
        const std::string gateway = GetConfig(e.gateway);
        const std::string dns = GetConfig(e.dns);
        if (!InterfaceSettingsValid(mac, ip, mask, gateway, dns, e.name)) continue;
        do_set_mac(mac.c_str(), e.name);
        do_set_net(ip.c_str(), mask.c_str(), gateway.c_str(), dns.c_str(), e.name);
    }
}

void SoftwareConfig::do_set_mac(const char* mac, const char* ethname) {
    if (mac == nullptr || ethname == nullptr) return;
    if (std::strcmp(mac, kNoMac) == 0) {
        log_w("[%s] mac not set, use default mac.", ethname);
        return;
    }
    if (!IsKnownInterface(ethname)) {
        log_e("[%s] unknown interface, mac not set.", ethname);
        return;
    }
    if (!IsMacText(mac)) {
        log_e("[%s] invalid mac address: %s", ethname, mac);
        return;
    }
    const std::string iface = box::InterfaceName(ethname);
    char cmd[1024];
    snprintf(cmd, sizeof(cmd), "ifconfig %s down", iface.c_str());
    log_i("%s", cmd);
    LinuxShell(cmd);
    snprintf(cmd, sizeof(cmd), "ifconfig %s hw ether %s", iface.c_str(), mac);
    log_i("%s", cmd);
    LinuxShell(cmd);
    log_i("%s", cmd);
    snprintf(cmd, sizeof(cmd), "ifconfig %s up", iface.c_str());
    log_i("%s", cmd);
    LinuxShell(cmd);
}

void SoftwareConfig::do_set_net(const char* ip, const char* mask, const char* gateway, const char* dns,
                                const char* ethname) {
    if (ip == nullptr || mask == nullptr || gateway == nullptr || dns == nullptr || ethname == nullptr) return;
    if (std::strcmp(ip, kNoAddress) == 0) {
        log_w("[%s] ip not set, use default ip.", ethname);
        return;
    }
    if (!IsKnownInterface(ethname)) {
        log_e("[%s] unknown interface, network not set.", ethname);
        return;
    }
    const struct {
        const char* what;
        const char* text;
    } values[] = {{"ip", ip}, {"netmask", mask}, {"gateway", gateway}, {"dns", dns}};
    for (const auto& value : values) {
        if (!IsDottedIpv4(value.text)) {
            log_e("[%s] invalid %s: %s, network not set.", ethname, value.what, value.text);
            return;
        }
    }

    const std::string iface = box::InterfaceName(ethname);
    char cmd[1024];
    snprintf(cmd, sizeof(cmd), "ifconfig %s %s netmask %s", iface.c_str(), ip, mask);
    log_i("%s", cmd);
    LinuxShell(cmd);

    FILE* resolv = fopen(box::HostPath(kResolvConf).c_str(), "w");
    if (resolv) {
        fprintf(resolv, "nameserver %s", dns);
        fclose(resolv);
    }

    if (std::strcmp(gateway, kNoAddress) != 0) {
        snprintf(cmd, sizeof(cmd), "route del default gw %s dev %s", kNoAddress, iface.c_str());
        log_i("%s", cmd);
        LinuxShell(cmd);
        snprintf(cmd, sizeof(cmd), "route add default gw %s dev %s", gateway, iface.c_str());
        log_i("%s", cmd);
        LinuxShell(cmd);
    } else {
        log_w("[%s] gateway not set, use default gateway.", ethname);
    }
}
