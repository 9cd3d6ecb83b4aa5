#include "encode/encode_state.h"

// Its start values are in before any code runs: an object of the program
// that starts up before this file's never finds it unset.
static_assert((EncodeState(), true), "the encode state must start from constants");
EncodeState g_encode;

namespace {

// The start values, the one place they are written down.
const EncodeState kFresh;

}  // namespace

void EncodeState::Reset() {
    audio_left.store(kFresh.audio_left.load());
    audio_right.store(kFresh.audio_right.load());
    now_w.store(kFresh.now_w.load());
    now_h.store(kFresh.now_h.load());
    now_f.store(kFresh.now_f.load());
    NETLINK_IT66021FN = kFresh.NETLINK_IT66021FN;
    GROUP_IT66021FN = kFresh.GROUP_IT66021FN;
}
