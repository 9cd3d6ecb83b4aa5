#include "ADTSAudioLiveSource.h"

#include <sys/time.h>

#include <cstdio>
#include <cstring>

#include "AudioLiveSources.h"
#include "globle.h"

ADTSAudioLiveSource* ADTSAudioLiveSource::createNew(UsageEnvironment& env, unsigned sampleRate) {
    int index = samplingFrequencyIndex(sampleRate);
    // 96 kHz is refused as well: index 0 cannot be told from "no rate".
    if (index <= 0) {
        env.setResultMsg("Bad 'sampling_frequency_index' in first frame of ADTS file");
        return nullptr;
    }
    return new ADTSAudioLiveSource(env, 1, static_cast<unsigned>(index), 2);
}

ADTSAudioLiveSource::ADTSAudioLiveSource(UsageEnvironment& env, unsigned profile, unsigned samplingFrequencyIndex,
                                         unsigned channelConfiguration)
    : FramedSource(env),
      fSamplingFrequency(samplingFrequencyTable[samplingFrequencyIndex]),
      fNumChannels(channelConfiguration == 0 ? 2 : channelConfiguration),
      fuSecsPerFrame((1024 * 1000000) / fSamplingFrequency) {
    unsigned char audioSpecificConfig[2];
    unsigned char const audioObjectType = static_cast<unsigned char>(profile + 1);
    audioSpecificConfig[0] = static_cast<unsigned char>((audioObjectType << 3) | (samplingFrequencyIndex >> 1));
    audioSpecificConfig[1] = static_cast<unsigned char>(((samplingFrequencyIndex << 7) | (channelConfiguration << 3)) & 0xF8);
    snprintf(fConfigStr, sizeof fConfigStr, "%02X%02X", audioSpecificConfig[0], audioSpecificConfig[1]);
}

void ADTSAudioLiveSource::doGetNextFrame() {
    const unsigned char* headers = AudioBuf;
    unsigned available = AudioBuf != nullptr && AudioLen > 0 ? static_cast<unsigned>(AudioLen) : 0;
    // The header must be there before any field of it is read.
    if (available < 7) {
        printf("%s frame_length is too big:%u\n", RTSP_SERVER_PREFIX, 7u);
        return;
    }
    bool protection_absent = (headers[1] & 0x01) != 0;
    unsigned frame_length = ((headers[3] & 0x03) << 11) | (headers[4] << 3) | ((headers[5] & 0xE0) >> 5);
    if (available < frame_length) {
        printf("%s frame_length is too big:%u\n", RTSP_SERVER_PREFIX, frame_length);
        return;
    }
    unsigned headerLength = protection_absent ? 7 : 9;
    unsigned numBytesToRead = frame_length > headerLength ? frame_length - headerLength : 0;
    if (headerLength > available) numBytesToRead = 0;
    if (numBytesToRead > fMaxSize) {
        fNumTruncatedBytes = numBytesToRead - fMaxSize;
        numBytesToRead = fMaxSize;
    }
    if (numBytesToRead > 0) memcpy(fTo, headers + headerLength, numBytesToRead);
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
