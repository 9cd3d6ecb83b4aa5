#pragma once

// The processor program's store of persistent settings. Every setting is a
// text numbered by SW_CFG_ID_E, with a fixed key and a default; the network
// settings live in net.ini (ids 0 to 10), all others in software.ini (ids
// from 11 on; 187 is no setting). Both files are read once at start and
// written whole when a caller asks. The template of the key that opens the
// enciphered RTSP password is kept apart, in the key file beside them
// (cipher_key.h). One instance per process: Singleton<SoftwareConfig>.

#include <string>

#include "settings_store.h"

class SoftwareConfig {
public:
    enum SW_CFG_ID_E {
        kEth0Ip = 0,
        kEth0Mask = 1,
        kEth0Gateway = 2,
        kEth0Dns = 3,
        kEth0Mac = 4,
        kEth1Ip = 5,
        kEth1Mask = 6,
        kEth1Gateway = 7,
        kEth1Dns = 8,
        kEth1Mac = 9,
        kNodeName = 10,
        kLuma = 11,
        kContrast = 12,
        kHue = 13,
        kSaturation = 14,
        kVdecWidth = 15,
        kVdecHeight = 16,
        kVdecChnMax = 17,
        kVdecMode = 18,
        kVoIntfSync = 19,
        kVoChnMax = 20,
        kVoHact = 21,
        kVoHbb = 22,
        kVoHtotal = 23,
        kVoVact = 24,
        kVoVbb = 25,
        kVoVtotal = 26,
        kVoRefreshRate = 27,
        kVoBackGround = 28,
        kVoOutputModel = 29,
        kForceOutput = 30,
        kOutColorSpace = 31,
        kEdid = 32,
        kEnEncode = 33,
        kChn0_M_VENC_W = 34,
        kChn0_M_VENC_H = 35,
        kChn0_M_DstFrmRate = 36,
        kChn0_M_VENC_SAME_INPUT = 37,
        kChn0_M_VENC_Type = 38,
        kChn0_M_Gop = 39,
        kChn0_M_StreamQuality = 40,
        kChn0_S0_VENC_W = 41,
        kChn0_S0_VENC_H = 42,
        kChn0_S0_DstFrmRate = 43,
        kChn0_S0_VENC_SAME_INPUT = 44,
        kChn0_S0_VENC_Type = 45,
        kChn0_S0_Gop = 46,
        kChn0_S0_StreamQuality = 47,
        kChn0_M_McastEnable = 48,
        kChn0_M_McastIp = 49,
        kChn0_M_McastPort = 50,
        kChn0_S0_McastEnable = 51,
        kChn0_S0_McastIp = 52,
        kChn0_S0_McastPort = 53,
        kChn0_Snap_W = 54,
        kChn0_Snap_H = 55,
        kChn0_Snap_Quality = 56,
        kChn0_Snap_McastEnable = 57,
        kChn0_Snap_McastIp = 58,
        kChn0_Snap_McastPort = 59,
        kChn0_Snap_McastFreq = 60,
        kAu_McastEnable = 61,
        kAu_McastIp = 62,
        kAu_McastPort = 63,
        kSnapEnable = 64,
        kSnapType = 65,
        kSnapGop = 66,
        kSnapIpAddr = 67,
        kSnapPort = 68,
        kSnapFrmRate = 69,
        kSnapWidth = 70,
        kSnapHeight = 71,
        kSnapCropWidth = 72,
        kSnapCropHeight = 73,
        kSnapQuality = 74,
        kSnapPackInterval = 75,
        kUVC_En = 76,
        kUVC_M_VENC_En = 77,
        kUVC_M_VENC_W = 78,
        kUVC_M_VENC_H = 79,
        kUVC_M_DstFrmRate = 80,
        kUVC_M_VENC_SAME_INPUT = 81,
        kUVC_M_VENC_Type = 82,
        kUVC_M_Gop = 83,
        kUVC_M_RcMode = 84,
        kUVC_M_Profile = 85,
        kUVC_M_BitRate = 86,
        kUVC_M_MIN_QP = 87,
        kUVC_M_MAX_QP = 88,
        kUVC_M_MINI_PROP = 89,
        kUVC_M_MAXI_PROP = 90,
        kUVC_M_MinI_Qp = 91,
        kUVC_M_I_QP = 92,
        kUVC_M_P_QP = 93,
        kUVC_M_B_QP = 94,
        kUVC_M_McastEnable = 95,
        kUVC_M_McastIpAddr = 96,
        kUVC_M_McastPort = 97,
        kUVC_S0_VENC_En = 98,
        kUVC_S0_VENC_W = 99,
        kUVC_S0_VENC_H = 100,
        kUVC_S0_DstFrmRate = 101,
        kUVC_S0_VENC_SAME_INPUT = 102,
        kUVC_S0_VENC_Type = 103,
        kUVC_S0_Gop = 104,
        kUVC_S0_RcMode = 105,
        kUVC_S0_Profile = 106,
        kUVC_S0_BitRate = 107,
        kUVC_S0_MIN_QP = 108,
        kUVC_S0_MAX_QP = 109,
        kUVC_S0_MINI_PROP = 110,
        kUVC_S0_MAXI_PROP = 111,
        kUVC_S0_MinI_Qp = 112,
        kUVC_S0_I_QP = 113,
        kUVC_S0_P_QP = 114,
        kUVC_S0_B_QP = 115,
        kUVC_S0_McastEnable = 116,
        kUVC_S0_McastIpAddr = 117,
        kUVC_S0_McastPort = 118,
        kUVC_SnapEnable = 119,
        kUVC_SnapMcastIpAddr = 120,
        kUVC_SnapMcastPort = 121,
        kUVC_SnapFrmRate = 122,
        kUVC_SnapWidth = 123,
        kUVC_SnapHeight = 124,
        kUVC_SnapQuality = 125,
        kUVC_SnapMcastEnable = 126,
        kUVC_SnapPackLen = 127,
        kUVC_SnapPackInterval = 128,
        kAiDev = 129,
        kAoDev = 130,
        kAoSampleRate = 131,
        kAoVolume = 132,
        kAoDelay = 133,
        kAoAdjust = 134,
        kAiWorkMode = 135,
        kAoWorkMode = 136,
        kAudioLoop = 137,
        kAudioMute = 138,
        kBaseMapModel = 139,
        kBackgroundColour = 140,
        kPicturePath = 141,
        kPictureSize_x = 142,
        kPictureSize_y = 143,
        kPictureSize_w = 144,
        kPictureSize_h = 145,
        kPictureCrop_x = 146,
        kPictureCrop_y = 147,
        kPictureCrop_w = 148,
        kPictureCrop_h = 149,
        kVideoWallID = 150,
        kOsdMaxWidth = 151,
        kOsdMaxHeight = 152,
        kOSDTotalLength = 153,
        kOsdPosX = 154,
        kOsdPosY = 155,
        kOsdHigh = 156,
        kOsdText = 157,
        kOSDBGTransparent = 158,
        kOsdBGColor = 159,
        kOsdFontColor = 160,
        kOsdFontSize = 161,
        kOsdMoveCycle = 162,
        kOsdMoveDirection = 163,
        kOsdEnable = 164,
        kOsdMoveEnable = 165,
        kOsdTextXstart = 166,
        kSysSyncCompensation = 167,
        kSysRotate = 168,
        kSysEthUser = 169,
        kSysEthNum = 170,
        kSysFixMac = 171,
        kSysTTL = 172,
        kNoSignalColor = 173,
        kNoInputColor = 174,
        kSyncCntDown = 175,
        kBaseLockedFrame = 176,
        kTickAuto = 177,
        kTickModule = 178,
        kTickRate = 179,
        kTickFine = 180,
        kTickOffset = 181,
        kTickMDelay = 182,
        kTickServerIp = 183,
        kTickServerPort = 184,
        kVoTth = 185,
        kOsdDebug = 186,
        kIgmpReply = 188,
        kIgmpSendInterval = 189,
        kRtspPWEnable = 190,
        kRtspUser = 191,
        kRtspPasswd = 192,
        kASPSvIp = 193,
        kASPSvPort = 194,
        kSdvoeEnable = 195,
        kEnBootLogo = 196,
        kEnTitleOSD = 197,
        kEnKvmOSD = 198,
        kEnLoopOut = 199,
        kMCtrlProtocol = 200,
        kSwCfgIdNum
    };

    // Purpose word of the RTSP password's key (AesDecrypt).
    static const char* const kRtspPasswdWord;

    SoftwareConfig();
    ~SoftwareConfig();

    SoftwareConfig(const SoftwareConfig&) = delete;
    SoftwareConfig& operator=(const SoftwareConfig&) = delete;

    // Reads net.ini, /data/node_name and software.ini over the current
    // values. Always true.
    bool ReadConfig();
    // A template an earlier version kept in software.ini goes to the key
    // file when there is none yet.
    void MoveCipherKeyTemplateOut();
    // Writes net.ini and, unless `netOnly`, software.ini (and the key file
    // with the default template when there is none yet). False when a
    // settings file cannot be written; the values in memory stay.
    bool SaveConfig(bool netOnly);
    // Every setting as one raw log line "key=value\n", in id order.
    void PrintConfig();

    // A copy of the value; "error" for an id outside the enumeration.
    std::string GetConfig(SW_CFG_ID_E id);
    // False, and nothing stored, for an id outside the enumeration or a
    // value holding a line break.
    bool SetConfig(SW_CFG_ID_E id, std::string value);
    bool SetConfig(SW_CFG_ID_E id, int value);

    // Deciphers an enciphered setting (Base64 of the AES-ECB text) with the
    // key made from the key file's template and the purpose word.
    void AesDecrypt(std::string ciphertext, const char* purpose, std::string& plaintext);

    // Text of a setting -> the number the media platform or the program
    // expects; -1 for an id without translation.
    int translate_params(SW_CFG_ID_E id, std::string value);
    // Copies the settings into the process globals; repairs a KVM mode on a
    // timing that cannot carry it and an impossible custom timing. True.
    bool LoadConfigToGlobal();
    // Configures eth0 (and eth1 when two interfaces are in use).
    void SetNetwork();
    void do_set_mac(const char* mac, const char* ethname);
    void do_set_net(const char* ip, const char* mask, const char* gateway, const char* dns, const char* ethname);

    const std::string& SoftwareFilePath() const { return softwarePath_; }
    const std::string& NetworkFilePath() const { return networkPath_; }
    const std::string& CipherKeyFilePath() const { return cipherKeyPath_; }

private:
    // Last id of net.ini.
    static const int kLastNetId = kNodeName;

    box::SettingsStore store_;
    std::string softwarePath_;  // box path of software.ini
    std::string networkPath_;   // box path of net.ini
    std::string cipherKeyPath_; // box path of the key file
};
