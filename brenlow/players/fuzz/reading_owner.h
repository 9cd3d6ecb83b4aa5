#pragma once

// The source a player hands frames to, reading every frame whole so that a
// frame reaching past its buffer shows at once.

#include <cstdint>
#include <cstdlib>

#include "players/signalsource.h"

namespace players_fuzz {

class ReadingOwner final : public player_media {
public:
    void on_video(int, int, int, void* data, unsigned len, unsigned long long, unsigned) override { Read(data, len); }
    void on_loopvideo(int, int, int, void* data, unsigned len, unsigned, unsigned, bool) override { Read(data, len); }
    void on_audio(int, int, int, void* data, unsigned len, unsigned long long, unsigned) override { Read(data, len); }
    void on_loopaudio(int, int, int, void* data, unsigned len, unsigned long long, unsigned) override {
        Read(data, len);
    }
    unsigned long long sum = 0;

private:
    void Read(const void* data, unsigned len) {
        if (len > 0 && data == nullptr) abort();
        const uint8_t* p = static_cast<const uint8_t*>(data);
        for (unsigned i = 0; i < len; ++i) sum += p[i];
    }
};

}  // namespace players_fuzz
