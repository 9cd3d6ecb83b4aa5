#include "media/media_state.h"

// Its start values are in before any code runs: an object of the program
// that starts up before this file's never finds it unset.
static_assert((MediaState(), true), "the media state must start from constants");
MediaState g_media;

void MediaState::Reset() { box::ResetToFresh(*this); }
