#pragma once

#include "VideoLiveServerMediaSubsession.h"

// H.264 track of a pushed stream.
class H264VideoLiveServerMediaSubsession : public VideoLiveServerMediaSubsession {
public:
    static H264VideoLiveServerMediaSubsession* createNew(UsageEnvironment& environment, int streamType, bool reuseFirst);

protected:
    H264VideoLiveServerMediaSubsession(UsageEnvironment& environment, int streamType, bool reuseFirst)
        : VideoLiveServerMediaSubsession(environment, streamType, reuseFirst) {}

    FramedSource* createNewStreamSource(unsigned clientSessionId, unsigned& estBitrate) override;
    RTPSink* createNewRTPSink(Groupsock* rtpGroupsock, unsigned char rtpPayloadTypeIfDynamic,
                              FramedSource* inputSource) override;
};
