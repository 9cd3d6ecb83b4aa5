#pragma once

#include "H264or5VideoRTPSink.h"

class H265VideoRTPSink : public H264or5VideoRTPSink {
public:
    static H265VideoRTPSink* createNew(UsageEnvironment& environment, Groupsock* RTPgs, unsigned char rtpPayloadFormat);
    // Needs the stream's VPS, SPS and PPS; null until a push has carried them.
    const char* auxSDPLine() override;

protected:
    H265VideoRTPSink(UsageEnvironment& environment, Groupsock* RTPgs, unsigned char rtpPayloadFormat)
        : H264or5VideoRTPSink(265, environment, RTPgs, rtpPayloadFormat) {}
};
