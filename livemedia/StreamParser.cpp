#include "StreamParser.h"

#include "LiveLibraryHooks.h"

StreamParser::StreamParser(FramedSource* inputSource) : fInputSource(inputSource) {}

bool StreamParser::InitInput() {
    unsigned length = static_cast<unsigned>(livePushedFrameLength());
    if (length > kMaxPushedFrameSize) return false;
    fTotNumValidBytes = length;
    fData = livePushedFrame();
    if (fData == nullptr) fTotNumValidBytes = 0;
    fCurParserIndex = 0;
    fRemainingUnparsedBits = 0;
    fInputInitialized = true;
    return true;
}

void StreamParser::flushInput() {
    fSavedParserIndex = fCurParserIndex = 0;
    fSavedRemainingUnparsedBits = fRemainingUnparsedBits = 0;
    fTotNumValidBytes = 0;
    fData = nullptr;
    fInputInitialized = false;
    fAtEndOfBuffer = false;
}

uint32_t StreamParser::test4Bytes() {
    if (fAtEndOfBuffer || fCurParserIndex + 4 > fTotNumValidBytes) {
        fAtEndOfBuffer = true;
        return 0;
    }
    const unsigned char* p = fData + fCurParserIndex;
    return (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

uint32_t StreamParser::get4Bytes() {
    uint32_t v = test4Bytes();
    if (!fAtEndOfBuffer) fCurParserIndex += 4;
    return v;
}

uint8_t StreamParser::get1Byte() {
    if (fAtEndOfBuffer || fCurParserIndex + 1 > fTotNumValidBytes) {
        fAtEndOfBuffer = true;
        return 0;
    }
    return fData[fCurParserIndex++];
}

void StreamParser::skipBytes(unsigned numBytes) {
    fCurParserIndex += numBytes;
    if (fCurParserIndex > fTotNumValidBytes) fAtEndOfBuffer = true;
}

void StreamParser::skipBits(unsigned numBits) {
    if (numBits <= fRemainingUnparsedBits) {
        fRemainingUnparsedBits -= numBits;
        return;
    }
    numBits -= fRemainingUnparsedBits;
    unsigned numBytesToExamine = (numBits + 7) / 8;
    skipBytes(numBytesToExamine);
    fRemainingUnparsedBits = 8 * numBytesToExamine - numBits;
}

unsigned StreamParser::getBits(unsigned numBits) {
    if (numBits == 0) return 0;
    if (numBits > 32) numBits = 32;
    if (numBits <= fRemainingUnparsedBits) {
        unsigned char lastByte = fCurParserIndex > 0 && fData != nullptr ? fData[fCurParserIndex - 1] : 0;
        lastByte >>= (fRemainingUnparsedBits - numBits);
        fRemainingUnparsedBits -= numBits;
        return lastByte & ((1u << numBits) - 1);
    }
    unsigned lastByte = 0;
    if (fRemainingUnparsedBits > 0 && fCurParserIndex > 0 && fData != nullptr) lastByte = fData[fCurParserIndex - 1];
    unsigned remainingBits = numBits - fRemainingUnparsedBits;
    uint32_t result = test4Bytes();
    if (fAtEndOfBuffer) {
        fRemainingUnparsedBits = 0;
        return 0;
    }
    uint64_t combined = (static_cast<uint64_t>(lastByte & ((1u << fRemainingUnparsedBits) - 1)) << remainingBits) |
                        (result >> (32 - remainingBits));
    unsigned consumedBytes = (remainingBits + 7) / 8;
    fCurParserIndex += consumedBytes;
    fRemainingUnparsedBits = 8 * consumedBytes - remainingBits;
    return static_cast<unsigned>(combined);
}
