#pragma once

#include "FramedSource.h"

// AAC access units taken from the pushed ADTS frame (AudioBuf/AudioLen).
class ADTSAudioLiveSource : public FramedSource {
public:
    static ADTSAudioLiveSource* createNew(UsageEnvironment& environment, unsigned sampleRate);

    unsigned samplingFrequency() const { return fSamplingFrequency; }
    unsigned numChannels() const { return fNumChannels; }
    char const* configStr() const { return fConfigStr; }

protected:
    ADTSAudioLiveSource(UsageEnvironment& environment, unsigned profile, unsigned samplingFrequencyIndex, unsigned channelConfiguration);
    void doGetNextFrame() override;

private:
    unsigned fSamplingFrequency;
    unsigned fNumChannels;
    unsigned fuSecsPerFrame;
    char fConfigStr[5];
};
