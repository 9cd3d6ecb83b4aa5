#include "io.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "box_clock.h"
#include "common.h"
#include "global.h"
#include "singleton.h"
#include "uart.h"

namespace {

struct Pin {
    uint32_t base;  // 0: none
    int pin;
};
constexpr Pin kNoPin{0, 0};

enum class QueryFrom : uint8_t { kIoPin, kSecondIoPin, kStoredState };

// What one line is on a board: the pin functions it needs, the pin that
// turns its external buffer, the pin (or two) it drives and reads.
struct LineHw {
    PinStep setup[4];
    Pin select;
    Pin ioPin;
    Pin ioPin2;  // driven alike
    QueryFrom query;
    const char* up;
    const char* down;
    // Modes other than 1 and 2 stop the set-up ("io en value error").
    bool strictMode;
    // The pin-function steps come after the select pin's level.
    bool setupLast;
};

struct IoBoard {
    BoardMatch boards;
    LineHw line[2];
    // While the IR channel is on it owns line 1's pins: the line then runs
    // only these steps, the ones both lines share.
    bool irOwnsLine1;
    PinStep irOnLine1[4];
};

constexpr PinStep W(uint32_t addr, uint32_t value) { return {PinStep::kWrite, addr, value}; }
constexpr PinStep S(uint32_t addr, uint32_t bits) { return {PinStep::kSetBits, addr, bits}; }
constexpr PinStep C(uint32_t addr, uint32_t bits) { return {PinStep::kClearBits, addr, bits}; }
constexpr PinStep Out(uint32_t bank, uint32_t pin) { return {PinStep::kOutput, bank, pin}; }

constexpr QueryFrom kIo = QueryFrom::kIoPin;
constexpr QueryFrom kStored = QueryFrom::kStoredState;

// Tried in order, the first row that serves the board wins; a board no row
// serves has no IO pins (the line still gets its socket).
// clang-format off
const IoBoard kIoBoards[] = {
    {{Variants(0), BoardNeeds::kIrNj700k},
     {{{W(0x120F0270, 0)}, kNoPin, {0x12290000, 5}, kNoPin, kIo, nullptr, nullptr, true, false},
      {{W(0x120F01C8, 1), W(0x120F0020, 1)}, kNoPin, {0x12240000, 6}, {0x12160000, 7}, QueryFrom::kSecondIoPin,
       nullptr, nullptr, false, false}},
     false, {}},
    {{Variants(2, 10), BoardNeeds::kNothing},
     {{{W(0x120F0178, 0)}, {0x12220000, 5}, {0x12150000, 6}, kNoPin, kIo, nullptr, nullptr, true, false},
      {{}, {0x12150000, 4}, {0x12150000, 3}, kNoPin, kIo, nullptr, nullptr, true, false}},
     true, {}},
    {{Variants(4, 5, 6, 8), BoardNeeds::kNothing},
     {{{W(0x120F001C, 1), W(0x120F0020, 1)}, {0x12160000, 6}, {0x12160000, 7}, kNoPin, kIo,
       "\nIO_0 up", "\nIO_0 down", true, false},
      {{W(0x120F0018, 1), W(0x120F0270, 0)}, {0x12160000, 5}, {0x12290000, 5}, kNoPin, kIo,
       "\nIO_1 up", "\nIO_1 down", true, false}},
     false, {}},
    {{Variants(7), BoardNeeds::kNothing},
     {{{}, {0x12150000, 5}, {0x12150000, 7}, kNoPin, kIo, nullptr, "set io0 down", true, false},
      {{W(0x120F00C4, 2), W(0x120F016C, 0)}, {0x121A0000, 0}, {0x12220000, 2}, kNoPin, kStored,
       nullptr, "set io1 down", true, false}},
     false, {}},
    {{Variants(11), BoardNeeds::kNothing},
     {{{W(0x120F0098, 0), W(0x120F009C, 0), W(0x120F0154, 0), Out(0x12200000, 6)}, {0x12200000, 3},
       {0x121F0000, 2}, kNoPin, kIo, nullptr, nullptr, false, false},
      {{W(0x120F0098, 0), W(0x120F009C, 0), Out(0x12200000, 3), W(0x120F00DC, 1)}, {0x12200000, 6},
       {0x121A0000, 6}, kNoPin, kIo, nullptr, nullptr, false, false}},
     true, {W(0x120F0098, 0), Out(0x12200000, 6), W(0x120F009C, 0), Out(0x12200000, 3)}},
    {{Variants(12), BoardNeeds::kNothing},
     {{{W(0x120F0160, 1)}, {0x12200000, 2}, {0x12200000, 1}, kNoPin, kIo, nullptr, nullptr, true, false},
      {{}, {0x12200000, 3}, {0x12230000, 7}, kNoPin, kIo, nullptr, nullptr, true, false}},
     true, {}},
    {{Variants(14), BoardNeeds::kNothing},
     {{{S(0x17C701A0, 3), C(0x10FF007C, 1)}, {0x110A3000, 2}, {0x11091000, 7}, kNoPin, kIo,
       "set io0 up", "set io0 down", false, false},
      {{S(0x17C7019C, 3), S(0x17C70198, 3)}, {0x110A3000, 1}, {0x110A3000, 0}, kNoPin, kStored,
       nullptr, nullptr, false, false}},
     false, {}},
    {{Variants(15), BoardNeeds::kNothing},
     {{{C(0x17C7020C, 1), C(0x10FF007C, 1)}, {0x110A6000, 5}, {0x11091000, 7}, kNoPin, kIo, nullptr, nullptr,
       false, false},
      {{S(0x17C70194, 3), S(0x17C701B4, 3)}, {0x110A2000, 7}, {0x110A3000, 7}, kNoPin, kIo, nullptr, nullptr,
       false, false}},
     false, {}},
    {{Variants(16, 17), BoardNeeds::kInMode},
     {{{C(0x120F00B0, 1)}, {0x121E0000, 4}, {0x12150000, 5}, kNoPin, kIo, "set io0 up", "set io0 down",
       false, false},
      {{C(0x120F00B4, 1)}, {0x121E0000, 5}, {0x12150000, 3}, kNoPin, kIo, nullptr, nullptr, false, false}},
     false, {}},
    {{Variants(16), BoardNeeds::kOutMode},
     {{{C(0x120F00BC, 1), C(0x120F00B0, 1)}, {0x121E0000, 7}, {0x121E0000, 4}, kNoPin, kIo,
       "set io0 up(out)", "set io0 down(out)", false, false},
      {{C(0x120F00C0, 1), C(0x120F00B4, 1)}, {0x121A0000, 4}, {0x121E0000, 5}, kNoPin, kIo, nullptr, nullptr,
       false, false}},
     false, {}},
    {{Variants(17), BoardNeeds::kOutMode},
     {{{}, {0x12150000, 3}, {0x12150000, 5}, kNoPin, kIo, "set B712 io0 up", "set B712 io0 down", false, false},
      {{}, kNoPin, {0x12150000, 2}, kNoPin, kIo, "set B712 io1 up", "set B712 io1 down", false, false}},
     false, {}},
    {{Variants(18), BoardNeeds::kNothing},
     {{{Out(0x12210000, 4), Out(0x12210000, 3), W(0x120F0154, 0)}, {0x12210000, 4}, {0x121F0000, 2}, kNoPin,
       kIo, "set io0 up", "set io0 down", false, false},
      {{Out(0x12210000, 4), Out(0x12210000, 3)}, {0x12210000, 3}, {0x12210000, 2}, kNoPin, kIo,
       "set io1 up", "set io1 down", false, false}},
     false, {}},
    {{Variants(19), BoardNeeds::kNothing},
     {{{W(0x120F001C, 1), W(0x120F01C8, 1)}, {0x12160000, 6}, {0x12240000, 6}, kNoPin, kIo,
       "\n72B_K5 IO_0 up", "\n72B_K5 IO_0 down", true, false},
      {{W(0x120F0018, 1), W(0x120F0270, 0)}, {0x12160000, 5}, {0x12290000, 5}, kNoPin, kIo,
       "\nIO_1 up", "\nIO_1 down", true, false}},
     false, {}},
    {{Variants(20), BoardNeeds::kNothing},
     {{{W(0x120F00F8, 0)}, {0x12150000, 3}, {0x121B0000, 5}, kNoPin, kIo, nullptr, nullptr, false, true},
      {{W(0x120F00FC, 0)}, {0x12150000, 2}, {0x121B0000, 7}, kNoPin, kIo, nullptr, nullptr, false, true}},
     false, {}},
};
// clang-format on

const IoBoard* IoBoardAt(int row) { return row < 0 ? nullptr : &kIoBoards[row]; }

void PinDirection(const Pin& p, bool output) {
    if (!p.base) return;
    if (output) PinOutput(p.base, p.pin);
    else PinInput(p.base, p.pin);
}

}  // namespace

io::io() : boardRow_(FindBoardRow(kIoBoards)) {}

io::~io() {
    CloseSocket(&sockFd);
}

int io::ioIni(int line) {
    if (line != 0 && line != 1) return 1;
    const IoBoard* board = IoBoardAt(boardRow_);
    int mode = line == 0 ? global_data.kSet0IO : global_data.kSet1IO;
    if (board && line == 1 && global_data.kenInfrared != 0 && board->irOwnsLine1) {
        RunPinSteps(board->irOnLine1);
    } else if (board) {
        const LineHw& h = board->line[line];
        if (!h.setupLast) RunPinSteps(h.setup);
        if (h.select.base) PinOutput(h.select.base, h.select.pin);
        if (mode == 1 || mode == 2) {
            if (h.select.base) PinDrive(h.select.base, h.select.pin, mode == 2 ? 1 : 0);
            if (h.setupLast) RunPinSteps(h.setup);
            PinDirection(h.ioPin, mode == 2);
            PinDirection(h.ioPin2, mode == 2);
        } else if (h.strictMode) {
            if (h.setupLast) RunPinSteps(h.setup);
            QL_LOG("io en value error\n");
            return 0;
        } else if (h.setupLast) {
            RunPinSteps(h.setup);
        }
    }
    sockFd = createUdp(static_cast<unsigned>(line == 0 ? global_data.ksvIOport : global_data.kinfraredport));
    RegisterFd(sockFd);
    return 1;
}

void io::IOSet(int level, int line) {
    if (level != 0 && level != 1) {
        QL_LOG("io set value error\n");
        return;
    }
    if (line != 0 && line != 1) return;
    const IoBoard* board = IoBoardAt(boardRow_);
    if (!board) return;
    const LineHw& h = board->line[line];
    if (h.ioPin.base) PinDrive(h.ioPin.base, h.ioPin.pin, level);
    if (h.ioPin2.base) PinDrive(h.ioPin2.base, h.ioPin2.pin, level);
    const char* text = level ? h.up : h.down;
    if (text) printf("%s\n", text);
}

int io::Query(int line) {
    const IoBoard* board = IoBoardAt(boardRow_);
    if (!board) return 0;
    const LineHw& h = board->line[line];
    if (h.query == QueryFrom::kStoredState) return (line == 0 ? state0 : state1) != 0 ? 1 : 0;
    const Pin& p = h.query == QueryFrom::kSecondIoPin ? h.ioPin2 : h.ioPin;
    if (!p.base) return 0;
    return PinRead(p.base, p.pin);
}

int io::rcvData2IO() {
    char buf[128] = {};
    socklen_t len = sizeof peer_;
    ssize_t n = recvfrom(sockFd, buf, sizeof buf - 1, 0, reinterpret_cast<sockaddr*>(&peer_), &len);
    if (n < 1) {
        QL_LOG("not get rcv io data error\n");
        return 0;
    }
    printf("rcv io data:%s\n", buf);
    struct SetCommand {
        const char* text;
        int line;
        int level;
    };
    static const SetCommand kSets[] = {{"IO_0=1", 0, 1}, {"IO_1=1", 1, 1}, {"IO_0=0", 0, 0}, {"IO_1=0", 1, 0}};
    bool handled = false;
    for (const SetCommand& c : kSets) {
        if (!StartsWith(buf, c.text)) continue;
        (c.line == 0 ? state0 : state1) = c.level;
        IOSet(c.level, c.line);
        (c.line == 0 ? global_data.kIO0st : global_data.kIO1st) = c.level;
        handled = true;
        break;
    }
    if (!handled) {
        int line = StartsWith(buf, "getIO_0") ? 0 : (StartsWith(buf, "getIO_1") ? 1 : -1);
        if (line < 0) {
            QL_LOG("ctrl send data error:%s\n", buf);
        } else if ((line == 0 ? global_data.kSet0IO : global_data.kSet1IO) == 1) {
            int level = Query(line);
            (line == 0 ? state0 : state1) = level;
            (line == 0 ? global_data.kIO0st : global_data.kIO1st) = level;
            printf(line == 0 ? "now io state 0 :%d\n" : "now io state 1 :%d\n", level);
            char answer[16];
            std::snprintf(answer, sizeof answer, "IO_%d=%s", line, level ? "ON" : "OFF");
            int ctlPort = line == 0 ? global_data.kctlIO0port : global_data.kctlIO1port;
            if (ControllerSet(ctlPort)) {
                peer_ = ControllerAddress(ctlPort);
                if (sendto(sockFd, answer, std::strlen(answer), 0, reinterpret_cast<sockaddr*>(&peer_), sizeof peer_) < 1) {
                    QL_LOG("send dev io str to ctrl error\n");
                    return 0;
                }
            } else if (sendto(sockFd, answer, std::strlen(answer), 0, reinterpret_cast<sockaddr*>(&peer_), sizeof peer_) < 1) {
                QL_LOG("send dev io str to echo error\n");
                return 0;
            } else {
                QL_LOG("QRN not set ctrl IP PORT and echo\n");
            }
            return 1;
        }
    }
    // The stored levels are written only when one of them changed.
    std::shared_ptr<SoftwareConfig> cfg = Singleton<SoftwareConfig>::instance();
    bool changed = cfg->GetConfig(SoftwareConfig::kIO0st) != std::to_string(global_data.kIO0st) ||
                   cfg->GetConfig(SoftwareConfig::kIO1st) != std::to_string(global_data.kIO1st);
    if (!changed) return 1;
    cfg->SetConfig(SoftwareConfig::kIO0st, global_data.kIO0st);
    cfg->SetConfig(SoftwareConfig::kIO1st, global_data.kIO1st);
    return cfg->SaveConfig();
}

int io::QRNsetParam(bool, bool ctrl, int port) {
    if (ctrl) printf("QRN set io ctrl port Param\n");
    if (port == 1 || port == 2) RenewSocket(&sockFd, port == 1 ? global_data.ksvIOport : global_data.kinfraredport);
    return 1;
}
