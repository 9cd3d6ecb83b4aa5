#pragma once

#include "H264or5VideoRTPSink.h"

class H264VideoRTPSink : public H264or5VideoRTPSink {
public:
    static H264VideoRTPSink* createNew(UsageEnvironment& environment, Groupsock* RTPgs, unsigned char rtpPayloadFormat);
    // Needs the stream's SPS and PPS; null until a push has carried them.
    const char* auxSDPLine() override;

protected:
    H264VideoRTPSink(UsageEnvironment& environment, Groupsock* RTPgs, unsigned char rtpPayloadFormat)
        : H264or5VideoRTPSink(264, environment, RTPgs, rtpPayloadFormat) {}
};
