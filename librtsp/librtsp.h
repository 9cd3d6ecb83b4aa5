#pragma once

// The RTSP server's push interface: start and stop the server, open and
// close up to MAXSTREAMNUM streams, and push every encoded frame, which is
// packetised and sent to the stream's playing clients before the push returns.

#define MAXSTREAMNUM 12

enum video_type { VIDEO_H264 = 1, VIDEO_H265 = 2 };
enum audio_type { AUDIO_NULL = 0, AUDIO_AAC = 1, AUDIO_G711A = 2 };
enum stream_type { STREAM_VIDEO = 0, STREAM_AUDIO = 1 };

// Fourth argument of crtsps_openstream; only the sample rate is read.
struct rtsp_audio_param {
    int enable;
    int samplerate;
};

// Returns 0 once the server listens, -1 when it could not be started.
// A null user or password means no authentication.
int crtsps_start(short port, char* user, char* password);
int crtsps_stop();
int crtsps_openstream(video_type video, audio_type audio, const char* name, void* audioParams);
int crtsps_closestream(int slot);
int crtsps_pushvideo(int slot, void* data, int length, bool unused, unsigned pts, bool givenPts);
int crtsps_pushaudio(int slot, void* data, int length, unsigned pts);
