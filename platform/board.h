#pragma once

// The board behind the display timing: a voltage-controlled oscillator whose
// frequency follows a 10-bit DAC, and the device models that feed that DAC.
//
// One oscillator exists per filesystem root and every process of that root
// sees the same one (its state is a small shared file, <root>/.box/oscillator),
// so the display program and the frame-clock program of one box count the
// same display syncs at the same times. With the root "/" the state stays
// inside the process: nothing is written on the host.
//
// The board description <root>/.box/board.json (read when the oscillator is
// first made, and by the device models when the root changes) may hold:
//
//   {"oscillator": {"offset_ppm": 8.0, "ppm_per_step": 4.0, "center": 512},
//    "dac_gpio": {"syn": [data register, bit mask],
//                 "clk": [data register, bit mask],
//                 "din": [data register, bit mask]}}
//
// offset_ppm is this board's crystal error, ppm_per_step the pull of one DAC
// step (a higher value runs faster), center the DAC value of the nominal
// frequency. Missing members keep those defaults (0, 4, 512). "dac_gpio"
// attaches the three-wire DAC model to the simulated GPIO registers: SYN low
// opens a frame, DIN is taken at the end of every CLK pulse (its falling
// edge), SYN high closes it, and a
// frame of 16 bits sets the DAC to bits 13..4. Words sent to a spidev node
// (two bytes, most significant first) reach the same DAC.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Display frame rate of the oscillator's nominal frequency (the display
// device's timing sets it).
void SetOscillatorRate(unsigned hz);
unsigned OscillatorRate();

// The DAC the VCXO's control voltage comes from; values are limited to
// 1..1023. A change bends the period from the next sync on: syncs already
// past keep their times and numbers.
void SetOscillatorDac(int value);
int OscillatorDac();
// Frequency error against the nominal rate, in ppm.
double OscillatorPpm();

// Display syncs: number n (counted from the oscillator's start) falls at
// SyncTimeNs(n), in nanoseconds of the time of day. LastSync gives the
// number of the last sync at or before `nowNs`.
struct OscillatorSync {
    uint64_t number;
    int64_t timeNs;
};
OscillatorSync LastSync(int64_t nowNs);
int64_t SyncTimeNs(uint64_t number);
int64_t RealtimeNs();

// Every value the DAC was given in this process, oldest first (tests).
std::vector<int> DacWrites();
void ClearDacWrites();

// Called by the register file on every write (device models).
void BoardRegisterWritten(uint32_t addr, uint32_t value);
// Forgets the device models' configuration and state so the next register
// write reads the board description again (tests that rewrite it).
void ReloadBoard();

}  // namespace platform
