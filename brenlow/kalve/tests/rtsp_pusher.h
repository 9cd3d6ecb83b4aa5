#pragma once

// Test helper: feeds a slot of the box's own RTSP server with a looping
// H.264 stream, as an encoder would.

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "librtsp.h"
#include "test_media.h"

namespace brenlow_test {

// Pushes the access units at 25 fps, looping, until destroyed.
class Pusher {
public:
    Pusher(int slot, const std::vector<rtsptest::Bytes>& units) : slot_(slot), units_(units) {
        thread_ = std::thread([this] {
            unsigned pts = 0;
            size_t i = 0;
            while (!stop_) {
                rtsptest::Bytes& au = units_[i++ % units_.size()];
                crtsps_pushvideo(slot_, au.data(), static_cast<int>(au.size()), false, pts, false);
                pts += 40;
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
            }
        });
    }
    ~Pusher() {
        stop_ = true;
        thread_.join();
    }

private:
    int slot_;
    std::vector<rtsptest::Bytes> units_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace brenlow_test
