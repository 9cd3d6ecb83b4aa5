#include "shell/global.h"

int gVoIntfSync = 12;
SIZE_S gVdecSize = {1920, 1080};
int gVdecChnMax = 8;
int gVoChnMax = 16;
USER_RES_S gstUserRes = {0, 0, 0, 0, 0, 0, 0};
std::string gSysEthUser = "eth0";
int gSysEthNum = 1;
int gMltTTL = 1;
int gbIgmpReply = 0;
int gIgmpSendINVL = 5;
int gSyncCompensation = 3;
int gOsdMaxWidth = 20000;
int gOsdMaxHeight = 300;
int gEnCodeSnapFreq = 15;
int gbEnEncodeMode = 0;
int gbEnUVCMode = 0;
int gbEnKvmMode = 0;
int gbForceOutput = 0;
int gbAoEnAdjust = 0;
int gbRtspPWEnable = 0;
std::string gRtspUser;
std::string gRtspPasswd;
int gMCtrllProtocol = 0;

SIZE_S gVoSize = {1920, 1080};
int gDispFrmRt = 60;
int gAoDev = 0;
int gAoDelayFrm = 0;
int16_t gAoData = 0;
int gbAoDelayAdjust = 0;
std::atomic<int> gbAudioLoop{0};
std::atomic<int> gbAudioMixRun{0};
std::vector<float> g_vAudioMixWeight(8, 1.0f);

int gbLowLatency = 1;
std::atomic<int> gbSendStream{1};
int gSignalPri[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
int gStreamFrameRate[16] = {0};
std::atomic<int> gRecvPackNum{0};
std::atomic<int> gCmdLock{0};
std::atomic<int> gFrameID{-1};
int gDebugLevel = 1;
std::atomic<uint8_t> gb_master{0};
std::atomic<uint8_t> gbBk_on{0};
std::atomic<bool> hdmi_state{false};

UDPSocket* gSnapSocket = nullptr;
char gSnapSvrIp[24] = "";
int gSnapSvrPort = 0;
std::atomic<int> gbSnapSend{0};
std::atomic<int> gbSnapGet{0};
std::atomic<int> gbSnapOneShot{0};
std::atomic<int> gbSnapRun{0};

char gClientIP[24] = "";
int gClientPort = 0;

std::string ast_server_ip = "192.168.1.233";
int ast_server_port = 51235;
std::mutex ast_server_mutex;
std::atomic<int> gEnableSdvoe{0};
HiUVC* guvc = nullptr;
