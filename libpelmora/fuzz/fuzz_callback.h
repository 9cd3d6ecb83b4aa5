#pragma once

// What the library hands to its user, read whole, so that a frame pointing
// past its buffer shows up at once.

#include <cstdint>
#include <cstdlib>

#include "libpelmora.h"

namespace pelmora_fuzz {

class ReadingCallback final : public libpelmora_callback_i {
public:
    void on_video(int, int, int, void* data, unsigned size, unsigned long long, unsigned) override { Read(data, size); }
    void on_audio(int, int, int, void* data, unsigned size, unsigned long long, unsigned) override { Read(data, size); }
    unsigned long long sum = 0;

private:
    void Read(const void* data, unsigned size) {
        if (size > 0 && data == nullptr) abort();
        const uint8_t* p = static_cast<const uint8_t*>(data);
        for (unsigned i = 0; i < size; ++i) sum += p[i];
    }
};

}  // namespace pelmora_fuzz
