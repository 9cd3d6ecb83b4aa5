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

#include "fresh_state.h"
#include "hi_comm_video.h"
#include "shell/wndinfo.h"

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

// Everything below, gathered into one state of the settings and shell
// area: one instance (g_shell), which every call site names, and Reset()
// gives every member its start value again (tests).
struct ShellState {
    // ---- From the settings (LoadConfigToGlobal) ----
    int gVoIntfSync = 12;  // output timing, hiVO_INTF_SYNC_E (kVoIntfSync)
    SIZE_S gVdecSize = {1920, 1080};  // decoder picture size
    int gVdecChnMax = 8;  // decoder channels (kVdecChnMax)
    int gVoChnMax = 16;  // output windows (kVoChnMax)
    USER_RES_S gstUserRes = {0, 0, 0, 0, 0, 0, 0};  // custom timing; refresh 0 means 60
    std::string gSysEthUser = "eth0";  // interface of the own address and multicast (kSysEthUser)
    int gSysEthNum = 1;  // interfaces in use (kSysEthNum)
    int gMltTTL = 1;  // multicast TTL of the stream senders (kSysTTL)
    int gbIgmpReply = 0;  // send IGMP membership reports (kIgmpReply)
    int gIgmpSendINVL = 5;  // seconds between IGMP reports (kIgmpSendInterval)
    int gSyncCompensation = 3;  // frame-lock compensation (kSysSyncCompensation)
    int gOsdMaxWidth = 20000;  // subtitle limits (kOsdMaxWidth, kOsdMaxHeight)
    int gOsdMaxHeight = 300;
    int gEnCodeSnapFreq = 15;  // JPEG preview frame rate (kChn0_Snap_McastFreq)
    int gbEnEncodeMode = 0;  // the box also encodes its own input (kEnEncode)
    int gbEnUVCMode = 0;  // the encoder input is a USB camera (kUVC_En)
    int gbEnKvmMode = 0;  // KVM seat mode (kEnKvmOSD)
    int gbForceOutput = 0;  // output stays on whatever the monitor reports
    int gbAoEnAdjust = 0;  // audio output rate adjustment (kAoAdjust)
    int gbRtspPWEnable = 0;  // the RTSP server asks for user and password
    std::string gRtspUser;  // RTSP user and deciphered password
    std::string gRtspPasswd;
    int gMCtrllProtocol = 0;  // command dialect: 0 JSON, 1 KALVe

    // ---- Output and audio (media engine, start-up) ----
    SIZE_S gVoSize = {1920, 1080};  // output picture size
    int gDispFrmRt = 60;  // output frame rate
    int gAoDev = 0;  // chosen audio output (AUDIO_DEV_E)
    int gAoDelayFrm = 0;  // audio output delay in 20 ms frames
    // Last audio output level: the mixer and the players write it while the
    // level report reads it.
    box::CopyableAtomic<int16_t> gAoData{0};
    int gbAoDelayAdjust = 0;
    box::CopyableAtomic<int> gbAudioLoop{0};
    box::CopyableAtomic<int> gbAudioMixRun{0};
    std::vector<float> g_vAudioMixWeight = std::vector<float>(8, 1.0f);  // weights of the eight mix channels

    // ---- Players and display loop ----
    int gbLowLatency = 1;  // start the display loop
    box::CopyableAtomic<int> gbSendStream{1};  // stream players may run
    // Written by the command thread, the display loop and the players,
    // read by the players' decode budget on their own threads.
    box::CopyableAtomic<int> gSignalPri[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};  // signal ids in priority order
    box::CopyableAtomic<int> gStreamFrameRate[16] = {};  // measured frame rate per decoder channel
    box::CopyableAtomic<int> gRecvPackNum{0};  // received packets / decoded pictures
    box::CopyableAtomic<int> gCmdLock{0};  // frame-lock count
    box::CopyableAtomic<int> gFrameID{-1};  // output frame counter 0..59
    int gDebugLevel = 1;  // display-loop debug overlay
    box::CopyableAtomic<uint8_t> gb_master{0};  // this box is the frame-clock master
    box::CopyableAtomic<uint8_t> gbBk_on{0};  // background picture shown
    box::CopyableAtomic<bool> hdmi_state{false};  // a display is connected to the HDMI output

    // ---- Snapshots ----
    // Shared snapshot socket (UDP 41235). The snapshot-control receiver and
    // the snapshot engine start on their own threads and either may come
    // first: both take it from SharedSnapSocket(), which makes it once.
    box::CopyableAtomic<UDPSocket*> gSnapSocket{nullptr};
    char gSnapSvrIp[24] = "";  // snapshot destination (at most 23 characters)
    int gSnapSvrPort = 0;
    box::CopyableAtomic<int> gbSnapSend{0};
    box::CopyableAtomic<int> gbSnapGet{0};
    box::CopyableAtomic<int> gbSnapOneShot{0};
    box::CopyableAtomic<int> gbSnapRun{0};

    // ---- Command sender of the last queue message ----
    char gClientIP[24] = "";
    int gClientPort = 0;

    // ---- KVM seat and USB camera ----
    std::string ast_server_ip = "192.168.1.233";  // extender management server
    int ast_server_port = 51235;
    // The address is a text that setAdvancedConfig replaces while the seat's
    // threads may read it: both sides hold this lock around each access.
    box::KeptLock<std::mutex> ast_server_mutex;
    box::CopyableAtomic<int> gEnableSdvoe{0};  // copies of layout traffic go to the extender server (kSdvoeEnable)
    HiUVC* guvc = nullptr;  // USB-camera pipeline in USB-camera mode

    // ---- Threads of the shell (recv_message.h, recv_snap.h) ----
    box::CopyableAtomic<bool> l_recvrunning{true};  // the command receiver keeps taking messages
    box::CopyableAtomic<bool> l_snaprunning{true};  // the snapshot-control receiver keeps listening

    // ---- The layout handed to the display loop (wndinfo.h) ----
    WndInfoMap l_wndinfomap;
    box::KeptLock<std::mutex> l_mutlock;
    box::CopyableAtomic<int> is_newcmd{1};

    void Reset();
};

extern ShellState g_shell;


// The shared snapshot socket, made by whichever thread asks first.
UDPSocket* SharedSnapSocket();

// Sets gFrameID for the output frame just begun and wakes its waiters.
void PublishFrameId(int id);
// Waits at most sliceMs (real time) for gFrameID to differ from `last`;
// true when it does.
bool WaitFrameIdChange(int last, int sliceMs);
