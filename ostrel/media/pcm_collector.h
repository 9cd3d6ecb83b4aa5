#pragma once

// Gathers the left and right samples of captured frame pairs shorter than
// an AAC frame (after resampling, e.g. 44.1 kHz) into whole frames of 1024
// samples per channel, carrying what does not fit over into the next frame,
// so that no sample is lost or repeated.

#include <algorithm>
#include <cstring>

class PcmCollector {
public:
    static const unsigned kFrameBytes = 2048;  // 1024 samples of one channel

    // Starts afresh (the devices were rebuilt).
    void Reset() { fill_ = 0; }
    bool empty() const { return fill_ == 0; }

    // Appends `bytes` bytes of each channel; calls emit(left, right) for
    // every frame that becomes full.
    template <class Emit>
    void Add(const short* left, const short* right, unsigned bytes, Emit emit) {
        const unsigned char* l = reinterpret_cast<const unsigned char*>(left);
        const unsigned char* r = reinterpret_cast<const unsigned char*>(right);
        unsigned used = 0;
        while (used < bytes) {
            const unsigned take = std::min(kFrameBytes - fill_, bytes - used);
            memcpy(reinterpret_cast<unsigned char*>(left_) + fill_, l + used, take);
            memcpy(reinterpret_cast<unsigned char*>(right_) + fill_, r + used, take);
            fill_ += take;
            used += take;
            if (fill_ == kFrameBytes) {
                emit(static_cast<const short*>(left_), static_cast<const short*>(right_));
                fill_ = 0;
            }
        }
    }

private:
    short left_[kFrameBytes / 2];
    short right_[kFrameBytes / 2];
    unsigned fill_ = 0;
};
