#pragma once

// tolvane: on an input box, types the key and mouse reports of the output
// boxes into the source computer through the serial HID chip (CH9329
// command frames, or CH9350 pass-through) and decides which seat holds the
// right to control that computer.
//
// The state the threads share (command port, HID thread, heartbeat,
// video-size thread) lives in one record, State. Flags and sizes are
// atomics; the control-right link has its own lock.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "common_fun.h"
#include "udpsocket.h"

namespace tolvane {

// Numbers in settings and requests are read as a string stream reads them.
inline int str2int(const std::string& str) { return ::str2int(str, IntLead::kStream); }

enum hd_info_ { KHD_7000 = 0, KHD_700 = 1, KHD_31DV200 = 2 };
typedef hd_info_ HDINFO;

constexpr int kMaxOutputs = 8;

typedef struct currentInfo_ {
    char curName[32];
    int curOutPre;
    int heartPre;
    char curOutIp[kMaxOutputs][16];
    int link[kMaxOutputs];
} CURRENTINFO;

// Ports and groups of the program.
constexpr unsigned kCommandPort = 41302;
constexpr unsigned kApplyPort = 41303;
constexpr unsigned kAnnouncePort = 41304;
constexpr unsigned kHeartbeatPort = 41301;
constexpr unsigned kRightPort = 2333;
constexpr unsigned kSeatPort = 41237;
constexpr const char kCommandGroup[] = "224.168.1.1";
constexpr const char kRightGroup[] = "225.168.1.168";
constexpr unsigned kInfoPort = 4001;

struct State {
    std::atomic<bool> per{false};
    std::atomic<bool> version{true};  // true: CH9329; false: CH9350
    std::atomic<bool> rel_enable{false};
    std::atomic<bool> query_link{false};
    // Set when the right to control the computer leaves its holder: the HID
    // thread, the one writer of the chip's line, lets go of what it held.
    std::atomic<bool> releasePending{false};
    std::atomic<bool> outCapsLock{false};
    std::atomic<bool> outNumLock{false};
    std::atomic<unsigned> vi_w{1920};
    std::atomic<unsigned> vi_h{1080};
    HDINFO hd_info = KHD_700;
    std::string localip;
    char curLocalIp[16] = {0};

    // The control-right link: the holder, its priority and its outputs.
    std::mutex linkMutex;
    CURRENTINFO curtInfo{};
    unsigned curLink_num = 0;

    std::atomic<bool> pthread_vi_get{false};

    UDPSocket* udpsocket = nullptr;
    UDPSocket* multiSocket = nullptr;
    UDPSocket* applySocket = nullptr;
    UDPSocket* htBeatSocket = nullptr;
    UDPSocket* commandSocket = nullptr;
    std::atomic<bool> enUdpSocket{false};
    std::atomic<bool> enMultiSocket{false};
    std::atomic<bool> enApplySocket{false};
    std::atomic<bool> enHtBeatSocket{false};
};
State& S();

// ---- Start-up and command port ----
int TolvaneMain();
int set_usb_power(bool power_en, HDINFO hd);
bool get_seq_ip(const char* src, char* ctrl_ip, char* dst_ip, int* dst_port);
int timeCheckVi(void* data);
// Receives until a datagram begins with "root", "admn" or "user": 0, 1 or
// 2; -1 when a receive fails or, on a socket with a time-out, times out.
int judgeNewUser(UDPSocket* socket);
int delaytime(int t);
// One pass of the command loop over a received datagram.
void HandleCommand(const char* text, long length);

// ---- HID report path ----
int udpServerProc(int port);
// Asks the HID thread to release every key and button on the computer (the
// holder it typed for is leaving), and wakes it with a datagram to `port`.
void ReleaseHeldInput(UDPSocket* from, unsigned port);
bool SendData(const unsigned char* data, int len);
bool sendRelData(const unsigned char* data, int len);
unsigned getNewLocation(const unsigned char* data, unsigned char* newData);
void serialcontrol(const unsigned char* data, int len, int tempT);
// The CH9329 command frame for a received frame: its length, or 0 when the
// frame cannot be converted (wrong length). `out` holds 32 bytes.
int BuildKeyCommand(const unsigned char* data, unsigned char* out);
int BuildAbsCommand(const unsigned char* data, unsigned char* out);
int BuildRelCommand(const unsigned char* data, unsigned char* out);
// The CH9350 absolute frame with its position rescaled to 0..1023.
void ScaleCh9350Position(unsigned char* frame);

// ---- Control right ----
int changeChar(char* data);
int connectNew(const char* name, const char* ip, int per);
int perLowerCurnt(const char* name);
int applyUser(const char* linkName);
int disconnectUserConnectNew(const char* name, const char* ip, int per, bool useFlag);
bool saveLinkInfo(unsigned num, bool userFlag);
int disconnectSaveInfo();
int iniCurrentInfo();
void* checkConnect(void* arg);
bool timeOutCheck(int i);
// The arbitration commands of the command port, with the sender's address.
void ConnectCommand(const char* text, const std::string& sender);
void ApplyCommand(const char* text, const std::string& sender);
void DisconnectCommand(const char* text, const std::string& sender);
std::string QueryAnswer();
// True when `ip` is one of the linked outputs.
bool IsLinkedOutput(const std::string& ip);

}  // namespace tolvane
