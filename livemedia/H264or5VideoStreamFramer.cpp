#include "H264or5VideoStreamFramer.h"

#include <sys/time.h>

#include "H264or5LiveVideoStreamParser.h"

H264or5VideoStreamFramer::H264or5VideoStreamFramer(int hNumber, UsageEnvironment& env, FramedSource* inputSource,
                                                   bool createParser, bool includeStartCodeInOutput, bool)
    : FramedFilter(env, inputSource), fHNumber(hNumber) {
    if (createParser) fParser = new H264or5LiveVideoStreamParser(hNumber, this, inputSource, includeStartCodeInOutput);
}

H264or5VideoStreamFramer::~H264or5VideoStreamFramer() { delete fParser; }

void H264or5VideoStreamFramer::setVPSandSPSandPPS(const unsigned char* vps, unsigned vpsSize, const unsigned char* sps,
                                                  unsigned spsSize, const unsigned char* pps, unsigned ppsSize) {
    if (vps) saveCopyOfVPS(vps, vpsSize);
    if (sps) saveCopyOfSPS(sps, spsSize);
    if (pps) saveCopyOfPPS(pps, ppsSize);
}

void H264or5VideoStreamFramer::doGetNextFrame() {
    if (fParser == nullptr) return;
    fParser->registerReadInterest(fTo, fMaxSize);
    unsigned acquiredFrameSize = fParser->parse();
    if (acquiredFrameSize == 0) return;  // nothing for this push
    fFrameSize = acquiredFrameSize;
    fNumTruncatedBytes = fParser->numTruncatedBytes();
    fDurationInMicroseconds = fFrameRate == 0.0 ? 0 : static_cast<unsigned>((fPictureCount * 1000000) / fFrameRate);
    fPictureCount = 0;
    afterGetting(this);
}

void H264or5VideoStreamFramer::doStopGettingFrames() {
    // An abandoned read must not leave the parser inside a frame that is
    // no longer there: the next push starts a new search of its own.
    if (fParser != nullptr) fParser->flushInput();
    FramedFilter::doStopGettingFrames();
}

void H264or5VideoStreamFramer::setPresentationTime() {
    if (!fHavePresentationTimeBase) {
        gettimeofday(&fPresentationTimeBase, nullptr);
        fNextPresentationTime = fPresentationTimeBase;
        fHavePresentationTimeBase = true;
    }
    fPresentationTime = fNextPresentationTime;
}
