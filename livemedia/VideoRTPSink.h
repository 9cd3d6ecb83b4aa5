#pragma once

#include "MultiFramedRTPSink.h"

class VideoRTPSink : public MultiFramedRTPSink {
public:
    const char* sdpMediaType() const override { return "video"; }

protected:
    VideoRTPSink(UsageEnvironment& env, Groupsock* rtpgs, unsigned char rtpPayloadType, unsigned rtpTimestampFrequency,
                 const char* rtpPayloadFormatName)
        : MultiFramedRTPSink(env, rtpgs, rtpPayloadType, rtpTimestampFrequency, rtpPayloadFormatName) {}
};
