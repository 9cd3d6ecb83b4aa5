#pragma once

#include "VideoLiveServerMediaSubsession.h"

// H.265 track of a pushed stream.
class H265VideoLiveServerMediaSubsession : public VideoLiveServerMediaSubsession {
public:
    static H265VideoLiveServerMediaSubsession* createNew(UsageEnvironment& environment, int streamType, bool reuseFirst);

protected:
    H265VideoLiveServerMediaSubsession(UsageEnvironment& environment, int streamType, bool reuseFirst)
        : VideoLiveServerMediaSubsession(environment, streamType, reuseFirst) {}

    FramedSource* createNewStreamSource(unsigned clientSessionId, unsigned& estBitrate) override;
    RTPSink* createNewRTPSink(Groupsock* rtpGroupsock, unsigned char rtpPayloadTypeIfDynamic,
                              FramedSource* inputSource) override;
};
