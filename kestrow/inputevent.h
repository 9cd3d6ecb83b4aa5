#pragma once

// The input side of kestrow: the device table and its watcher, the event
// loop that turns keyboard, mouse and touch events into HID frames for the
// input box under the pointer (or texts and frames for the KVM seat), the
// key translation, the screen maps of the video wall and the link query to
// the input boxes. One instance per process: Singleton<inputevent_>.

#include <linux/input.h>
#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <poll.h>
#include <string>
#include <pthread.h>
#include <vector>

#include "kestrow_state.h"

namespace kestrow {

// ---- HID frames ----
constexpr size_t kKeyFrameLen = 11;
constexpr size_t kAbsFrameLen = 10;
constexpr size_t kRelFrameLen = 7;

// ---- screen maps ----
inline uint32_t MapKey(uint32_t column, uint32_t row) { return column * 65536 + row; }
constexpr uint32_t kMapCellMax = 128;


// Adds an entry: an output (isOut) or a picture of the output `outKey`.
// Gives the output's key and sets *accepted; a rejected entry gives
// *accepted false (its key means nothing then).
uint32_t createMap(const std::string& text, bool isOut, uint32_t outKey, bool* accepted);
int CreatOutIpMap(const std::string& text);
int osdIpMapSet(const std::string& text, const std::string& kind, uint32_t* outKey);
int MapToSv();
int getCurrentInfo(uint32_t* outKey, const std::string& address);
int GetViNum(const std::string& address);
void get_in_port(const std::string& name);

// ---- hotkeys ----
constexpr size_t kHotkeyMax = 159;
constexpr size_t kHotkeyLen = 63;
int createHotKey(const std::string& text, bool addLeft);
// True when the hotkey text of a combination is the entry up to its ':'.
bool HotkeyMatches(const std::string& entry, const std::string& text);

// ---- key translation ----
struct KeyInfo {
    int code;
    const char* name;
    uint8_t usage;     // 0 for modifiers
    uint8_t modifier;  // bit of byte 3, 0 for other keys
};
// The translated key codes in code order (162 rows).
const std::vector<KeyInfo>& KeyTable();

// ---- user PC list and seat texts ----
int get_seq_ip(const std::string& text, std::string* target, std::string* replyIp, int* replyPort);
int getTouchIp(const std::string& text);
int getOsdOutIp(const std::string& text, std::string* out);
// One datagram of the command port (UDP 41236) from `from`, as its thread
// takes it.
void HandleKvmSetDatagram(const std::string& text, const sockaddr_in& from);

class inputevent_ {
public:
    enum EventType { kPosition = 0, kButton = 1, kTouchPosition = 2, kTouchButton = 3, kSendAbs = 4, kKey = 5 };
    static constexpr int kMaxDevices = 8;

    inputevent_();
    ~inputevent_();
    inputevent_(const inputevent_&) = delete;
    inputevent_& operator=(const inputevent_&) = delete;

    // ---- device table ----
    int keyNum = 0;
    std::string keyName[kMaxDevices];
    int keyFd[16];
    int mouseNum = 0;
    std::string mouseName[kMaxDevices];
    int mouseFd[16];
    int touchNum = 0;
    std::string touchName[kMaxDevices];
    int touchFd[16];
    bool tpV06 = false;
    std::atomic<bool> listenAlive{false};
    int touchType = 0;
    int touchMaxX = 0;
    int touchMaxY = 0;

    // ---- event loop ----
    input_event mouseEvent{}, keyEvent{}, touchEvent{};
    char groupKey[64] = {0};
    int ledKeyFd = -1;
    bool needSync = true;
    bool previewMode = false;
    bool kvmMode = false;
    bool pauseFlag = false;
    int relDx = 0, relDy = 0;
    int osdDx = 0, osdDy = 0;
    int keysDown = 0;

    // ---- frames ----
    uint8_t capsLockOn = 0;
    uint8_t numLockOn = 0;
    uint8_t releasedKeyFrame[kKeyFrameLen];
    uint8_t parkedMouseFrame[kAbsFrameLen];
    uint8_t relMouseFrame[kRelFrameLen];

    int OnKeyDown(int code, uint8_t* frame, char, char, char* name);
    int OnKeyUp(int code, uint8_t* frame, char);
    static void GetChar(const uint8_t* frame, char* text);

    int listenInputFd();
    int operationEvent(int kind, const std::string& ip, const input_event* event, uint8_t* frame);
    int getInputMouseLocation(uint8_t* frame);
    int user_send_mk(int kind, const uint8_t* pointerFrame, const uint8_t* keyFrame);
    int releaseInput(const std::string& ip);
    int releaseKey();
    int sendRelease();
    // Lets go of every key and button on the current input, before the seat
    // moves away from it.
    int releaseAll();
    int syncLed(bool send);
    int getChipVersion();
    int TimegetChipVersion(UDPSocket* socket);

    int getCurrentInfo_(uint32_t* key, bool keep);
    int GetCurInip(uint32_t key, std::string* address);
    int slideScreenLeft();
    int slideScreenRight();
    int slideScreenUp();
    int slideScreenDown();
    int MouseTo(int column, int row);

    int openInputFd();
    int check_input_event();
    int closeInputFd(bool mice, bool keys, bool touch);

    // ---- input thread ----
    // Starts the input thread (open, probe, loop); false when it cannot.
    bool StartInputThread();
    // Wakes the loop, waits for the thread to end. Safe when none runs.
    void StopInputThread();
    // The thread ran and its loop has ended (a device failed).
    bool InputThreadEnded() const { return threadRunning_ && threadEnded_.load(); }
    bool InputThreadRunning() const { return threadRunning_; }

private:
    friend struct KeySteps;

    void ResetLoopState();
    void SendKeyToInput(const uint8_t* frame);
    void SendTo(const char* ip, unsigned port, const void* data, size_t length);
    void SendTo(const std::string& ip, unsigned port, const void* data, size_t length) {
        SendTo(ip.c_str(), port, data, length);
    }
    // Sends the LED text and asks the link when a resynchronisation is due.
    void ResyncIfNeeded(const char* message);
    int LinkQuery(UDPSocket* socket, bool immediate);
    int ReadEvent(int fd, input_event* event);

    bool RoutingMouse(int index);
    void SeatMouse(int index);
    bool TouchStep(int index);
    bool KeyStep(int index);
    void KeyPress(int index);
    void KeyRelease();
    void Combination();
    void TripleKey(int which);
    void PlainKey();
    int CountTriple(int which, const char* message);
    int Slide(int direction);
    int Relocate(uint32_t key);

    // Loop-local state, set afresh at each loop start.
    uint8_t keyFrame_[12] = {0};
    char keyName_[30] = {0};
    uint8_t pointerFrame_[kAbsFrameLen] = {0};
    uint8_t touchFrame_[kAbsFrameLen] = {0};
    uint8_t seatFrame_[kRelFrameLen] = {0};
    int triple_[4] = {0};  // ESC, LEFTCTRL, LEFTALT, LEFTSHIFT
    int64_t lastPressMs_ = 0;
    bool hotkeyConsumed_ = false;
    bool lockKeySeen_ = false;
    bool firstKeyEvent_ = true;
    bool tapPending_ = false;
    int64_t lastTapMs_ = 0;
    int64_t touchDownMs_ = 0;
    int firstX_ = 0, firstY_ = 0;
    bool longPressArmed_ = true;
    uint8_t lastLockByte_ = 0;

    // The descriptors the loop waits on, the wake-up descriptor first.
    std::vector<struct pollfd> watchFds_;

    int wakeFd_ = -1;
    pthread_t nativeThread_{};
    bool threadRunning_ = false;
    std::atomic<bool> threadEnded_{false};
};

std::shared_ptr<inputevent_> Input();

// Thread bodies and the watcher.
void* kvmSet(void*);
void* viThr(void*);
void TimeCheckKeyEvent();

// Classification of the kernel's device list (the watcher's working data).
struct DeviceScan {
    bool firstScan = true;
    bool namedPanel = false;
};
// Fills the touch fields and counts of `in` from the full device list.
void ScanNamedPanels(inputevent_& in, const std::string& list, DeviceScan& scan);
// Sorts the Handlers lines into mice, keyboards and touch devices.
void ClassifyHandlers(inputevent_& in, const std::string& handlers, const DeviceScan& scan);

}  // namespace kestrow
