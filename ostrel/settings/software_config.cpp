#include "settings/software_config.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "box_root.h"
#include "cipher_key.h"
#include "common_fun.h"
#include "elog.h"
#include "settings/global.h"

#undef LOG_TAG
#define LOG_TAG "NO_TAG"

const char* const kDefaultRtspUser = "admin";
const char* const kRtspKeyWord = "rtsp";

namespace {

const char* const kDataDir = "/data";
const char* const kNetFile = "net.ini";
const char* const kVencFile = "venc.ini";
// Always this path, also when both settings files fall back to the working
// folder.
const char* const kNodeNameFile = "/data/in_node_name";

// Boards whose input is looped out by default, and the one board that
// offers its own EDID by default.
const char* const kLoopOutBoards[] = {
    "KTPB23014d4_7010_V1", "KTPB2301fd_100_V3", "KTPB2301fd_100_V4", "KTPA2301fd_300_V1",
    "KTPA2301fd_300_V2",   "KTPA2301fa_100_V1", "KTPA230240_100_V1", "KTPA23010a_100_V1",
    "KTPA23010a_200_V1",   "KTPB23015d_100_V2", "KTPB2301fa_100_V1",
};
const char* const kEdidBoard = "KTPB23014d4_7010_V1";

std::vector<box::SettingDef> Defaults() {
    std::vector<box::SettingDef> defs = {
        {SoftwareConfig::kEth0Ip, "kEth0Ip", "0.0.0.0"},
        {SoftwareConfig::kEth0Mask, "kEth0Mask", "0.0.0.0"},
        {SoftwareConfig::kEth0Gateway, "kEth0Gateway", "0.0.0.0"},
        {SoftwareConfig::kEth0Dns, "kEth0Dns", "0.0.0.0"},
        {SoftwareConfig::kEth0Mac, "kEth0Mac", "00:00:00:00:00:00"},
        {SoftwareConfig::kNodeName, "kNodeName", "null"},
        {SoftwareConfig::kEth1Ip, "kEth1Ip", "0.0.0.0"},
        {SoftwareConfig::kEth1Mask, "kEth1Mask", "0.0.0.0"},
        {SoftwareConfig::kEth1Gateway, "kEth1Gateway", "0.0.0.0"},
        {SoftwareConfig::kEth1Dns, "kEth1Dns", "0.0.0.0"},
        {SoftwareConfig::kEth1Mac, "kEth1Mac", "00:00:00:00:00:00"},
        {SoftwareConfig::kSysEthUser, "kSysEthUser", "eth0"},
        {SoftwareConfig::kWebPort, "kWebPort", "80"},
        {SoftwareConfig::kUdpSvPort, "kUdpSvPort", "12345"},
        {SoftwareConfig::kSysTTL, "kSysTTL", "1"},
        {SoftwareConfig::kHdmiGain, "kHdmiGain", "0"},
        {SoftwareConfig::kMcastLevel, "kMcastLevel", "-1"},
        {SoftwareConfig::kRtspPWEnable, "kRtspPWEnable", "0"},
        {SoftwareConfig::kRtspPort, "kRtspPort", "554"},
        {SoftwareConfig::kRtspUser, "kRtspUser", kDefaultRtspUser},
        {SoftwareConfig::kRtspPasswd, "kRtspPasswd", "Rk8vTq1NdWb5Hs3PyLm0Ea=="},
        {SoftwareConfig::kBGMode, "kBGMode", "1"},
        {SoftwareConfig::kSysFixMac, "kSysFixMac", "0"},
        {SoftwareConfig::kOled, "kOled", "1"},
        {SoftwareConfig::kViInputModel, "kViInputModel", "HDMI"},
        {SoftwareConfig::kAutoSave, "kAutoSave", "0"},
        {SoftwareConfig::kAiSampleRate, "kAiSampleRate", "48000"},
        {SoftwareConfig::kChn0_AiCoderFormat, "kChn0_AiCoderFormat", "0"},
        {SoftwareConfig::kAiBitRate, "kAiBitRate", "128000"},
        {SoftwareConfig::kChn0_AiDev, "kChn0_AiDev", "3.5mm"},
        {SoftwareConfig::kChn0_Ai_Volume, "kChn0_Ai_Volume", "16"},
        {SoftwareConfig::kChn0_Ao_Volume, "kChn0_Ao_Volume", "0"},
        {SoftwareConfig::kChn0_Ao_OutModel, "kChn0_Ao_OutModel", "3.5mm"},
        {SoftwareConfig::kHdmi0_Au_McastEnable, "kHdmi0_Au_McastEnable", "0"},
        {SoftwareConfig::kHdmi0_Au_McastIp, "kHdmi0_Au_McastIp", "0"},
        {SoftwareConfig::kHdmi0_Au_McastPort, "kHdmi0_Au_McastPort", "0"},
        {SoftwareConfig::kAnalog_Au_McastEnable, "kAnalog_Au_McastEnable", "0"},
        {SoftwareConfig::kAnalog_Au_McastIp, "kAnalog_Au_McastIp", "0"},
        {SoftwareConfig::kAnalog_Au_McastPort, "kAnalog_Au_McastPort", "0"},
        {SoftwareConfig::kI2s_Au_McastEnable, "kI2s_Au_McastEnable", "0"},
        {SoftwareConfig::kI2s_Au_McastIp, "kI2s_Au_McastIp", "0"},
        {SoftwareConfig::kI2s_Au_McastPort, "kI2s_Au_McastPort", "0"},
        {SoftwareConfig::kChn0_VI_Crop_Enable, "kChn0_VI_Crop_Enable", "0"},
        {SoftwareConfig::kChn0_VI_X, "kChn0_VI_X", "0"},
        {SoftwareConfig::kChn0_VI_Y, "kChn0_VI_Y", "0"},
        {SoftwareConfig::kChn0_VI_Width, "kChn0_VI_Width", "0"},
        {SoftwareConfig::kChn0_VI_Height, "kChn0_VI_Height", "0"},
        {SoftwareConfig::kChn0_VI_W, "kChn0_VI_W", "1920"},
        {SoftwareConfig::kChn0_VI_H, "kChn0_VI_H", "1080"},
        {SoftwareConfig::kChn0_SrcFrmRate, "kChn0_SrcFrmRate", "60"},
        {SoftwareConfig::kEdid, "kEdid", "0"},
        {SoftwareConfig::kEdid_From, "kEdid_From", "1"},
        {SoftwareConfig::kChn0_VI_Module, "kChn0_VI_Module", "0"},
        {SoftwareConfig::kChn0_VI_InputScanMode, "kChn0_VI_InputScanMode", "0"},
        {SoftwareConfig::kChn0_VI_ICapSel, "kChn0_VI_ICapSel", "0"},
        {SoftwareConfig::kChn0_M_McastEnable, "kChn0_M_McastEnable", "0"},
        {SoftwareConfig::kChn0_M_McastIp, "kChn0_M_McastIp", "0.0.0.0"},
        {SoftwareConfig::kChn0_M_McastPort, "kChn0_M_McastPort", "0"},
        {SoftwareConfig::kChn0_M_McastLen, "kChn0_M_McastLen", "0"},
        {SoftwareConfig::kChn0_M_McastDelay, "kChn0_M_McastDelay", "0"},
        {SoftwareConfig::kChn0_M_McastNum, "kChn0_M_McastNum", "1"},
        {SoftwareConfig::kChn0_S0_McastEnable, "kChn0_S0_McastEnable", "0"},
        {SoftwareConfig::kChn0_S0_McastIp, "kChn0_S0_McastIp", "0.0.0.0"},
        {SoftwareConfig::kChn0_S0_McastPort, "kChn0_S0_McastPort", "0"},
        {SoftwareConfig::kChn0_S0_McastLen, "kChn0_S0_McastLen", "0"},
        {SoftwareConfig::kChn0_S0_McastDelay, "kChn0_S0_McastDelay", "0"},
        {SoftwareConfig::kChn0_S0_McastNum, "kChn0_S0_McastNum", "1"},
        {SoftwareConfig::kChn0_S1_McastEnable, "kChn0_S1_McastEnable", "0"},
        {SoftwareConfig::kChn0_S1_McastIp, "kChn0_S1_McastIp", "0"},
        {SoftwareConfig::kChn0_S1_McastPort, "kChn0_S1_McastPort", "0"},
        {SoftwareConfig::kChn0_S1_McastLen, "kChn0_S1_McastLen", "0"},
        {SoftwareConfig::kChn0_S1_McastDelay, "kChn0_S1_McastDelay", "0"},
        {SoftwareConfig::kChn0_S1_McastNum, "kChn0_S1_McastNum", "1"},
        {SoftwareConfig::kChn0_A_RBackEnable, "kChn0_A_RBackEnable", "0"},
        {SoftwareConfig::kChn0_A_RBackIp, "kChn0_A_RBackIp", "0.0.0.0"},
        {SoftwareConfig::kChn0_A_RBackPort, "kChn0_A_RBackPort", "0"},
        {SoftwareConfig::kChn0_A_RBackFreq, "kChn0_A_RBackFreq", "0"},
        {SoftwareConfig::kChn0_M_VENC_W, "kChn0_M_VENC_W", "1920"},
        {SoftwareConfig::kChn0_M_VENC_H, "kChn0_M_VENC_H", "1080"},
        {SoftwareConfig::kChn0_M_VENC_SAME_INPUT, "kChn0_M_VENC_SAME_INPUT", "1"},
        {SoftwareConfig::kChn0_M_VENC_Type, "kChn0_M_VENC_Type", "96"},
        {SoftwareConfig::kChn0_M_Gop, "kChn0_M_Gop", "10"},
        {SoftwareConfig::kChn0_M_RcMode, "kChn0_M_RcMode", "2"},
        {SoftwareConfig::kChn0_M_Profile, "kChn0_M_Profile", "2"},
        {SoftwareConfig::kChn0_M_BitRate, "kChn0_M_BitRate", "15000"},
        {SoftwareConfig::kChn0_M_MIN_QP, "kChn0_M_MIN_QP", "10"},
        {SoftwareConfig::kChn0_M_MAX_QP, "kChn0_M_MAX_QP", "51"},
        {SoftwareConfig::kChn0_M_MINI_PROP, "kChn0_M_MINI_PROP", "1"},
        {SoftwareConfig::kChn0_M_MAXI_PROP, "kChn0_M_MAXI_PROP", "20"},
        {SoftwareConfig::kChn0_M_MinI_Qp, "kChn0_M_MinI_Qp", "10"},
        {SoftwareConfig::kChn0_M_I_QP, "kChn0_M_I_QP", "25"},
        {SoftwareConfig::kChn0_M_P_QP, "kChn0_M_P_QP", "28"},
        {SoftwareConfig::kChn0_M_B_QP, "kChn0_M_B_QP", "21"},
        {SoftwareConfig::kChn0_M_DstFrmRate, "kChn0_M_DstFrmRate", "60"},
        {SoftwareConfig::kChn0_M_StatTime, "kChn0_M_StatTime", "30"},
        {SoftwareConfig::kChn0_S0_VENC_W, "kChn0_S0_VENC_W", "960"},
        {SoftwareConfig::kChn0_S0_VENC_H, "kChn0_S0_VENC_H", "540"},
        {SoftwareConfig::kChn0_S0_VENC_SAME_INPUT, "kChn0_S0_VENC_SAME_INPUT", "0"},
        {SoftwareConfig::kChn0_S0_VENC_Type, "kChn0_S0_VENC_Type", "96"},
        {SoftwareConfig::kChn0_S0_Gop, "kChn0_S0_Gop", "10"},
        {SoftwareConfig::kChn0_S0_RcMode, "kChn0_S0_RcMode", "0"},
        {SoftwareConfig::kChn0_S0_Profile, "kChn0_S0_Profile", "2"},
        {SoftwareConfig::kChn0_S0_BitRate, "kChn0_S0_BitRate", "4000"},
        {SoftwareConfig::kChn0_S0_MIN_QP, "kChn0_S0_MIN_QP", "10"},
        {SoftwareConfig::kChn0_S0_MAX_QP, "kChn0_S0_MAX_QP", "51"},
        {SoftwareConfig::kChn0_S0_MINI_PROP, "kChn0_S0_MINI_PROP", "1"},
        {SoftwareConfig::kChn0_S0_MAXI_PROP, "kChn0_S0_MAXI_PROP", "20"},
        {SoftwareConfig::kChn0_S0_MinI_Qp, "kChn0_S0_MinI_Qp", "10"},
        {SoftwareConfig::kChn0_S0_I_QP, "kChn0_S0_I_QP", "20"},
        {SoftwareConfig::kChn0_S0_P_QP, "kChn0_S0_P_QP", "23"},
        {SoftwareConfig::kChn0_S0_B_QP, "kChn0_S0_B_QP", "23"},
        {SoftwareConfig::kChn0_S0_DstFrmRate, "kChn0_S0_DstFrmRate", "60"},
        {SoftwareConfig::kChn0_S0_StatTime, "kChn0_S0_StatTime", "60"},
        {SoftwareConfig::kChn0_S1_VENC_En, "kChn0_S1_VENC_En", "1"},
        {SoftwareConfig::kChn0_S1_VENC_W, "kChn0_S1_VENC_W", "480"},
        {SoftwareConfig::kChn0_S1_VENC_H, "kChn0_S1_VENC_H", "270"},
        {SoftwareConfig::kChn0_S1_VENC_SAME_INPUT, "kChn0_S1_VENC_SAME_INPUT", "0"},
        {SoftwareConfig::kChn0_S1_VENC_Type, "kChn0_S1_VENC_Type", "96"},
        {SoftwareConfig::kChn0_S1_Gop, "kChn0_S1_Gop", "30"},
        {SoftwareConfig::kChn0_S1_RcMode, "kChn0_S1_RcMode", "0"},
        {SoftwareConfig::kChn0_S1_Profile, "kChn0_S1_Profile", "2"},
        {SoftwareConfig::kChn0_S1_BitRate, "kChn0_S1_BitRate", "1000"},
        {SoftwareConfig::kChn0_S1_MIN_QP, "kChn0_S1_MIN_QP", "10"},
        {SoftwareConfig::kChn0_S1_MAX_QP, "kChn0_S1_MAX_QP", "51"},
        {SoftwareConfig::kChn0_S1_MINI_PROP, "kChn0_S1_MINI_PROP", "1"},
        {SoftwareConfig::kChn0_S1_MAXI_PROP, "kChn0_S1_MAXI_PROP", "20"},
        {SoftwareConfig::kChn0_S1_MinI_Qp, "kChn0_S1_MinI_Qp", "10"},
        {SoftwareConfig::kChn0_S1_I_QP, "kChn0_S1_I_QP", "20"},
        {SoftwareConfig::kChn0_S1_P_QP, "kChn0_S1_P_QP", "23"},
        {SoftwareConfig::kChn0_S1_B_QP, "kChn0_S1_B_QP", "23"},
        {SoftwareConfig::kChn0_S1_DstFrmRate, "kChn0_S1_DstFrmRate", "30"},
        {SoftwareConfig::kChn0_S1_StatTime, "kChn0_S1_StatTime", "60"},
        {SoftwareConfig::kChn0_SnapEnable, "kChn0_SnapEnable", "1"},
        {SoftwareConfig::kChn0_SnapPort, "kChn0_SnapPort", "54321"},
        {SoftwareConfig::kChn0_SnapLen, "kChn0_SnapLen", "1200"},
        {SoftwareConfig::kChn0_Snap_Delay, "kChn0_Snap_Delay", "0"},
        {SoftwareConfig::kChn0_Snap_CropEn, "kChn0_Snap_CropEn", "0"},
        {SoftwareConfig::kChn0_Snap_X, "kChn0_Snap_X", "0"},
        {SoftwareConfig::kChn0_Snap_Y, "kChn0_Snap_Y", "0"},
        {SoftwareConfig::kChn0_Snap_W, "kChn0_Snap_W", "320"},
        {SoftwareConfig::kChn0_Snap_H, "kChn0_Snap_H", "180"},
        {SoftwareConfig::kChn0_Snap_Quality, "kChn0_Snap_Quality", "50"},
        {SoftwareConfig::kChn0_Snap_McastEnable, "kChn0_Snap_McastEnable", "0"},
        {SoftwareConfig::kChn0_Snap_McastIp, "kChn0_Snap_McastIp", "0.0.0.0"},
        {SoftwareConfig::kChn0_Snap_McastPort, "kChn0_Snap_McastPort", "0"},
        {SoftwareConfig::kChn0_Snap_McastFreq, "kChn0_Snap_McastFreq", "20"},
        {SoftwareConfig::kChn0_Snap_McastLevel, "kChn0_Snap_McastLevel", "-1"},
        {SoftwareConfig::kVoOutputModel, "kVoOutputModel", "HDMI"},
        {SoftwareConfig::kForceOutput, "kForceOutput", "1"},
        {SoftwareConfig::kHW_Loop_Enable, "kHW_Loop_Enable", "0"},
        {SoftwareConfig::kOut_SameIn, "kOut_SameIn", "0"},
        {SoftwareConfig::kLuma, "kLuma", "50"},
        {SoftwareConfig::kContrast, "kContrast", "50"},
        {SoftwareConfig::kHue, "kHue", "50"},
        {SoftwareConfig::kSaturation, "kSaturation", "50"},
        {SoftwareConfig::kChn0_Osd_Enable, "kChn0_Osd_Enable", "0"},
        {SoftwareConfig::kChn0_Osd_Name, "kChn0_Osd_Name", "OSD TEST"},
        {SoftwareConfig::kChn0_Osd_Color, "kChn0_Osd_Color", "#DC1437"},
        {SoftwareConfig::kChn0_Osd_X, "kChn0_Osd_X", "50"},
        {SoftwareConfig::kChn0_Osd_Y, "kChn0_Osd_Y", "50"},
        {SoftwareConfig::kChn0_Osd_Mode, "kChn0_Osd_Mode", "0"},
        {SoftwareConfig::kChn0_Osd_High, "kChn0_Osd_High", "250"},
        {SoftwareConfig::kChn0_Osd_Size, "kChn0_Osd_Size", "60"},
        {SoftwareConfig::kChn0_Osd_Transparent, "kChn0_Osd_Transparent", "1"},
        {SoftwareConfig::kChn0_Osd_BGColor, "kChn0_Osd_BGColor", "0"},
        {SoftwareConfig::kTickAuto, "kTickAuto", "0"},
        {SoftwareConfig::kTickModule, "kTickModule", "slave"},
        {SoftwareConfig::kTickRate, "kTickRate", "512"},
        {SoftwareConfig::kTickOffset, "kTickOffset", "80"},
        {SoftwareConfig::kTickMDelay, "kTickMDelay", "-1"},
        {SoftwareConfig::kTickServerIp, "kTickServerIp", "-1"},
        {SoftwareConfig::kTickServerPort, "kTickServerPort", "-1"},
        {SoftwareConfig::kViTickAuto, "kViTickAuto", "0"},
        {SoftwareConfig::kViTickModule, "kViTickModule", "master"},
        {SoftwareConfig::kViTickRate, "kViTickRate", "512"},
        {SoftwareConfig::kViTickOffset, "kViTickOffset", "80"},
        {SoftwareConfig::kViTickMDelay, "kViTickMDelay", "-1"},
        {SoftwareConfig::kViTickServerIp, "kViTickServerIp", "-1"},
        {SoftwareConfig::kViTickServerPort, "kViTickServerPort", "-1"},
        {SoftwareConfig::kViSyncEnable, "kViSyncEnable", "0"},
        {SoftwareConfig::kVarneRtsp, "kVarneRtsp", "0"},
        {SoftwareConfig::kViSyncModule, "kViSyncModule", "master"},
        {SoftwareConfig::kViSyncMasterIp, "kViSyncMasterIp", "127.0.0.1"},
        {SoftwareConfig::kViSyncTime, "kViSyncTime", "1"},
        {SoftwareConfig::kViSyncIpMap, "kViSyncIpMap", "127.0.0.1"},
        {SoftwareConfig::kUVC_En, "kUVC_En", "0"},
        {SoftwareConfig::kUVC_W, "kUVC_W", "1920"},
        {SoftwareConfig::kUVC_H, "kUVC_H", "1080"},
        {SoftwareConfig::kUVC_FrmRate, "kUVC_FrmRate", "60"},
        {SoftwareConfig::kUVC_M_VENC_En, "kUVC_M_VENC_En", "0"},
        {SoftwareConfig::kUVC_M_VENC_W, "kUVC_M_VENC_W", "1920"},
        {SoftwareConfig::kUVC_M_VENC_H, "kUVC_M_VENC_H", "1080"},
        {SoftwareConfig::kUVC_M_VENC_SAME_INPUT, "kUVC_M_VENC_SAME_INPUT", "1"},
        {SoftwareConfig::kUVC_M_VENC_Type, "kUVC_M_VENC_Type", "96"},
        {SoftwareConfig::kUVC_M_Gop, "kUVC_M_Gop", "10"},
        {SoftwareConfig::kUVC_M_RcMode, "kUVC_M_RcMode", "2"},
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
        {SoftwareConfig::kUVC_M_DstFrmRate, "kUVC_M_DstFrmRate", "60"},
        {SoftwareConfig::kUVC_M_StatTime, "kUVC_M_StatTime", "30"},
        {SoftwareConfig::kUVC_S0_VENC_En, "kUVC_S0_VENC_En", "0"},
        {SoftwareConfig::kUVC_S0_VENC_W, "kUVC_S0_VENC_W", "960"},
        {SoftwareConfig::kUVC_S0_VENC_H, "kUVC_S0_VENC_H", "540"},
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
        {SoftwareConfig::kUVC_S0_DstFrmRate, "kUVC_S0_DstFrmRate", "30"},
        {SoftwareConfig::kUVC_S0_StatTime, "kUVC_S0_StatTime", "60"},
        {SoftwareConfig::kUVC_M_McastEnable, "kUVC_M_McastEnable", "0"},
        {SoftwareConfig::kUVC_M_McastIpAddr, "kUVC_M_McastIpAddr", "0.0.0.0"},
        {SoftwareConfig::kUVC_M_McastPort, "kUVC_M_McastPort", "0"},
        {SoftwareConfig::kUVC_S0_McastEnable, "kUVC_S0_McastEnable", "0"},
        {SoftwareConfig::kUVC_S0_McastIpAddr, "kUVC_S0_McastIpAddr", "0.0.0.0"},
        {SoftwareConfig::kUVC_S0_McastPort, "kUVC_S0_McastPort", "0"},
        {SoftwareConfig::kUVC_SnapEnable, "kUVC_SnapEnable", "0"},
        {SoftwareConfig::kUVC_SnapWidth, "kUVC_SnapWidth", "320"},
        {SoftwareConfig::kUVC_SnapHeight, "kUVC_SnapHeight", "180"},
        {SoftwareConfig::kUVC_SnapFrmRate, "kUVC_SnapFrmRate", "20"},
        {SoftwareConfig::kUVC_SnapQuality, "kUVC_SnapQuality", "50"},
        {SoftwareConfig::kUVC_SnapPackLen, "kUVC_SnapPackLen", "1200"},
        {SoftwareConfig::kUVC_SnapPackInterval, "kUVC_SnapPackInterval", "0"},
        {SoftwareConfig::kUVC_SnapMcastEnable, "kUVC_SnapMcastEnable", "0"},
        {SoftwareConfig::kUVC_SnapMcastIpAddr, "kUVC_SnapMcastIpAddr", "0.0.0.0"},
        {SoftwareConfig::kUVC_SnapMcastPort, "kUVC_SnapMcastPort", "0"},    };
    bool loopOut = false;
    for (const char* board : kLoopOutBoards)
        if (strcmp(g_params.hw_info_, board) == 0) loopOut = true;
    defs[SoftwareConfig::kEdid].value = strcmp(g_params.hw_info_, kEdidBoard) == 0 ? "4" : "0";
    defs[SoftwareConfig::kHW_Loop_Enable].value = loopOut ? "1" : "0";
    return defs;
}

bool IsDir(const std::string& boxPath) {
    struct stat st;
    return stat(box::HostPath(boxPath).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

SoftwareConfig::SoftwareConfig() { Reset(); }

void SoftwareConfig::Reset() {
    store_.reset(new box::SettingsStore(Defaults()));
    char net[36];
    char venc[36];
    bool dataDir = IsDir(kDataDir);
    if (!dataDir) {
        dataDir = mkdir(box::HostPath(kDataDir).c_str(), 0777) == 0;
        if (dataDir)
            printf("make \"%s\" successfully\n", kDataDir);
        else
            printf("make \"%s\" errorly\n", kDataDir);
    }
    if (dataDir) {
        snprintf(net, sizeof(net), "%s/%s", kDataDir, kNetFile);
        snprintf(venc, sizeof(venc), "%s/%s", kDataDir, kVencFile);
    } else {
        snprintf(net, sizeof(net), "./%s", kNetFile);
        snprintf(venc, sizeof(venc), "./%s", kVencFile);
    }
    netfilepath_ = net;
    filepath_ = venc;
    // The key template of the enciphered settings: the processor's key file,
    // kept apart from the settings it opens.
    cipherKeyPath_ = dataDir ? std::string(box::kCipherKeyFile)
                             : "./" + std::string(box::kCipherKeyFile).substr(std::string(kDataDir).size() + 1);
}

SoftwareConfig::~SoftwareConfig() { printf("[%s]-%d: SoftwareConfig Normal Exit!\n", __FUNCTION__, __LINE__); }

int SoftwareConfig::ReadConfig() {
    printf("[%s]-%d: ReadConfig", __FUNCTION__, __LINE__);
    printf("read_config:%s and %s\n", netfilepath_.c_str(), filepath_.c_str());
    // The node-name line of net.ini is never read: the name has a file of
    // its own.
    store_->ReadFile(netfilepath_, kEth0Ip, kEth0Mac);
    store_->Set(kNodeName, ReadSthFile(kNodeNameFile, true));
    store_->ReadFile(filepath_, kEth1Ip, kUVC_SnapMcastPort);
    return 1;
}

int SoftwareConfig::SaveConfig() {
    if (!store_->WriteFile(filepath_, kEth1Ip, kUVC_SnapMcastPort)) {
        printf("[%s]-%d: save config failed\n", __FUNCTION__, __LINE__);
        return 0;
    }
    log_d("save config succeed\n");
    // The settings stay usable without it: the default template is in force.
    if (!box::EnsureCipherKeyFile(cipherKeyPath_)) log_w("key file %s not written", cipherKeyPath_.c_str());
    return 1;
}

std::string SoftwareConfig::AesDecrypt(const std::string& ciphertext, const char* word) {
    return box::DecipherSetting(ciphertext, box::ReadCipherKeyTemplate(cipherKeyPath_), word);
}

int SoftwareConfig::SaveNetConfig() {
    if (!store_->WriteFile(netfilepath_, kEth0Ip, kLastNetId)) {
        printf("[%s]-%d: save config failed\n", __FUNCTION__, __LINE__);
        return 0;
    }
    log_d("save config succeed\n");
    return 1;
}

void SoftwareConfig::PrintConfig() {
    for (int id = 0; id < kSwCfgIdNum; ++id) {
        const std::string value = id == kRtspPasswd ? std::string("******") : store_->Get(id);
        printf("%s%s\n", store_->KeyText(id).c_str(), value.c_str());
    }
}

std::string SoftwareConfig::GetConfig(int id) { return store_->Get(id); }

int SoftwareConfig::SetConfig(int id, const std::string& value) { return store_->Set(id, value) ? 1 : 0; }

int SoftwareConfig::SetConfig(int id, int value) { return store_->Set(id, value) ? 1 : 0; }

std::string SoftwareConfig::KeyName(int id) const {
    std::string key = store_->KeyText(id);
    if (!key.empty()) key.pop_back();  // the '='
    return key;
}
