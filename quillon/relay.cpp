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

struct RelayPin {
    uint32_t base;
    int pin;
};

RelayPin PinOfVariant() {
    switch (g_board.hd_ver) {
        case 7: return {0x121B0000, 2};
        case 9: return {0x122C0000, 0};
        case 12: return {0x121B0000, 6};
        case 21: return {0x201E0000, 2};
        default: return {0x12190000, 6};
    }
}

}  // namespace

relay::relay() = default;

relay::~relay() {
    CloseSocket(&sockFd);
}

int relay::relaySet(int s, int number) {
    if (number == 0) {
        if (s != 0 && s != 1) {
            QL_LOG("relay set value error\n");
            return 0;
        }
        RelayPin p = PinOfVariant();
        PinDrive(p.base, p.pin, s);
    } else if (number == 1) {
        if (s != 0 && s != 1) {
            QL_LOG("relay set value error\n");
            return 0;
        }
    }
    return 1;
}

int relay::relayIni() {
    RelayPin p = PinOfVariant();
    auto restore = [&] {
        state = global_data.krelayst;
        relaySet(global_data.krelayst, 0);
    };
    switch (g_board.hd_ver) {
        case 7:
            RegWrite(0x120F00F0, 1);
            PinOutput(p.base, p.pin);
            restore();
            break;
        case 9:
            RegWrite(0x120F02D0, 0);
            restore();
            PinOutput(p.base, p.pin);
            break;
        case 12:
            RegWrite(0x120F0128, 1);
            restore();
            PinOutput(p.base, p.pin);
            break;
        case 21:
            dirReg_ = 0x201E0400;
            dataReg_ = 0x201E0010;
            mask_ = 4;
            PinOutput(p.base, p.pin);
            restore();
            break;
        default:
            RegWrite(0x120F008C, 1);
            restore();
            PinOutput(p.base, p.pin);
            break;
    }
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
