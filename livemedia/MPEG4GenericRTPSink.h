#pragma once

#include <string>

#include "MultiFramedRTPSink.h"

// RTP payload of MPEG-4 elementary streams; for "AAC-hbr" one access unit
// per packet behind a 13-bit size / 3-bit index AU header.
class MPEG4GenericRTPSink : public MultiFramedRTPSink {
public:
    static MPEG4GenericRTPSink* createNew(UsageEnvironment& environment, Groupsock* RTPgs, unsigned char rtpPayloadFormat,
                                          uint32_t rtpTimestampFrequency, char const* sdpMediaTypeString,
                                          char const* mpeg4Mode, char const* configString, unsigned numChannels = 1);

    const char* sdpMediaType() const override { return fSDPMediaTypeString.c_str(); }
    const char* auxSDPLine() override { return fFmtpSDPLine.c_str(); }

protected:
    MPEG4GenericRTPSink(UsageEnvironment& environment, Groupsock* RTPgs, unsigned char rtpPayloadFormat,
                        uint32_t rtpTimestampFrequency, char const* sdpMediaTypeString, char const* mpeg4Mode,
                        char const* configString, unsigned numChannels);

    void doSpecialFrameHandling(unsigned fragmentationOffset, unsigned char* frameStart, unsigned numBytesInFrame,
                                struct timeval framePresentationTime, unsigned numRemainingBytes) override;
    unsigned specialHeaderSize() const override { return 4; }

private:
    std::string fSDPMediaTypeString, fMPEG4Mode, fConfigString, fFmtpSDPLine;
};
