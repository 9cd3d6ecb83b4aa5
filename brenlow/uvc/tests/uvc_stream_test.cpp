// USB-camera mode end to end on the software platform: the stand-in camera's
// MJPEG pictures are decoded, scaled and encoded, and arrive as RTSP streams
// (ffprobe), stream packets and snapshot datagrams on loopback; unplugging
// and re-plugging the camera restarts the encoders and the RTSP streams.

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shell/global.h"
#include "media/himpp_master.h"
#include "interface_names.h"
#include "testing/log_capture.h"
#include "mpi_sys.h"
#include "mpi_venc.h"
#include "mpi_vb.h"
#include "mpp_core.h"
#include "singleton.h"
#include "shell/software_config.h"
#include "testing/temp_root.h"
#include "udp_socket.h"
#include "uvc_camera.h"
#include "uvc/uvc_stream.h"
#include "testing/run_tool.h"
#include "testing/media_platform.h"

using box::testing::LogCapture;

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr unsigned kMainPort = 46100;
constexpr unsigned kSnapPort = 46101;
constexpr unsigned kGroupPort = 46102;

int BindUdp(const char* ip, unsigned port, const char* group = nullptr) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    int big = 8 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &big, sizeof(big));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = inet_addr(group ? group : ip);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        close(fd);
        return -1;
    }
    if (group) {
        ip_mreq m{};
        m.imr_multiaddr.s_addr = inet_addr(group);
        m.imr_interface.s_addr = inet_addr("127.0.0.1");
        setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof(m));
    }
    return fd;
}

// Datagrams that arrive within `ms`, at most `max`.
std::vector<Bytes> Receive(int fd, int ms, size_t max = 100000) {
    std::vector<Bytes> out;
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (out.size() < max) {
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, left) <= 0) continue;
        uint8_t buf[4096];
        ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n > 0) out.emplace_back(buf, buf + n);
    }
    return out;
}

void Drain(int fd) {
    uint8_t buf[4096];
    while (recv(fd, buf, sizeof(buf), MSG_DONTWAIT) > 0) {
    }
}

// Reads and drops datagrams until none has come for `gapMs`; false when the
// sender is still going at `deadlineMs`. What was sent before a change took
// effect (a picture already on its way) is gone after it.
bool DrainUntilQuiet(int fd, int gapMs, int deadlineMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(deadlineMs);
    while (Clock::now() < end) {
        if (Receive(fd, gapMs, 1).empty()) return true;
    }
    return false;
}

struct Frame {
    Bytes data;
    Bytes header;  // of its first packet
};

// Whole frames from stream packets: consecutive packets of one counter with
// indexes 0 .. count-1.
std::vector<Frame> Reassemble(const std::vector<Bytes>& packets) {
    std::vector<Frame> frames;
    Frame cur;
    unsigned expect = 0, count = 0;
    int counter = -1;
    for (const Bytes& p : packets) {
        if (p.size() < 16 || p[0] != 'V' || p[1] != 'N') continue;
        unsigned c = p[3] | (p[4] << 8), i = p[5] | (p[6] << 8);
        if (i == 0) {
            cur = Frame();
            cur.header.assign(p.begin(), p.begin() + 16);
            counter = p[2];
            count = c;
            expect = 0;
        }
        if (p[2] != counter || i != expect || c != count) {
            counter = -1;
            continue;
        }
        cur.data.insert(cur.data.end(), p.begin() + 16, p.end());
        if (++expect == count) {
            frames.push_back(cur);
            counter = -1;
        }
    }
    return frames;
}

// Stream packets until at least `minFrames` whole frames are in or the time
// is up; the packets and their frames.
std::vector<Frame> CollectFrames(int fd, size_t minFrames, int timeoutMs, std::vector<Bytes>* packetsOut = nullptr) {
    std::vector<Bytes> packets;
    std::vector<Frame> frames;
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (frames.size() < minFrames && Clock::now() < end) {
        std::vector<Bytes> more = Receive(fd, 200);
        packets.insert(packets.end(), more.begin(), more.end());
        frames = Reassemble(packets);
    }
    if (packetsOut) *packetsOut = packets;
    return frames;
}

std::string Run(const std::string& cmd) {
    return box::testing::RunShell(cmd, 25000).output;
}

std::string Probe(const std::string& target) {
    // A live stream is judged from its first second.
    const std::string live = target.compare(0, 7, "rtsp://") == 0 ? "-analyzeduration 1000000 " : "";
    return Run("ffprobe -v error " + live + "-show_entries stream=codec_name,width,height -of compact " + target);
}

int ThreadCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

template <typename Pred>
bool WaitUntil(Pred pred, int ms) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pred();
}

class UvcStreamTest : public box::testing::BoxTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::testing::StartMediaPlatform({{{platform::testing::kFullPictureBlock, 32}}}));
        box::SetInterfaceName("eth0", "lo");
        g_shell.gFrameID = 42;
        g_shell.gMltTTL = 1;
        typedef SoftwareConfig C;
        std::shared_ptr<SoftwareConfig> cfg = Singleton<SoftwareConfig>::instance();
        cfg->SetConfig(C::kEth0Ip, "127.0.0.1");
        cfg->SetConfig(C::kUVC_M_McastEnable, 1);
        cfg->SetConfig(C::kUVC_M_McastIpAddr, "127.0.0.1");
        cfg->SetConfig(C::kUVC_M_McastPort, static_cast<int>(kMainPort));
        cfg->SetConfig(C::kUVC_S0_VENC_Type, 265);
        cfg->SetConfig(C::kUVC_S0_VENC_W, 320);
        cfg->SetConfig(C::kUVC_S0_VENC_H, 180);
        cfg->SetConfig(C::kUVC_SnapMcastEnable, 1);
        cfg->SetConfig(C::kUVC_SnapMcastIpAddr, "127.0.0.1");
        cfg->SetConfig(C::kUVC_SnapMcastPort, static_cast<int>(kSnapPort));
        cfg->SetConfig(C::kUVC_SnapPackLen, 500);
        cfg->SetConfig(C::kUVC_SnapPackInterval, 0);
        cfg->SetConfig(C::kUVC_SnapFrmRate, 5);
        // Settings a test may change.
        cfg->SetConfig(C::kUVC_M_VENC_SAME_INPUT, 1);
        cfg->SetConfig(C::kUVC_M_VENC_W, 1920);
        cfg->SetConfig(C::kUVC_M_VENC_H, 1080);
        cfg->SetConfig(C::kUVC_M_DstFrmRate, 60);
        cfg->SetConfig(C::kUVC_S0_VENC_En, 1);
        cfg->SetConfig(C::kUVC_SnapEnable, 1);
    }
    void TearDown() override {
        platform::testing::StopMediaPlatform();
        mpp::ResetPlatform();
    }

    static platform::UvcCameraOptions SmallCamera() {
        platform::UvcCameraOptions o;
        o.sizes = {{640, 360}};
        o.frameRates = {30};
        return o;
    }

    LogCapture log_;
};

TEST_F(UvcStreamTest, CameraPicturesArriveAsStreamPacketsSnapshotsAndRtsp) {
    int mainFd = BindUdp("127.0.0.1", kMainPort);
    int snapFd = BindUdp("127.0.0.1", kSnapPort);
    ASSERT_GE(mainFd, 0);
    ASSERT_GE(snapFd, 0);
    platform::UvcCamera cam("/dev/video0", SmallCamera());
    cam.Plug();
    {
        HiUVC uvc("/dev/video0", 63, 0, 0, 1, 3);
        ASSERT_EQ(0, uvc.StartUVCLoop());
        EXPECT_EQ(0, uvc.StartUVCLoop());  // already running: nothing new

        // Stream packets of the main stream.
        std::vector<Bytes> packets;
        std::vector<Frame> frames = CollectFrames(mainFd, 12, 15000, &packets);
        ASSERT_GE(frames.size(), 12u) << packets.size() << " packets";
        for (const Bytes& p : packets) {
            ASSERT_GE(p.size(), 17u);
            EXPECT_LE(p.size(), 1316u);
            EXPECT_EQ(42, p[7]);  // the frame id
            EXPECT_EQ(30, p[9]);
            EXPECT_EQ(640, p[10] | (p[11] << 8));
            EXPECT_EQ(360, p[12] | (p[13] << 8));
            EXPECT_EQ(0, p[14]);
            EXPECT_EQ('V', p[15]);
            EXPECT_EQ(0, p[8] & 0x02);  // H.264
        }
        for (size_t i = 1; i < frames.size(); ++i)
            EXPECT_EQ(static_cast<uint8_t>(frames[i - 1].header[2] + 1), frames[i].header[2]);
        size_t firstKey = frames.size();
        for (size_t i = 0; i < frames.size(); ++i)
            if (frames[i].header[8] & 0x01) {
                firstKey = i;
                break;
            }
        ASSERT_LT(firstKey, frames.size());
        std::string all;
        for (size_t i = firstKey; i < frames.size(); ++i)
            all.append(reinterpret_cast<const char*>(frames[i].data.data()), frames[i].data.size());
        ASSERT_TRUE(root_.WriteFile("/tmp/main.h264", all));
        std::string probe = Probe("-f h264 " + root_.Host("/tmp/main.h264"));
        EXPECT_NE(std::string::npos, probe.find("codec_name=h264|width=640|height=360")) << probe;

        // Snapshot datagrams: pieces of 500 bytes, the last only what is left.
        std::map<uint32_t, Bytes> picture;
        uint32_t count = 0;
        bool whole = false;
        auto end = Clock::now() + std::chrono::seconds(10);
        while (!whole && Clock::now() < end) {
            for (const Bytes& d : Receive(snapFd, 200)) {
                ASSERT_GE(d.size(), 9u);
                uint32_t c, i;
                memcpy(&c, d.data(), 4);
                memcpy(&i, d.data() + 4, 4);
                if (i == 0) {
                    picture.clear();
                    count = c;
                }
                if (i + 1 < c) {
                    EXPECT_EQ(508u, d.size());
                }
                EXPECT_LE(d.size(), 508u);
                picture[i] = Bytes(d.begin() + 8, d.end());
                if (count != 0 && picture.size() == count && i + 1 == count) {
                    whole = true;
                    break;
                }
            }
        }
        ASSERT_TRUE(whole);
        std::string jpeg;
        for (auto& kv : picture) jpeg.append(reinterpret_cast<const char*>(kv.second.data()), kv.second.size());
        EXPECT_EQ(0xD9, static_cast<uint8_t>(jpeg.back()));  // ends at the end marker, nothing stale behind it
        ASSERT_TRUE(root_.WriteFile("/tmp/snap.jpg", jpeg));
        probe = Probe(root_.Host("/tmp/snap.jpg"));
        EXPECT_NE(std::string::npos, probe.find("codec_name=mjpeg|width=320|height=180")) << probe;

        // RTSP streams "/0" and "/1" (the sub stream as H.265).
        probe = Probe("rtsp://127.0.0.1:554/0");
        EXPECT_NE(std::string::npos, probe.find("codec_name=h264|width=640|height=360")) << probe;
        probe = Probe("rtsp://127.0.0.1:554/1");
        EXPECT_NE(std::string::npos, probe.find("codec_name=hevc|width=320|height=180")) << probe;

        // The camera granted 640 x 360 at 30 for the 1280 x 720 at 25 asked.
        EXPECT_TRUE(log_.WaitFor("/dev/video0: source width:640, height:360, rate:30"));
        EXPECT_EQ(-1, uvc.VencChnStop(3));
        EXPECT_EQ(-1, uvc.VencChnStart(2));
    }
    // Every thread has ended and the camera is closed.
    EXPECT_EQ(0u, cam.OpenHandles());
    EXPECT_TRUE(log_.WaitFor("[GetVenc] pthread exit"));
    EXPECT_TRUE(log_.WaitFor("[GetSnap] pthread exit"));
    EXPECT_TRUE(log_.WaitFor("[doLoop] pthread exit"));
    close(mainFd);
    close(snapFd);
}

TEST_F(UvcStreamTest, ReplugRestartsEncodersAndRtspStreams) {
    int mainFd = BindUdp("127.0.0.1", kMainPort);
    ASSERT_GE(mainFd, 0);
    platform::UvcCamera cam("/dev/video0", SmallCamera());
    cam.Plug();
    HiUVC uvc("/dev/video0", 63, 0, 0, 1, 3);
    ASSERT_EQ(0, uvc.StartUVCLoop());
    ASSERT_FALSE(CollectFrames(mainFd, 1, 10000).empty());
    const int threads = ThreadCount();
    std::shared_ptr<server_rtsp> table = Singleton<HimppMaster>::instance()->rtspServer;
    ASSERT_TRUE(table);
    EXPECT_EQ(2, table->streamCount);
    EXPECT_GE(table->streamHandle[0], 0);
    EXPECT_GE(table->streamHandle[1], 0);
    EXPECT_EQ(2, table->videoType[1]);

    cam.Unplug();
    EXPECT_TRUE(log_.WaitFor("VIDIOC_DQBUF error!", 3000));
    EXPECT_TRUE(log_.WaitFor("open device failed, retry after 2 sec", 3000));
    // Whatever was still being encoded has gone out; then nothing more.
    ASSERT_TRUE(DrainUntilQuiet(mainFd, 1000, 20000));
    EXPECT_TRUE(Receive(mainFd, 300).empty());

    log_.Clear();
    const unsigned opens = cam.OpenCount();
    cam.Plug();
    ASSERT_TRUE(WaitUntil([&] { return cam.OpenCount() > opens && cam.Streaming(); }, 8000));
    // A new encoder: the first frame after the restart is a key frame.
    std::vector<Frame> frames = CollectFrames(mainFd, 1, 10000);
    ASSERT_FALSE(frames.empty());
    EXPECT_TRUE(frames[0].header[8] & 0x01);
    std::string probe = Probe("rtsp://127.0.0.1:554/0");
    EXPECT_NE(std::string::npos, probe.find("codec_name=h264|width=640|height=360")) << probe;
    EXPECT_EQ(threads, ThreadCount());
    EXPECT_EQ(0, uvc.StartUVCLoop());
    EXPECT_EQ(threads, ThreadCount());
    close(mainFd);
}

TEST_F(UvcStreamTest, McastAddressChangeAndCommandRestartWhileStreaming) {
    int mainFd = BindUdp("127.0.0.1", kMainPort);
    int groupFd = BindUdp("127.0.0.1", kGroupPort, "239.1.2.3");
    ASSERT_GE(groupFd, 0);
    platform::UvcCamera cam("/dev/video0", SmallCamera());
    cam.Plug();
    HiUVC uvc("/dev/video0", 63, 0, 0, 1, 3);
    ASSERT_EQ(0, uvc.StartUVCLoop());
    ASSERT_FALSE(CollectFrames(mainFd, 1, 10000).empty());

    MCAST_STREAM_PARAM_S m{};
    m.bEnable = 1;
    snprintf(m.szIp, sizeof(m.szIp), "%s", "239.1.2.3");
    m.s32Port = static_cast<int>(kGroupPort);
    uvc.SetVencMcastStreamParam(0, m);
    std::vector<Frame> after = CollectFrames(groupFd, 1, 10000);
    ASSERT_FALSE(after.empty());

    // Snapshot multicast off: pictures are still taken, none is sent.
    int snapFd = BindUdp("127.0.0.1", kSnapPort);
    ASSERT_FALSE(Receive(snapFd, 15000, 1).empty());
    MCAST_STREAM_PARAM_S off{};
    snprintf(off.szIp, sizeof(off.szIp), "%s", "127.0.0.1");
    off.s32Port = static_cast<int>(kSnapPort);
    uvc.SetVencMcastStreamParam(2, off);
    // Pictures come 20 a second: a one-second gap means the sending stopped.
    ASSERT_TRUE(DrainUntilQuiet(snapFd, 1000, 20000));
    EXPECT_TRUE(Receive(snapFd, 800).empty());
    close(snapFd);
    // The counter goes on without a reset.
    EXPECT_NE(1, after[0].header[2]);
    EXPECT_EQ(0, uvc.GetStreamParam(0).s32McastChanged);

    // The command thread restarts the main encoder at another size while
    // the capture thread feeds it.
    VENC_INFO_S info{};
    info.s32PayloadType = 96;
    info.s32DstWidth = 320;
    info.s32DstHeight = 180;
    info.s32Gop = 10;
    info.s32BitRate = 2000;
    info.s32DstFrmRate = 15;
    info.s32SameInput = 0;
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(0, uvc.VencChnStop(0));
        uvc.SetVencStreamParam(0, info);
        EXPECT_EQ(0, uvc.VencChnStart(0));
    }
    Drain(groupFd);
    std::vector<Frame> resized = CollectFrames(groupFd, 3, 10000);
    ASSERT_FALSE(resized.empty());
    EXPECT_EQ(320, resized.back().header[10] | (resized.back().header[11] << 8));
    EXPECT_EQ(15, resized.back().header[9]);
    close(mainFd);
    close(groupFd);
}

TEST_F(UvcStreamTest, EncodersFollowTheCameraAndDisabledStreamsStayOff) {
    typedef SoftwareConfig C;
    std::shared_ptr<SoftwareConfig> cfg = Singleton<SoftwareConfig>::instance();
    cfg->SetConfig(C::kUVC_M_VENC_SAME_INPUT, 0);
    cfg->SetConfig(C::kUVC_M_VENC_W, 1920);
    cfg->SetConfig(C::kUVC_M_VENC_H, 1080);
    cfg->SetConfig(C::kUVC_M_DstFrmRate, 60);
    cfg->SetConfig(C::kUVC_S0_VENC_En, 0);
    cfg->SetConfig(C::kUVC_SnapEnable, 0);
    int mainFd = BindUdp("127.0.0.1", kMainPort);
    platform::UvcCamera cam("/dev/video0", SmallCamera());
    cam.Plug();
    {
        HiUVC uvc("/dev/video0", 63, 0, 0, 1, 3);
        ASSERT_EQ(0, uvc.StartUVCLoop());
        std::vector<Frame> frames = CollectFrames(mainFd, 1, 10000);
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(640, frames[0].header[10] | (frames[0].header[11] << 8));
        EXPECT_EQ(360, frames[0].header[12] | (frames[0].header[13] << 8));
        EXPECT_EQ(30, frames[0].header[9]);
        const UVC_STREAM_PARAM_S main = uvc.GetStreamParam(0);
        EXPECT_EQ(640, main.s32DstWidth);
        EXPECT_EQ(360, main.s32DstHeight);
        EXPECT_EQ(30, main.s32DstFrmRate);
        EXPECT_EQ(30, main.s32SrcFrmRate);
        // No sub or snapshot encoder was made.
        EXPECT_LT(HI_MPI_VENC_GetFd(1), 0);
        EXPECT_LT(HI_MPI_VENC_GetFd(3), 0);
    }
    close(mainFd);
}

// ---------------------------------------------------------------- wire forms

class UvcWireTest : public box::testing::BoxTest {};

TEST_F(UvcWireTest, StreamPacketSplitsAndFlags) {
    int fd = BindUdp("127.0.0.1", kMainPort);
    UDPSocket s;
    ASSERT_GE(s.CreateUDPClient(nullptr, 0, false, false), 0);
    struct Case {
        int length;
        int payload;
        uint8_t byte4;
        std::vector<size_t> sizes;
        uint8_t flags;
    };
    const Case cases[] = {
        {2600, 96, 0x61, {1316, 1316}, 0},
        {2601, 96, 0x67, {1316, 1316, 17}, 1},
        {100, 265, 0x40, {116}, 3},
        {1300, 265, 0x26, {1316}, 2},
        {0, 96, 0x67, {}, 0},
    };
    unsigned counter = 7;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.length);
        Bytes frame(static_cast<size_t>(std::max(k.length, 5)), 0xAB);
        frame[0] = frame[1] = frame[2] = 0;
        frame[3] = 1;
        frame[4] = k.byte4;
        const unsigned before = counter;
        EXPECT_EQ(0, HiUVC::H26xDataSendto(frame.data(), k.length, k.payload, 300, 1920, 1080, counter, s,
                                           "127.0.0.1", kMainPort, 0x1234));
        EXPECT_EQ(before + 1, counter);  // advanced even when nothing is sent
        std::vector<Bytes> got = Receive(fd, k.sizes.empty() ? 100 : 1000, k.sizes.size());
        ASSERT_EQ(k.sizes.size(), got.size());
        for (size_t i = 0; i < got.size(); ++i) {
            const Bytes& p = got[i];
            EXPECT_EQ(k.sizes[i], p.size());
            EXPECT_EQ(static_cast<uint8_t>(counter), p[2]);
            EXPECT_EQ(k.sizes.size(), static_cast<size_t>(p[3] | (p[4] << 8)));
            EXPECT_EQ(i, static_cast<size_t>(p[5] | (p[6] << 8)));
            EXPECT_EQ(0x34, p[7]);
            EXPECT_EQ(k.flags, p[8]);
            EXPECT_EQ(300 & 0xFF, p[9]);
            EXPECT_EQ(1920, p[10] | (p[11] << 8));
            EXPECT_EQ(1080, p[12] | (p[13] << 8));
            EXPECT_EQ('V', p[15]);
        }
    }
    close(fd);
}

TEST_F(UvcWireTest, SnapshotPieces) {
    int fd = BindUdp("127.0.0.1", kSnapPort);
    UDPSocket s;
    ASSERT_GE(s.CreateUDPClient(nullptr, 0, false, false), 0);
    struct Case {
        int length;
        int packLen;
        std::vector<size_t> sizes;
    };
    const Case cases[] = {
        {2500, 1200, {1208, 1208, 108}},
        {2500, 1500, {1208, 1208, 108}},
        {2500, 500, {508, 508, 508, 508, 508}},
        {2501, 500, {508, 508, 508, 508, 508, 9}},
        {2500, 0, {}},
        {0, 1200, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.length) + "/" + std::to_string(k.packLen));
        Bytes picture(static_cast<size_t>(k.length) + 1);
        for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i * 7);
        EXPECT_EQ(0, HiUVC::SendSnap(picture.data(), k.length, k.packLen, 200, s, "127.0.0.1", kSnapPort));
        std::vector<Bytes> got = Receive(fd, k.sizes.empty() ? 100 : 1000, k.sizes.size());
        ASSERT_EQ(k.sizes.size(), got.size());
        Bytes joined;
        for (size_t i = 0; i < got.size(); ++i) {
            uint32_t c, idx;
            memcpy(&c, got[i].data(), 4);
            memcpy(&idx, got[i].data() + 4, 4);
            EXPECT_EQ(k.sizes.size(), c);
            EXPECT_EQ(i, idx);
            EXPECT_EQ(k.sizes[i], got[i].size());
            joined.insert(joined.end(), got[i].begin() + 8, got[i].end());
        }
        if (!k.sizes.empty()) {
            EXPECT_EQ(Bytes(picture.begin(), picture.begin() + k.length), joined);
        }
    }
    close(fd);
}

TEST_F(UvcWireTest, TimeSubtract) {
    struct Case {
        timeval earlier, later;
        int result;
        long sec, usec;
    };
    const Case cases[] = {
        {{0, 900}, {1, 200}, 0, 0, 999300},
        {{5, 100}, {5, 100}, 0, 0, 0},
        {{2, 0}, {1, 999999}, -1, 77, 77},
        {{3, 500}, {3, 499}, -2, 77, 77},
        {{1, 1}, {4, 2}, 0, 3, 1},
    };
    for (const Case& k : cases) {
        timeval r = {77, 77};
        EXPECT_EQ(k.result, HiUVC::time_subtract(&r, &k.earlier, &k.later));
        EXPECT_EQ(k.sec, r.tv_sec);
        EXPECT_EQ(k.usec, r.tv_usec);
    }
}

}  // namespace
