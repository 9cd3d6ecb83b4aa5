#pragma once

#include "OnDemandServerMediaSubsession.h"

// AAC track (RTP "mpeg4-generic", mode "AAC-hbr") of a pushed stream.
class ADTSAudioLiveServerMediaSubsession : public OnDemandServerMediaSubsession {
public:
    static ADTSAudioLiveServerMediaSubsession* createNew(UsageEnvironment& environment, int streamType, bool reuseFirst,
                                                       unsigned sampleRate);

    void DoPushStream() override;
    int GetStreamType() override { return stream_type; }

    int stream_type;

protected:
    ADTSAudioLiveServerMediaSubsession(UsageEnvironment& environment, int streamType, bool reuseFirst,
                                     unsigned sampleRate);
    ~ADTSAudioLiveServerMediaSubsession() override;

    FramedSource* createNewStreamSource(unsigned clientSessionId, unsigned& estBitrate) override;
    RTPSink* createNewRTPSink(Groupsock* rtpGroupsock, unsigned char rtpPayloadTypeIfDynamic,
                              FramedSource* inputSource) override;

private:
    unsigned fSampleRate;
};
