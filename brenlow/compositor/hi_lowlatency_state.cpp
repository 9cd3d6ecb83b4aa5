// The compositor's frames and the tables the display loop shares with the
// feeding threads, the stream players and the drawing code.

#include "compositor/hi_lowlatency_state.h"

CompositorState g_compositor;

void CompositorState::Reset() { box::ResetToFresh(*this); }
