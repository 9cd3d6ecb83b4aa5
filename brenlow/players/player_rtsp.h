#pragma once

// The RTSP player: the client library's callback object. The library does
// all the RTSP work on its own session thread and hands every frame here,
// which passes it on unchanged to the owning source.

#include <cstdint>

#include "libpelmora.h"

class player_media;

class player_rtsp final : public libpelmora_callback_i {
public:
    player_rtsp();
    ~player_rtsp();
    player_rtsp(const player_rtsp&) = delete;
    player_rtsp& operator=(const player_rtsp&) = delete;

    // The library's result: 0 when the session thread started, -1 when it
    // refused the URL (the player then stays closed).
    int open(const char* url, unsigned vdchn, player_media* owner);
    // Returns after the session thread has ended: no frame arrives later.
    void close();
    bool closed() const { return closed_ != 0; }

    void on_video(int type, int width, int height, void* data, unsigned size, unsigned long long timestamp,
                  unsigned id) override;
    void on_audio(int type, int samples, int channels, void* data, unsigned size, unsigned long long timestamp,
                  unsigned id) override;

private:
    uint8_t closed_ = 1;
    libpelmora_i* client_;
    unsigned vdchn_ = 0;
    player_media* owner_ = nullptr;
};
