#pragma once

// The encoder program's store of its 243 settings, each a text numbered by
// SoftWareConfigID with a fixed key and a default. Ids 0 to 5 live in
// net.ini, ids 6 to 242 in venc.ini; both files are read once at start and
// written whole when a caller saves. The node name comes from its own file,
// /data/in_node_name. One instance per process: Singleton<SoftwareConfig>.
//
// The store only records the network settings; other programs of the box
// read net.ini and apply them.

#include <memory>
#include <string>

#include "settings_store.h"

class SoftwareConfig {
public:
    enum SoftWareConfigID {
        kEth0Ip = 0,
        kEth0Mask = 1,
        kEth0Gateway = 2,
        kEth0Dns = 3,
        kEth0Mac = 4,
        kNodeName = 5,
        kEth1Ip = 6,
        kEth1Mask = 7,
        kEth1Gateway = 8,
        kEth1Dns = 9,
        kEth1Mac = 10,
        kSysEthUser = 11,
        kWebPort = 12,
        kUdpSvPort = 13,
        kSysTTL = 14,
        kHdmiGain = 15,
        kMcastLevel = 16,
        kRtspPWEnable = 17,
        kRtspPort = 18,
        kRtspUser = 19,
        kRtspPasswd = 20,
        kBGMode = 21,
        kSysFixMac = 22,
        kOled = 23,
        kViInputModel = 24,
        kAutoSave = 25,
        kAiSampleRate = 26,
        kChn0_AiCoderFormat = 27,
        kAiBitRate = 28,
        kChn0_AiDev = 29,
        kChn0_Ai_Volume = 30,
        kChn0_Ao_Volume = 31,
        kChn0_Ao_OutModel = 32,
        kHdmi0_Au_McastEnable = 33,
        kHdmi0_Au_McastIp = 34,
        kHdmi0_Au_McastPort = 35,
        kAnalog_Au_McastEnable = 36,
        kAnalog_Au_McastIp = 37,
        kAnalog_Au_McastPort = 38,
        kI2s_Au_McastEnable = 39,
        kI2s_Au_McastIp = 40,
        kI2s_Au_McastPort = 41,
        kChn0_VI_Crop_Enable = 42,
        kChn0_VI_X = 43,
        kChn0_VI_Y = 44,
        kChn0_VI_Width = 45,
        kChn0_VI_Height = 46,
        kChn0_VI_W = 47,
        kChn0_VI_H = 48,
        kChn0_SrcFrmRate = 49,
        kEdid = 50,
        kEdid_From = 51,
        kChn0_VI_Module = 52,
        kChn0_VI_InputScanMode = 53,
        kChn0_VI_ICapSel = 54,
        kChn0_M_McastEnable = 55,
        kChn0_M_McastIp = 56,
        kChn0_M_McastPort = 57,
        kChn0_M_McastLen = 58,
        kChn0_M_McastDelay = 59,
        kChn0_M_McastNum = 60,
        kChn0_S0_McastEnable = 61,
        kChn0_S0_McastIp = 62,
        kChn0_S0_McastPort = 63,
        kChn0_S0_McastLen = 64,
        kChn0_S0_McastDelay = 65,
        kChn0_S0_McastNum = 66,
        kChn0_S1_McastEnable = 67,
        kChn0_S1_McastIp = 68,
        kChn0_S1_McastPort = 69,
        kChn0_S1_McastLen = 70,
        kChn0_S1_McastDelay = 71,
        kChn0_S1_McastNum = 72,
        kChn0_A_RBackEnable = 73,
        kChn0_A_RBackIp = 74,
        kChn0_A_RBackPort = 75,
        kChn0_A_RBackFreq = 76,
        kChn0_M_VENC_W = 77,
        kChn0_M_VENC_H = 78,
        kChn0_M_VENC_SAME_INPUT = 79,
        kChn0_M_VENC_Type = 80,
        kChn0_M_Gop = 81,
        kChn0_M_RcMode = 82,
        kChn0_M_Profile = 83,
        kChn0_M_BitRate = 84,
        kChn0_M_MIN_QP = 85,
        kChn0_M_MAX_QP = 86,
        kChn0_M_MINI_PROP = 87,
        kChn0_M_MAXI_PROP = 88,
        kChn0_M_MinI_Qp = 89,
        kChn0_M_I_QP = 90,
        kChn0_M_P_QP = 91,
        kChn0_M_B_QP = 92,
        kChn0_M_DstFrmRate = 93,
        kChn0_M_StatTime = 94,
        kChn0_S0_VENC_W = 95,
        kChn0_S0_VENC_H = 96,
        kChn0_S0_VENC_SAME_INPUT = 97,
        kChn0_S0_VENC_Type = 98,
        kChn0_S0_Gop = 99,
        kChn0_S0_RcMode = 100,
        kChn0_S0_Profile = 101,
        kChn0_S0_BitRate = 102,
        kChn0_S0_MIN_QP = 103,
        kChn0_S0_MAX_QP = 104,
        kChn0_S0_MINI_PROP = 105,
        kChn0_S0_MAXI_PROP = 106,
        kChn0_S0_MinI_Qp = 107,
        kChn0_S0_I_QP = 108,
        kChn0_S0_P_QP = 109,
        kChn0_S0_B_QP = 110,
        kChn0_S0_DstFrmRate = 111,
        kChn0_S0_StatTime = 112,
        kChn0_S1_VENC_En = 113,
        kChn0_S1_VENC_W = 114,
        kChn0_S1_VENC_H = 115,
        kChn0_S1_VENC_SAME_INPUT = 116,
        kChn0_S1_VENC_Type = 117,
        kChn0_S1_Gop = 118,
        kChn0_S1_RcMode = 119,
        kChn0_S1_Profile = 120,
        kChn0_S1_BitRate = 121,
        kChn0_S1_MIN_QP = 122,
        kChn0_S1_MAX_QP = 123,
        kChn0_S1_MINI_PROP = 124,
        kChn0_S1_MAXI_PROP = 125,
        kChn0_S1_MinI_Qp = 126,
        kChn0_S1_I_QP = 127,
        kChn0_S1_P_QP = 128,
        kChn0_S1_B_QP = 129,
        kChn0_S1_DstFrmRate = 130,
        kChn0_S1_StatTime = 131,
        kChn0_SnapEnable = 132,
        kChn0_SnapPort = 133,
        kChn0_SnapLen = 134,
        kChn0_Snap_Delay = 135,
        kChn0_Snap_CropEn = 136,
        kChn0_Snap_X = 137,
        kChn0_Snap_Y = 138,
        kChn0_Snap_W = 139,
        kChn0_Snap_H = 140,
        kChn0_Snap_Quality = 141,
        kChn0_Snap_McastEnable = 142,
        kChn0_Snap_McastIp = 143,
        kChn0_Snap_McastPort = 144,
        kChn0_Snap_McastFreq = 145,
        kChn0_Snap_McastLevel = 146,
        kVoOutputModel = 147,
        kForceOutput = 148,
        kHW_Loop_Enable = 149,
        kOut_SameIn = 150,
        kLuma = 151,
        kContrast = 152,
        kHue = 153,
        kSaturation = 154,
        kChn0_Osd_Enable = 155,
        kChn0_Osd_Name = 156,
        kChn0_Osd_Color = 157,
        kChn0_Osd_X = 158,
        kChn0_Osd_Y = 159,
        kChn0_Osd_Mode = 160,
        kChn0_Osd_High = 161,
        kChn0_Osd_Size = 162,
        kChn0_Osd_Transparent = 163,
        kChn0_Osd_BGColor = 164,
        kTickAuto = 165,
        kTickModule = 166,
        kTickRate = 167,
        kTickOffset = 168,
        kTickMDelay = 169,
        kTickServerIp = 170,
        kTickServerPort = 171,
        kViTickAuto = 172,
        kViTickModule = 173,
        kViTickRate = 174,
        kViTickOffset = 175,
        kViTickMDelay = 176,
        kViTickServerIp = 177,
        kViTickServerPort = 178,
        kViSyncEnable = 179,
        kVarneRtsp = 180,
        kViSyncModule = 181,
        kViSyncMasterIp = 182,
        kViSyncTime = 183,
        kViSyncIpMap = 184,
        kUVC_En = 185,
        kUVC_W = 186,
        kUVC_H = 187,
        kUVC_FrmRate = 188,
        kUVC_M_VENC_En = 189,
        kUVC_M_VENC_W = 190,
        kUVC_M_VENC_H = 191,
        kUVC_M_VENC_SAME_INPUT = 192,
        kUVC_M_VENC_Type = 193,
        kUVC_M_Gop = 194,
        kUVC_M_RcMode = 195,
        kUVC_M_Profile = 196,
        kUVC_M_BitRate = 197,
        kUVC_M_MIN_QP = 198,
        kUVC_M_MAX_QP = 199,
        kUVC_M_MINI_PROP = 200,
        kUVC_M_MAXI_PROP = 201,
        kUVC_M_MinI_Qp = 202,
        kUVC_M_I_QP = 203,
        kUVC_M_P_QP = 204,
        kUVC_M_B_QP = 205,
        kUVC_M_DstFrmRate = 206,
        kUVC_M_StatTime = 207,
        kUVC_S0_VENC_En = 208,
        kUVC_S0_VENC_W = 209,
        kUVC_S0_VENC_H = 210,
        kUVC_S0_VENC_SAME_INPUT = 211,
        kUVC_S0_VENC_Type = 212,
        kUVC_S0_Gop = 213,
        kUVC_S0_RcMode = 214,
        kUVC_S0_Profile = 215,
        kUVC_S0_BitRate = 216,
        kUVC_S0_MIN_QP = 217,
        kUVC_S0_MAX_QP = 218,
        kUVC_S0_MINI_PROP = 219,
        kUVC_S0_MAXI_PROP = 220,
        kUVC_S0_MinI_Qp = 221,
        kUVC_S0_I_QP = 222,
        kUVC_S0_P_QP = 223,
        kUVC_S0_B_QP = 224,
        kUVC_S0_DstFrmRate = 225,
        kUVC_S0_StatTime = 226,
        kUVC_M_McastEnable = 227,
        kUVC_M_McastIpAddr = 228,
        kUVC_M_McastPort = 229,
        kUVC_S0_McastEnable = 230,
        kUVC_S0_McastIpAddr = 231,
        kUVC_S0_McastPort = 232,
        kUVC_SnapEnable = 233,
        kUVC_SnapWidth = 234,
        kUVC_SnapHeight = 235,
        kUVC_SnapFrmRate = 236,
        kUVC_SnapQuality = 237,
        kUVC_SnapPackLen = 238,
        kUVC_SnapPackInterval = 239,
        kUVC_SnapMcastEnable = 240,
        kUVC_SnapMcastIpAddr = 241,
        kUVC_SnapMcastPort = 242,
        kSwCfgIdNum
    };

    SoftwareConfig();
    ~SoftwareConfig();

    SoftwareConfig(const SoftwareConfig&) = delete;
    SoftwareConfig& operator=(const SoftwareConfig&) = delete;

    // net.ini (ids 0-4), /data/in_node_name (id 5) and venc.ini (ids 6-242)
    // over the current values. Returns 1.
    int ReadConfig();
    // venc.ini whole; 1 written, 0 when it cannot be written.
    int SaveConfig();
    // net.ini whole; 1 written, 0 when it cannot be written.
    int SaveNetConfig();
    // Every setting as one "key=value" line on standard output. The RTSP
    // password is shown masked: even enciphered it is nobody's business.
    void PrintConfig();

    // A copy of the value; "error" for an id outside 0..242.
    std::string GetConfig(int id);
    // 1 stored, 0 refused (id outside 0..242, or a value holding a line
    // break, which would smuggle further lines into the file).
    int SetConfig(int id, const std::string& value);
    int SetConfig(int id, int value);

    // Back to a freshly made store: defaults for the current board text and
    // the file paths chosen again (tests, which change the root).
    void Reset();

    // The RTSP password's deciphered text (never printed): Base64 AES under
    // the key made from the box's key template and `word`.
    std::string AesDecrypt(const std::string& ciphertext, const char* word);

    // The key name of a setting ("kRtspPort"); empty for an id outside
    // 0..242.
    std::string KeyName(int id) const;

    const std::string& FilePath() const { return filepath_; }
    const std::string& CipherKeyFilePath() const { return cipherKeyPath_; }
    const std::string& NetFilePath() const { return netfilepath_; }

private:
    static const int kLastNetId = kNodeName;

    std::unique_ptr<box::SettingsStore> store_;
    std::string netfilepath_;  // box path of net.ini
    std::string filepath_;     // box path of venc.ini
    std::string cipherKeyPath_;  // box path of the key file, beside the settings
};

// The administrator user name RTSP clients give when authentication is on.
extern const char* const kDefaultRtspUser;

// The purpose word the RTSP password's key is made with.
extern const char* const kRtspKeyWord;
