// V4L2 capture against the stand-in USB camera: negotiation, result codes,
// buffer mapping, the dropped first frames, time-outs and unplugging.

#include <linux/videodev2.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/log_capture.h"
#include "testing/temp_root.h"
#include "uvc_camera.h"
#include "uvc/uvc_stream.h"

using box::testing::LogCapture;

namespace {

using platform::UvcCamera;
using platform::UvcCameraOptions;

class TestCamera : public V4l2Camera {
public:
    explicit TestCamera(const char* path) { snprintf(m_capture.dev_name, sizeof(m_capture.dev_name), "%s", path); }

    int FrameProcess(void* data, unsigned length) override {
        std::lock_guard<std::mutex> lock(mutex_);
        numbers_.push_back(UvcCamera::FrameNumber(static_cast<uint8_t*>(data), length));
        lengths_.push_back(length);
        return 0;
    }

    _V4l2Capture& capture() { return m_capture; }
    void Stop() { m_bRunning = false; }
    std::vector<long> numbers() {
        std::lock_guard<std::mutex> lock(mutex_);
        return numbers_;
    }
    std::vector<unsigned> lengths() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lengths_;
    }
    // Open + InitDevice as the capture loop does it.
    int Setup(_pFormat format, unsigned rate, unsigned w, unsigned h) {
        if (OpenDevice() < 0) return -100;
        return InitDevice(&m_capture, format, rate, w, h);
    }

private:
    std::mutex mutex_;
    std::vector<long> numbers_;
    std::vector<unsigned> lengths_;
};

// Mappings of the camera's buffer memory in this process.
int MappedRegions(const UvcCamera& cam) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    int n = 0;
    while (std::getline(maps, line))
        if (line.find(cam.MemoryName()) != std::string::npos) ++n;
    return n;
}

template <typename Pred>
bool WaitUntil(Pred pred, int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}

class UvcCaptureTest : public box::testing::BoxTest {
protected:
    LogCapture log_;
};

TEST_F(UvcCaptureTest, GrantedSizeFormatAndRateAreKeptWithWarnings) {
    UvcCameraOptions o;
    o.formats = {V4L2_PIX_FMT_YUYV};
    o.sizes = {{640, 360}};
    o.frameRates = {30};
    UvcCamera cam("/dev/video0", o);
    cam.Plug();
    TestCamera c("/dev/video0");
    ASSERT_EQ(0, c.Setup(V4l2Camera::FORMAT_MJPG, 25, 1280, 720));
    EXPECT_EQ(640u, c.capture().width);
    EXPECT_EQ(360u, c.capture().height);
    EXPECT_EQ(30u, c.capture().frame_rate);
    EXPECT_EQ(1280u, c.capture().bytesperline);
    EXPECT_EQ(640u * 360u * 2u, c.capture().sizeimage);
    EXPECT_EQ(4u, c.capture().n_buffers);
    c.ShowUVCInfo();
    EXPECT_TRUE(log_.WaitFor("/dev/video0: set v4l2_format width:1280 height:720 failed! use default width:640 height:360"));
    EXPECT_TRUE(log_.WaitFor("set v4l2 pixelformat failed!use default pixelformat: YUYV"));
    EXPECT_TRUE(log_.WaitFor("set v4l2 frame_rate:25 failed!use default frame_rate: 30"));
    EXPECT_TRUE(log_.WaitFor("/dev/video0: source width:640, height:360, rate:30"));
    EXPECT_EQ(4, MappedRegions(cam));
    EXPECT_EQ(0, c.UninitDevice());
    EXPECT_EQ(0, MappedRegions(cam));
    EXPECT_EQ(-1, c.capture().fd);
    EXPECT_EQ(0u, cam.OpenHandles());

    // The next attempt asks for what was granted and gets it without a word.
    log_.Clear();
    ASSERT_EQ(0, c.Setup(V4l2Camera::FORMAT_YUYV, c.capture().frame_rate, c.capture().width, c.capture().height));
    EXPECT_FALSE(log_.WaitFor("failed!", 200));
}

TEST_F(UvcCaptureTest, SetUpResultCodes) {
    struct Case {
        const char* name;
        UvcCameraOptions options;
        unsigned long failRequest;
        int format;
        unsigned rate;
        int expect;
        const char* message;
    };
    UvcCameraOptions plain;
    UvcCameraOptions noStreaming;
    noStreaming.streaming = false;
    UvcCameraOptions noCapture;
    noCapture.videoCapture = false;
    UvcCameraOptions oneBuffer;
    oneBuffer.maxBuffers = 1;
    const Case cases[] = {
        {"rate 0", plain, 0, 2, 0, -9999, "invalid parameter"},
        {"no streaming", noStreaming, 0, 2, 25, -9997, "VIDIOC_QUERYCAP failed!"},
        {"no capture", noCapture, 0, 2, 25, -9997, "VIDIOC_QUERYCAP failed!"},
        {"querycap fails", plain, VIDIOC_QUERYCAP, 2, 25, -9997, "VIDIOC_QUERYCAP failed!"},
        {"format 0", plain, 0, 0, 25, -9996, "unknown format!"},
        {"format 8", plain, 0, 8, 25, -9996, "unknown format!"},
        {"g_fmt fails", plain, VIDIOC_G_FMT, 2, 25, -9996, "AdjustV4l2Info error! error code:-9996"},
        {"g_parm fails", plain, VIDIOC_G_PARM, 2, 25, -1, "AdjustV4l2FrameRate error! error code:-1"},
        {"one buffer", oneBuffer, 0, 2, 25, -9995, "InitMmap error! error code:-9995"},
        {"reqbufs fails", plain, VIDIOC_REQBUFS, 2, 25, -9995, "InitMmap error! error code:-9995"},
        {"querybuf fails", plain, VIDIOC_QUERYBUF, 2, 25, -9995, "InitMmap error! error code:-9995"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        log_.Clear();
        UvcCamera cam("/dev/video0", k.options);
        cam.Plug();
        if (k.failRequest != 0) cam.FailRequest(k.failRequest, EIO, k.failRequest == VIDIOC_QUERYBUF ? 1 : 100);
        TestCamera c("/dev/video0");
        EXPECT_EQ(k.expect, c.Setup(static_cast<V4l2Camera::_pFormat>(k.format), k.rate, 1280, 720));
        EXPECT_TRUE(log_.WaitFor(k.message, 2000));
        EXPECT_EQ(nullptr, c.capture().buffers);
        EXPECT_EQ(0u, c.capture().n_buffers);
        EXPECT_EQ(0, MappedRegions(cam));
        EXPECT_EQ(0, c.UninitDevice());
    }
}

TEST_F(UvcCaptureTest, QueryBufFailureUnmapsTheBuffersMappedSoFar) {
    UvcCamera cam("/dev/video0");
    cam.Plug();
    TestCamera c("/dev/video0");
    // Two buffers are mapped, then the third query fails.
    cam.FailRequest(VIDIOC_QUERYBUF, EIO, 1, 2);
    EXPECT_EQ(-9995, c.Setup(V4l2Camera::FORMAT_MJPG, 30, 640, 360));
    EXPECT_EQ(0, MappedRegions(cam));
    EXPECT_EQ(nullptr, c.capture().buffers);
    EXPECT_EQ(0, c.UninitDevice());
    EXPECT_EQ(0, c.Setup(V4l2Camera::FORMAT_MJPG, 30, 640, 360));
    EXPECT_EQ(4, MappedRegions(cam));
    EXPECT_EQ(0, c.UninitDevice());
    EXPECT_EQ(0, MappedRegions(cam));
}

TEST_F(UvcCaptureTest, FirstFiveFramesOfEveryAttemptAreDropped) {
    UvcCamera cam("/dev/video0");
    cam.Plug();
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        TestCamera c("/dev/video0");
        ASSERT_EQ(0, c.Setup(V4l2Camera::FORMAT_MJPG, 30, 1280, 720));
        const long first = cam.FramesDelivered();
        ASSERT_EQ(0, c.StartDevice());
        std::atomic<int> result{99};
        std::thread loop([&] { result = c.GetFrame(); });
        EXPECT_TRUE(WaitUntil([&] { return c.numbers().size() >= 3; }, 5000));
        // GetFrame notices the cleared flag after the frame in hand.
        c.Stop();
        loop.join();
        EXPECT_EQ(0, result.load());
        std::vector<long> seen = c.numbers();
        ASSERT_GE(seen.size(), 3u);
        EXPECT_EQ(first + 5, seen[0]);
        for (size_t i = 1; i < seen.size(); ++i) EXPECT_EQ(seen[i - 1] + 1, seen[i]);
        // The whole mapped buffer is handed over, not the filled part.
        for (unsigned len : c.lengths()) EXPECT_EQ(1280u * 720u * 2u, len);
        EXPECT_EQ(0, c.StopDevice());
        EXPECT_FALSE(cam.Streaming());
        EXPECT_EQ(0, c.UninitDevice());
    }
}

TEST_F(UvcCaptureTest, CaptureEndsOnSilenceBadIndexAndUnplug) {
    struct Case {
        const char* name;
        int what;  // 0 stall, 1 bad index, 2 unplug
        const char* message;
        int maxMs;
    };
    const Case cases[] = {
        {"camera goes quiet", 0, "get uvc stream time out", 2500},
        {"index past the buffers", 1, "VIDIOC_DQBUF error!", 1000},
        {"camera unplugged", 2, "VIDIOC_DQBUF error!", 1000},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        log_.Clear();
        UvcCamera cam("/dev/video0");
        cam.Plug();
        TestCamera c("/dev/video0");
        ASSERT_EQ(0, c.Setup(V4l2Camera::FORMAT_MJPG, 30, 640, 360));
        ASSERT_EQ(0, c.StartDevice());
        std::atomic<int> result{99};
        std::atomic<bool> done{false};
        std::thread loop([&] {
            result = c.GetFrame();
            done = true;
        });
        ASSERT_TRUE(WaitUntil([&] { return !c.numbers().empty(); }, 5000));
        const size_t before = c.numbers().size();
        auto t0 = std::chrono::steady_clock::now();
        if (k.what == 0) cam.Stall(true);
        if (k.what == 1) cam.CorruptNextIndex();
        if (k.what == 2) cam.Unplug();
        EXPECT_TRUE(WaitUntil([&] { return done.load(); }, 3000));
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        loop.join();
        EXPECT_EQ(-1, result.load());
        EXPECT_LE(ms, k.maxMs);
        EXPECT_TRUE(log_.WaitFor(k.message, 1000));
        // Nothing more reached FrameProcess after the fault (one frame may
        // have been in hand when it struck).
        EXPECT_LE(c.numbers().size(), before + 1);
        c.StopDevice();
        EXPECT_EQ(0, c.UninitDevice());
        EXPECT_EQ(0, MappedRegions(cam));
    }
}

TEST_F(UvcCaptureTest, StartWithoutDeviceAndStopWithoutDevice) {
    TestCamera c("/dev/video0");
    c.capture().fd = 0;
    EXPECT_EQ(-1, c.StartDevice());
    EXPECT_EQ(0, c.StopDevice());
    EXPECT_EQ(0, c.UninitDevice());
    // Nothing is plugged in: the node does not open.
    EXPECT_LT(c.OpenDevice(), 0);
}

TEST_F(UvcCaptureTest, StreamOnFailure) {
    UvcCamera cam("/dev/video0");
    cam.Plug();
    TestCamera c("/dev/video0");
    ASSERT_EQ(0, c.Setup(V4l2Camera::FORMAT_MJPG, 30, 640, 360));
    cam.FailRequest(VIDIOC_STREAMON, EIO);
    EXPECT_EQ(-9990, c.StartDevice());
    cam.FailRequest(VIDIOC_STREAMOFF, EIO);
    EXPECT_EQ(-1, c.StopDevice());
}

TEST_F(UvcCaptureTest, Brightness) {
    UvcCamera cam("/dev/video0");
    cam.Plug();
    TestCamera c("/dev/video0");
    ASSERT_EQ(0, c.Setup(V4l2Camera::FORMAT_MJPG, 30, 640, 360));
    EXPECT_EQ(-1, c.SetBrightness(&c.capture(), 10001));
    EXPECT_EQ(-1, c.SetBrightness(nullptr, 5));
    EXPECT_EQ(0u, cam.RequestCount(VIDIOC_S_CTRL));
    EXPECT_EQ(0, c.SetBrightness(&c.capture(), 10000));
    EXPECT_EQ(10000, cam.Brightness());
    EXPECT_EQ(10000u, c.capture().brightness);
    cam.FailRequest(VIDIOC_S_CTRL, EIO);
    EXPECT_EQ(-1, c.SetBrightness(&c.capture(), 7));
    EXPECT_EQ(10000u, c.capture().brightness);
}

TEST_F(UvcCaptureTest, FormatTableAndMessageComposition) {
    const unsigned expect[] = {0, V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_YVU420, V4L2_PIX_FMT_YUV420,
                               V4L2_PIX_FMT_NV12, V4L2_PIX_FMT_NV21, V4L2_PIX_FMT_MPEG, 0};
    for (int f = 0; f <= 8; ++f)
        EXPECT_EQ(expect[f], V4l2Camera::GetCameraFormat(static_cast<V4l2Camera::_pFormat>(f))) << f;

    // A device path with conversions in it is logged as it is.
    TestCamera c("/dev/%s%n%x");
    c.uvc_debug('e', "value %d", 7);
    EXPECT_TRUE(log_.WaitFor("/dev/%s%n%x: value 7"));
    c.uvc_debug('x', "never logged");
    EXPECT_FALSE(log_.WaitFor("never logged", 200));
    // Longer than the message buffer: cut, not overrun.
    std::string big(2000, 'a');
    c.uvc_debug('w', "%s", big.c_str());
    EXPECT_TRUE(log_.WaitFor("aaaa"));
}

}  // namespace
