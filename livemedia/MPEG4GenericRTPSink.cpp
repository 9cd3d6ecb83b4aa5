#include "MPEG4GenericRTPSink.h"

#include <cstdio>

MPEG4GenericRTPSink* MPEG4GenericRTPSink::createNew(UsageEnvironment& env, Groupsock* RTPgs,
                                                    unsigned char rtpPayloadFormat, uint32_t rtpTimestampFrequency,
                                                    char const* sdpMediaTypeString, char const* mpeg4Mode,
                                                    char const* configString, unsigned numChannels) {
    return new MPEG4GenericRTPSink(env, RTPgs, rtpPayloadFormat, rtpTimestampFrequency, sdpMediaTypeString, mpeg4Mode,
                                   configString, numChannels);
}

MPEG4GenericRTPSink::MPEG4GenericRTPSink(UsageEnvironment& env, Groupsock* RTPgs, unsigned char rtpPayloadFormat,
                                         uint32_t rtpTimestampFrequency, char const* sdpMediaTypeString,
                                         char const* mpeg4Mode, char const* configString, unsigned numChannels)
    : MultiFramedRTPSink(env, RTPgs, rtpPayloadFormat, rtpTimestampFrequency, "MPEG4-GENERIC", numChannels),
      fSDPMediaTypeString(sdpMediaTypeString ? sdpMediaTypeString : "audio"),
      fMPEG4Mode(mpeg4Mode ? mpeg4Mode : "AAC-hbr"),
      fConfigString(configString ? configString : "") {
    char line[300];
    snprintf(line, sizeof line,
             "a=fmtp:%d streamtype=%d;profile-level-id=1;mode=%s;sizelength=13;indexlength=3;indexdeltalength=3;config=%s\r\n",
             rtpPayloadFormat, fSDPMediaTypeString == "video" ? 4 : 5, fMPEG4Mode.c_str(), fConfigString.c_str());
    fFmtpSDPLine = line;
}

void MPEG4GenericRTPSink::doSpecialFrameHandling(unsigned fragmentationOffset, unsigned char* frameStart,
                                                 unsigned numBytesInFrame, struct timeval framePresentationTime,
                                                 unsigned numRemainingBytes) {
    if (fragmentationOffset == 0) {
        // AU-headers-length (16 bits), then one AU header for the whole frame.
        unsigned fullFrameSize = numBytesInFrame + numRemainingBytes;
        unsigned char headers[4] = {0, 16, static_cast<unsigned char>(fullFrameSize >> 5),
                                    static_cast<unsigned char>((fullFrameSize & 0x1F) << 3)};
        setSpecialHeaderBytes(headers, 4);
    }
    if (numRemainingBytes == 0) setMarkerBit();
    MultiFramedRTPSink::doSpecialFrameHandling(fragmentationOffset, frameStart, numBytesInFrame, framePresentationTime,
                                               numRemainingBytes);
}
