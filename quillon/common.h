#pragma once

// Small helpers of the program: register bits and GPIO pins in the PL061
// layout (direction at base + 0x400, pin n's data at base + 4 * 2^n), the
// controller of a channel, and waits.

#include <netinet/in.h>

#include <cstddef>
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

// One step of a board's pin set-up, as the variant tables list them. A
// value-initialised step ends a list.
struct PinStep {
    enum Op : uint8_t { kEnd, kWrite, kSetBits, kClearBits, kOutput, kHigh, kLow };
    Op op;
    uint32_t addr;   // the register, or the GPIO bank for kOutput, kHigh, kLow
    uint32_t value;  // the value or bits, or the pin number
};

// Runs the steps in order up to the first kEnd.
void RunPinSteps(const PinStep* steps, size_t count);
template <size_t N>
void RunPinSteps(const PinStep (&steps)[N]) {
    RunPinSteps(steps, N);
}

// The boards a variant row serves: variant numbers as bits (1 << hd_ver),
// and what else the board must say.
enum class BoardNeeds : uint8_t { kNothing, kIrNj700k, kInMode, kOutMode };
struct BoardMatch {
    uint32_t variants;
    BoardNeeds needs;
    bool Matches() const;
};
template <typename... V>
constexpr uint32_t Variants(V... v) {
    return ((1u << v) | ...);
}
// Serves every board: the last row of a table that has a usual case.
constexpr BoardMatch kEveryBoard{~0u, BoardNeeds::kNothing};

// The index of the first row of the table whose boards include this one,
// or -1.
template <typename Row, size_t N>
int FindBoardRow(const Row (&rows)[N]) {
    for (size_t i = 0; i < N; ++i)
        if (rows[i].boards.Matches()) return static_cast<int>(i);
    return -1;
}
