#include "G711AAudioLiveSource.h"

#include <sys/time.h>

#include <cstring>

#include "AudioLiveSources.h"
#include "globle.h"

G711AAudioLiveSource* G711AAudioLiveSource::createNew(UsageEnvironment& env, unsigned sampleRate) {
    int index = samplingFrequencyIndex(sampleRate);
    if (index <= 0) {
        env.setResultMsg("Bad 'sampling_frequency_index' in first frame of G711A file");
        return nullptr;
    }
    return new G711AAudioLiveSource(env, static_cast<unsigned>(index));
}

G711AAudioLiveSource::G711AAudioLiveSource(UsageEnvironment& env, unsigned samplingFrequencyIndex)
    : FramedSource(env),
      fSamplingFrequency(samplingFrequencyTable[samplingFrequencyIndex]),
      fuSecsPerFrame((1024 * 1000000) / fSamplingFrequency) {}

void G711AAudioLiveSource::doGetNextFrame() {
    unsigned available = AudioBuf != nullptr && AudioLen > 0 ? static_cast<unsigned>(AudioLen) : 0;
    unsigned numBytesToRead = available;
    if (numBytesToRead > fMaxSize) {
        fNumTruncatedBytes = numBytesToRead - fMaxSize;
        numBytesToRead = fMaxSize;
    }
    if (numBytesToRead > 0) memcpy(fTo, AudioBuf, numBytesToRead);
    fFrameSize = numBytesToRead;
    if (fPresentationTime.tv_sec == 0 && fPresentationTime.tv_usec == 0) {
        gettimeofday(&fPresentationTime, nullptr);
    } else {
        unsigned uSeconds = static_cast<unsigned>(fPresentationTime.tv_usec) + fuSecsPerFrame;
        fPresentationTime.tv_sec += uSeconds / 1000000;
        fPresentationTime.tv_usec = uSeconds % 1000000;
    }
    fDurationInMicroseconds = fuSecsPerFrame;
    FramedSource::afterGetting(this);
}
