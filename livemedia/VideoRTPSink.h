#pragma once

#include "MultiFramedRTPSink.h"

class VideoRTPSink : public MultiFramedRTPSink {
public:
    const char* sdpMediaType() const override { return "video"; }

protected:
    VideoRTPSink(UsageEnvironment& environment, Groupsock* rtpgs, unsigned char rtpPayloadType, unsigned rtpTimestampFrequency,
                 const char* rtpPayloadFormatName)
        : MultiFramedRTPSink(environment, rtpgs, rtpPayloadType, rtpTimestampFrequency, rtpPayloadFormatName) {}
};
