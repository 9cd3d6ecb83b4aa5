#pragma once

// A USB camera that is not there: it registers as the V4L2 node of a box
// path (uvc_device.h) and answers the capture requests a UVC driver answers
// (capabilities, crop, format, frame rate, buffer requests, queue and
// dequeue, stream on and off, brightness). While streaming it fills one
// queued buffer per frame period with an MJPEG picture (made with
// libavcodec) or a YUYV picture, and makes the descriptor readable.
//
// Every picture carries the camera's frame number: MJPEG pictures in a
// comment segment right after the start marker, YUYV pictures in their
// first four bytes (big-endian). FrameNumber() reads it back.
//
// Plug and unplug: a plugged camera has a node file under the box root and
// can be opened; unplugging removes the file, fails every later request with
// ENODEV and wakes the waiting readers, as a disconnect does.

#include <linux/videodev2.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "uvc_device.h"

namespace platform {

struct UvcCameraOptions {
    // Formats in preference order; an unknown request gets the first.
    std::vector<uint32_t> formats{V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_YUYV};
    // Frame sizes; a size that is not listed gets the first.
    std::vector<std::pair<unsigned, unsigned>> sizes{{1280, 720}, {640, 360}, {320, 240}};
    // Frame rates; a rate that is not listed gets the first.
    std::vector<unsigned> frameRates{30, 25, 15};
    // Most buffers a request is granted.
    unsigned maxBuffers = 8;
    bool videoCapture = true;
    bool streaming = true;
};

class UvcCamera : public V4l2Device {
public:
    UvcCamera(const std::string& boxPath, UvcCameraOptions options = UvcCameraOptions());
    ~UvcCamera() override;
    UvcCamera(const UvcCamera&) = delete;
    UvcCamera& operator=(const UvcCamera&) = delete;

    void Plug();
    void Unplug();
    bool Plugged();

    // While stalled a streaming camera delivers nothing (the descriptor
    // stays quiet).
    void Stall(bool stalled);
    // The next dequeue reports a buffer index one past the last buffer.
    void CorruptNextIndex();
    // After `skip` more successful calls, the next `times` calls of
    // `request` fail with `error`.
    void FailRequest(unsigned long request, int error, int times = 1, int skip = 0);

    unsigned FramesDelivered();
    unsigned OpenCount();        // successful opens so far
    unsigned OpenHandles();      // descriptors open now
    // Name of the memory the buffers live in (as mappings of it are listed).
    std::string MemoryName() const { return "uvc-camera:" + std::to_string(serial_) + ":" + boxPath_; }
    unsigned RequestCount(unsigned long request);
    bool Streaming();
    int Brightness();
    // Format, size and rate currently granted.
    uint32_t Format();
    std::pair<unsigned, unsigned> Size();
    unsigned FrameRate();

    // The frame number a picture of this camera carries; -1 when it has none.
    static long FrameNumber(const uint8_t* data, size_t length);

    // V4l2Device
    int OpenHandle(int flags) override;
    int CloseHandle(int fd) override;
    int Ioctl(int fd, unsigned long request, void* arg) override;
    void* Map(int fd, size_t length, int prot, int flags, off_t offset) override;

private:
    struct Buffer {
        size_t offset = 0;
        uint32_t bytesUsed = 0;
        uint32_t sequence = 0;
        bool queued = false;
        bool done = false;
        timeval stamp{};
    };

    int IoctlLocked(int fd, unsigned long request, void* arg);
    void FillFormat(v4l2_format* f) const;
    void Producer();
    void StopProducer(std::unique_lock<std::mutex>& lock);
    void FreeBuffers();
    void MakePicture();
    size_t BufferStride() const;
    void Wake(int fd);
    void DrainWakeups();

    const std::string boxPath_;
    const UvcCameraOptions options_;
    const unsigned serial_;

    std::mutex mutex_;
    std::condition_variable cv_;
    bool plugged_ = false;
    bool stalled_ = false;
    bool corruptIndex_ = false;
    struct Failure {
        int error;
        int times;
        int skip;
    };
    std::map<unsigned long, Failure> failures_;
    std::map<unsigned long, unsigned> requestCounts_;
    std::set<int> handles_;
    int streamer_ = -1;  // descriptor that owns the buffers
    unsigned opens_ = 0;

    uint32_t format_;
    unsigned width_;
    unsigned height_;
    unsigned rate_;
    int brightness_ = 0;

    int memfd_ = -1;
    size_t memoryBytes_ = 0;
    std::vector<Buffer> buffers_;
    std::deque<unsigned> incoming_;
    std::deque<unsigned> done_;
    unsigned delivered_ = 0;
    std::vector<uint8_t> scratch_;
    std::vector<uint8_t> picture_;  // the current size's picture, without its number

    bool streaming_ = false;
    bool producerRun_ = false;
    std::thread producer_;
};

}  // namespace platform
