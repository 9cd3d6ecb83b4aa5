#include "encode/encode_state.h"

// Its start values are in before any code runs: an object of the program
// that starts up before this file's never finds it unset.
static_assert((EncodeState(), true), "the encode state must start from constants");
EncodeState g_encode;

void EncodeState::Reset() { box::ResetToFresh(*this); }
