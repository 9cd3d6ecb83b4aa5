#pragma once

// The display data channel of the box output, an I2C bus on two plain GPIO
// lines (SDA bit 6, SCL bit 7 of the bank at 0x12230000) driven in
// software, and the EDID read over it into the custom EDID file.
//
// The lines are open-drain: a line is released by making its pin an input
// (the pull-up holds it high) and driven low by making it an output; only
// 0 is ever written to the data registers.

#include <cstdint>

constexpr uint32_t kGpioBank = 0x12230000;
constexpr uint32_t kSdaData = 0x12230100;
constexpr uint32_t kSclData = 0x12230200;
constexpr uint32_t kGpioDir = 0x12230400;
constexpr uint32_t kSdaMask = 0x40;
constexpr uint32_t kSclMask = 0x80;
// Pin multiplexing of the two pins (0: GPIO).
constexpr uint32_t kDdcPinMux[] = {0x120F02F0, 0x120F02EC};

constexpr uint8_t kEdidDevice = 0xA0;    // EEPROM, write address
constexpr uint8_t kSegmentDevice = 0x60;  // E-DDC segment pointer
constexpr unsigned kEdidBlock = 128;
constexpr unsigned kMaxExtensions = 3;
constexpr unsigned kMaxEdid = kEdidBlock * (kMaxExtensions + 1);
constexpr const char* kCustomEdidFile = "/home/public/custom_edid.bin";

// Results of the transactions.
constexpr int kI2cOk = 0;
constexpr int kI2cWriteAddrNack = 10;
constexpr int kI2cWriteDataNack = 20;
constexpr int kI2cReadNack = 30;

// ---- Registers ----

// Writes the 32-bit register (mapping its page once) and returns `value`.
uint32_t hi_SetReg(uint32_t addr, uint32_t value);
uint32_t hi_GetReg(uint32_t addr);

// ---- Bus timing ----

// The bus clock comes from these pauses alone (5 us three times a bit, 100 us
// around a stop). Tests may install a shorter pause; nullptr restores the
// real one.
using I2cPause = void (*)(unsigned microseconds);
void SetI2cPause(I2cPause pause);
// Caps every pause at `microseconds` (0: none at all) for a process that
// drives the stand-in bus and has no cable to settle; never lengthens one.
void LimitI2cPause(unsigned microseconds);

// ---- Bit engine ----

void soft_i2c_start();
void soft_i2c_stop();
// 0 when the device acknowledged the byte, 1 otherwise.
int soft_i2c_write_byte(uint8_t byte);
int soft_i2c_ack_detect();
// The byte read; acknowledged when `ack` is set, else not.
uint8_t soft_i2c_read_byte(bool ack);
void soft_i2c_ack_send();
void soft_i2c_nack_send();

// ---- Transactions ----

// Reads `count` bytes from word address `sub_addr` of the device
// (`device_addr` is its write address) into `buf`, printing one line per
// byte. 0 when done, 30 when the device refused an address.
int soft_i2c_read(uint8_t device_addr, uint8_t sub_addr, uint8_t* buf, unsigned count);
// The same from segment `segment` of an E-DDC device: the segment pointer
// is set first, in the same transaction. The byte lines count from
// `first_index`.
int soft_i2c_read_segment(uint8_t segment, uint8_t device_addr, uint8_t sub_addr, uint8_t* buf, unsigned count,
                          unsigned first_index);
// Writes `count` (at most 255) bytes from word address `sub_addr`. 0 when
// done, 10 when the device or the word address was refused, 20 when a data
// byte was.
int soft_i2c_write(uint8_t device_addr, uint8_t sub_addr, const uint8_t* data, unsigned count);

// ---- The EDID ----

// Bytes of a valid EDID at the start of `edid` (`length` bytes there): the
// base block's header, its extension count (at most 3) and every block's
// checksum. 0 when it is not valid, with a message saying why (none for
// data without the header).
unsigned ValidEdidLength(const uint8_t* edid, unsigned length);

// Sets up the pins, reads the monitor's EDID and, when it is valid,
// replaces the custom EDID file with it; any failure leaves the file as it
// was. Returns -1 (the caller has no use for a result).
int get_custom_edid_from_out();
