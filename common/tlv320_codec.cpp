#include "tlv320_codec.h"

namespace {

struct RateRow {
    int sampleRate;
    Tlv320Rate rate;
};

// The codec divides one of two base clocks (48 kHz or 44.1 kHz); every
// rate it offers is such a base rate over 1, 1.5, 2, 3, 4 or 6.
const RateRow kRates[] = {
    {8000, {10, 0}},  {11025, {6, 1}}, {12000, {6, 0}}, {16000, {4, 0}}, {22050, {2, 1}},
    {24000, {2, 0}},  {32000, {1, 0}}, {44100, {0, 1}}, {48000, {0, 0}},
};

}  // namespace

bool Tlv320RateFor(int sampleRate, Tlv320Rate* out) {
    for (const RateRow& row : kRates) {
        if (row.sampleRate == sampleRate) {
            *out = row.rate;
            return true;
        }
    }
    return false;
}
