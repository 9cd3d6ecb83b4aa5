#pragma once

#include "VideoLiveServerMediaSubsession.h"

// H.264 track of a pushed stream.
class H264VideoLiveServerMediaSubsession : public VideoLiveServerMediaSubsession {
public:
    static H264VideoLiveServerMediaSubsession* createNew(UsageEnvironment& env, int streamType, bool reuseFirstSource);

protected:
    H264VideoLiveServerMediaSubsession(UsageEnvironment& env, int streamType, bool reuseFirstSource)
        : VideoLiveServerMediaSubsession(env, streamType, reuseFirstSource) {}

    FramedSource* createNewStreamSource(unsigned clientSessionId, unsigned& estBitrate) override;
    RTPSink* createNewRTPSink(Groupsock* rtpGroupsock, unsigned char rtpPayloadTypeIfDynamic,
                              FramedSource* inputSource) override;
};
