#include "media/media_state.h"

#include <algorithm>
#include <iterator>

// Its start values are in before any code runs: an object of the program
// that starts up before this file's never finds it unset.
static_assert((MediaState(), true), "the media state must start from constants");
MediaState g_media;

namespace {

// The start values, the one place they are written down.
const MediaState kFresh;

}  // namespace

void MediaState::Reset() {
    std::copy(std::begin(kFresh.g_stAudioMix), std::end(kFresh.g_stAudioMix), std::begin(g_stAudioMix));
    g_s32TotalAudioMixChn.store(kFresh.g_s32TotalAudioMixChn.load());
    vpss_depth = kFresh.vpss_depth;
}
