#pragma once

// Shared by the players' tests: a software platform with pools and an
// optional decoder channel, a frame recorder standing in for a source, and
// media made with ffmpeg at test time.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/global.h"
#include "media/hi35xx_comm_audio.h"
#include "interface_names.h"
#include "mpi_sys.h"
#include "mpi_vb.h"
#include "mpi_vdec.h"
#include "mpp_core.h"
#include "players/signalsource.h"
#include "testing/temp_root.h"
#include "testing/media_platform.h"
#include "testing/run_tool.h"

namespace players_test {

struct Frame {
    bool audio = false;
    int type = 0;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> data;
    unsigned long long stamp = 0;
    unsigned wnd = 0;
    bool key = false;
};

// Records what a player hands its source.
class Recorder : public player_media {
public:
    void on_video(int type, int width, int height, void* data, unsigned len, unsigned long long pts,
                  unsigned wnd) override {
        Add({false, type, width, height, Bytes(data, len), pts, wnd, false});
    }
    void on_loopvideo(int type, int width, int height, void* data, unsigned len, unsigned slotrate, unsigned wnd,
                      bool key) override {
        Add({false, type, width, height, Bytes(data, len), slotrate, wnd, key});
    }
    void on_audio(int type, int rate, int channels, void* data, unsigned len, unsigned long long pts,
                  unsigned wnd) override {
        Add({true, type, rate, channels, Bytes(data, len), pts, wnd, false});
    }
    void on_loopaudio(int type, int rate, int channels, void* data, unsigned len, unsigned long long pts,
                      unsigned wnd) override {
        Add({true, type, rate, channels, Bytes(data, len), pts, wnd, false});
    }

    // Waits until at least n frames arrived (bounded).
    bool WaitFor(size_t n, int timeoutMs = 5000) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return frames_.size() >= n; });
    }
    std::vector<Frame> frames() {
        std::lock_guard<std::mutex> lock(mutex_);
        return frames_;
    }
    size_t size() {
        std::lock_guard<std::mutex> lock(mutex_);
        return frames_.size();
    }

private:
    static std::vector<uint8_t> Bytes(void* data, unsigned len) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        return std::vector<uint8_t>(p, p + len);
    }
    void Add(Frame f) {
        std::lock_guard<std::mutex> lock(mutex_);
        frames_.push_back(std::move(f));
        cv_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Frame> frames_;
};

// Runs a command line (no shell) and waits; true on exit status 0.
inline bool RunTool(const std::vector<std::string>& argv) {
    return box::testing::RunTool(argv, 0, box::testing::ToolStderr::kDiscarded).status == 0;
}

inline std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A platform with common pools; decoder channels on request.
class PlatformTest : public box::testing::BoxTest {
protected:
    void SetUp() override {
        g_media.Reset();
        ASSERT_TRUE(platform::testing::StartMediaPlatform(
            {{{platform::testing::kFullPictureBlock, 12}, {352 * 288 * 3 / 2, 32}}, 4, 16}));
        box::SetInterfaceName("eth0", "lo");
        g_shell.Reset();
        g_shell.gFrameID = 0;
        g711_init();
    }
    void TearDown() override { mpp::ResetPlatform(); }

    void CreateDecoder(int chn, unsigned w, unsigned h, VIDEO_MODE_E mode) {
        VDEC_CHN_ATTR_S d;
        std::memset(&d, 0, sizeof d);
        d.enType = PT_H264;
        d.u32BufSize = w * h * 3;
        d.u32PicWidth = w;
        d.u32PicHeight = h;
        d.stVdecVideoAttr = VDEC_ATTR_VIDEO_S{5, mode, HI_FALSE};
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VDEC_CreateChn(chn, &d));
    }

    // Pictures the channel decoded, fetched until none comes within the wait.
    int DrainPictures(int chn, int firstWaitMs, std::vector<HI_U64>* stamps = nullptr) {
        int n = 0;
        VIDEO_FRAME_INFO_S f;
        int wait = firstWaitMs;
        while (HI_MPI_VDEC_GetImage(chn, &f, wait) == HI_SUCCESS) {
            if (stamps) stamps->push_back(f.stVFrame.u64pts);
            HI_MPI_VDEC_ReleaseImage(chn, &f);
            ++n;
            wait = 300;
        }
        return n;
    }
};

// Annex-B units with 4-byte start codes, as the client library delivers them.
inline std::vector<std::vector<uint8_t>> SplitAnnexB(const std::vector<uint8_t>& s) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            starts.push_back(i + 3);
            i += 2;
        }
    std::vector<std::vector<uint8_t>> units;
    for (size_t k = 0; k < starts.size(); ++k) {
        size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : s.size();
        while (end > starts[k] && s[end - 1] == 0) --end;
        std::vector<uint8_t> u = {0, 0, 0, 1};
        u.insert(u.end(), s.begin() + static_cast<long>(starts[k]), s.begin() + static_cast<long>(end));
        units.push_back(u);
    }
    return units;
}

}  // namespace players_test
