#pragma once

#include <string>

#include "VideoRTPSink.h"

class H264or5Fragmenter;

// One NAL unit or one fragment per packet; the packet that ends the pushed
// access unit carries the marker bit and ends the push.
class H264or5VideoRTPSink : public VideoRTPSink {
protected:
    H264or5VideoRTPSink(int hNumber, UsageEnvironment& environment, Groupsock* RTPgs, unsigned char rtpPayloadFormat);
    ~H264or5VideoRTPSink() override;

    bool continuePlaying() override;
    void doSpecialFrameHandling(unsigned fragmentationOffset, unsigned char* frameStart, unsigned numBytesInFrame,
                                struct timeval framePresentationTime, unsigned numRemainingBytes) override;
    Boolean frameCanAppearAfterPacketStart(unsigned char const* frameStart, unsigned numBytesInFrame) const override;

    int fHNumber;
    H264or5Fragmenter* fOurFragmenter = nullptr;
    std::string fFmtpSDPLine;
};
