#include "common.h"

#include <arpa/inet.h>

#include <cstring>

#include "common_fun.h"
#include "global.h"
#include "sim_registers.h"

void RegWrite(uint32_t addr, uint32_t value) { Hi_SetReg(addr, value); }

void RegSetBits(uint32_t addr, uint32_t bits) {
    unsigned value = 0;
    Hi_GetReg(addr, &value);
    Hi_SetReg(addr, value | bits);
}

void RegClearBits(uint32_t addr, uint32_t bits) {
    unsigned value = 0;
    Hi_GetReg(addr, &value);
    Hi_SetReg(addr, value & ~bits);
}

void PinOutput(uint32_t base, int pin) { RegSetBits(base + 0x400, 1u << pin); }

void PinInput(uint32_t base, int pin) { RegClearBits(base + 0x400, 1u << pin); }

void PinDrive(uint32_t base, int pin, int level) {
    uint32_t addr = base + (4u << pin);
    if (level) RegSetBits(addr, 1u << pin);
    else RegClearBits(addr, 1u << pin);
}

int PinRead(uint32_t base, int pin) {
    unsigned value = 0;
    Hi_GetReg(base + (4u << pin), &value);
    return (value >> pin) & 1;
}

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

bool ControllerSet(int port) { return port != 0 && std::strlen(global_data.kctlip) >= 7; }

sockaddr_in ControllerAddress(int port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, global_data.kctlip, &to.sin_addr);
    return to;
}

void RunPinSteps(const PinStep* steps, size_t count) {
    for (size_t i = 0; i < count && steps[i].op != PinStep::kEnd; ++i) {
        const PinStep& s = steps[i];
        int pin = static_cast<int>(s.value);
        switch (s.op) {
            case PinStep::kWrite: RegWrite(s.addr, s.value); break;
            case PinStep::kSetBits: RegSetBits(s.addr, s.value); break;
            case PinStep::kClearBits: RegClearBits(s.addr, s.value); break;
            case PinStep::kOutput: PinOutput(s.addr, pin); break;
            case PinStep::kHigh: PinDrive(s.addr, pin, 1); break;
            case PinStep::kLow: PinDrive(s.addr, pin, 0); break;
            case PinStep::kEnd: break;
        }
    }
}

bool BoardMatch::Matches() const {
    if (variants != ~0u && (g_board.hd_ver >= 32 || !(variants & (1u << g_board.hd_ver)))) return false;
    switch (needs) {
        case BoardNeeds::kIrNj700k: return g_board.ir_nj_700k != 0;
        case BoardNeeds::kInMode: return g_board.outmode == 0;
        case BoardNeeds::kOutMode: return g_board.outmode != 0;
        case BoardNeeds::kNothing: break;
    }
    return true;
}
