// Streams retired through the server's event loop: each media session knows
// the server that owns it, and closing a stream unregisters it at once and
// has the event loop end its clients and free it. A stream reopened under
// the same name right after the close stays registered.
#include "librtsp_state.h"

int crtsps_openstream(video_type video, audio_type audio, const char* name, void* audioParams) {
    return OpenStream(video, audio, name, audioParams, true);
}

int crtsps_closestream(int slot) { return CloseStream(slot, true); }
