// The monitor on the display data channel: the bus lines, the conditions a
// host makes on them and the EDID EEPROM that answers.

#include "ddc_monitor.h"

#include <cstdio>
#include <mutex>

#include "box_root.h"

namespace platform {

namespace {

constexpr uint32_t kDirRegister = kDdcGpioBank + 0x400;
constexpr uint32_t kLines = kDdcSdaMask | kDdcSclMask;
constexpr size_t kSegmentSize = 256;
// E-DDC addresses at most 128 segments.
constexpr size_t kMaxContents = 128 * kSegmentSize;
constexpr size_t kEventLimit = 1u << 16;
constexpr uint8_t kEepromWrite = 0xA0;
constexpr uint8_t kEepromRead = 0xA1;
constexpr uint8_t kSegmentPointer = 0x60;
constexpr unsigned kPageSize = 8;

// Where the device is in the bits of a byte.
enum class Phase {
    kIdle,     // waits for START
    kReceive,  // shifts in a byte from the host
    kAckOut,   // answers the byte during the ninth clock
    kSend,     // shifts out a byte
    kHostAck,  // the host answers during the ninth clock
    kIgnore,   // left the bus alone until the next START or STOP
};

// What the byte being received means.
enum class Expect { kAddress, kWord, kData, kSegment, kRefuse };

struct Bus {
    std::mutex mutex;
    bool loaded = false;
    std::string root;
    bool attached = false;

    // Host side of the pins: direction bits and output latch (bits 6 and 7).
    uint32_t dir = 0;
    uint32_t latch = 0;
    // Wired levels.
    bool sda = true;
    bool scl = true;
    bool devSdaLow = false;

    Phase phase = Phase::kIdle;
    Expect expect = Expect::kAddress;
    bool active = false;  // a START without its STOP yet
    bool repeated = false;
    int bits = 0;
    uint8_t shift = 0;
    bool ackNow = false;
    bool readMode = false;
    bool hostAcked = false;
    bool wordPending = false;
    uint8_t sending = 0;
    int sendBit = 0;

    // The EEPROM.
    bool present = false;
    std::vector<uint8_t> mem;
    size_t size = 0;  // bytes the file holds
    bool dirty = false;
    uint8_t segment = 0;
    uint8_t word = 0;

    std::vector<std::string> events;
};

Bus& B() {
    static Bus* bus = new Bus;  // register writes may come from threads that outlive static destruction
    return *bus;
}

void Event(Bus& b, const char* text) {
    if (b.events.size() >= kEventLimit) b.events.erase(b.events.begin(), b.events.begin() + kEventLimit / 2);
    b.events.emplace_back(text);
}

void ByteEvent(Bus& b, char dir, uint8_t byte, bool ack) {
    char text[16];
    std::snprintf(text, sizeof text, "%c %02x %s", dir, byte, ack ? "ack" : "nack");
    Event(b, text);
}

size_t Segments(const Bus& b) { return b.mem.size() / kSegmentSize; }

void Load(Bus& b) {
    if (b.dirty) return;
    b.present = false;
    b.mem.clear();
    b.size = 0;
    FILE* f = std::fopen(box::HostPath(kDdcMonitorFile).c_str(), "rb");
    if (!f) return;
    uint8_t buf[4096];
    size_t n;
    while (b.mem.size() < kMaxContents && (n = std::fread(buf, 1, sizeof buf, f)) > 0) b.mem.insert(b.mem.end(), buf, buf + n);
    std::fclose(f);
    if (b.mem.size() > kMaxContents) b.mem.resize(kMaxContents);
    b.size = b.mem.size();
    // An EEPROM's unwritten cells read as erased.
    size_t whole = b.mem.empty() ? kSegmentSize : (b.mem.size() + kSegmentSize - 1) / kSegmentSize * kSegmentSize;
    b.mem.resize(whole, 0xFF);
    b.present = true;
}

void Flush(Bus& b) {
    b.dirty = false;
    if (!b.present) return;
    std::string path = box::HostPath(kDdcMonitorFile);
    std::string temp = path + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return;
    bool ok = std::fwrite(b.mem.data(), 1, b.size, f) == b.size;
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) std::remove(temp.c_str());
}

void Reset(Bus& b) {
    b.dir = b.latch = 0;
    b.sda = b.scl = true;
    b.devSdaLow = false;
    b.phase = Phase::kIdle;
    b.active = b.repeated = false;
    b.wordPending = false;
    b.segment = 0;
    b.dirty = false;
}

void EnsureRoot(Bus& b) {
    std::string root = box::Root();
    if (b.loaded && b.root == root) return;
    b.loaded = true;
    b.root = root;
    b.attached = root != "/";
    Reset(b);
}

bool HostLow(const Bus& b, uint32_t mask) { return (b.dir & mask) && !(b.latch & mask); }
bool WiredSda(const Bus& b) { return !(HostLow(b, kDdcSdaMask) || b.devSdaLow); }

void OnStart(Bus& b) {
    b.repeated = b.active;
    Event(b, b.repeated ? "Sr" : "S");
    if (!b.repeated) {
        Load(b);
        b.segment = 0;
        b.wordPending = false;
    }
    b.active = true;
    b.phase = Phase::kReceive;
    b.expect = Expect::kAddress;
    b.bits = 0;
    b.shift = 0;
    b.devSdaLow = false;
}

void OnStop(Bus& b) {
    Event(b, "P");
    if (b.dirty) Flush(b);
    b.active = b.repeated = false;
    b.phase = Phase::kIdle;
    b.segment = 0;  // the segment pointer lives for one transaction
    b.wordPending = false;
    b.devSdaLow = false;
}

// The device's answer to a whole byte from the host.
bool Decide(Bus& b, uint8_t byte) {
    bool ack = false;
    switch (b.expect) {
        case Expect::kAddress:
            b.readMode = false;
            if (!b.present) {
                ack = false;
            } else if (byte == kEepromWrite) {
                ack = true;
                b.expect = Expect::kWord;
            } else if (byte == kEepromRead) {
                ack = b.wordPending && b.repeated;
                b.readMode = ack;
                b.wordPending = false;
            } else if (byte == kSegmentPointer && Segments(b) > 1) {
                ack = true;
                b.expect = Expect::kSegment;
            }
            break;
        case Expect::kWord:
            b.word = byte;
            b.wordPending = true;
            b.expect = Expect::kData;
            ack = true;
            break;
        case Expect::kData: {
            size_t at = b.segment * kSegmentSize + b.word;
            b.mem[at] = byte;
            if (at + 1 > b.size) b.size = at + 1;
            b.dirty = true;
            // A page write wraps within its page.
            b.word = static_cast<uint8_t>((b.word & ~(kPageSize - 1)) | ((b.word + 1) & (kPageSize - 1)));
            b.wordPending = false;
            ack = true;
            break;
        }
        case Expect::kSegment:
            ack = byte < Segments(b);
            if (ack) b.segment = byte;
            b.expect = Expect::kRefuse;
            break;
        case Expect::kRefuse:
            ack = false;
            break;
    }
    ByteEvent(b, 'W', byte, ack);
    return ack;
}

void StartSend(Bus& b) {
    b.sending = b.mem[b.segment * kSegmentSize + b.word];
    b.word = static_cast<uint8_t>(b.word + 1);  // wraps within the segment
    b.sendBit = 7;
    b.devSdaLow = !(b.sending & 0x80);
    b.phase = Phase::kSend;
}

void OnSclRise(Bus& b) {
    b.scl = true;
    if (b.phase == Phase::kReceive) {
        b.shift = static_cast<uint8_t>((b.shift << 1) | (b.sda ? 1 : 0));
        ++b.bits;
    } else if (b.phase == Phase::kHostAck) {
        b.hostAcked = !b.sda;
    }
}

// The device moves SDA only while SCL is low, right after it fell.
void OnSclFall(Bus& b) {
    b.scl = false;
    switch (b.phase) {
        case Phase::kReceive:
            if (b.bits == 8) {
                b.ackNow = Decide(b, b.shift);
                b.devSdaLow = b.ackNow;
                b.phase = Phase::kAckOut;
            }
            break;
        case Phase::kAckOut:
            b.devSdaLow = false;
            if (!b.ackNow) {
                b.phase = Phase::kIgnore;
            } else if (b.readMode) {
                StartSend(b);
            } else {
                b.phase = Phase::kReceive;
                b.bits = 0;
                b.shift = 0;
            }
            break;
        case Phase::kSend:
            if (--b.sendBit < 0) {
                b.devSdaLow = false;
                b.phase = Phase::kHostAck;
            } else {
                b.devSdaLow = !((b.sending >> b.sendBit) & 1);
            }
            break;
        case Phase::kHostAck:
            ByteEvent(b, 'R', b.sending, b.hostAcked);
            if (b.hostAcked) {
                StartSend(b);
            } else {
                b.devSdaLow = false;
                b.phase = Phase::kIgnore;
            }
            break;
        case Phase::kIdle:
        case Phase::kIgnore:
            break;
    }
    b.sda = WiredSda(b);
}

void SetSda(Bus& b, bool high) {
    if (high == b.sda) return;
    b.sda = high;
    if (!b.scl) return;
    // Data moving while the clock is high is a condition.
    if (high)
        OnStop(b);
    else
        OnStart(b);
    b.sda = WiredSda(b);
}

void Update(Bus& b) {
    bool scl = !HostLow(b, kDdcSclMask);
    bool sda = WiredSda(b);
    if (scl != b.scl && sda != b.sda) {
        // One write moved both lines: take the order that makes no
        // condition, as a careful host would mean it (the clock falls
        // first, or the data settles before the clock rises).
        if (!scl) {
            OnSclFall(b);
            SetSda(b, WiredSda(b));
        } else {
            SetSda(b, sda);
            OnSclRise(b);
        }
    } else if (scl != b.scl) {
        if (scl)
            OnSclRise(b);
        else
            OnSclFall(b);
    } else if (sda != b.sda) {
        SetSda(b, sda);
    }
}

// Data registers of the bank that cover one of the two lines.
uint32_t LineMask(uint32_t addr) {
    if (addr < kDdcGpioBank || addr >= kDirRegister || (addr & 3)) return 0;
    return ((addr - kDdcGpioBank) >> 2) & kLines;
}

}  // namespace

void DdcRegisterWritten(uint32_t addr, uint32_t value) {
    uint32_t mask = LineMask(addr);
    if (!mask && addr != kDirRegister) return;
    Bus& b = B();
    std::lock_guard<std::mutex> lock(b.mutex);
    EnsureRoot(b);
    if (!b.attached) return;
    if (addr == kDirRegister)
        b.dir = value & kLines;
    else
        b.latch = (b.latch & ~mask) | (value & mask);
    Update(b);
}

void DdcRegisterRead(uint32_t addr, uint32_t* value) {
    uint32_t mask = LineMask(addr);
    if (!mask) return;
    Bus& b = B();
    std::lock_guard<std::mutex> lock(b.mutex);
    EnsureRoot(b);
    if (!b.attached) return;
    uint32_t levels = (b.sda ? kDdcSdaMask : 0) | (b.scl ? kDdcSclMask : 0);
    *value = (*value & ~mask) | (levels & mask);
}

std::vector<std::string> DdcBusEvents() {
    Bus& b = B();
    std::lock_guard<std::mutex> lock(b.mutex);
    return b.events;
}

void ClearDdcBusEvents() {
    Bus& b = B();
    std::lock_guard<std::mutex> lock(b.mutex);
    b.events.clear();
}

void ResetDdcBus() {
    Bus& b = B();
    std::lock_guard<std::mutex> lock(b.mutex);
    b.loaded = false;
    EnsureRoot(b);
}

bool DdcSdaHigh() {
    Bus& b = B();
    std::lock_guard<std::mutex> lock(b.mutex);
    return b.sda;
}

bool DdcSclHigh() {
    Bus& b = B();
    std::lock_guard<std::mutex> lock(b.mutex);
    return b.scl;
}

}  // namespace platform
