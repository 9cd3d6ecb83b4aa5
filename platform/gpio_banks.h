#pragma once

// The SoC's GPIO banks as PL061 blocks on the simulated registers. In the
// bank at base B the direction register is B + 0x400 (bit set: output) and
// pin n's data is read and written at B + 4 * 2^n; an address B + (mask << 2)
// touches exactly the pins of the mask, so a read-modify-write of one pin's
// address moves that pin alone.
//
// The banks: 0x12150000 .. 0x122C0000 (one every 0x10000), 0x11090000 ..
// 0x110AF000 (one every 0x1000) and 0x20140000 .. 0x201F0000 (one every
// 0x10000). Other addresses (pin functions, system control, UARTs) stay
// plain registers.
//
// The model is attached when the board description holds "gpio_inputs"
// (looked up once per root, or again after ReloadBoard); otherwise the
// banks stay plain registers. A pin that is an output then reads as its
// latch; an input reads the level the board description gives it, read
// afresh at every register read:
//
//   <root>/.box/board.json: {"gpio_inputs": {"0x12160000": "0x80"}}
//
// (bank base, mask of its input pins held high; a number works too). Pins
// not listed read low.
//
// Each bank's direction and latch are kept in <root>/.box/gpio/<base> and
// every change of a pin's latch is appended to <root>/.box/gpio.log with a
// monotonic time, so a test sees the levels a program drives from another
// process, and when. With the root "/" nothing is written.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

bool IsGpioBankAddress(uint32_t addr);

// Called by the register file (board.h) on every write and every read.
void GpioRegisterWritten(uint32_t addr, uint32_t value);
void GpioRegisterRead(uint32_t addr, uint32_t* value);

struct GpioPinChange {
    uint32_t bank;
    int pin;
    int level;
    int64_t atNs;  // CLOCK_MONOTONIC
};

// Every latch change under the current root, oldest first.
std::vector<GpioPinChange> GpioPinLog();
// The pin's latch (1/0), or -1 when the bank was never written.
int GpioPinLevel(uint32_t bank, int pin);
// True when the pin's direction bit is set.
bool GpioPinIsOutput(uint32_t bank, int pin);
// Forgets every bank's state (the next write starts from zeros).
void ResetGpioBanks();

}  // namespace platform
