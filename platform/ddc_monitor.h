#pragma once

// The monitor on the box output's display data channel, as the EDID reader
// sees it: two open-drain GPIO lines of the bank at 0x12230000 (SDA bit 6,
// SCL bit 7) with pull-ups, and behind them the monitor's EDID EEPROM, a
// 24C02-style device at 0xA0 with the E-DDC segment pointer at 0x60.
//
// Lines: a line is low while its direction bit (0x12230400) is set and its
// output latch is 0, or while the device pulls it; otherwise the pull-up
// holds it high. A read of a data register (bank + (mask << 2)) gives the
// wired level of the lines under its mask; the latch keeps what was written.
//
// The device: START, STOP, acknowledge, word address, sequential read that
// wraps within its 256-byte segment, page writes of 8 bytes. Its contents
// are the file <root>/.box/ddc/edid.bin, read at every START out of the idle
// bus and written back at the STOP that ends a write; no file means no
// monitor, and then nothing acknowledges. A file of more than 256 bytes
// makes a device that answers the segment pointer (one byte, a segment the
// contents reach; reset by every STOP). The device is strict where a
// careless host would go wrong: a read address is acknowledged only after
// a repeated START that follows an acknowledged word address of the same
// transaction.
//
// With the root "/" nothing is attached: the lines are plain registers.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

constexpr uint32_t kDdcGpioBank = 0x12230000;
constexpr uint32_t kDdcSdaMask = 0x40;
constexpr uint32_t kDdcSclMask = 0x80;
constexpr const char* kDdcMonitorFile = "/.box/ddc/edid.bin";

// Called by the register file (board.h) on every write and every read.
void DdcRegisterWritten(uint32_t addr, uint32_t value);
// Replaces the bits of *value that are wired lines by their levels.
void DdcRegisterRead(uint32_t addr, uint32_t* value);

// What the device saw, one entry per condition or byte, oldest first:
//   "S" start, "Sr" repeated start, "P" stop,
//   "W a0 ack" / "W a1 nack"  a byte the host sent and the device's answer,
//   "R 3f ack" / "R 3f nack"  a byte the device sent and the host's answer.
std::vector<std::string> DdcBusEvents();
void ClearDdcBusEvents();
// Both lines released, the device idle, the events kept.
void ResetDdcBus();
// Levels of the wired lines now (tests).
bool DdcSdaHigh();
bool DdcSclHigh();

}  // namespace platform
