#include "relay.h"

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

struct RelayBoard {
    BoardMatch boards;
    PinStep function;  // the pin function of relay 0's line
    uint32_t bank;
    int pin;
    // The line is made an output before the stored state is driven on it
    // (the other boards drive the latch first, then turn the line).
    bool outputFirst;
    uint32_t dirReg, dataReg, mask;
};

constexpr PinStep W(uint32_t addr, uint32_t value) { return {PinStep::kWrite, addr, value}; }

// Tried in order; the last row serves every other board.
// clang-format off
const RelayBoard kRelayBoards[] = {
    {{Variants(7), BoardNeeds::kNothing}, W(0x120F00F0, 1), 0x121B0000, 2, true, 0, 0, 0},
    {{Variants(9), BoardNeeds::kNothing}, W(0x120F02D0, 0), 0x122C0000, 0, false, 0, 0, 0},
    {{Variants(12), BoardNeeds::kNothing}, W(0x120F0128, 1), 0x121B0000, 6, false, 0, 0, 0},
    {{Variants(21), BoardNeeds::kNothing}, {}, 0x201E0000, 2, true, 0x201E0400, 0x201E0010, 4},
    {kEveryBoard, W(0x120F008C, 1), 0x12190000, 6, false, 0, 0, 0},
};
// clang-format on

}  // namespace

relay::relay() : boardRow_(FindBoardRow(kRelayBoards)) {}

relay::~relay() {
    CloseSocket(&sockFd);
}

int relay::relaySet(int s, int number) {
    if (number == 0) {
        if (s != 0 && s != 1) {
            QL_LOG("relay set value error\n");
            return 0;
        }
        const RelayBoard& board = kRelayBoards[boardRow_];
        PinDrive(board.bank, board.pin, s);
    } else if (number == 1) {
        if (s != 0 && s != 1) {
            QL_LOG("relay set value error\n");
            return 0;
        }
    }
    return 1;
}

int relay::relayIni() {
    const RelayBoard& board = kRelayBoards[boardRow_];
    RunPinSteps(&board.function, 1);
    if (board.dirReg) {
        dirReg_ = board.dirReg;
        dataReg_ = board.dataReg;
        mask_ = board.mask;
    }
    if (board.outputFirst) PinOutput(board.bank, board.pin);
    state = global_data.krelayst;
    relaySet(global_data.krelayst, 0);
    if (!board.outputFirst) PinOutput(board.bank, board.pin);
    sockFd = createUdp(static_cast<unsigned>(global_data.ksvrelayport));
    RegisterFd(sockFd);
    return 1;
}

int relay::rcvData2Relay() {
    char buf[128] = {};
    socklen_t len = sizeof peer_;
    ssize_t n = recvfrom(sockFd, buf, sizeof buf - 1, 0, reinterpret_cast<sockaddr*>(&peer_), &len);
    if (n < 1) {
        QL_LOG("recv ctrl relay data error\n");
        return 0;
    }
    print0x(buf, static_cast<int>(n));
    std::shared_ptr<SoftwareConfig> cfg = Singleton<SoftwareConfig>::instance();
    int stored = -1;  // the new krelayst, when the command keeps one
    if (StartsWith(buf, "ON")) {
        relaySet(1, 0);
        state = 1;
        stored = 1;
    } else if (StartsWith(buf, "OFF")) {
        relaySet(0, 0);
        state = 0;
        stored = 0;
    } else if (StartsWith(buf, "relay_0=ON")) {
        printf("set relay 0\n");
        relaySet(1, 0);
    } else if (StartsWith(buf, "relay_1=ON")) {
        relaySet(1, 1);
    } else if (StartsWith(buf, "relay_0=OFF")) {
        relaySet(0, 0);
    } else if (StartsWith(buf, "relay_1=OFF")) {
        relaySet(0, 1);
    } else if (StartsWith(buf, "GET")) {
        const char* answer = state == 1 ? "ON" : (state == 0 ? "OFF" : "");
        if (ControllerSet(global_data.kctlrelayport)) {
            peer_ = ControllerAddress(global_data.kctlrelayport);
        } else {
            QL_LOG("QRN not set ctrl IP PORT and echo\n");
        }
        ssize_t sent = sendto(sockFd, answer, std::strlen(answer), 0, reinterpret_cast<sockaddr*>(&peer_), sizeof peer_);
        if (sent < 1) {
            QL_LOG("send dev relay str to ctrl error\n");
            return 0;
        }
        return 1;
    } else {
        QL_LOG("ctrl relay send error data:%s\n", buf);
        return 0;
    }
    // The file is rewritten only for a state that really changed.
    if (stored >= 0 && cfg->GetConfig(SoftwareConfig::krelayst) != std::to_string(stored)) {
        global_data.krelayst = stored;
        cfg->SetConfig(SoftwareConfig::krelayst, stored);
        cfg->SaveConfig();
    }
    return 1;
}

int relay::QRNsetParam(bool, bool ctrl, bool sock) {
    if (ctrl) printf("QRN set relay ctrl port Param\n");
    if (sock) RenewSocket(&sockFd, global_data.ksvrelayport);
    return 1;
}
