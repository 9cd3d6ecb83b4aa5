#include "uvc_camera.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "box_root.h"

namespace platform {

namespace {

constexpr size_t kPage = 4096;
// Comment segment carrying the frame number: FF FE, length 10, "SEQ\0", number.
constexpr uint8_t kSeqTag[4] = {'S', 'E', 'Q', 0};
constexpr size_t kSeqSegment = 12;

size_t SizeImage(uint32_t format, unsigned w, unsigned h) {
    (void)format;
    // Both formats: what a UVC camera announces as its largest frame.
    return static_cast<size_t>(w) * h * 2;
}

// A gradient picture as a baseline JPEG.
std::vector<uint8_t> EncodeJpeg(unsigned width, unsigned height) {
    std::vector<uint8_t> out;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (!codec) return out;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    AVFrame* frame = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    if (ctx && frame && pkt) {
        ctx->width = static_cast<int>(width);
        ctx->height = static_cast<int>(height);
        ctx->pix_fmt = AV_PIX_FMT_YUVJ420P;
        ctx->time_base = AVRational{1, 30};
        ctx->flags |= AV_CODEC_FLAG_QSCALE;
        ctx->global_quality = FF_QP2LAMBDA * 4;
        frame->format = ctx->pix_fmt;
        frame->width = ctx->width;
        frame->height = ctx->height;
        if (avcodec_open2(ctx, codec, nullptr) == 0 && av_frame_get_buffer(frame, 0) == 0) {
            frame->quality = ctx->global_quality;
            for (unsigned y = 0; y < height; ++y)
                for (unsigned x = 0; x < width; ++x)
                    frame->data[0][y * frame->linesize[0] + x] = static_cast<uint8_t>(16 + (x * 200) / width);
            for (unsigned y = 0; y < height / 2; ++y)
                for (unsigned x = 0; x < width / 2; ++x) {
                    frame->data[1][y * frame->linesize[1] + x] = static_cast<uint8_t>(64 + (y * 128) / height);
                    frame->data[2][y * frame->linesize[2] + x] = static_cast<uint8_t>(192 - (x * 128) / width);
                }
            if (avcodec_send_frame(ctx, frame) == 0 && avcodec_receive_packet(ctx, pkt) == 0)
                out.assign(pkt->data, pkt->data + pkt->size);
        }
    }
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return out;
}

unsigned NextSerial() {
    static std::atomic<unsigned> serial{0};
    return ++serial;
}

}  // namespace

UvcCamera::UvcCamera(const std::string& boxPath, UvcCameraOptions options)
    : boxPath_(boxPath), options_(std::move(options)), serial_(NextSerial()) {
    format_ = options_.formats.empty() ? V4L2_PIX_FMT_MJPEG : options_.formats[0];
    width_ = options_.sizes.empty() ? 640 : options_.sizes[0].first;
    height_ = options_.sizes.empty() ? 360 : options_.sizes[0].second;
    rate_ = options_.frameRates.empty() ? 30 : options_.frameRates[0];
    RegisterV4l2Device(boxPath_, this);
}

UvcCamera::~UvcCamera() {
    UnregisterV4l2Device(this);
    std::unique_lock<std::mutex> lock(mutex_);
    StopProducer(lock);
    // Descriptors still open belong to their users now; they only close them.
    handles_.clear();
    FreeBuffers();
    if (plugged_) unlink(box::HostPath(boxPath_).c_str());
}

void UvcCamera::Plug() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (plugged_) return;
    plugged_ = true;
    std::string host = box::HostPath(boxPath_);
    box::MakeBoxDirs(boxPath_.substr(0, boxPath_.rfind('/')));
    int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
}

void UvcCamera::Unplug() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!plugged_) return;
    plugged_ = false;
    unlink(box::HostPath(boxPath_).c_str());
    StopProducer(lock);
    streaming_ = false;
    // A disconnect wakes every waiter; its next request fails.
    for (int fd : handles_) Wake(fd);
}

bool UvcCamera::Plugged() {
    std::lock_guard<std::mutex> lock(mutex_);
    return plugged_;
}

void UvcCamera::Stall(bool stalled) {
    std::lock_guard<std::mutex> lock(mutex_);
    stalled_ = stalled;
}

void UvcCamera::CorruptNextIndex() {
    std::lock_guard<std::mutex> lock(mutex_);
    corruptIndex_ = true;
}

void UvcCamera::FailRequest(unsigned long request, int error, int times, int skip) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (times <= 0)
        failures_.erase(request);
    else
        failures_[request] = Failure{error, times, skip};
}

unsigned UvcCamera::FramesDelivered() {
    std::lock_guard<std::mutex> lock(mutex_);
    return delivered_;
}

unsigned UvcCamera::OpenCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return opens_;
}

unsigned UvcCamera::OpenHandles() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<unsigned>(handles_.size());
}

unsigned UvcCamera::RequestCount(unsigned long request) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = requestCounts_.find(request);
    return it == requestCounts_.end() ? 0 : it->second;
}

bool UvcCamera::Streaming() {
    std::lock_guard<std::mutex> lock(mutex_);
    return streaming_;
}

int UvcCamera::Brightness() {
    std::lock_guard<std::mutex> lock(mutex_);
    return brightness_;
}

uint32_t UvcCamera::Format() {
    std::lock_guard<std::mutex> lock(mutex_);
    return format_;
}

std::pair<unsigned, unsigned> UvcCamera::Size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return {width_, height_};
}

unsigned UvcCamera::FrameRate() {
    std::lock_guard<std::mutex> lock(mutex_);
    return rate_;
}

long UvcCamera::FrameNumber(const uint8_t* data, size_t length) {
    if (data == nullptr || length < 4) return -1;
    if (data[0] == 0xFF && data[1] == 0xD8) {
        if (length < 2 + kSeqSegment) return -1;
        const uint8_t* s = data + 2;
        if (s[0] != 0xFF || s[1] != 0xFE || s[2] != 0 || s[3] != 10 || memcmp(s + 4, kSeqTag, 4) != 0) return -1;
        return (static_cast<long>(s[8]) << 24) | (s[9] << 16) | (s[10] << 8) | s[11];
    }
    return (static_cast<long>(data[0]) << 24) | (data[1] << 16) | (data[2] << 8) | data[3];
}

int UvcCamera::OpenHandle(int flags) {
    (void)flags;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!plugged_) {
        errno = ENOENT;
        return -1;
    }
    int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK | EFD_SEMAPHORE);
    if (fd < 0) return -1;
    handles_.insert(fd);
    ++opens_;
    return fd;
}

int UvcCamera::CloseHandle(int fd) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (fd == streamer_) {
        StopProducer(lock);
        streaming_ = false;
        FreeBuffers();
    }
    handles_.erase(fd);
    return close(fd);
}

int UvcCamera::Ioctl(int fd, unsigned long request, void* arg) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++requestCounts_[request];
    auto f = failures_.find(request);
    if (f != failures_.end()) {
        if (f->second.skip > 0) {
            --f->second.skip;
        } else {
            const int e = f->second.error;
            if (--f->second.times <= 0) failures_.erase(f);
            errno = e;
            return -1;
        }
    }
    if (!plugged_) {
        errno = ENODEV;
        return -1;
    }
    if (arg == nullptr) {
        errno = EFAULT;
        return -1;
    }
    return IoctlLocked(fd, request, arg);
}

void UvcCamera::FillFormat(v4l2_format* f) const {
    memset(&f->fmt, 0, sizeof(f->fmt));
    f->fmt.pix.width = width_;
    f->fmt.pix.height = height_;
    f->fmt.pix.pixelformat = format_;
    f->fmt.pix.field = V4L2_FIELD_NONE;
    f->fmt.pix.bytesperline = format_ == V4L2_PIX_FMT_YUYV ? width_ * 2 : 0;
    f->fmt.pix.sizeimage = static_cast<uint32_t>(SizeImage(format_, width_, height_));
    f->fmt.pix.colorspace = V4L2_COLORSPACE_SRGB;
}

size_t UvcCamera::BufferStride() const {
    return (SizeImage(format_, width_, height_) + kPage - 1) / kPage * kPage;
}

int UvcCamera::IoctlLocked(int fd, unsigned long request, void* arg) {
    switch (request) {
        case VIDIOC_QUERYCAP: {
            auto* cap = static_cast<v4l2_capability*>(arg);
            memset(cap, 0, sizeof(*cap));
            snprintf(reinterpret_cast<char*>(cap->driver), sizeof(cap->driver), "%s", "uvcvideo");
            snprintf(reinterpret_cast<char*>(cap->card), sizeof(cap->card), "%s", "USB Camera");
            uint32_t caps = 0;
            if (options_.videoCapture) caps |= V4L2_CAP_VIDEO_CAPTURE;
            if (options_.streaming) caps |= V4L2_CAP_STREAMING;
            cap->device_caps = caps;
            cap->capabilities = caps | V4L2_CAP_DEVICE_CAPS;
            return 0;
        }
        case VIDIOC_CROPCAP: {
            auto* c = static_cast<v4l2_cropcap*>(arg);
            if (c->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) break;
            c->bounds = v4l2_rect{0, 0, width_, height_};
            c->defrect = c->bounds;
            c->pixelaspect = v4l2_fract{1, 1};
            return 0;
        }
        case VIDIOC_S_CROP:
            // UVC cameras cannot crop.
            errno = ENOTTY;
            return -1;
        case VIDIOC_S_FMT: {
            auto* f = static_cast<v4l2_format*>(arg);
            if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) break;
            if (!buffers_.empty()) {
                errno = EBUSY;
                return -1;
            }
            const uint32_t want = f->fmt.pix.pixelformat;
            format_ = std::find(options_.formats.begin(), options_.formats.end(), want) != options_.formats.end()
                          ? want
                          : (options_.formats.empty() ? V4L2_PIX_FMT_MJPEG : options_.formats[0]);
            std::pair<unsigned, unsigned> size{f->fmt.pix.width, f->fmt.pix.height};
            if (std::find(options_.sizes.begin(), options_.sizes.end(), size) == options_.sizes.end() &&
                !options_.sizes.empty())
                size = options_.sizes[0];
            width_ = size.first;
            height_ = size.second;
            picture_.clear();
            FillFormat(f);
            return 0;
        }
        case VIDIOC_G_FMT: {
            auto* f = static_cast<v4l2_format*>(arg);
            if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) break;
            FillFormat(f);
            return 0;
        }
        case VIDIOC_G_PARM:
        case VIDIOC_S_PARM: {
            auto* p = static_cast<v4l2_streamparm*>(arg);
            if (p->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) break;
            if (request == VIDIOC_S_PARM) {
                const v4l2_fract t = p->parm.capture.timeperframe;
                unsigned want = t.numerator != 0 ? t.denominator / t.numerator : 0;
                rate_ = std::find(options_.frameRates.begin(), options_.frameRates.end(), want) !=
                                options_.frameRates.end()
                            ? want
                            : (options_.frameRates.empty() ? 30 : options_.frameRates[0]);
            }
            memset(&p->parm, 0, sizeof(p->parm));
            p->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
            p->parm.capture.timeperframe = v4l2_fract{1, rate_};
            p->parm.capture.readbuffers = 0;
            return 0;
        }
        case VIDIOC_S_CTRL: {
            auto* c = static_cast<v4l2_control*>(arg);
            if (c->id != V4L2_CID_BRIGHTNESS) break;
            brightness_ = c->value;
            return 0;
        }
        case VIDIOC_REQBUFS: {
            auto* r = static_cast<v4l2_requestbuffers*>(arg);
            if (r->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || r->memory != V4L2_MEMORY_MMAP) break;
            if (streaming_ || (streamer_ >= 0 && streamer_ != fd)) {
                errno = EBUSY;
                return -1;
            }
            FreeBuffers();
            const unsigned count = std::min(r->count, options_.maxBuffers);
            r->count = count;
            if (count == 0) {
                streamer_ = -1;
                return 0;
            }
            const size_t stride = BufferStride();
            memoryBytes_ = stride * count;
            memfd_ = memfd_create(MemoryName().c_str(), MFD_CLOEXEC);
            if (memfd_ < 0 || ftruncate(memfd_, static_cast<off_t>(memoryBytes_)) != 0) {
                FreeBuffers();
                errno = ENOMEM;
                return -1;
            }
            buffers_.resize(count);
            for (unsigned i = 0; i < count; ++i) buffers_[i].offset = stride * i;
            streamer_ = fd;
            return 0;
        }
        case VIDIOC_QUERYBUF:
        case VIDIOC_QBUF:
        case VIDIOC_DQBUF: {
            auto* b = static_cast<v4l2_buffer*>(arg);
            if (b->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b->memory != V4L2_MEMORY_MMAP || fd != streamer_) break;
            if (request == VIDIOC_DQBUF) {
                if (done_.empty()) {
                    errno = EAGAIN;
                    return -1;
                }
                const unsigned i = done_.front();
                done_.pop_front();
                DrainWakeups();
                Buffer& buf = buffers_[i];
                buf.done = false;
                buf.queued = false;
                b->index = i;
                b->bytesused = buf.bytesUsed;
                b->sequence = buf.sequence;
                b->timestamp = buf.stamp;
                b->flags = V4L2_BUF_FLAG_MAPPED;
                b->field = V4L2_FIELD_NONE;
                b->m.offset = static_cast<uint32_t>(buf.offset);
                b->length = static_cast<uint32_t>(SizeImage(format_, width_, height_));
                if (corruptIndex_) {
                    corruptIndex_ = false;
                    // The buffer goes back to the camera; the caller is told nonsense.
                    buf.queued = true;
                    incoming_.push_back(i);
                    b->index = static_cast<uint32_t>(buffers_.size());
                }
                return 0;
            }
            if (b->index >= buffers_.size()) break;
            Buffer& buf = buffers_[b->index];
            if (request == VIDIOC_QBUF) {
                if (buf.queued) break;
                buf.queued = true;
                buf.done = false;
                incoming_.push_back(b->index);
                return 0;
            }
            b->length = static_cast<uint32_t>(SizeImage(format_, width_, height_));
            b->m.offset = static_cast<uint32_t>(buf.offset);
            b->bytesused = buf.bytesUsed;
            b->flags = V4L2_BUF_FLAG_MAPPED | (buf.queued ? V4L2_BUF_FLAG_QUEUED : 0) |
                       (buf.done ? V4L2_BUF_FLAG_DONE : 0);
            return 0;
        }
        case VIDIOC_STREAMON: {
            if (*static_cast<int*>(arg) != V4L2_BUF_TYPE_VIDEO_CAPTURE || fd != streamer_ || buffers_.empty()) break;
            if (streaming_) return 0;
            if (picture_.empty()) MakePicture();
            streaming_ = true;
            producerRun_ = true;
            producer_ = std::thread(&UvcCamera::Producer, this);
            return 0;
        }
        case VIDIOC_STREAMOFF: {
            if (*static_cast<int*>(arg) != V4L2_BUF_TYPE_VIDEO_CAPTURE || fd != streamer_) break;
            std::unique_lock<std::mutex> lock(mutex_, std::adopt_lock);
            StopProducer(lock);
            lock.release();
            streaming_ = false;
            // Every buffer comes back to the application, none queued.
            incoming_.clear();
            done_.clear();
            for (Buffer& b : buffers_) b.queued = b.done = false;
            DrainWakeups();
            return 0;
        }
        default:
            break;
    }
    errno = EINVAL;
    return -1;
}

void* UvcCamera::Map(int fd, size_t length, int prot, int flags, off_t offset) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!plugged_) {
        errno = ENODEV;
        return MAP_FAILED;
    }
    if (fd != streamer_ || memfd_ < 0 || offset < 0 || static_cast<size_t>(offset) + length > memoryBytes_) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    return mmap(nullptr, length, prot, flags, memfd_, offset);
}

void UvcCamera::MakePicture() {
    if (format_ == V4L2_PIX_FMT_MJPEG) {
        picture_ = EncodeJpeg(width_, height_);
        return;
    }
    // YUYV: grey ramp with neutral chroma.
    picture_.assign(static_cast<size_t>(width_) * height_ * 2, 128);
    for (unsigned y = 0; y < height_; ++y)
        for (unsigned x = 0; x < width_; ++x)
            picture_[(static_cast<size_t>(y) * width_ + x) * 2] = static_cast<uint8_t>(16 + (x * 200) / width_);
}

void UvcCamera::Wake(int fd) {
    uint64_t one = 1;
    ssize_t n = write(fd, &one, sizeof(one));
    (void)n;
}

void UvcCamera::DrainWakeups() {
    if (streamer_ < 0) return;
    // Semaphore mode: one read takes one wake-up; keep the count equal to
    // the buffers that wait.
    uint64_t v;
    while (read(streamer_, &v, sizeof(v)) > 0) {
    }
    for (size_t i = 0; i < done_.size(); ++i) Wake(streamer_);
}

void UvcCamera::Producer() {
    std::unique_lock<std::mutex> lock(mutex_);
    auto next = std::chrono::steady_clock::now();
    while (producerRun_) {
        next += std::chrono::microseconds(1000000 / (rate_ ? rate_ : 30));
        cv_.wait_until(lock, next, [&] { return !producerRun_; });
        if (!producerRun_) break;
        if (stalled_ || incoming_.empty() || streamer_ < 0) continue;
        const unsigned i = incoming_.front();
        incoming_.pop_front();
        Buffer& buf = buffers_[i];
        // Written through the memory's descriptor: the camera keeps no mapping
        // of its own, so every mapping of it belongs to a user.
        std::vector<uint8_t>& dst = scratch_;
        dst.resize(SizeImage(format_, width_, height_));
        const size_t room = SizeImage(format_, width_, height_);
        const uint32_t number = delivered_;
        const uint8_t be[4] = {static_cast<uint8_t>(number >> 24), static_cast<uint8_t>(number >> 16),
                               static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(number)};
        size_t used = 0;
        if (format_ == V4L2_PIX_FMT_MJPEG && picture_.size() > 2 && picture_.size() + kSeqSegment <= room) {
            dst[0] = 0xFF;
            dst[1] = 0xD8;
            const uint8_t seg[8] = {0xFF, 0xFE, 0, 10, kSeqTag[0], kSeqTag[1], kSeqTag[2], kSeqTag[3]};
            memcpy(&dst[2], seg, sizeof(seg));
            memcpy(&dst[10], be, 4);
            memcpy(&dst[2 + kSeqSegment], picture_.data() + 2, picture_.size() - 2);
            used = picture_.size() + kSeqSegment;
        } else if (format_ != V4L2_PIX_FMT_MJPEG) {
            used = std::min(room, picture_.size());
            memcpy(dst.data(), picture_.data(), used);
            if (used >= 4) memcpy(dst.data(), be, 4);
        }
        if (used > 0 && pwrite(memfd_, dst.data(), used, static_cast<off_t>(buf.offset)) != static_cast<ssize_t>(used))
            used = 0;
        buf.bytesUsed = static_cast<uint32_t>(used);
        buf.sequence = number;
        gettimeofday(&buf.stamp, nullptr);
        buf.queued = false;
        buf.done = true;
        done_.push_back(i);
        ++delivered_;
        Wake(streamer_);
    }
}

void UvcCamera::StopProducer(std::unique_lock<std::mutex>& lock) {
    if (!producer_.joinable()) return;
    producerRun_ = false;
    cv_.notify_all();
    std::thread t = std::move(producer_);
    lock.unlock();
    t.join();
    lock.lock();
}

void UvcCamera::FreeBuffers() {
    if (memfd_ >= 0) close(memfd_);
    memfd_ = -1;
    memoryBytes_ = 0;
    buffers_.clear();
    incoming_.clear();
    done_.clear();
    if (streamer_ >= 0 && handles_.count(streamer_)) {
        uint64_t v;
        while (read(streamer_, &v, sizeof(v)) > 0) {
        }
    }
    streamer_ = -1;
}

}  // namespace platform
