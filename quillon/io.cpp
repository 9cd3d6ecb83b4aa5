#include "io.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "box_clock.h"
#include "common.h"
#include "global.h"
#include "singleton.h"
#include "uart.h"

namespace {

struct Pin {
    uint32_t base = 0;  // 0: none
    int pin = 0;
};

// One step of a line's pin set-up.
struct Step {
    char kind;  // 'W' write the register, 'S' set bits, 'C' clear bits, 'O' make pin v of bank a an output
    uint32_t a;
    uint32_t v;
};

enum class QueryFrom { kIoPin, kStoredState };

struct LineHw {
    bool known = false;
    std::vector<Step> setup;
    Pin select;
    Pin ioPin;
    Pin ioPin2;  // driven alike (variant 0, line 1)
    Pin queryPin;
    QueryFrom query = QueryFrom::kIoPin;
    const char* up = nullptr;
    const char* down = nullptr;
    // Modes other than 1 and 2 stop the set-up ("io en value error").
    bool strictMode = false;
    // The pin-function steps come after the select pin's level.
    bool setupLast = false;
};

bool In(std::initializer_list<uint32_t> set) {
    for (uint32_t v : set)
        if (v == hd_ver) return true;
    return false;
}

LineHw Line0() {
    LineHw h;
    h.known = true;
    if (hd_ver == 0 && ir_nj_700k) {
        h.setup = {{'W', 0x120F0270, 0}};
        h.ioPin = {0x12290000, 5};
        h.strictMode = true;
    } else if (In({2, 10})) {
        h.setup = {{'W', 0x120F0178, 0}};
        h.select = {0x12220000, 5};
        h.ioPin = {0x12150000, 6};
        h.strictMode = true;
    } else if (In({4, 5, 6, 8})) {
        h.setup = {{'W', 0x120F001C, 1}, {'W', 0x120F0020, 1}};
        h.select = {0x12160000, 6};
        h.ioPin = {0x12160000, 7};
        h.up = "\nIO_0 up";
        h.down = "\nIO_0 down";
        h.strictMode = true;
    } else if (hd_ver == 7) {
        h.select = {0x12150000, 5};
        h.ioPin = {0x12150000, 7};
        h.down = "set io0 down";
        h.strictMode = true;
    } else if (hd_ver == 11) {
        h.setup = {{'W', 0x120F0098, 0}, {'W', 0x120F009C, 0}, {'W', 0x120F0154, 0}, {'O', 0x12200000, 6}};
        h.select = {0x12200000, 3};
        h.ioPin = {0x121F0000, 2};
    } else if (hd_ver == 12) {
        h.setup = {{'W', 0x120F0160, 1}};
        h.select = {0x12200000, 2};
        h.ioPin = {0x12200000, 1};
        h.strictMode = true;
    } else if (hd_ver == 14) {
        h.setup = {{'S', 0x17C701A0, 3}, {'C', 0x10FF007C, 1}};
        h.select = {0x110A3000, 2};
        h.ioPin = {0x11091000, 7};
        h.up = "set io0 up";
        h.down = "set io0 down";
    } else if (hd_ver == 15) {
        h.setup = {{'C', 0x17C7020C, 1}, {'C', 0x10FF007C, 1}};
        h.select = {0x110A6000, 5};
        h.ioPin = {0x11091000, 7};
    } else if (In({16, 17}) && !outmode) {
        h.setup = {{'C', 0x120F00B0, 1}};
        h.select = {0x121E0000, 4};
        h.ioPin = {0x12150000, 5};
        h.up = "set io0 up";
        h.down = "set io0 down";
    } else if (hd_ver == 16) {
        h.setup = {{'C', 0x120F00BC, 1}, {'C', 0x120F00B0, 1}};
        h.select = {0x121E0000, 7};
        h.ioPin = {0x121E0000, 4};
        h.up = "set io0 up(out)";
        h.down = "set io0 down(out)";
    } else if (hd_ver == 17) {
        h.select = {0x12150000, 3};
        h.ioPin = {0x12150000, 5};
        h.up = "set B712 io0 up";
        h.down = "set B712 io0 down";
    } else if (hd_ver == 18) {
        h.setup = {{'O', 0x12210000, 4}, {'O', 0x12210000, 3}, {'W', 0x120F0154, 0}};
        h.select = {0x12210000, 4};
        h.ioPin = {0x121F0000, 2};
        h.up = "set io0 up";
        h.down = "set io0 down";
    } else if (hd_ver == 19) {
        h.setup = {{'W', 0x120F001C, 1}, {'W', 0x120F01C8, 1}};
        h.select = {0x12160000, 6};
        h.ioPin = {0x12240000, 6};
        h.up = "\n72B_K5 IO_0 up";
        h.down = "\n72B_K5 IO_0 down";
        h.strictMode = true;
    } else if (hd_ver == 20) {
        h.setup = {{'W', 0x120F00F8, 0}};
        h.select = {0x12150000, 3};
        h.ioPin = {0x121B0000, 5};
        h.setupLast = true;
    } else {
        h.known = false;
    }
    // Every line is read on its own pin.
    h.queryPin = h.ioPin;
    return h;
}

LineHw Line1() {
    LineHw h;
    h.known = true;
    if (hd_ver == 0 && ir_nj_700k) {
        h.setup = {{'W', 0x120F01C8, 1}, {'W', 0x120F0020, 1}};
        h.ioPin = {0x12240000, 6};
        h.ioPin2 = {0x12160000, 7};
        h.queryPin = {0x12160000, 7};
        return h;
    }
    if (In({2, 10})) {
        h.select = {0x12150000, 4};
        h.ioPin = {0x12150000, 3};
        h.strictMode = true;
    } else if (In({4, 5, 6, 8})) {
        h.setup = {{'W', 0x120F0018, 1}, {'W', 0x120F0270, 0}};
        h.select = {0x12160000, 5};
        h.ioPin = {0x12290000, 5};
        h.up = "\nIO_1 up";
        h.down = "\nIO_1 down";
        h.strictMode = true;
    } else if (hd_ver == 7) {
        h.setup = {{'W', 0x120F00C4, 2}, {'W', 0x120F016C, 0}};
        h.select = {0x121A0000, 0};
        h.ioPin = {0x12220000, 2};
        h.down = "set io1 down";
        h.query = QueryFrom::kStoredState;
        h.strictMode = true;
    } else if (hd_ver == 11) {
        h.setup = {{'W', 0x120F0098, 0}, {'W', 0x120F009C, 0}, {'O', 0x12200000, 3}, {'W', 0x120F00DC, 1}};
        h.select = {0x12200000, 6};
        h.ioPin = {0x121A0000, 6};
    } else if (hd_ver == 12) {
        h.select = {0x12200000, 3};
        h.ioPin = {0x12230000, 7};
        h.strictMode = true;
    } else if (hd_ver == 14) {
        h.setup = {{'S', 0x17C7019C, 3}, {'S', 0x17C70198, 3}};
        h.select = {0x110A3000, 1};
        h.ioPin = {0x110A3000, 0};
        h.query = QueryFrom::kStoredState;
    } else if (hd_ver == 15) {
        h.setup = {{'S', 0x17C70194, 3}, {'S', 0x17C701B4, 3}};
        h.select = {0x110A2000, 7};
        h.ioPin = {0x110A3000, 7};
    } else if (In({16, 17}) && !outmode) {
        h.setup = {{'C', 0x120F00B4, 1}};
        h.select = {0x121E0000, 5};
        h.ioPin = {0x12150000, 3};
    } else if (hd_ver == 16) {
        h.setup = {{'C', 0x120F00C0, 1}, {'C', 0x120F00B4, 1}};
        h.select = {0x121A0000, 4};
        h.ioPin = {0x121E0000, 5};
    } else if (hd_ver == 17) {
        h.ioPin = {0x12150000, 2};
        h.up = "set B712 io1 up";
        h.down = "set B712 io1 down";
    } else if (hd_ver == 18) {
        h.setup = {{'O', 0x12210000, 4}, {'O', 0x12210000, 3}};
        h.select = {0x12210000, 3};
        h.ioPin = {0x12210000, 2};
        h.up = "set io1 up";
        h.down = "set io1 down";
    } else if (hd_ver == 19) {
        h.setup = {{'W', 0x120F0018, 1}, {'W', 0x120F0270, 0}};
        h.select = {0x12160000, 5};
        h.ioPin = {0x12290000, 5};
        h.up = "\nIO_1 up";
        h.down = "\nIO_1 down";
        h.strictMode = true;
    } else if (hd_ver == 20) {
        h.setup = {{'W', 0x120F00FC, 0}};
        h.select = {0x12150000, 2};
        h.ioPin = {0x121B0000, 7};
        h.setupLast = true;
    } else {
        h.known = false;
    }
    h.queryPin = h.ioPin;
    return h;
}

LineHw LineOf(int line) { return line == 0 ? Line0() : Line1(); }

void Run(const std::vector<Step>& steps) {
    for (const Step& s : steps) {
        switch (s.kind) {
            case 'W': RegWrite(s.a, s.v); break;
            case 'S': RegSetBits(s.a, s.v); break;
            case 'C': RegClearBits(s.a, s.v); break;
            case 'O': PinOutput(s.a, static_cast<int>(s.v)); break;
            default: break;
        }
    }
}

void PinDirection(const Pin& p, bool output) {
    if (!p.base) return;
    if (output) PinOutput(p.base, p.pin);
    else PinInput(p.base, p.pin);
}

}  // namespace

io::io() = default;

io::~io() {
    CloseSocket(&sockFd);
}

int io::ioIni(int line) {
    if (line != 0 && line != 1) return 1;
    LineHw h = LineOf(line);
    int mode = line == 0 ? global_data.kSet0IO : global_data.kSet1IO;
    bool irHoldsLine1 = line == 1 && global_data.kenInfrared != 0;
    if (irHoldsLine1 && In({2, 10, 12})) {
        // The IR channel owns these pins while it is on.
    } else if (irHoldsLine1 && hd_ver == 11) {
        Run({{'W', 0x120F0098, 0}, {'O', 0x12200000, 6}, {'W', 0x120F009C, 0}, {'O', 0x12200000, 3}});
    } else if (h.known) {
        if (!h.setupLast) Run(h.setup);
        if (h.select.base) PinOutput(h.select.base, h.select.pin);
        if (mode == 1 || mode == 2) {
            if (h.select.base) PinDrive(h.select.base, h.select.pin, mode == 2 ? 1 : 0);
            if (h.setupLast) Run(h.setup);
            PinDirection(h.ioPin, mode == 2);
            PinDirection(h.ioPin2, mode == 2);
        } else if (h.strictMode) {
            if (h.setupLast) Run(h.setup);
            QL_LOG("io en value error\n");
            return 0;
        } else if (h.setupLast) {
            Run(h.setup);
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
    LineHw h = LineOf(line);
    if (!h.known) return;
    if (h.ioPin.base) PinDrive(h.ioPin.base, h.ioPin.pin, level);
    if (h.ioPin2.base) PinDrive(h.ioPin2.base, h.ioPin2.pin, level);
    const char* text = level ? h.up : h.down;
    if (text) printf("%s\n", text);
}

int io::Query(int line) {
    LineHw h = LineOf(line);
    if (h.query == QueryFrom::kStoredState) return (line == 0 ? state0 : state1) != 0 ? 1 : 0;
    if (!h.queryPin.base) return 0;
    return PinRead(h.queryPin.base, h.queryPin.pin);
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
