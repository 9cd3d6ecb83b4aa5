#include "stream/stream_state.h"

StreamState g_stream;
