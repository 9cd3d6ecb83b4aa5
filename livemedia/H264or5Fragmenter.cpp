#include "H264or5Fragmenter.h"

#include <cstring>

H264or5Fragmenter::H264or5Fragmenter(int hNumber, UsageEnvironment& env, FramedSource* inputSource,
                                     unsigned inputBufferMax, unsigned maxOutputPacketSize)
    : FramedFilter(env, inputSource),
      fHNumber(hNumber),
      fInputBufferSize(inputBufferMax + 1),
      fMaxOutputPacketSize(maxOutputPacketSize) {
    fInputBuffer = new unsigned char[fInputBufferSize];
}

H264or5Fragmenter::~H264or5Fragmenter() {
    delete[] fInputBuffer;
    detachInputSource();  // the framer belongs to the stream, not to us
}

void H264or5Fragmenter::reset() {
    fNumValidDataBytes = fCurDataOffset = 1;
    fSaveNumTruncatedBytes = 0;
    fLastFragmentCompletedNALUnit = true;
}

void H264or5Fragmenter::doStopGettingFrames() {
    reset();
    FramedFilter::doStopGettingFrames();
}

void H264or5Fragmenter::doGetNextFrame() {
    if (fNumValidDataBytes == 1) {
        // Byte 0 is kept free for the FU header of H.264 fragments.
        if (fInputSource == nullptr) return;
        fInputSource->getNextFrame(&fInputBuffer[1], fInputBufferSize - 1, afterGettingFrame, this,
                                   FramedSource::handleClosure, this);
        return;
    }
    if (fMaxSize < fMaxOutputPacketSize) {
        envir() << "H264or5Fragmenter::doGetNextFrame(): fMaxSize (" << fMaxSize
                << ") is smaller than expected\n";
    } else {
        fMaxSize = fMaxOutputPacketSize;
    }

    fLastFragmentCompletedNALUnit = true;
    if (fCurDataOffset == 1) {
        if (fNumValidDataBytes - 1 <= fMaxSize) {
            // The whole NAL unit in one packet.
            memmove(fTo, &fInputBuffer[1], fNumValidDataBytes - 1);
            fFrameSize = fNumValidDataBytes - 1;
            fCurDataOffset = fNumValidDataBytes;
        } else if (fHNumber == 264) {
            // First FU-A: indicator and header replace the NAL header byte.
            fInputBuffer[0] = (fInputBuffer[1] & 0xE0) | 28;
            fInputBuffer[1] = 0x80 | (fInputBuffer[1] & 0x1F);
            memmove(fTo, fInputBuffer, fMaxSize);
            fFrameSize = fMaxSize;
            fCurDataOffset += fMaxSize - 1;
            fLastFragmentCompletedNALUnit = false;
        } else {
            // First FU: two-byte payload header of type 49 and the FU header.
            unsigned char nal_unit_type = (fInputBuffer[1] & 0x7E) >> 1;
            fTo[0] = (fInputBuffer[1] & 0x81) | (49 << 1);
            fTo[1] = fInputBuffer[2];
            fTo[2] = 0x80 | nal_unit_type;
            memmove(fTo + 3, &fInputBuffer[3], fMaxSize - 3);
            memcpy(fInputBuffer, fTo, 3);  // the headers later fragments repeat
            fFrameSize = fMaxSize;
            fCurDataOffset += fMaxSize - 1;
            fLastFragmentCompletedNALUnit = false;
        }
    } else {
        unsigned numExtraHeaderBytes;
        if (fHNumber == 264) {
            fInputBuffer[fCurDataOffset - 2] = fInputBuffer[0];
            fInputBuffer[fCurDataOffset - 1] = fInputBuffer[1] & ~0x80;
            numExtraHeaderBytes = 2;
        } else {
            fInputBuffer[fCurDataOffset - 3] = fInputBuffer[0];
            fInputBuffer[fCurDataOffset - 2] = fInputBuffer[1];
            fInputBuffer[fCurDataOffset - 1] = fInputBuffer[2] & ~0x80;
            numExtraHeaderBytes = 3;
        }
        unsigned numBytesToSend = numExtraHeaderBytes + (fNumValidDataBytes - fCurDataOffset);
        if (numBytesToSend > fMaxSize) {
            numBytesToSend = fMaxSize;
            fLastFragmentCompletedNALUnit = false;
        } else {
            fInputBuffer[fCurDataOffset - 1] |= 0x40;  // end bit
            fNumTruncatedBytes = fSaveNumTruncatedBytes;
        }
        memmove(fTo, &fInputBuffer[fCurDataOffset - numExtraHeaderBytes], numBytesToSend);
        fFrameSize = numBytesToSend;
        fCurDataOffset += numBytesToSend - numExtraHeaderBytes;
    }

    if (fCurDataOffset >= fNumValidDataBytes) fNumValidDataBytes = fCurDataOffset = 1;
    FramedSource::afterGetting(this);
}

void H264or5Fragmenter::afterGettingFrame(void* clientData, unsigned frameSize, unsigned numTruncatedBytes,
                                          struct timeval presentationTime, unsigned durationInMicroseconds) {
    static_cast<H264or5Fragmenter*>(clientData)
        ->afterGettingFrame1(frameSize, numTruncatedBytes, presentationTime, durationInMicroseconds);
}

void H264or5Fragmenter::afterGettingFrame1(unsigned frameSize, unsigned numTruncatedBytes,
                                           struct timeval presentationTime, unsigned durationInMicroseconds) {
    fNumValidDataBytes += frameSize;
    fSaveNumTruncatedBytes = numTruncatedBytes;
    fPresentationTime = presentationTime;
    fDurationInMicroseconds = durationInMicroseconds;
    doGetNextFrame();
}
