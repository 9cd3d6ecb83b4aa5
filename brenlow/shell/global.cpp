#include "shell/global.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <iterator>

ShellState g_shell;

void ShellState::Reset() {
    // A fresh state's values; the lock stays as it is.
    const ShellState fresh;
    gVoIntfSync = fresh.gVoIntfSync;
    gVdecSize = fresh.gVdecSize;
    gVdecChnMax = fresh.gVdecChnMax;
    gVoChnMax = fresh.gVoChnMax;
    gstUserRes = fresh.gstUserRes;
    gSysEthUser = fresh.gSysEthUser;
    gSysEthNum = fresh.gSysEthNum;
    gMltTTL = fresh.gMltTTL;
    gbIgmpReply = fresh.gbIgmpReply;
    gIgmpSendINVL = fresh.gIgmpSendINVL;
    gSyncCompensation = fresh.gSyncCompensation;
    gOsdMaxWidth = fresh.gOsdMaxWidth;
    gOsdMaxHeight = fresh.gOsdMaxHeight;
    gEnCodeSnapFreq = fresh.gEnCodeSnapFreq;
    gbEnEncodeMode = fresh.gbEnEncodeMode;
    gbEnUVCMode = fresh.gbEnUVCMode;
    gbEnKvmMode = fresh.gbEnKvmMode;
    gbForceOutput = fresh.gbForceOutput;
    gbAoEnAdjust = fresh.gbAoEnAdjust;
    gbRtspPWEnable = fresh.gbRtspPWEnable;
    gRtspUser = fresh.gRtspUser;
    gRtspPasswd = fresh.gRtspPasswd;
    gMCtrllProtocol = fresh.gMCtrllProtocol;
    gVoSize = fresh.gVoSize;
    gDispFrmRt = fresh.gDispFrmRt;
    gAoDev = fresh.gAoDev;
    gAoDelayFrm = fresh.gAoDelayFrm;
    gAoData = fresh.gAoData;
    gbAoDelayAdjust = fresh.gbAoDelayAdjust;
    gbAudioLoop.store(fresh.gbAudioLoop.load());
    gbAudioMixRun.store(fresh.gbAudioMixRun.load());
    g_vAudioMixWeight = fresh.g_vAudioMixWeight;
    gbLowLatency = fresh.gbLowLatency;
    gbSendStream.store(fresh.gbSendStream.load());
    for (int i = 0; i < 16; ++i) {
        gSignalPri[i].store(fresh.gSignalPri[i].load());
        gStreamFrameRate[i].store(fresh.gStreamFrameRate[i].load());
    }
    gRecvPackNum.store(fresh.gRecvPackNum.load());
    gCmdLock.store(fresh.gCmdLock.load());
    gFrameID.store(fresh.gFrameID.load());
    gDebugLevel = fresh.gDebugLevel;
    gb_master.store(fresh.gb_master.load());
    gbBk_on.store(fresh.gbBk_on.load());
    hdmi_state.store(fresh.hdmi_state.load());
    gSnapSocket = fresh.gSnapSocket;
    std::copy(std::begin(fresh.gSnapSvrIp), std::end(fresh.gSnapSvrIp), std::begin(gSnapSvrIp));
    gSnapSvrPort = fresh.gSnapSvrPort;
    gbSnapSend.store(fresh.gbSnapSend.load());
    gbSnapGet.store(fresh.gbSnapGet.load());
    gbSnapOneShot.store(fresh.gbSnapOneShot.load());
    gbSnapRun.store(fresh.gbSnapRun.load());
    std::copy(std::begin(fresh.gClientIP), std::end(fresh.gClientIP), std::begin(gClientIP));
    gClientPort = fresh.gClientPort;
    ast_server_ip = fresh.ast_server_ip;
    ast_server_port = fresh.ast_server_port;
    gEnableSdvoe.store(fresh.gEnableSdvoe.load());
    guvc = fresh.guvc;
}

namespace {
std::mutex g_frameIdLock;
std::condition_variable g_frameIdChanged;
}  // namespace

void PublishFrameId(int id) {
    {
        std::lock_guard<std::mutex> lock(g_frameIdLock);
        g_shell.gFrameID = id;
    }
    g_frameIdChanged.notify_all();
}

bool WaitFrameIdChange(int last, int sliceMs) {
    std::unique_lock<std::mutex> lock(g_frameIdLock);
    return g_frameIdChanged.wait_for(lock, std::chrono::milliseconds(sliceMs), [last] { return g_shell.gFrameID.load() != last; });
}
