#pragma once

// What a running brenlow's stand-in monitor shows, asked for through its
// root, and a stream that makes it plain: this test process's own RTSP
// server pushing a picture whose left half is dark and right half bright.

#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "librtsp.h"
#include "kalve/tests/rtsp_pusher.h"
#include "test_media.h"
#include "testing/temp_root.h"

namespace brenlow_test {

// The monitor's picture as 1920 x 1080 luma bytes. The stand-in answers a
// request at its next vertical sync by encoding the screen, which takes a
// sanitizer build on a loaded machine seconds: the answer is waited for
// until `timeoutMs`, never asked for again while it may still come.
inline bool MonitorLuma(const box::testing::TempRoot& root, std::vector<uint8_t>* luma, int timeoutMs = 30000) {
    std::string png = root.Host("/.box/monitor0.png");
    unlink(png.c_str());
    root.WriteFile("/.box/monitor0.request", "");
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (access(png.c_str(), F_OK) != 0) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string raw = root.Host("/screen.gray");
    rtsptest::ToolResult r = rtsptest::RunTool(
        {"ffmpeg", "-y", "-loglevel", "error", "-i", png, "-f", "rawvideo", "-pix_fmt", "gray", raw}, 20000);
    if (r.status != 0) return false;
    rtsptest::Bytes bytes;
    if (!rtsptest::ReadFile(raw, bytes) || bytes.size() != 1920u * 1080u) return false;
    luma->assign(bytes.begin(), bytes.end());
    return true;
}

inline double MeanLuma(const std::vector<uint8_t>& luma, int x, int y, int w, int h) {
    double sum = 0;
    for (int yy = y; yy < y + h; ++yy)
        for (int xx = x; xx < x + w; ++xx) sum += luma[static_cast<size_t>(yy) * 1920 + xx];
    return sum / (static_cast<double>(w) * h);
}

// Waits until the screen's mean luma over the rectangle is near `want`:
// pictures are taken one after another for at most `timeoutMs` in all.
inline bool MonitorShows(const box::testing::TempRoot& root, int x, int y, int w, int h, double want, double* got,
                         int timeoutMs = 40000) {
    std::vector<uint8_t> luma;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        if (MonitorLuma(root, &luma, static_cast<int>(left.count()))) {
            *got = MeanLuma(luma, x, y, w, h);
            if (*got > want - 25 && *got < want + 25) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
}

// Stream "/0" of this process's RTSP server on `port`: 320 x 240, left half
// luma 40, right half 200, looping at 25 fps while the object lives.
class HalfBrightStream {
public:
    explicit HalfBrightStream(short port) {
        std::string file = media_.File("v.h264");
        rtsptest::ToolResult made = rtsptest::RunTool(
            {"ffmpeg", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
             "color=c=black:s=320x240:r=25,format=yuv420p,geq=lum='if(lt(X,160),40,200)':cb=128:cr=128", "-t", "2",
             "-c:v", "libx264", "-g", "25", "-bf", "0", "-f", "h264", file},
            60000);
        EXPECT_EQ(made.status, 0) << made.output;
        rtsptest::Bytes stream;
        if (made.status != 0 || !rtsptest::ReadFile(file, stream)) return;
        units_ = rtsptest::SplitAccessUnits(stream, false);
        if (units_.size() < 25u || crtsps_start(port, nullptr, nullptr) != 0) return;
        started_ = true;
        slot_ = crtsps_openstream(static_cast<video_type>(1), AUDIO_NULL, "/0", nullptr);
        if (slot_ >= 0) pusher_.reset(new Pusher(slot_, units_));
    }
    ~HalfBrightStream() {
        pusher_.reset();
        if (started_) crtsps_stop();
    }
    bool ok() const { return pusher_ != nullptr; }

private:
    rtsptest::TempFolder media_;
    std::vector<rtsptest::Bytes> units_;
    bool started_ = false;
    int slot_ = -1;
    std::unique_ptr<Pusher> pusher_;
};

}  // namespace brenlow_test
