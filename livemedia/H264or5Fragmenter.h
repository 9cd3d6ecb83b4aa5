#pragma once

#include "FramedFilter.h"

// Cuts NAL units that do not fit one packet into FU-A (H.264) or FU (H.265)
// fragments; smaller ones pass whole.
class H264or5Fragmenter : public FramedFilter {
public:
    H264or5Fragmenter(int hNumber, UsageEnvironment& environment, FramedSource* inputSource, unsigned inputBufferMax,
                      unsigned maxOutputPacketSize);
    ~H264or5Fragmenter() override;

    bool lastFragmentCompletedNALUnit() const { return fLastFragmentCompletedNALUnit; }

    static constexpr unsigned kInputBufferSize = 12441600 + 1;

protected:
    void doGetNextFrame() override;
    void doStopGettingFrames() override;

private:
    static void afterGettingFrame(void* clientData, unsigned frameSize, unsigned numTruncatedBytes,
                                  struct timeval presentationTime, unsigned durationInMicroseconds);
    void afterGettingFrame1(unsigned frameSize, unsigned numTruncatedBytes, struct timeval presentationTime,
                            unsigned durationInMicroseconds);
    void reset();

    int fHNumber;
    unsigned fInputBufferSize;
    unsigned fMaxOutputPacketSize;
    unsigned char* fInputBuffer;
    unsigned fNumValidDataBytes = 1;
    unsigned fCurDataOffset = 1;
    unsigned fSaveNumTruncatedBytes = 0;
    bool fLastFragmentCompletedNALUnit = true;
};
