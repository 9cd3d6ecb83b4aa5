#include "OutPacketBuffer.h"

#include <arpa/inet.h>

#include <cstring>

unsigned OutPacketBuffer::maxSize = 60000;

OutPacketBuffer::OutPacketBuffer(unsigned preferredPacketSize, unsigned maxPacketSize, unsigned maxBufferSize)
    : fPreferred(preferredPacketSize), fMax(maxPacketSize) {
    if (maxBufferSize == 0) maxBufferSize = maxSize;
    unsigned maxNumPackets = (maxBufferSize + (maxPacketSize - 1)) / maxPacketSize;
    fLimit = maxNumPackets * maxPacketSize;
    fBuf = new unsigned char[fLimit];
}

OutPacketBuffer::~OutPacketBuffer() { delete[] fBuf; }

void OutPacketBuffer::enqueue(const unsigned char* from, unsigned numBytes) {
    if (numBytes > totalBytesAvailable()) numBytes = totalBytesAvailable();
    if (curPtr() != from) memmove(curPtr(), from, numBytes);
    increment(numBytes);
}

void OutPacketBuffer::enqueueWord(uint32_t word) {
    uint32_t n = htonl(word);
    enqueue(reinterpret_cast<const unsigned char*>(&n), 4);
}

void OutPacketBuffer::insert(const unsigned char* from, unsigned numBytes, unsigned toPosition) {
    unsigned realToPosition = fPacketStart + toPosition;
    if (realToPosition + numBytes > fLimit) {
        if (realToPosition > fLimit) return;
        numBytes = fLimit - realToPosition;
    }
    memmove(&fBuf[realToPosition], from, numBytes);
    if (toPosition + numBytes > fCurOffset) fCurOffset = toPosition + numBytes;
}

void OutPacketBuffer::insertWord(uint32_t word, unsigned toPosition) {
    uint32_t n = htonl(word);
    insert(reinterpret_cast<const unsigned char*>(&n), 4, toPosition);
}

uint32_t OutPacketBuffer::extractWord(unsigned fromPosition) const {
    uint32_t n;
    memcpy(&n, &fBuf[fPacketStart + fromPosition], 4);
    return ntohl(n);
}

void OutPacketBuffer::skipBytes(unsigned numBytes) {
    if (numBytes > totalBytesAvailable()) numBytes = totalBytesAvailable();
    increment(numBytes);
}

void OutPacketBuffer::setOverflowData(unsigned overflowDataOffset, unsigned overflowDataSize,
                                      struct timeval const& presentationTime, unsigned durationInMicroseconds) {
    fOverflowDataOffset = overflowDataOffset;
    fOverflowDataSize = overflowDataSize;
    fOverflowPresentationTime = presentationTime;
    fOverflowDurationInMicroseconds = durationInMicroseconds;
}

void OutPacketBuffer::useOverflowData() {
    enqueue(&fBuf[fPacketStart + fOverflowDataOffset], fOverflowDataSize);
    fCurOffset -= fOverflowDataSize;  // undo increment; the caller counts the bytes
    resetOverflowData();
}

void OutPacketBuffer::adjustPacketStart(unsigned numBytes) {
    fPacketStart += numBytes;
    if (fOverflowDataOffset >= numBytes) {
        fOverflowDataOffset -= numBytes;
    } else {
        fOverflowDataOffset = 0;
        fOverflowDataSize = 0;
    }
}

void OutPacketBuffer::resetPacketStart() {
    if (fOverflowDataSize > 0) fOverflowDataOffset += fPacketStart;
    fPacketStart = 0;
}
