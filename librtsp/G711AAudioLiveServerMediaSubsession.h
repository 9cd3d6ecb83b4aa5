#pragma once

#include "OnDemandServerMediaSubsession.h"

// G.711 A-law track ("PCMA") of a pushed stream.
class G711AAudioLiveServerMediaSubsession : public OnDemandServerMediaSubsession {
public:
    static G711AAudioLiveServerMediaSubsession* createNew(UsageEnvironment& environment, int streamType, bool reuseFirst,
                                                       unsigned sampleRate);

    void DoPushStream() override;
    int GetStreamType() override { return stream_type; }

    int stream_type;

protected:
    G711AAudioLiveServerMediaSubsession(UsageEnvironment& environment, int streamType, bool reuseFirst,
                                     unsigned sampleRate);
    ~G711AAudioLiveServerMediaSubsession() override;

    FramedSource* createNewStreamSource(unsigned clientSessionId, unsigned& estBitrate) override;
    RTPSink* createNewRTPSink(Groupsock* rtpGroupsock, unsigned char rtpPayloadTypeIfDynamic,
                              FramedSource* inputSource) override;

private:
    unsigned fSampleRate;
};
