#pragma once

// The input-format monitors: the HDMI receiver's driver (netlink) or the
// SDI helper (UDP) reports the input's format; an accepted change rebuilds
// the capture pipeline and the RTSP sessions for it, a lost input shows the
// no-signal picture. The current format is published in /tmp/vi0.

#include <cstddef>
#include <cstdint>

class HimppMaster;

// One input-format record (24 bytes, little-endian 32-bit fields).
struct InputRecord {
    int width;
    int height;      // one field for interlaced input
    int frame_rate;  // frames (or fields) per second
    int scan_mode;   // 0 progressive, 1 interlaced
    int audio_rate;  // only printed
};
const size_t kInputRecordBytes = 24;

// False for fewer than kInputRecordBytes bytes.
bool ParseInputRecord(const uint8_t* data, size_t length, InputRecord* record);

enum class InputMonitorKind { kHdmi, kSdi };

// The state machine of one monitor.
class InputMonitor {
public:
    // On the program's pipeline object unless another is given.
    explicit InputMonitor(InputMonitorKind kind, HimppMaster* himpp = nullptr);

    void OnRecord(const InputRecord& record);

    int last_height() const { return last_height_; }
    int no_signal_count() const { return no_signal_; }

private:
    enum class Verdict { kValid, kInvalid, kIgnored };
    Verdict Judge(const InputRecord& r) const;
    void Accept(const InputRecord& r);
    void StopLoops();
    void TearDown();
    void StoreFormat(const InputRecord& r);
    void Rebuild();
    void NoSignal(const InputRecord& r);

    InputMonitorKind kind_;
    HimppMaster* himpp_;
    int last_height_ = 0;
    int no_signal_ = 0;
    int toggle_ = 1;
};

// The HDMI monitor on the main thread: returns 0 after a set-up failure,
// 1 once a terminating signal is pending or StopInputMonitors was called.
int it66021fn();
// The SDI monitor; the argument points to the UDP port (unsigned). Returns
// under the same conditions.
void* udpServerProc(void* arg);

// The same loops on a given pipeline object (tests).
int RunHdmiMonitor(HimppMaster* himpp);
void RunSdiMonitor(unsigned port, HimppMaster* himpp);

// Lets a monitor leave its loop (tests; the program stops on a signal).
void StopInputMonitors();
void ResetInputMonitors();

// The board whose main thread runs the SDI monitor.
const char* const kSdiBoard = "KTPB23015d_400_V1";
const unsigned kSdiFormatPort = 22467;
