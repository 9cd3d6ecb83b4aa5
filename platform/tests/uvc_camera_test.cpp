// The V4L2 node seam and the stand-in USB camera behind it.

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include "testing/temp_root.h"
#include "uvc_camera.h"
#include "uvc_device.h"

namespace {

using platform::UvcCamera;

class UvcCameraTest : public box::testing::BoxTest {};

bool Readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) == 1;
}

TEST_F(UvcCameraTest, NodeFileFollowsPlugAndOtherPathsAreRealFiles) {
    UvcCamera cam("/dev/video0");
    EXPECT_FALSE(root_.Exists("/dev/video0"));
    errno = 0;
    EXPECT_EQ(-1, v4l2dev::Open("/dev/video0", O_RDWR));
    EXPECT_EQ(ENOENT, errno);
    cam.Plug();
    EXPECT_TRUE(root_.Exists("/dev/video0"));
    int fd = v4l2dev::Open("/dev/video0", O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(1u, cam.OpenHandles());
    cam.Unplug();
    EXPECT_FALSE(root_.Exists("/dev/video0"));
    v4l2_capability cap{};
    EXPECT_EQ(-1, v4l2dev::Ioctl(fd, VIDIOC_QUERYCAP, &cap));
    EXPECT_EQ(ENODEV, errno);
    EXPECT_EQ(0, v4l2dev::Close(fd));
    EXPECT_EQ(0u, cam.OpenHandles());

    // A path no stand-in answers for is the file under the box root.
    ASSERT_TRUE(root_.WriteFile("/dev/video1", ""));
    int plain = v4l2dev::Open("/dev/video1", O_RDWR);
    ASSERT_GE(plain, 0);
    EXPECT_EQ(-1, v4l2dev::Ioctl(plain, VIDIOC_QUERYCAP, &cap));
    EXPECT_EQ(ENOTTY, errno);
    EXPECT_EQ(0, v4l2dev::Close(plain));
}

TEST_F(UvcCameraTest, StreamsNumberedYuyvPicturesIntoMappedBuffers) {
    platform::UvcCameraOptions o;
    o.formats = {V4L2_PIX_FMT_YUYV};
    o.sizes = {{320, 240}};
    o.frameRates = {30};
    UvcCamera cam("/dev/video0", o);
    cam.Plug();
    int fd = v4l2dev::Open("/dev/video0", O_RDWR);
    ASSERT_GE(fd, 0);
    v4l2_requestbuffers req{};
    req.count = 3;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    ASSERT_EQ(0, v4l2dev::Ioctl(fd, VIDIOC_REQBUFS, &req));
    ASSERT_EQ(3u, req.count);
    // The format cannot change while buffers exist.
    v4l2_format f{};
    f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    EXPECT_EQ(-1, v4l2dev::Ioctl(fd, VIDIOC_S_FMT, &f));
    EXPECT_EQ(EBUSY, errno);

    void* maps[3];
    size_t length = 0;
    for (unsigned i = 0; i < 3; ++i) {
        v4l2_buffer b{};
        b.index = i;
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        ASSERT_EQ(0, v4l2dev::Ioctl(fd, VIDIOC_QUERYBUF, &b));
        length = b.length;
        maps[i] = v4l2dev::Mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, b.m.offset);
        ASSERT_NE(MAP_FAILED, maps[i]);
        ASSERT_EQ(0, v4l2dev::Ioctl(fd, VIDIOC_QBUF, &b));
        EXPECT_EQ(-1, v4l2dev::Ioctl(fd, VIDIOC_QBUF, &b));  // queued twice
    }
    EXPECT_EQ(320u * 240u * 2u, length);
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    ASSERT_EQ(0, v4l2dev::Ioctl(fd, VIDIOC_STREAMON, &type));
    for (long expect = 0; expect < 6; ++expect) {
        ASSERT_TRUE(Readable(fd, 1000));
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        ASSERT_EQ(0, v4l2dev::Ioctl(fd, VIDIOC_DQBUF, &b));
        ASSERT_LT(b.index, 3u);
        EXPECT_EQ(static_cast<uint32_t>(expect), b.sequence);
        EXPECT_EQ(320u * 240u * 2u, b.bytesused);
        EXPECT_EQ(expect, UvcCamera::FrameNumber(static_cast<uint8_t*>(maps[b.index]), b.bytesused));
        ASSERT_EQ(0, v4l2dev::Ioctl(fd, VIDIOC_QBUF, &b));
    }
    ASSERT_EQ(0, v4l2dev::Ioctl(fd, VIDIOC_STREAMOFF, &type));
    EXPECT_FALSE(cam.Streaming());
    EXPECT_FALSE(Readable(fd, 100));
    for (void* m : maps) EXPECT_EQ(0, v4l2dev::Munmap(m, length));
    EXPECT_EQ(0, v4l2dev::Close(fd));
}

}  // namespace
