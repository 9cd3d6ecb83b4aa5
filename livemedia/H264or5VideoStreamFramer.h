#pragma once

#include <vector>

#include "FramedFilter.h"

class H264or5LiveVideoStreamParser;

// Hands out the NAL units of each pushed H.264/H.265 access unit, one per
// request, and keeps the stream's first parameter sets for the SDP.
class H264or5VideoStreamFramer : public FramedFilter {
public:
    void getVPSandSPSandPPS(std::vector<unsigned char>& vps, std::vector<unsigned char>& sps,
                            std::vector<unsigned char>& pps) const {
        vps = fLastSeenVPS;
        sps = fLastSeenSPS;
        pps = fLastSeenPPS;
    }
    void setVPSandSPSandPPS(const unsigned char* vps, unsigned vpsSize, const unsigned char* sps, unsigned spsSize,
                            const unsigned char* pps, unsigned ppsSize);
    bool& pictureEndMarker() { return fPictureEndMarker; }
    double frameRate() const { return fFrameRate; }
    int hNumber() const { return fHNumber; }

    static constexpr double kDefaultFrameRate = 60.0;

protected:
    H264or5VideoStreamFramer(int hNumber, UsageEnvironment& environment, FramedSource* inputSource, bool createParser,
                             bool includeStartCodeInOutput, bool insertAccessUnitDelimiters);
    ~H264or5VideoStreamFramer() override;

    void doGetNextFrame() override;
    void doStopGettingFrames() override;

private:
    friend class H264or5LiveVideoStreamParser;
    void saveCopyOfVPS(const unsigned char* from, unsigned size) { fLastSeenVPS.assign(from, from + size); }
    void saveCopyOfSPS(const unsigned char* from, unsigned size) { fLastSeenSPS.assign(from, from + size); }
    void saveCopyOfPPS(const unsigned char* from, unsigned size) { fLastSeenPPS.assign(from, from + size); }
    void setPresentationTime();

    int fHNumber;
    H264or5LiveVideoStreamParser* fParser = nullptr;
    std::vector<unsigned char> fLastSeenVPS, fLastSeenSPS, fLastSeenPPS;
    double fFrameRate = kDefaultFrameRate;
    unsigned fPictureCount = 0;
    bool fPictureEndMarker = false;
    bool fHavePresentationTimeBase = false;
    struct timeval fPresentationTimeBase {};
    struct timeval fNextPresentationTime {};
};
