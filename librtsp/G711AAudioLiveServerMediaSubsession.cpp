#include "G711AAudioLiveServerMediaSubsession.h"

#include "G711AAudioLiveSource.h"
#include "G711AudioRTPSink.h"
#include "VideoLiveServerMediaSubsession.h"

G711AAudioLiveServerMediaSubsession* G711AAudioLiveServerMediaSubsession::createNew(UsageEnvironment& env,
                                                                                  int streamType,
                                                                                  bool reuseFirstSource,
                                                                                  unsigned sampleRate) {
    return new G711AAudioLiveServerMediaSubsession(env, streamType, reuseFirstSource, sampleRate);
}

G711AAudioLiveServerMediaSubsession::G711AAudioLiveServerMediaSubsession(UsageEnvironment& env, int streamType,
                                                                         bool reuseFirstSource, unsigned sampleRate)
    : OnDemandServerMediaSubsession(env, reuseFirstSource, 6970, false), stream_type(streamType), fSampleRate(sampleRate) {}

G711AAudioLiveServerMediaSubsession::~G711AAudioLiveServerMediaSubsession() { removeAllDestinations(); }

void G711AAudioLiveServerMediaSubsession::DoPushStream() { PushToDestinations(*this); }

FramedSource* G711AAudioLiveServerMediaSubsession::createNewStreamSource(unsigned, unsigned& estBitrate) {
    estBitrate = 128;
    return G711AAudioLiveSource::createNew(envir(), fSampleRate);
}

RTPSink* G711AAudioLiveServerMediaSubsession::createNewRTPSink(Groupsock* rtpGroupsock,
                                                               unsigned char rtpPayloadTypeIfDynamic,
                                                               FramedSource* inputSource) {
    G711AAudioLiveSource* source = static_cast<G711AAudioLiveSource*>(inputSource);
    return G711AudioRTPSink::createNew(envir(), rtpGroupsock, rtpPayloadTypeIfDynamic, source->samplingFrequency(),
                                       "audio", source->numChannels());
}
