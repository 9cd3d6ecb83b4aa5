#pragma once

#include <atomic>
#include <string>

#include "OnDemandServerMediaSubsession.h"

class MultiFramedRTPSink;

// What the H.264 and H.265 live tracks share: the push handler and the
// wait for the stream's parameter sets when the SDP is built.
class VideoLiveServerMediaSubsession : public OnDemandServerMediaSubsession {
public:
    void DoPushStream() override;
    int GetStreamType() override { return stream_type; }
    const char* getAuxSDPLine(RTPSink* rtpSink, FramedSource* inputSource) override;

    // How long a DESCRIBE waits for pushed parameter sets before it answers
    // without them (milliseconds).
    static void setAuxSDPLineWaitMs(unsigned ms);
    static unsigned auxSDPLineWaitMs();

    int stream_type;

protected:
    VideoLiveServerMediaSubsession(UsageEnvironment& environment, int streamType, bool reuseFirst);
    ~VideoLiveServerMediaSubsession() override;

    void incomingLiveStreamHandler();

private:
    static void afterPlayingDummy(void* clientData);
    static void checkForAuxSDPLine(void* clientData);
    void checkForAuxSDPLine1();

    char* fAuxSDPLine = nullptr;
    std::atomic<char> fDoneFlag{0};
    RTPSink* fDummyRTPSink = nullptr;
    TaskToken fCheckTask = nullptr;
    long long fWaitStartUs = 0;
};

// Sends the frame just pushed to every sink of a destination list; shared by
// the audio tracks too.
void PushToDestinations(OnDemandServerMediaSubsession& subsession);
