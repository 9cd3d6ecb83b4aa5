#pragma once

#include <cstdint>

class FramedSource;

// Byte reader of the video parsers, reading the frame of the push in
// progress in place. It never waits for input and never throws: reading past
// the frame's end sets fAtEndOfBuffer and yields zeros.
class StreamParser {
public:
    virtual void flushInput();
    bool InitInput();

    // Largest pushed frame taken (a 4K 4:2:0 picture, uncompressed).
    static constexpr unsigned kMaxPushedFrameSize = 12441600;

protected:
    explicit StreamParser(FramedSource* inputSource);
    virtual ~StreamParser() = default;

    void saveParserState() {
        fSavedParserIndex = fCurParserIndex;
        fSavedRemainingUnparsedBits = fRemainingUnparsedBits;
    }
    void restoreSavedParserState() {
        fCurParserIndex = fSavedParserIndex;
        fRemainingUnparsedBits = fSavedRemainingUnparsedBits;
    }

    uint32_t test4Bytes();
    uint32_t get4Bytes();
    uint8_t get1Byte();
    void skipBytes(unsigned numBytes);
    void skipBits(unsigned numBits);
    unsigned getBits(unsigned numBits);

    unsigned curOffset() const { return fCurParserIndex; }
    unsigned totNumValidBytes() const { return fTotNumValidBytes; }
    const unsigned char* curBytes() const { return fData + fCurParserIndex; }
    const unsigned char* data() const { return fData; }

    bool fInputInitialized = false;
    bool fAtEndOfBuffer = false;

private:
    FramedSource* fInputSource;
    const unsigned char* fData = nullptr;
    unsigned fSavedParserIndex = 0, fSavedRemainingUnparsedBits = 0;
    unsigned fCurParserIndex = 0, fRemainingUnparsedBits = 0;
    unsigned fTotNumValidBytes = 0;
};
