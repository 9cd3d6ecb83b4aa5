#pragma once

// The TLV320AIC31 audio codec as both programs drive it: the driver's
// control record, the sample-rate register values and the set-up sequence.
// The programs differ only in a few levels, the inputs they route and how
// they word their messages; those are the set-up's parameters.

#include <cstdint>

// The codec driver's control record: one packed word of fields, the data
// offset and the sample rate. It starts zeroed and keeps the fields of the
// commands before, so each setter changes only its own bits.
struct Tlv320Ctrl {
    uint32_t bits;
    uint32_t dataOffset;
    uint32_t sampleRate;

    void Field(unsigned shift, unsigned width, uint32_t value) {
        const uint32_t mask = ((1u << width) - 1u) << shift;
        bits = (bits & ~mask) | ((value << shift) & mask);
    }
    void Chip(uint32_t v) { Field(0, 3, v); }
    void Route(uint32_t v) { Field(5, 1, v); }
    void Power(uint32_t v) { Field(6, 1, v); }
    void Level(uint32_t v) { Field(7, 7, v); }
    void RateCode(uint32_t v) { Field(14, 4, v); }
    void Family441(uint32_t v) { Field(18, 1, v); }
    void DataLength(uint32_t v) { Field(19, 2, v); }
    void Master(uint32_t v) { Field(21, 1, v); }
    void TransferMode(uint32_t v) { Field(24, 2, v); }
};

// The codec's rate register: the divider code, and whether the rate comes
// from the 44.1 kHz clock family rather than the 48 kHz one.
struct Tlv320Rate {
    uint32_t code;
    uint32_t family441;
};

// The register values of `sampleRate` into `*out`; false (and `*out`
// untouched) for a rate the codec cannot run at.
bool Tlv320RateFor(int sampleRate, Tlv320Rate* out);

// The codec driver's device calls (the program's device seam).
struct Tlv320Device {
    int (*open)(const char* path, int flags);
    int (*ioctl)(int fd, unsigned long request, void* arg);
    int (*close)(int fd);
};

// What one program's set-up of one codec holds apart from the other's.
struct Tlv320Setup {
    const char* path;
    uint32_t chip;
    // True: every work mode above I2S slave powers down before command 40,
    // one the codec does not know as well; false: only the PCM modes.
    bool powerDownAboveI2sSlave;
    uint32_t mixLevel;    // with commands 23 and 32
    uint32_t inputGain;   // with commands 48 and 49
    uint32_t firstInput;  // level with commands 0 and 1
    // The second input pair: its two commands (80 and 3, or 3 and 2) and the
    // level they carry.
    unsigned long secondInputCommands[2];
    uint32_t secondInput;
    // A failed driver command, worded the program's way.
    void (*report)(const char* info);
    // The set-up is done; printed the program's way.
    void (*done)(const char* path, uint32_t master, int workMode, int sampleRate);
};

// Sets the codec up for `workMode` (0 I2S master, 1 I2S slave, 2/3 PCM
// slave, 4/5 PCM master; any other prints a notice and runs as I2S with
// the codec master) and `sampleRate`: 0, or -1 when the rate is not one
// the codec runs at (nothing opened), the device does not open, or one of
// the commands 52, 34 and 33 fails. The other commands' results are not
// looked at.
int Tlv320Configure(const Tlv320Setup& setup, int workMode, int sampleRate, const Tlv320Device& device);
