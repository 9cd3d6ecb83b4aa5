#pragma once

// Small helpers of the program: register bits and GPIO pins in the PL061
// layout (direction at base + 0x400, pin n's data at base + 4 * 2^n), the
// controller of a channel, and waits.

#include <netinet/in.h>

#include <cstdint>

// Read-modify-write of a whole register's bits.
void RegWrite(uint32_t addr, uint32_t value);
void RegSetBits(uint32_t addr, uint32_t bits);
void RegClearBits(uint32_t addr, uint32_t bits);

void PinOutput(uint32_t base, int pin);
void PinInput(uint32_t base, int pin);
// Drives the pin's latch: one read-modify-write of its own data address.
void PinDrive(uint32_t base, int pin, int level);
// 1 when the pin reads high.
int PinRead(uint32_t base, int pin);

// True when `text` begins with the whole of `prefix`.
bool StartsWith(const char* text, const char* prefix);

// A channel's controller counts when its port is not 0 and kctlip holds at
// least 7 characters; the address is then kctlip:port.
bool ControllerSet(int port);
sockaddr_in ControllerAddress(int port);
