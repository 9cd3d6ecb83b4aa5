#include "H264VideoLiveServerMediaSubsession.h"

#include "H264VideoRTPSink.h"
#include "H264VideoStreamFramer.h"

H264VideoLiveServerMediaSubsession* H264VideoLiveServerMediaSubsession::createNew(UsageEnvironment& env,
                                                                                  int streamType,
                                                                                  bool reuseFirstSource) {
    return new H264VideoLiveServerMediaSubsession(env, streamType, reuseFirstSource);
}

FramedSource* H264VideoLiveServerMediaSubsession::createNewStreamSource(unsigned, unsigned& estBitrate) {
    estBitrate = 40000;
    // No input source: the framer's parser reads each pushed frame in place.
    return H264VideoStreamFramer::createNew(envir(), nullptr, false, false);
}

RTPSink* H264VideoLiveServerMediaSubsession::createNewRTPSink(Groupsock* rtpGroupsock,
                                                              unsigned char rtpPayloadTypeIfDynamic, FramedSource*) {
    return H264VideoRTPSink::createNew(envir(), rtpGroupsock, rtpPayloadTypeIfDynamic);
}
