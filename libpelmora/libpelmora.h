#pragma once

// Boundary of the RTSP client library: the factory pair, the session
// interface and the callback interface its user implements.

#define LIBPELMORA_API __attribute__((visibility("default")))

// Media type codes passed as `type` to the callbacks.
#define VIDEO_H264 101
#define VIDEO_H265 102
#define AUDIO_PCMA 201
#define AUDIO_AAC 202

// Implemented by the library's user. Calls arrive on the session's own thread;
// `data` belongs to the library and is freed as soon as the call returns.
class libpelmora_callback_i {
public:
    virtual void on_video(int type, int width, int height, void* data, unsigned size,
                          unsigned long long timestamp, unsigned id) = 0;
    // `samples` is the sample rate in Hz.
    virtual void on_audio(int type, int samples, int channels, void* data, unsigned size,
                          unsigned long long timestamp, unsigned id) = 0;

protected:
    ~libpelmora_callback_i() = default;  // never deleted through this interface
};

// One RTSP session. Freed only through delete_libpelmora.
class libpelmora_i {
public:
    virtual int open_rtsp(const char* url, unsigned id, libpelmora_callback_i* callback) = 0;
    // Must not be called from a callback of the same session.
    virtual int close_rtsp() = 0;

protected:
    ~libpelmora_i() = default;
};

extern "C" {
LIBPELMORA_API libpelmora_i* new_libpelmora();
LIBPELMORA_API void delete_libpelmora(libpelmora_i* session);
}
