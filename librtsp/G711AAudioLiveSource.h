#pragma once

#include "FramedSource.h"

// The pushed G.711 A-law frame, whole.
class G711AAudioLiveSource : public FramedSource {
public:
    static G711AAudioLiveSource* createNew(UsageEnvironment& environment, unsigned sampleRate);

    unsigned samplingFrequency() const { return fSamplingFrequency; }
    unsigned numChannels() const { return fNumChannels; }

protected:
    G711AAudioLiveSource(UsageEnvironment& environment, unsigned samplingFrequencyIndex);
    void doGetNextFrame() override;

private:
    unsigned fSamplingFrequency;
    unsigned fNumChannels = 1;
    unsigned fuSecsPerFrame;
};
