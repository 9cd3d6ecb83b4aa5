// Streams retired by plain removal: a closed stream's clients keep their
// sessions until they end them or the server reclaims them.
#include "librtsp_state.h"

int crtsps_openstream(video_type video, audio_type audio, const char* name, void* audioParams) {
    return OpenStream(video, audio, name, audioParams, false);
}

int crtsps_closestream(int slot) { return CloseStream(slot, false); }
