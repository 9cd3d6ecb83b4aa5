#include "ADTSAudioLiveServerMediaSubsession.h"

#include "ADTSAudioLiveSource.h"
#include "MPEG4GenericRTPSink.h"
#include "VideoLiveServerMediaSubsession.h"

ADTSAudioLiveServerMediaSubsession* ADTSAudioLiveServerMediaSubsession::createNew(UsageEnvironment& env, int streamType,
                                                                                bool reuseFirstSource,
                                                                                unsigned sampleRate) {
    return new ADTSAudioLiveServerMediaSubsession(env, streamType, reuseFirstSource, sampleRate);
}

ADTSAudioLiveServerMediaSubsession::ADTSAudioLiveServerMediaSubsession(UsageEnvironment& env, int streamType,
                                                                       bool reuseFirstSource, unsigned sampleRate)
    : OnDemandServerMediaSubsession(env, reuseFirstSource, 6970, false), stream_type(streamType), fSampleRate(sampleRate) {}

// Normally empty by now (sinks leave when destroyed); a leftover chain is freed.
ADTSAudioLiveServerMediaSubsession::~ADTSAudioLiveServerMediaSubsession() { removeAllDestinations(); }

void ADTSAudioLiveServerMediaSubsession::DoPushStream() { PushToDestinations(*this); }

FramedSource* ADTSAudioLiveServerMediaSubsession::createNewStreamSource(unsigned, unsigned& estBitrate) {
    estBitrate = 128;
    return ADTSAudioLiveSource::createNew(envir(), fSampleRate);
}

RTPSink* ADTSAudioLiveServerMediaSubsession::createNewRTPSink(Groupsock* rtpGroupsock,
                                                              unsigned char rtpPayloadTypeIfDynamic,
                                                              FramedSource* inputSource) {
    ADTSAudioLiveSource* source = static_cast<ADTSAudioLiveSource*>(inputSource);
    return MPEG4GenericRTPSink::createNew(envir(), rtpGroupsock, rtpPayloadTypeIfDynamic, source->samplingFrequency(),
                                          "audio", "AAC-hbr", source->configStr(), source->numChannels());
}
