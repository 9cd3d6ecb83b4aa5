#pragma once

// The process-wide state of kestrow: who this box is, where the pointer is
// and which input receives the reports, the seat flags, the user PC list
// and the sockets. Four threads (the device watcher, the command port, the
// link query and the input thread) read and change it; each holds
// `lock` for the whole of one event, one command or one query, so a report
// is never built from a target that another thread is half-way through
// changing.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "udpsocket.h"

namespace kestrow {

// Longest address or input name kept (the box's fields are 20 bytes).
constexpr size_t kAddrMax = 19;
constexpr size_t kUserIpMax = 128;
constexpr const char kNoIp[] = "0.0.0.0";

constexpr unsigned kInputSocketPort = 19357;
constexpr unsigned kLinkSocketPort = 19358;
constexpr unsigned kCommandPort = 41236;
constexpr unsigned kSeatPort = 41237;
constexpr unsigned kSeatKeyPort = 41238;
constexpr unsigned kUserPcPort = 2000;
constexpr const char kLocalHost[] = "127.0.0.1";

// What an input box told about itself in its last link answer.
struct ViRecord {
    uint8_t rel = 0;
    char ip[20] = {0};
    int32_t vi_w = 0;
    int32_t vi_h = 0;
};

// The screen maps of the video wall: each output with its pictures.
struct OutInfo {
    bool single = false;
    uint32_t inCols = 0;
    uint32_t inRows = 0;
    std::string ip;
    std::map<uint32_t, std::string> in;  // picture key -> input name
};

class outInf {
public:
    uint32_t xmax = 0;
    uint32_t ymax = 0;
    std::map<uint32_t, OutInfo> out;
};

class currentCtl {
public:
    OutInfo output;
    uint32_t outX = 0, outY = 0;
    uint32_t inX = 0, inY = 0;
    int x = 0, y = 0;
};

// Everything but the lock, each member with its start value: a reset is a
// freshly made one.
struct GlobalValues {
    std::string localip;
    std::string curOutIp;
    std::string curIp = kNoIp;
    std::string curName = kNoIp;
    int inputPort = 80;
    int port_add = 0;
    bool is_user_ip = false;
    bool rel_enable = false;
    int XRIGHT = 1920;
    int YDOWN = 1080;
    ViRecord vi_info[256];
    bool osdFlag = false;
    bool startFlag = true;
    bool qtFlag = false;
    bool ctrl_3_flag = false;
    bool shift_3_flag = false;
    bool alt_3_flag = false;
    std::vector<std::string> user_ip;

    // The wall as the stored maps and the seat describe it, and where the
    // pointer is on it.
    outInf outInfo_;
    currentCtl currentInfo;
    // The configured hotkey combinations, upper case.
    std::vector<std::string> hotkeyinfo_;

    UDPSocket* InputSocket = nullptr;   // UDP 19357: reports to inputs, immediate link query
    UDPSocket* KvmSetSocket = nullptr;  // UDP 41236: commands in, seat traffic out
};

struct Globals : GlobalValues {
    std::recursive_mutex lock;
};

Globals& G();
// Back to the start values (tests of one process).
void ResetGlobals();

// True for an address that names nobody: empty or "0.0.0.0".
bool IsNoTarget(const std::string& ip);
// Cuts a text to the length of the box's address fields.
std::string AddrField(const std::string& text);

// One datagram to ip:port through a socket; nothing for no target, no
// socket or no data.
long SendDatagram(UDPSocket* socket, const std::string& ip, unsigned port, const void* data, size_t length);
inline long SendText(UDPSocket* socket, const std::string& ip, unsigned port, const std::string& text) {
    return SendDatagram(socket, ip, port, text.data(), text.size());
}
// To the current input (curIp at inputPort + port_add) through InputSocket.
long SendToInput(const void* data, size_t length);

// ---- text helpers ----

// Parses one map entry "column,row,address[,port]". Every entry parsed sets
// the base port of the input boxes: to its own port, else to 80.
int spltLocationIp(const std::string& entry, uint32_t* column, uint32_t* row, std::string* address);
// The address part of an input name ("10.0.0.5-2" -> "10.0.0.5").
std::string GetIpFromName(const std::string& name);
// The user PC list of an ip.txt text: the lines of "IP{" ... "}" blocks,
// lines ended by "\r\n"; at most 128 entries of at most 19 characters
// (longer entries and empty lines are skipped).
std::vector<std::string> ParseUserIpList(const std::string& text);

}  // namespace kestrow
