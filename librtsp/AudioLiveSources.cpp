#include "AudioLiveSources.h"

const unsigned samplingFrequencyTable[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                             16000, 12000, 11025, 8000,  7350,  0,     0,     0};

int samplingFrequencyIndex(unsigned rate) {
    if (rate == 0) return -1;
    for (int i = 0; i < 13; ++i) {
        if (samplingFrequencyTable[i] == rate) return i;
    }
    return -1;
}
