#pragma once

// The TLV320AIC31 audio codec as both programs drive it: the driver's
// control record and the sample-rate register values. How each program
// sequences its commands stays with the program.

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
