#pragma once

#include <cstdint>

// Reads bits MSB first from a byte array; reads past the end yield zeros.
class BitVector {
public:
    BitVector(const unsigned char* baseBytePtr, unsigned baseBitOffset, unsigned totNumBits);

    unsigned getBits(unsigned numBits);
    unsigned get1Bit();
    bool get1BitBoolean() { return get1Bit() != 0; }
    void skipBits(unsigned numBits);
    unsigned curBitIndex() const { return fCurBitIndex; }
    unsigned numBitsRemaining() const { return fTotNumBits > fCurBitIndex ? fTotNumBits - fCurBitIndex : 0; }
    bool overrun() const { return fCurBitIndex > fTotNumBits; }
    unsigned get_expGolomb();
    int get_expGolombSigned();

private:
    const unsigned char* fBaseBytePtr;
    unsigned fBaseBitOffset, fTotNumBits, fCurBitIndex = 0;
};

// Copies an H.264/H.265 NAL unit without its emulation-prevention bytes;
// returns the number of bytes written.
unsigned removeH264or5EmulationBytes(unsigned char* to, unsigned toMaxSize, const unsigned char* from, unsigned fromSize);
