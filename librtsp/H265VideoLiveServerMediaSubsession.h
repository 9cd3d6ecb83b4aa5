#pragma once

#include "VideoLiveServerMediaSubsession.h"

// H.265 track of a pushed stream.
class H265VideoLiveServerMediaSubsession : public VideoLiveServerMediaSubsession {
public:
    static H265VideoLiveServerMediaSubsession* createNew(UsageEnvironment& env, int streamType, bool reuseFirstSource);

protected:
    H265VideoLiveServerMediaSubsession(UsageEnvironment& env, int streamType, bool reuseFirstSource)
        : VideoLiveServerMediaSubsession(env, streamType, reuseFirstSource) {}

    FramedSource* createNewStreamSource(unsigned clientSessionId, unsigned& estBitrate) override;
    RTPSink* createNewRTPSink(Groupsock* rtpGroupsock, unsigned char rtpPayloadTypeIfDynamic,
                              FramedSource* inputSource) override;
};
