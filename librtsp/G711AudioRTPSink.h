#pragma once

#include <string>

#include "MultiFramedRTPSink.h"

// "PCMA" with a dynamic payload type, one pushed frame per packet.
class G711AudioRTPSink : public MultiFramedRTPSink {
public:
    static G711AudioRTPSink* createNew(UsageEnvironment& environment, Groupsock* RTPgs, unsigned char rtpPayloadFormat,
                                       unsigned rtpTimestampFrequency, char const* sdpMediaTypeString,
                                       unsigned numChannels);

    const char* sdpMediaType() const override { return fSDPMediaTypeString.c_str(); }
    const char* auxSDPLine() override { return nullptr; }

protected:
    G711AudioRTPSink(UsageEnvironment& environment, Groupsock* RTPgs, unsigned char rtpPayloadFormat,
                     unsigned rtpTimestampFrequency, char const* sdpMediaTypeString, unsigned numChannels)
        : MultiFramedRTPSink(environment, RTPgs, rtpPayloadFormat, rtpTimestampFrequency, "PCMA", numChannels),
          fSDPMediaTypeString(sdpMediaTypeString ? sdpMediaTypeString : "audio") {}

    void doSpecialFrameHandling(unsigned fragmentationOffset, unsigned char* frameStart, unsigned numBytesInFrame,
                                struct timeval framePresentationTime, unsigned numRemainingBytes) override;
    Boolean frameCanAppearAfterPacketStart(unsigned char const*, unsigned) const override { return False; }

private:
    std::string fSDPMediaTypeString;
};
