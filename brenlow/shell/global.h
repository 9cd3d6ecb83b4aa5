#pragma once

// Process-wide state of the processor program. The settings store copies
// its settings into the first group at start-up (SoftwareConfig::
// LoadConfigToGlobal), before any worker thread exists; the rest is kept by
// the modules named beside each. A flag is an int used as a truth value.
// Flags that one thread raises while another polls them are atomic.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "hi_comm_video.h"

class UDPSocket;
class HiUVC;

// Custom output timing (kVoHact ... kVoRefreshRate).
struct USER_RES_S {
    int Hact;
    int Hbb;
    int Htotal;
    int Vact;
    int Vbb;
    int Vtotal;
    int RefreshRate;
};

// ---- From the settings (LoadConfigToGlobal) ----
extern int gVoIntfSync;       // output timing, hiVO_INTF_SYNC_E (kVoIntfSync)
extern SIZE_S gVdecSize;      // decoder picture size
extern int gVdecChnMax;       // decoder channels (kVdecChnMax)
extern int gVoChnMax;         // output windows (kVoChnMax)
extern USER_RES_S gstUserRes; // custom timing; refresh 0 means 60
extern std::string gSysEthUser;  // interface of the own address and multicast (kSysEthUser)
extern int gSysEthNum;        // interfaces in use (kSysEthNum)
extern int gMltTTL;           // multicast TTL of the stream senders (kSysTTL)
extern int gbIgmpReply;       // send IGMP membership reports (kIgmpReply)
extern int gIgmpSendINVL;     // seconds between IGMP reports (kIgmpSendInterval)
extern int gSyncCompensation; // frame-lock compensation (kSysSyncCompensation)
extern int gOsdMaxWidth;      // subtitle limits (kOsdMaxWidth, kOsdMaxHeight)
extern int gOsdMaxHeight;
extern int gEnCodeSnapFreq;   // JPEG preview frame rate (kChn0_Snap_McastFreq)
extern int gbEnEncodeMode;    // the box also encodes its own input (kEnEncode)
extern int gbEnUVCMode;       // the encoder input is a USB camera (kUVC_En)
extern int gbEnKvmMode;       // KVM seat mode (kEnKvmOSD)
extern int gbForceOutput;     // output stays on whatever the monitor reports
extern int gbAoEnAdjust;      // audio output rate adjustment (kAoAdjust)
extern int gbRtspPWEnable;    // the RTSP server asks for user and password
extern std::string gRtspUser; // RTSP user and deciphered password
extern std::string gRtspPasswd;
extern int gMCtrllProtocol;   // command dialect: 0 JSON, 1 KALVe

// ---- Output and audio (media engine, start-up) ----
extern SIZE_S gVoSize;        // output picture size
extern int gDispFrmRt;        // output frame rate
extern int gAoDev;            // chosen audio output (AUDIO_DEV_E)
extern int gAoDelayFrm;       // audio output delay in 20 ms frames
extern int16_t gAoData;       // last audio output level
extern int gbAoDelayAdjust;
extern std::atomic<int> gbAudioLoop;
extern std::atomic<int> gbAudioMixRun;
extern std::vector<float> g_vAudioMixWeight;  // weights of the eight mix channels

// ---- Players and display loop ----
extern int gbLowLatency;                 // start the display loop
extern std::atomic<int> gbSendStream;    // stream players may run
extern int gSignalPri[16];               // signal ids in priority order
extern int gStreamFrameRate[16];         // measured frame rate per decoder channel
extern std::atomic<int> gRecvPackNum;    // received packets / decoded pictures
extern std::atomic<int> gCmdLock;        // frame-lock count
extern std::atomic<int> gFrameID;        // output frame counter 0..59
extern int gDebugLevel;                  // display-loop debug overlay
extern std::atomic<uint8_t> gb_master;   // this box is the frame-clock master
extern std::atomic<uint8_t> gbBk_on;     // background picture shown
extern std::atomic<bool> hdmi_state;     // a display is connected to the HDMI output

// ---- Snapshots ----
extern UDPSocket* gSnapSocket;           // shared snapshot socket (UDP 41235)
extern char gSnapSvrIp[24];              // snapshot destination (at most 23 characters)
extern int gSnapSvrPort;
extern std::atomic<int> gbSnapSend;
extern std::atomic<int> gbSnapGet;
extern std::atomic<int> gbSnapOneShot;
extern std::atomic<int> gbSnapRun;

// ---- Command sender of the last queue message ----
extern char gClientIP[24];
extern int gClientPort;

// ---- KVM seat and USB camera ----
extern std::string ast_server_ip;        // extender management server
extern int ast_server_port;
// The address is a text that setAdvancedConfig replaces while the seat's
// threads may read it: both sides hold this lock around each access.
extern std::mutex ast_server_mutex;
extern std::atomic<int> gEnableSdvoe;    // copies of layout traffic go to the extender server (kSdvoeEnable)
extern HiUVC* guvc;                      // USB-camera pipeline in USB-camera mode
