#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "devices.h"
#include "hifb.h"
#include "mpp_test_util.h"
#include "sample_comm.h"

namespace {

using mpptest::MppTest;
using DevicesTest = MppTest;
using platform::VsyncLine;
using platform::VsyncRecord;

// Reads one record, waiting at most `ms`; false on time-out.
bool ReadRecord(int fd, void* rec, size_t len, int ms) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) != 1) return false;
    return read(fd, rec, len) == static_cast<ssize_t>(len);
}

TEST_F(DevicesTest, SteppedSyncReachesEveryReaderWithCountingFrameNumbers) {
    int a = platform::DeviceOpen("/dev/interrupt0", O_RDONLY);
    int b = platform::DeviceOpen("/dev/interrupt4", O_RDONLY);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    VsyncRecord rec{};
    EXPECT_FALSE(ReadRecord(a, &rec, sizeof rec, 20));  // nothing until a sync
    uint64_t before = platform::VsyncCount(VsyncLine::kDisplay);
    uint32_t first = 0;
    for (int i = 0; i < 3; ++i) {
        platform::StepVsync(VsyncLine::kDisplay);
        ASSERT_TRUE(ReadRecord(a, &rec, sizeof rec, 1000));
        if (i == 0) first = rec.frame_num;
        EXPECT_EQ(rec.frame_num, (first + i) % 60);
        EXPECT_GT(rec.sec, 0);
        ASSERT_TRUE(ReadRecord(b, &rec, sizeof rec, 1000));
        EXPECT_EQ(rec.frame_num, (first + i) % 60);
    }
    EXPECT_EQ(first, before % 60);
    // A late reader gets the pending record, not a backlog.
    platform::StepVsync(VsyncLine::kDisplay, 5);
    ASSERT_TRUE(ReadRecord(a, &rec, sizeof rec, 1000));
    EXPECT_FALSE(ReadRecord(a, &rec, sizeof rec, 20));
    // The frame counter wraps at 60.
    platform::StepVsync(VsyncLine::kDisplay, 60);
    ASSERT_TRUE(ReadRecord(b, &rec, sizeof rec, 1000));
    EXPECT_LT(rec.frame_num, 60u);
    platform::DeviceClose(a);
    platform::DeviceClose(b);
    platform::StepVsync(VsyncLine::kDisplay);  // closed readers are dropped quietly
}

TEST_F(DevicesTest, DisplaySyncsComeAtTheTimingsRate) {
    VO_PUB_ATTR_S pub{};
    pub.enIntfType = VO_INTF_HDMI;
    pub.enIntfSync = VO_OUTPUT_1080P50;
    ASSERT_EQ(SAMPLE_COMM_VO_StartDev(0, &pub), HI_SUCCESS);
    EXPECT_EQ(platform::VsyncRate(VsyncLine::kDisplay), 50u);
    int fd = platform::DeviceOpen("/dev/interrupt0", O_RDONLY);
    ASSERT_GE(fd, 0);
    platform::SetVsyncManual(false);
    VsyncRecord rec{};
    ASSERT_TRUE(ReadRecord(fd, &rec, sizeof rec, 1000));
    auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < 10; ++n) ASSERT_TRUE(ReadRecord(fd, &rec, sizeof rec, 1000));
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    platform::SetVsyncManual(true);
    // Ten periods of 20 ms, with room for a loaded machine.
    EXPECT_GT(ms, 170.0);
    EXPECT_LT(ms, 400.0);
    platform::DeviceClose(fd);
}

TEST_F(DevicesTest, AudioTimerGivesFourByteTicks) {
    int fd = platform::DeviceOpen("/dev/audiotimer", O_RDWR | O_TRUNC);
    ASSERT_GE(fd, 0);
    platform::StepVsync(VsyncLine::kAudio);
    uint32_t tick = 0;
    ASSERT_TRUE(ReadRecord(fd, &tick, sizeof tick, 1000));
    EXPECT_EQ(tick, platform::VsyncCount(VsyncLine::kAudio));
    platform::DeviceClose(fd);
}

TEST_F(DevicesTest, FramebufferTakesTheSetUpSequenceAndRejectsBadGeometry) {
    int fd = platform::DeviceOpen("/dev/fb0", O_RDWR);
    ASSERT_GE(fd, 0);
    fb_var_screeninfo var{};
    ASSERT_EQ(platform::DeviceIoctl(fd, FBIOGET_VSCREENINFO, &var), 0);
    var.xres = 1920;
    var.yres = 1080;
    var.xres_virtual = 3840;
    var.yres_virtual = 2160;
    var.bits_per_pixel = 32;
    ASSERT_EQ(platform::DeviceIoctl(fd, FBIOPUT_VSCREENINFO, &var), 0);
    HIFB_POINT_S origin{960, 540};
    ASSERT_EQ(platform::DeviceIoctl(fd, FBIOPUT_SCREEN_ORIGIN_HIFB, &origin), 0);
    HIFB_LAYER_INFO_S layer{};
    ASSERT_EQ(platform::DeviceIoctl(fd, FBIOGET_LAYER_INFO, &layer), 0);
    layer.BufMode = HIFB_LAYER_BUF_NONE;
    layer.u32Mask = HIFB_LAYERMASK_BUFMODE;
    ASSERT_EQ(platform::DeviceIoctl(fd, FBIOPUT_LAYER_INFO, &layer), 0);
    HIFB_DDRZONE_S zone{0, 15};
    ASSERT_EQ(platform::DeviceIoctl(fd, FBIOPUT_MDDRDETECT_HIFB, &zone), 0);
    HI_BOOL on = HI_TRUE;
    ASSERT_EQ(platform::DeviceIoctl(fd, FBIOPUT_COMPRESSION_HIFB, &on), 0);
    HIFB_LAYER_INFO_S back{};
    ASSERT_EQ(platform::DeviceIoctl(fd, FBIOGET_LAYER_INFO, &back), 0);
    EXPECT_EQ(back.BufMode, HIFB_LAYER_BUF_NONE);
    fb_fix_screeninfo fix{};
    ASSERT_EQ(platform::DeviceIoctl(fd, FBIOGET_FSCREENINFO, &fix), 0);
    EXPECT_EQ(fix.smem_len, 3840u * 2160u * 4u);
    void* mem = mmap(nullptr, fix.smem_len, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(mem, MAP_FAILED);
    munmap(mem, fix.smem_len);
    var.xoffset = 3000;  // visible area would leave the virtual screen
    EXPECT_EQ(platform::DeviceIoctl(fd, FBIOPUT_VSCREENINFO, &var), -1);
    EXPECT_EQ(platform::DeviceIoctl(fd, 0x12345678, &var), -1);
    EXPECT_EQ(platform::DeviceClose(fd), 0);
}

TEST_F(DevicesTest, CodecRequestsAreRecordedAndWatchdogFeedsCounted) {
    platform::ClearDeviceJournal();
    int fd = platform::DeviceOpen("/dev/tlv320aic31b", O_RDWR);
    ASSERT_GE(fd, 0);
    uint32_t arg[4] = {15, 1, 0, 0};
    ASSERT_EQ(platform::DeviceIoctl(fd, 80, arg), 0);
    platform::DeviceClose(fd);
    auto j = platform::DeviceIoctlJournal();
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0].path, "/dev/tlv320aic31b");
    EXPECT_EQ(j[0].request, 80u);
    EXPECT_EQ(j[0].value, 15u);

    int dog = platform::DeviceOpen("/dev/watchdog", O_WRONLY);
    ASSERT_GE(dog, 0);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(write(dog, "1", 1), 1);
    platform::DeviceClose(dog);
    EXPECT_EQ(platform::WatchdogFeeds(), 3);
    EXPECT_TRUE(root_.Exists("/dev/watchdog"));  // under the root, never the host's
}

TEST_F(DevicesTest, NetlinkEventsReachSubscribersOfTheirGroup) {
    int fd = platform::NetlinkOpen(21, 5);
    int other = platform::NetlinkOpen(21, 2);
    ASSERT_GE(fd, 0);
    unsigned char msg[16 + 24] = {};
    msg[0] = sizeof msg;
    int32_t w = 1920;
    std::memcpy(msg + 16, &w, 4);
    EXPECT_EQ(platform::InjectNetlinkEvent(21, 5, msg, sizeof msg), 1);
    unsigned char got[1040];
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 1000), 1);
    ASSERT_EQ(recv(fd, got, sizeof got, 0), static_cast<ssize_t>(sizeof msg));
    EXPECT_EQ(std::memcmp(got, msg, sizeof msg), 0);
    pollfd q{other, POLLIN, 0};
    EXPECT_EQ(poll(&q, 1, 20), 0);
    close(fd);
    close(other);
    EXPECT_EQ(platform::InjectNetlinkEvent(21, 5, msg, sizeof msg), 0);  // closed: dropped
}

// A running program listens; the test injects from its own process.
TEST_F(DevicesTest, NetlinkEventsReachAListenerInAnotherProcess) {
    int ready[2], back[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(back), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int fd = platform::NetlinkOpen(21, 1u << 4);
        char ok = fd >= 0 ? 'y' : 'n';
        if (write(ready[1], &ok, 1) != 1) _exit(2);
        pollfd p{fd, POLLIN, 0};
        unsigned char got[1040];
        ssize_t n = poll(&p, 1, 30000) == 1 ? recv(fd, got, sizeof got, 0) : -1;
        if (n > 0 && write(back[1], got, static_cast<size_t>(n)) != n) _exit(2);
        _exit(n > 0 ? 0 : 1);
    }
    close(ready[1]);
    close(back[1]);
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    unsigned char msg[16 + 24] = {};
    const int32_t body[6] = {1280, 720, 60, 0, 0, 48000};
    std::memcpy(msg + 16, body, sizeof body);
    EXPECT_EQ(platform::InjectNetlinkEvent(21, 2, msg, sizeof msg), 0) << "another group";
    EXPECT_EQ(platform::InjectNetlinkEvent(22, 5, msg, sizeof msg), 0) << "another protocol";
    EXPECT_EQ(platform::InjectNetlinkEvent(21, 5, msg, sizeof msg), 1);
    unsigned char got[sizeof msg] = {};
    size_t have = 0;
    while (have < sizeof got) {
        ssize_t n = read(back[0], got + have, sizeof got - have);
        if (n <= 0) break;
        have += static_cast<size_t>(n);
    }
    EXPECT_EQ(have, sizeof msg);
    EXPECT_EQ(std::memcmp(got, msg, sizeof msg), 0);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(ready[0]);
    close(back[0]);
    // The listener's process has ended: nothing is reached, and nothing of
    // it stays under the root.
    EXPECT_EQ(platform::InjectNetlinkEvent(21, 5, msg, sizeof msg), 0);
    EXPECT_EQ(rmdir(root_.Host("/.box/netlink").c_str()), 0);
}

}  // namespace
