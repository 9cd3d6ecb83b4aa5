#include "G711AudioRTPSink.h"

G711AudioRTPSink* G711AudioRTPSink::createNew(UsageEnvironment& env, Groupsock* RTPgs, unsigned char rtpPayloadFormat,
                                              unsigned rtpTimestampFrequency, char const* sdpMediaTypeString,
                                              unsigned numChannels) {
    return new G711AudioRTPSink(env, RTPgs, rtpPayloadFormat, rtpTimestampFrequency, sdpMediaTypeString, numChannels);
}

void G711AudioRTPSink::doSpecialFrameHandling(unsigned fragmentationOffset, unsigned char* frameStart,
                                              unsigned numBytesInFrame, struct timeval framePresentationTime,
                                              unsigned numRemainingBytes) {
    if (numRemainingBytes == 0) setMarkerBit();
    MultiFramedRTPSink::doSpecialFrameHandling(fragmentationOffset, frameStart, numBytesInFrame, framePresentationTime,
                                               numRemainingBytes);
}
