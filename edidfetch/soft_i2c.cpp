// I2C in software on the two DDC lines, and the EDID read over it.

#include "soft_i2c.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "board_regs.h"
#include "settings_store.h"

namespace {

// The device never sees the program's temporary file: it lies beside the
// custom EDID file, so the rename that replaces that file is atomic.
constexpr const char* kCustomEdidTemp = "/home/public/.custom_edid.bin.tmp";
constexpr unsigned kDeviceSize = 256;  // one segment of the EEPROM
constexpr unsigned kExtensionCountByte = 126;
const uint8_t kEdidHeader[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

void RealPause(unsigned microseconds) { usleep(microseconds); }

unsigned g_pauseLimit = 0;

void LimitedPause(unsigned microseconds) {
    if (microseconds > g_pauseLimit) microseconds = g_pauseLimit;
    if (microseconds > 0) usleep(microseconds);
}

I2cPause g_pause = RealPause;

void Wait(unsigned microseconds) { g_pause(microseconds); }

// Every direction change is a read-modify-write of the shared direction
// register: the bank's other pins keep their directions.
void SetDirBits(uint32_t mask) { hi_SetReg(kGpioDir, hi_GetReg(kGpioDir) | mask); }
void ClearDirBits(uint32_t mask) { hi_SetReg(kGpioDir, hi_GetReg(kGpioDir) & ~mask); }

void ReleaseSda() { ClearDirBits(kSdaMask); }
void ReleaseScl() { ClearDirBits(kSclMask); }
void DriveSdaLow() {
    SetDirBits(kSdaMask);
    hi_SetReg(kSdaData, 0);
}
void DriveSclLow() {
    SetDirBits(kSclMask);
    hi_SetReg(kSclData, 0);
}
bool SdaHigh() { return hi_GetReg(kSdaData) != 0; }

// One clock pulse for the bit already on SDA.
void ClockPulse() {
    Wait(5);
    ReleaseScl();
    Wait(5);
    DriveSclLow();
    Wait(5);
}

bool HasHeader(const uint8_t* edid) { return std::memcmp(edid, kEdidHeader, sizeof kEdidHeader) == 0; }

// Blocks of the EDID whose base block is at `edid`: 1 plus its extension
// count, or 0 when it is no EDID or has more blocks than the file takes.
unsigned BlockCount(const uint8_t* edid) {
    if (!HasHeader(edid)) return 0;
    unsigned extensions = edid[kExtensionCountByte];
    if (extensions > kMaxExtensions) {
        printf("\n\r EDID has %u extension blocks, more than %u: file kept\n", extensions, kMaxExtensions);
        return 0;
    }
    return extensions + 1;
}

// A start (or a repeated one) and the device's write address; a refused
// address ends the transaction with a stop.
int StartWithDevice(uint8_t device_addr) {
    soft_i2c_start();
    Wait(5);
    if (soft_i2c_write_byte(device_addr) != 0) {
        soft_i2c_stop();
        printf("\n\r Rx device_addr Error - 0x%2x", device_addr);
        return kI2cReadNack;
    }
    return kI2cOk;
}

// After the device address (and the segment pointer) have been accepted:
// the word address, a repeated start, the read address and the bytes.
int ReadFromWord(uint8_t device_addr, uint8_t sub_addr, uint8_t* buf, unsigned count, unsigned first_index) {
    if (soft_i2c_write_byte(sub_addr) != 0) {
        soft_i2c_stop();
        printf("\n\r Rx sub_addr Error - 0x%2x 0x%2x", device_addr, sub_addr);
        return kI2cReadNack;
    }
    soft_i2c_start();
    Wait(5);
    if (soft_i2c_write_byte(static_cast<uint8_t>(device_addr + 1)) != 0) {
        soft_i2c_stop();
        return kI2cReadNack;
    }
    for (unsigned i = 0; i < count; ++i) {
        // The last byte gets a not-acknowledge: the device lets go of the bus.
        buf[i] = soft_i2c_read_byte(i + 1 < count);
        printf("i= %x, %x\n", first_index + i, buf[i]);
    }
    Wait(5);
    Wait(100);
    soft_i2c_stop();
    Wait(100);
    return kI2cOk;
}

}  // namespace

uint32_t hi_SetReg(uint32_t addr, uint32_t value) {
    set_reg(addr, value);
    return value;
}

uint32_t hi_GetReg(uint32_t addr) { return get_reg(addr); }

void SetI2cPause(I2cPause pause) { g_pause = pause ? pause : RealPause; }

void LimitI2cPause(unsigned microseconds) {
    g_pauseLimit = microseconds;
    g_pause = LimitedPause;
}

void soft_i2c_start() {
    ReleaseSda();
    Wait(5);
    Wait(5);
    ReleaseScl();
    Wait(5);
    Wait(5);
    DriveSdaLow();
    Wait(5);
    DriveSclLow();
    Wait(5);
}

void soft_i2c_stop() {
    DriveSdaLow();
    Wait(5);
    ReleaseScl();
    Wait(5);
    ReleaseSda();
    Wait(100);
}

int soft_i2c_write_byte(uint8_t byte) {
    for (int bit = 7; bit >= 0; --bit) {
        if ((byte >> bit) & 1)
            ReleaseSda();
        else
            DriveSdaLow();
        ClockPulse();
    }
    if (soft_i2c_ack_detect() != 0) {
        printf("\n\r Acknoledge Error");
        return 1;
    }
    return 0;
}

int soft_i2c_ack_detect() {
    ReleaseSda();
    Wait(5);
    ReleaseScl();
    Wait(5);
    if (SdaHigh()) {
        // SCL stays released: the stop that follows starts from there.
        printf("\r\n Ack Error!");
        return 1;
    }
    Wait(5);
    DriveSclLow();
    // The data register holds 0, so the direction bit alone pulls SDA low.
    SetDirBits(kSdaMask);
    return 0;
}

uint8_t soft_i2c_read_byte(bool ack) {
    uint8_t byte = 0;
    ReleaseSda();
    for (int bit = 0; bit < 8; ++bit) {
        Wait(5);
        ReleaseScl();
        Wait(5);
        byte = static_cast<uint8_t>((byte << 1) | (SdaHigh() ? 1 : 0));
        DriveSclLow();
        Wait(5);
    }
    if (ack)
        soft_i2c_ack_send();
    else
        soft_i2c_nack_send();
    return byte;
}

void soft_i2c_ack_send() {
    DriveSdaLow();
    ClockPulse();
}

void soft_i2c_nack_send() {
    SetDirBits(kSdaMask);
    ReleaseSda();
    ClockPulse();
}

int soft_i2c_read(uint8_t device_addr, uint8_t sub_addr, uint8_t* buf, unsigned count) {
    if (int status = StartWithDevice(device_addr)) return status;
    return ReadFromWord(device_addr, sub_addr, buf, count, 0);
}

int soft_i2c_read_segment(uint8_t segment, uint8_t device_addr, uint8_t sub_addr, uint8_t* buf, unsigned count,
                          unsigned first_index) {
    soft_i2c_start();
    Wait(5);
    if (soft_i2c_write_byte(kSegmentDevice) != 0 || soft_i2c_write_byte(segment) != 0) {
        soft_i2c_stop();
        printf("\n\r Rx segment Error - 0x%2x 0x%2x", kSegmentDevice, segment);
        return kI2cReadNack;
    }
    // The segment pointer holds only until the stop: the read follows with
    // repeated starts.
    if (int status = StartWithDevice(device_addr)) return status;
    return ReadFromWord(device_addr, sub_addr, buf, count, first_index);
}

int soft_i2c_write(uint8_t device_addr, uint8_t sub_addr, const uint8_t* data, unsigned count) {
    soft_i2c_start();
    Wait(5);
    if (soft_i2c_write_byte(device_addr) != 0 || soft_i2c_write_byte(sub_addr) != 0) {
        soft_i2c_stop();
        return kI2cWriteAddrNack;
    }
    for (unsigned i = 0; i < count && i < 255; ++i) {
        if (soft_i2c_write_byte(data[i]) != 0) {
            soft_i2c_stop();
            return kI2cWriteDataNack;
        }
    }
    Wait(5);
    soft_i2c_stop();
    Wait(100);
    return kI2cOk;
}

unsigned ValidEdidLength(const uint8_t* edid, unsigned length) {
    if (length < kEdidBlock) return 0;
    unsigned blocks = BlockCount(edid);
    if (blocks == 0) return 0;
    if (blocks * kEdidBlock > length) {
        printf("\n\r EDID of %u blocks, %u bytes read: file kept\n", blocks, length);
        return 0;
    }
    for (unsigned b = 0; b < blocks; ++b) {
        uint8_t sum = 0;
        for (unsigned i = 0; i < kEdidBlock; ++i) sum = static_cast<uint8_t>(sum + edid[b * kEdidBlock + i]);
        if (sum != 0) {
            printf("\n\r EDID block %u checksum error: file kept\n", b);
            return 0;
        }
    }
    return blocks * kEdidBlock;
}

int get_custom_edid_from_out() {
    for (uint32_t mux : kDdcPinMux) hi_SetReg(mux, 0);
    SetDirBits(kSdaMask | kSclMask);

    uint8_t edid[kMaxEdid] = {};
    // Blocks 0 and 1 fill the device's first segment; blocks 2 and 3 lie in
    // the next one, reached through the segment pointer (reading on past
    // the segment's end would wrap to its start).
    if (soft_i2c_read(kEdidDevice, 0x00, edid, kDeviceSize) != kI2cOk) return -1;
    unsigned blocks = BlockCount(edid);
    if (blocks == 0) return -1;
    if (blocks * kEdidBlock > kDeviceSize) {
        unsigned rest = blocks * kEdidBlock - kDeviceSize;
        if (soft_i2c_read_segment(1, kEdidDevice, 0x00, edid + kDeviceSize, rest, kDeviceSize) != kI2cOk) return -1;
    }
    unsigned length = ValidEdidLength(edid, blocks * kEdidBlock);
    if (length == 0) return -1;
    // Readers of the file see the old EDID or the new one whole, never a
    // part.
    std::string content(reinterpret_cast<const char*>(edid), length);
    if (!box::ReplaceFileAtomically(kCustomEdidFile, content, kCustomEdidTemp))
        printf("\n\r write %s failed: file kept\n", kCustomEdidFile);
    return -1;
}
