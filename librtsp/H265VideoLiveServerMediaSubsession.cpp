#include "H265VideoLiveServerMediaSubsession.h"

#include "H265VideoRTPSink.h"
#include "H265VideoStreamFramer.h"

H265VideoLiveServerMediaSubsession* H265VideoLiveServerMediaSubsession::createNew(UsageEnvironment& env,
                                                                                  int streamType,
                                                                                  bool reuseFirstSource) {
    return new H265VideoLiveServerMediaSubsession(env, streamType, reuseFirstSource);
}

FramedSource* H265VideoLiveServerMediaSubsession::createNewStreamSource(unsigned, unsigned& estBitrate) {
    estBitrate = 40000;
    // No input source: the framer's parser reads each pushed frame in place.
    return H265VideoStreamFramer::createNew(envir(), nullptr, false, false);
}

RTPSink* H265VideoLiveServerMediaSubsession::createNewRTPSink(Groupsock* rtpGroupsock,
                                                              unsigned char rtpPayloadTypeIfDynamic, FramedSource*) {
    return H265VideoRTPSink::createNew(envir(), rtpGroupsock, rtpPayloadTypeIfDynamic);
}
