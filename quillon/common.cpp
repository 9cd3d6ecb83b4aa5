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
