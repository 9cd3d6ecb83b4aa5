#include "BitVector.h"

BitVector::BitVector(const unsigned char* baseBytePtr, unsigned baseBitOffset, unsigned totNumBits)
    : fBaseBytePtr(baseBytePtr), fBaseBitOffset(baseBitOffset), fTotNumBits(totNumBits) {}

unsigned BitVector::get1Bit() {
    if (fCurBitIndex >= fTotNumBits) {
        ++fCurBitIndex;
        return 0;
    }
    unsigned total = fBaseBitOffset + fCurBitIndex++;
    return (fBaseBytePtr[total / 8] >> (7 - total % 8)) & 1;
}

unsigned BitVector::getBits(unsigned numBits) {
    if (numBits > 32) numBits = 32;
    unsigned result = 0;
    for (unsigned i = 0; i < numBits; ++i) result = (result << 1) | get1Bit();
    return result;
}

void BitVector::skipBits(unsigned numBits) { fCurBitIndex += numBits; }

unsigned BitVector::get_expGolomb() {
    unsigned numLeadingZeroBits = 0;
    while (get1Bit() == 0) {
        if (++numLeadingZeroBits > 31 || overrun()) return 0;
    }
    unsigned codeStart = (1u << numLeadingZeroBits) - 1;
    return codeStart + getBits(numLeadingZeroBits);
}

int BitVector::get_expGolombSigned() {
    unsigned codeNum = get_expGolomb();
    if ((codeNum & 1) == 0) return -static_cast<int>(codeNum / 2);
    return static_cast<int>((codeNum + 1) / 2);
}

unsigned removeH264or5EmulationBytes(unsigned char* to, unsigned toMaxSize, const unsigned char* from, unsigned fromSize) {
    unsigned toSize = 0;
    unsigned i = 0;
    while (i < fromSize && toSize + 1 <= toMaxSize) {
        if (i + 2 < fromSize && from[i] == 0 && from[i + 1] == 0 && from[i + 2] == 3) {
            to[toSize++] = from[i++];
            if (toSize < toMaxSize) to[toSize++] = from[i++];
            i++;  // the emulation-prevention byte
        } else {
            to[toSize++] = from[i++];
        }
    }
    return toSize;
}
