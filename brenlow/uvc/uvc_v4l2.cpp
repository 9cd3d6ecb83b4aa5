// V4l2Camera: one capture attempt on a UVC camera through the V4L2 node
// seam: capabilities, format, rate, memory-mapped buffers, streaming and
// the capture loop that hands every buffer to FrameProcess.

#include <errno.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "uvc_device.h"
#include "uvc/uvc_stream.h"

#define LOG_TAG "UVC"
#include "elog.h"

namespace {

void FourccText(unsigned code, char out[5]) {
    for (int i = 0; i < 4; ++i) {
        char c = static_cast<char>((code >> (8 * i)) & 0xFF);
        out[i] = (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    out[4] = '\0';
}

// Frames of every capture attempt that never reach FrameProcess: a camera's
// first pictures after stream-on are often dark or half-exposed.
const int kDroppedFrames = 5;

}  // namespace

V4l2Camera::V4l2Camera() : m_bRunning(true), m_captureThread(static_cast<pthread_t>(-1)), m_bMapped(false) {
    memset(&m_capture, 0, sizeof(m_capture));
    memset(m_message, 0, sizeof(m_message));
}

V4l2Camera::~V4l2Camera() {
    m_bRunning = false;
    if (m_captureThread != 0 && m_captureThread != static_cast<pthread_t>(-1)) {
        pthread_join(m_captureThread, nullptr);
        m_captureThread = 0;
    }
    UninitDevice();
}

void V4l2Camera::uvc_debug(char level, const char* format, ...) {
    if (level != 'd' && level != 'w' && level != 'e') return;
    std::lock_guard<std::mutex> lock(m_messageMutex);
    int n = snprintf(m_message, sizeof(m_message), "%s: ", m_capture.dev_name);
    if (n < 0) n = 0;
    if (static_cast<size_t>(n) < sizeof(m_message)) {
        va_list args;
        va_start(args, format);
        vsnprintf(m_message + n, sizeof(m_message) - static_cast<size_t>(n), format, args);
        va_end(args);
    }
    // The composed line is the message, never a format.
    switch (level) {
        case 'd': log_d("%s", m_message); break;
        case 'w': log_w("%s", m_message); break;
        default: log_e("%s", m_message); break;
    }
}

int V4l2Camera::xioctl(int fd, unsigned long request, void* arg) {
    int r = -1;
    for (int attempt = 0; attempt < 100; ++attempt) {
        r = v4l2dev::Ioctl(fd, request, arg);
        if (!(r == -1 && errno == EINTR)) break;
    }
    return r;
}

int V4l2Camera::OpenDevice() {
    m_capture.fd = v4l2dev::Open(m_capture.dev_name, O_RDWR);
    return m_capture.fd;
}

unsigned V4l2Camera::GetCameraFormat(_pFormat format) {
    switch (format) {
        case FORMAT_YUYV: return V4L2_PIX_FMT_YUYV;
        case FORMAT_MJPG: return V4L2_PIX_FMT_MJPEG;
        case FORMAT_YV12: return V4L2_PIX_FMT_YVU420;
        case FORMAT_YU12: return V4L2_PIX_FMT_YUV420;
        case FORMAT_NV12: return V4L2_PIX_FMT_NV12;
        case FORMAT_NV21: return V4L2_PIX_FMT_NV21;
        case FORMAT_MPEG: return V4L2_PIX_FMT_MPEG;
        default: return 0;
    }
}

int V4l2Camera::InitDevice(_V4l2Capture* capture, _pFormat format, unsigned frameRate, unsigned width,
                           unsigned height) {
    if (capture == nullptr || frameRate == 0 || width == 0 || height == 0) {
        uvc_debug('e', "invalid parameter");
        return kInvalidParam;
    }
    v4l2_capability cap;
    memset(&cap, 0, sizeof(cap));
    if (xioctl(capture->fd, VIDIOC_QUERYCAP, &cap) == -1 || !(cap.capabilities & V4L2_CAP_VIDEO_CAPTURE) ||
        !(cap.capabilities & V4L2_CAP_STREAMING)) {
        uvc_debug('e', "VIDIOC_QUERYCAP failed!");
        return kQueryCapFailed;
    }
    v4l2_cropcap cropcap;
    memset(&cropcap, 0, sizeof(cropcap));
    cropcap.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(capture->fd, VIDIOC_CROPCAP, &cropcap) == 0) {
        v4l2_crop crop;
        memset(&crop, 0, sizeof(crop));
        crop.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        crop.c = cropcap.defrect;
        xioctl(capture->fd, VIDIOC_S_CROP, &crop);  // cameras that cannot crop refuse; that is fine
    }
    const unsigned fourcc = GetCameraFormat(format);
    if (fourcc == 0) {
        uvc_debug('e', "unknown format!");
        return kFormatFailed;
    }
    int r = AdjustV4l2Info(width, height, fourcc);
    if (r != 0) {
        uvc_debug('e', "AdjustV4l2Info error! error code:%d", r);
        return r;
    }
    r = AdjustV4l2FrameRate(frameRate);
    if (r != 0) {
        uvc_debug('e', "AdjustV4l2FrameRate error! error code:%d", r);
        return r;
    }
    r = InitMmap(capture->fd, 4);
    if (r != 0) {
        uvc_debug('e', "InitMmap error! error code:%d", r);
        return r;
    }
    m_bMapped = true;
    return 0;
}

int V4l2Camera::AdjustV4l2Info(unsigned width, unsigned height, unsigned fourcc) {
    v4l2_format fmt;
    memset(&fmt, 0, sizeof(fmt));
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.width = width;
    fmt.fmt.pix.height = height;
    fmt.fmt.pix.pixelformat = fourcc;
    fmt.fmt.pix.field = V4L2_FIELD_INTERLACED;
    xioctl(m_capture.fd, VIDIOC_S_FMT, &fmt);  // what counts is what G_FMT reports

    memset(&fmt, 0, sizeof(fmt));
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(m_capture.fd, VIDIOC_G_FMT, &fmt) == -1) return kFormatFailed;
    if (fmt.fmt.pix.width != width || fmt.fmt.pix.height != height)
        uvc_debug('w', "set v4l2_format width:%d height:%d failed! use default width:%d height:%d", width, height,
                  fmt.fmt.pix.width, fmt.fmt.pix.height);
    if (fmt.fmt.pix.pixelformat != fourcc) {
        char text[5];
        FourccText(fmt.fmt.pix.pixelformat, text);
        uvc_debug('w', "set v4l2 pixelformat failed!use default pixelformat: %s\n", text);
    }
    m_capture.width = fmt.fmt.pix.width;
    m_capture.height = fmt.fmt.pix.height;
    m_capture.bytesperline = fmt.fmt.pix.bytesperline;
    m_capture.sizeimage = fmt.fmt.pix.sizeimage;
    return 0;
}

int V4l2Camera::AdjustV4l2FrameRate(unsigned frameRate) {
    v4l2_streamparm parm;
    memset(&parm, 0, sizeof(parm));
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(m_capture.fd, VIDIOC_G_PARM, &parm) == -1) return -1;
    parm.parm.capture.timeperframe.numerator = 1;
    parm.parm.capture.timeperframe.denominator = frameRate;
    xioctl(m_capture.fd, VIDIOC_S_PARM, &parm);

    memset(&parm, 0, sizeof(parm));
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(m_capture.fd, VIDIOC_G_PARM, &parm) == -1) return -1;
    const unsigned granted = parm.parm.capture.timeperframe.denominator;
    if (granted != frameRate)
        uvc_debug('w', "set v4l2 frame_rate:%d failed!use default frame_rate: %d\n", frameRate, granted);
    m_capture.frame_rate = granted;
    return 0;
}

int V4l2Camera::InitMmap(int fd, unsigned count) {
    v4l2_requestbuffers req;
    memset(&req, 0, sizeof(req));
    req.count = count;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    if (xioctl(fd, VIDIOC_REQBUFS, &req) == -1 || req.count < 2) return kBufferFailed;

    m_capture.buffers = static_cast<_V4l2Buffer*>(calloc(req.count, sizeof(_V4l2Buffer)));
    if (m_capture.buffers == nullptr) return kNoMemory;
    m_capture.n_buffers = 0;

    int failure = 0;
    for (unsigned i = 0; i < req.count; ++i) {
        v4l2_buffer buf;
        memset(&buf, 0, sizeof(buf));
        buf.index = i;
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        if (xioctl(fd, VIDIOC_QUERYBUF, &buf) == -1) {
            failure = kBufferFailed;
            break;
        }
        m_capture.buffers[i].length = buf.length;
        void* start = v4l2dev::Mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, buf.m.offset);
        if (start == MAP_FAILED) {
            failure = kMmapFailed;
            break;
        }
        m_capture.buffers[i].start = start;
        ++m_capture.n_buffers;
    }
    if (failure == 0) return 0;

    for (unsigned i = 0; i < m_capture.n_buffers; ++i) {
        if (v4l2dev::Munmap(m_capture.buffers[i].start, m_capture.buffers[i].length) == -1)
            uvc_debug('e', "munmap buffer[%d] error!", i);
    }
    free(m_capture.buffers);
    m_capture.buffers = nullptr;
    m_capture.n_buffers = 0;
    return failure;
}

int V4l2Camera::StartDevice() {
    if (m_capture.fd <= 0) return -1;
    for (unsigned i = 0; i < m_capture.n_buffers; ++i) {
        v4l2_buffer buf;
        memset(&buf, 0, sizeof(buf));
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        buf.index = i;
        if (xioctl(m_capture.fd, VIDIOC_QBUF, &buf) == -1) uvc_debug('e', "buf[%d] VIDIOC_QBUF error!", i);
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(m_capture.fd, VIDIOC_STREAMON, &type) == -1) return kStreamOnFailed;
    return 0;
}

int V4l2Camera::GetFrame() {
    int readable = 0;
    while (m_bRunning) {
        if (m_capture.fd < 0 || m_capture.fd >= FD_SETSIZE) {
            uvc_debug('e', "select failed!");
            return -1;
        }
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(m_capture.fd, &fds);
        timeval tv = {1, 0};
        int r = select(m_capture.fd + 1, &fds, nullptr, nullptr, &tv);
        if (r == -1) {
            uvc_debug('e', "select failed!");
            return -1;
        }
        if (r == 0) {
            uvc_debug('e', "get uvc stream time out");
            return -1;
        }
        if (!FD_ISSET(m_capture.fd, &fds)) continue;

        v4l2_buffer buf;
        memset(&buf, 0, sizeof(buf));
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        if (readable < kDroppedFrames) {
            ++readable;
            if (xioctl(m_capture.fd, VIDIOC_DQBUF, &buf) == -1) {
                uvc_debug('e', "VIDIOC_DQBUF error!");
                return -1;
            }
            xioctl(m_capture.fd, VIDIOC_QBUF, &buf);
            continue;
        }
        if (xioctl(m_capture.fd, VIDIOC_DQBUF, &buf) == -1 || buf.index >= m_capture.n_buffers) {
            uvc_debug('e', "VIDIOC_DQBUF error!");
            return -1;
        }
        FrameProcess(m_capture.buffers[buf.index].start, m_capture.buffers[buf.index].length);
        if (xioctl(m_capture.fd, VIDIOC_QBUF, &buf) == -1) uvc_debug('e', "buf[%d] VIDIOC_QBUF error!", buf.index);
    }
    return 0;
}

int V4l2Camera::StopDevice() {
    if (m_capture.fd <= 0) return 0;
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    return xioctl(m_capture.fd, VIDIOC_STREAMOFF, &type) == -1 ? -1 : 0;
}

int V4l2Camera::UninitDevice() {
    if (m_bMapped) {
        m_bMapped = false;
        for (unsigned i = 0; i < m_capture.n_buffers; ++i) {
            if (v4l2dev::Munmap(m_capture.buffers[i].start, m_capture.buffers[i].length) == -1)
                uvc_debug('e', "munmap buffer[%d] error!", i);
        }
        free(m_capture.buffers);
        m_capture.buffers = nullptr;
        m_capture.n_buffers = 0;
    }
    int r = 0;
    if (m_capture.fd > 0) {
        r = v4l2dev::Close(m_capture.fd);
        if (r < 0) uvc_debug('e', "close device error!");
    }
    m_capture.fd = -1;
    return r;
}

void V4l2Camera::ShowUVCInfo() {
    uvc_debug('d', "source width:%d, height:%d, rate:%d", m_capture.width, m_capture.height, m_capture.frame_rate);
}

int V4l2Camera::SetBrightness(_V4l2Capture* capture, unsigned value) {
    if (capture == nullptr || value > 10000) return -1;
    v4l2_control ctrl;
    memset(&ctrl, 0, sizeof(ctrl));
    ctrl.id = V4L2_CID_BRIGHTNESS;
    ctrl.value = static_cast<int>(value);
    if (xioctl(capture->fd, VIDIOC_S_CTRL, &ctrl) == -1) return -1;
    capture->brightness = value;
    return 0;
}
