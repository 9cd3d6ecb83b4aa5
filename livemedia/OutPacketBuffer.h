#pragma once

#include <sys/time.h>

#include <cstdint>

// The sink's packet under construction, followed by room for the rest of a
// frame that did not fit ("overflow data"), which starts the next packet.
class OutPacketBuffer {
public:
    OutPacketBuffer(unsigned preferredPacketSize, unsigned maxPacketSize, unsigned maxBufferSize = 0);
    ~OutPacketBuffer();
    OutPacketBuffer(const OutPacketBuffer&) = delete;
    OutPacketBuffer& operator=(const OutPacketBuffer&) = delete;

    static unsigned maxSize;

    unsigned char* curPtr() const { return &fBuf[fPacketStart + fCurOffset]; }
    unsigned totalBytesAvailable() const { return fLimit - (fPacketStart + fCurOffset); }
    unsigned totalBufferSize() const { return fLimit; }
    unsigned char* packet() const { return &fBuf[fPacketStart]; }
    unsigned curPacketSize() const { return fCurOffset; }
    void increment(unsigned numBytes) { fCurOffset += numBytes; }

    void enqueue(const unsigned char* from, unsigned numBytes);
    void enqueueWord(uint32_t word);
    void insert(const unsigned char* from, unsigned numBytes, unsigned toPosition);
    void insertWord(uint32_t word, unsigned toPosition);
    uint32_t extractWord(unsigned fromPosition) const;
    void skipBytes(unsigned numBytes);

    bool isPreferredSize() const { return fCurOffset >= fPreferred; }
    bool wouldOverflow(unsigned numBytes) const { return fCurOffset + numBytes > fMax; }
    unsigned numOverflowBytes(unsigned numBytes) const { return fCurOffset + numBytes - fMax; }
    bool isTooBigForAPacket(unsigned numBytes) const { return numBytes > fMax; }

    void setOverflowData(unsigned overflowDataOffset, unsigned overflowDataSize, struct timeval const& presentationTime,
                         unsigned durationInMicroseconds);
    unsigned overflowDataSize() const { return fOverflowDataSize; }
    struct timeval overflowPresentationTime() const { return fOverflowPresentationTime; }
    unsigned overflowDurationInMicroseconds() const { return fOverflowDurationInMicroseconds; }
    bool haveOverflowData() const { return fOverflowDataSize > 0; }
    void useOverflowData();
    void adjustPacketStart(unsigned numBytes);
    void resetPacketStart();
    void resetOffset() { fCurOffset = 0; }
    void resetOverflowData() { fOverflowDataOffset = fOverflowDataSize = 0; }

private:
    unsigned fPacketStart = 0, fCurOffset = 0, fPreferred, fMax, fLimit;
    unsigned char* fBuf;
    unsigned fOverflowDataOffset = 0, fOverflowDataSize = 0;
    struct timeval fOverflowPresentationTime {};
    unsigned fOverflowDurationInMicroseconds = 0;
};
