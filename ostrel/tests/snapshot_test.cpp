// JPEG snapshots: single-snapshot requests on the snapshot port, the
// datagrams one JPEG is cut into, and the snapshot loop on the software
// platform's JPEG encoder, read back by ffprobe.

#include <arpa/inet.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "box_clock.h"
#include "devices.h"
#include "settings/global.h"
#include "media/himpp_master.h"
#include "interface_names.h"
#include "mpi_venc.h"
#include "mpp_core.h"
#include "media/osd_title.h"
#include "settings_fixture.h"
#include "stream_probe.h"
#include "snap_packets.h"
#include "stream/snap_server.h"
#include "testing/temp_root.h"
#include "testing/udp_peer.h"
#include "stream/ucast_list.h"
#include "udp_socket.h"
#include "testing/run_tool.h"
#include "media/media_state.h"
#include "shell/shell_state.h"
#include "stream/stream_state.h"

namespace {

using box::testing::UdpPeer;

uint32_t Le32(const std::string& d, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(d[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(d[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(d[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(d[at + 3])) << 24;
}

// Polls until the condition holds or the deadline passes.
template <class F>
bool WaitFor(F condition, int timeoutMs = 20000) {
    const int64_t end = box::SystemClock().NowMs() + timeoutMs;
    while (box::SystemClock().NowMs() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

// The datagrams of one picture, from the first index 0 on, reassembled; the
// receive times of its datagrams in `times` when given.
bool ReceivePicture(UdpPeer& peer, std::string* picture, std::vector<int64_t>* times = nullptr,
                    int timeoutMs = 20000) {
    const int64_t end = box::SystemClock().NowMs() + timeoutMs;
    std::map<uint32_t, std::string> pieces;
    uint32_t count = 0;
    while (box::SystemClock().NowMs() < end) {
        UdpPeer::Datagram d;
        if (!peer.Recv(&d, 200)) continue;
        if (d.data.size() < 8) continue;
        const uint32_t n = Le32(d.data, 0);
        const uint32_t index = Le32(d.data, 4);
        if (pieces.empty() && index != 0) continue;
        if (!pieces.empty() && n != count) {
            pieces.clear();
            if (times) times->clear();
            if (index != 0) continue;
        }
        count = n;
        pieces[index] = d.data.substr(8);
        if (times) times->push_back(d.atUs);
        if (pieces.size() == count) {
            picture->clear();
            for (auto& p : pieces) *picture += p.second;
            return true;
        }
    }
    return false;
}

class SnapshotTest : public box::testing::BoxTest {
protected:
    void SetUp() override {
        box::SetInterfaceName("eth0", "lo");
        ostrel_testing::StartSettings(root_, "", "KTPB2301fd_100_V1");
        ResetUcastList();
    }
    void TearDown() override {
        ResetUcastList();
        ResetOstrelState();
    }
};

TEST_F(SnapshotTest, RequestTexts) {
    struct Row {
        const char* text;
        int mcast;
        bool accepted;
        const char* ip;
        int port;
    } rows[] = {
        {"JPEG:", 0, true, "192.168.1.50", 40000},
        {"JPEG:192.168.1.60,5000", 0, true, "192.168.1.60", 5000},
        {"JPEG:192.168.1.60,5000,extra", 0, true, "192.168.1.60", 5000},
        {"JPEG:192.168.1.60", 0, false, "", 0},
        {"SNAP", 0, false, "", 0},
        {"JPEG:", 1, false, "", 0},
        {"JPEG:192.168.1.60,5000", 1, false, "", 0},
        // No complete destination: nothing is recorded.
        {"JPEG:,5000", 0, false, "", 0},
        {"JPEG:192.168.1.60,", 0, false, "", 0},
        {"JPEG:192.168.1.60,0", 0, false, "", 0},
        {"JPEG:192.168.1.60,70000", 0, false, "", 0},
        {"JPEG:192.168.1.60,port", 0, false, "", 0},
    };
    for (const Row& r : rows) {
        g_params.viParam.snap_mcast_enable = r.mcast;
        std::string ip;
        int port = 0;
        const bool ok = ParseSnapRequest(r.text, "192.168.1.50", 40000, &ip, &port);
        EXPECT_EQ(ok, r.accepted) << r.text << " mcast " << r.mcast;
        if (ok && r.accepted) {
            EXPECT_EQ(ip, r.ip) << r.text;
            EXPECT_EQ(port, r.port) << r.text;
        }
    }
}

TEST_F(SnapshotTest, RequestServerRecordsTheSenderOrTheNamedDestination) {
    int port = 0;
    {
        UdpPeer probe;  // finds a free port for the server
        port = probe.port();
    }
    std::thread server([&] {
        int p = port;
        snap0ServerProc(&p);
    });
    // The server ends when its run flag goes, also after a failed check.
    struct Ender {
        std::thread& t;
        ~Ender() {
            g_stream.g_snaprunning = false;
            t.join();
        }
    } ender{server};
    UdpPeer requester;
    // The server may not listen yet: ask until it has answered.
    ASSERT_TRUE(WaitFor([&] {
        requester.SendTo("127.0.0.1", static_cast<unsigned>(port), "JPEG:");
        return WaitFor([] { return g_stream.single_jpeg_flag.load(); }, 100);
    }));
    char ip[24];
    int dest = 0;
    ASSERT_TRUE(TakeSnapDestination(ip, &dest));
    EXPECT_STREQ(ip, "127.0.0.1");
    EXPECT_EQ(dest, requester.port());
    EXPECT_FALSE(g_stream.single_jpeg_flag.load()) << "taking the request clears the flag";

    // Dropped requests leave the flag down; a named destination raises it.
    requester.SendTo("127.0.0.1", static_cast<unsigned>(port), "JPEG:127.0.0.9");
    requester.SendTo("127.0.0.1", static_cast<unsigned>(port), "SNAP");
    requester.SendTo("127.0.0.1", static_cast<unsigned>(port), "JPEG:127.0.0.7,6001");
    ASSERT_TRUE(WaitFor([] { return g_stream.single_jpeg_flag.load(); }));
    ASSERT_TRUE(TakeSnapDestination(ip, &dest));
    EXPECT_STREQ(ip, "127.0.0.7");
    EXPECT_EQ(dest, 6001);
}

// What SendSnap puts on the wire for one picture.
struct Sent {
    std::vector<std::string> datagrams;
    int64_t sendingUs = 0;  // how long SendSnap took
};

Sent SendOne(HimppMaster& himpp, std::vector<unsigned char>& data, unsigned length, unsigned chunk, bool levels,
             const char* ip = "127.0.0.1", bool toPeer = true) {
    UdpPeer peer;
    peer.SetReceiveBuffer(4 << 20);
    UDPSocket socket;
    socket.CreateUDPClient(nullptr, 0, false, false);
    const auto start = std::chrono::steady_clock::now();
    himpp.SendSnap(data.data(), length, chunk, &socket, ip, toPeer ? static_cast<unsigned>(peer.port()) : 0u,
                   levels);
    Sent out;
    out.sendingUs =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    UdpPeer::Datagram d;
    while (peer.Recv(&d, 300)) {
        out.datagrams.push_back(d.data);
    }
    return out;
}

TEST_F(SnapshotTest, OneJpegCutIntoDatagrams) {
    HimppMaster himpp;
    std::vector<unsigned char> jpeg(10000 + kSnapLevelBytes);
    for (size_t i = 0; i < 10000; ++i) jpeg[i] = static_cast<unsigned char>(i * 7);
    g_media.audio_left = -2;
    g_media.audio_right = 300;

    Sent s = SendOne(himpp, jpeg, 10000, 1200, true);
    ASSERT_EQ(s.datagrams.size(), 9u);
    std::string joined;
    for (size_t i = 0; i < s.datagrams.size(); ++i) {
        EXPECT_EQ(Le32(s.datagrams[i], 0), 9u);
        EXPECT_EQ(Le32(s.datagrams[i], 4), i);
        joined += s.datagrams[i].substr(8);
    }
    EXPECT_EQ(s.datagrams.back().size(), 8u + 404u);
    ASSERT_EQ(joined.size(), 10004u);
    EXPECT_EQ(memcmp(joined.data(), jpeg.data(), 10000), 0);
    const unsigned char levels[4] = {0xFE, 0xFF, 0x2C, 0x01};
    EXPECT_EQ(memcmp(joined.data() + 10000, levels, 4), 0);

    // Without levels the JPEG goes alone.
    s = SendOne(himpp, jpeg, 10000, 1200, false);
    ASSERT_EQ(s.datagrams.size(), 9u);
    EXPECT_EQ(s.datagrams.back().size(), 8u + 400u);
}

TEST_F(SnapshotTest, DataLengthKeptWithinOneDatagram) {
    HimppMaster himpp;
    std::vector<unsigned char> jpeg(70000 + kSnapLevelBytes, 0x5A);
    struct Row {
        unsigned chunk;
        unsigned length;
        size_t datagrams;
        size_t lastData;
    } rows[] = {
        {0, 3, 3, 1},               // below 1: one byte each
        {70000, 70000, 2, 5000},    // above 65000: 65000 each
        {65000, 65000, 1, 65000},
    };
    for (const Row& r : rows) {
        Sent s = SendOne(himpp, jpeg, r.length, r.chunk, false);
        ASSERT_EQ(s.datagrams.size(), r.datagrams) << "chunk " << r.chunk;
        EXPECT_EQ(s.datagrams.back().size(), 8 + r.lastData) << "chunk " << r.chunk;
    }
}

TEST_F(SnapshotTest, EmptyDestinationSendsNothing) {
    HimppMaster himpp;
    std::vector<unsigned char> jpeg(100 + kSnapLevelBytes, 1);
    EXPECT_TRUE(SendOne(himpp, jpeg, 100, 1200, true, "").datagrams.empty());
    EXPECT_TRUE(SendOne(himpp, jpeg, 100, 1200, true, "127.0.0.1", false).datagrams.empty()) << "port 0";
}

TEST_F(SnapshotTest, DatagramsPacedBySnapDelay) {
    HimppMaster himpp;
    g_params.viParam.snap_delay = 1500;
    std::vector<unsigned char> jpeg(6000 + kSnapLevelBytes, 2);
    Sent s = SendOne(himpp, jpeg, 6000, 1200, false);
    ASSERT_EQ(s.datagrams.size(), 5u);
    // Measured where the pauses are made: on a busy machine the receiver
    // may take datagrams in bunches, but no load shortens the sender's
    // waits.
    EXPECT_GE(s.sendingUs, 5 * 1500) << "a pause of 1.5 ms after each datagram";
}

// The snapshot loop on the platform: capture -> scaler 1 -> JPEG encoder.
class SnapLoopTest : public SnapshotTest {
protected:
    void SetUp() override {
        box::SetInterfaceName("eth0", "lo");
        mpp::ResetPlatform();
        ResetUcastList();
    }
    void TearDown() override {
        platform::SetVsyncManual(false);  // a capture waiting for a sync must see one to stop
        Stop();
        g_media.snap_running = 1;
        mpp::ResetPlatform();
        SnapshotTest::TearDown();
    }
    void Start(const std::string& venc) {
        ostrel_testing::StartSettings(root_, "kChn0_SnapEnable=1\nkChn0_Snap_McastFreq=10\n" + venc,
                                      "KTPB2301fd_100_V1");
        himpp_.reset(new HimppMaster);
        InitHisiSysterm(*himpp_);
        video_ = std::thread([this] { himpp_->StartVideoGet(); });
        snap_ = std::thread([this] { himpp_->GetVencRateSnap(0); });
    }
    void Stop() {
        g_media.pthread_snap_running = false;
        g_media.pthread_running_viget = false;
        if (snap_.joinable()) snap_.join();
        if (video_.joinable()) video_.join();
        himpp_.reset();
    }
    // ffprobe's codec, width and height of a JPEG.
    std::string Probe(const std::string& jpeg) {
        root_.WriteFile("/snap.jpg", jpeg);
        const std::string cmd = "ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height "
                                "-of csv=p=0 " + root_.Host("/snap.jpg") + " 2>&1";
        std::string out = box::testing::RunShell(cmd, 0, box::testing::ToolStderr::kPassed).output;
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        return out;
    }
    // JPEGs encoded and not yet taken by the loop.
    unsigned Waiting() {
        VENC_CHN_STAT_S stat;
        memset(&stat, 0, sizeof stat);
        if (HI_MPI_VENC_Query(himpp_->snap_venc_chn(), &stat) != HI_SUCCESS) return 0;
        return stat.u32LeftStreamFrames;
    }
    static bool EndsWithEoi(const std::string& d, size_t tail) {
        return d.size() >= 2 + tail && static_cast<uint8_t>(d[d.size() - tail - 2]) == 0xFF &&
               static_cast<uint8_t>(d[d.size() - tail - 1]) == 0xD9;
    }

    std::unique_ptr<HimppMaster> himpp_;
    std::thread video_, snap_;
};

TEST_F(SnapLoopTest, RequestedJpegGoesOnceWithoutLevels) {
    Start("");
    UdpPeer peer;
    peer.SetReceiveBuffer(4 << 20);
    // Without a request every JPEG is thrown away.
    std::string picture;
    EXPECT_FALSE(ReceivePicture(peer, &picture, nullptr, 1500));

    RecordSnapDestination("127.0.0.1", peer.port());
    ASSERT_TRUE(ReceivePicture(peer, &picture));
    ASSERT_TRUE(EndsWithEoi(picture, 0)) << "a requested JPEG carries no levels";
    EXPECT_EQ(static_cast<uint8_t>(picture[0]), 0xFF);
    EXPECT_EQ(static_cast<uint8_t>(picture[1]), 0xD8);
    EXPECT_EQ(Probe(picture), "mjpeg,320,180");
    // One request, one JPEG.
    EXPECT_FALSE(ReceivePicture(peer, &picture, nullptr, 1500));
}

TEST_F(SnapLoopTest, MulticastCarriesLevelsAndUnicastFollowsTheLevel) {
    UdpPeer group("239.9.8.7", 0);
    ASSERT_TRUE(group.joined());
    group.SetReceiveBuffer(4 << 20);
    const int port = group.port();
    UdpPeer direct("127.0.0.5", static_cast<unsigned>(port));
    direct.SetReceiveBuffer(4 << 20);
    ASSERT_TRUE(direct.bound());
    Start("kChn0_Snap_McastEnable=1\nkChn0_Snap_McastIp=239.9.8.7\nkChn0_Snap_McastPort=" +
          std::to_string(port) + "\nkChn0_Snap_McastLevel=1\n");
    g_media.audio_left = 0x1234;
    g_media.audio_right = -1;

    // No unicast receiver: level 1 >= 0 receivers, so unicast to nobody.
    std::string picture;
    EXPECT_FALSE(ReceivePicture(group, &picture, nullptr, 1500));

    // One receiver: unicast to it, with the levels behind the JPEG.
    snprintf(g_stream.UcastList[kUcastSnapSlot].ip[0], 20, "127.0.0.5");
    g_stream.UcastList[kUcastSnapSlot].life[0] = 1000000;
    ASSERT_TRUE(ReceivePicture(direct, &picture));
    ASSERT_TRUE(EndsWithEoi(picture, 4));
    const unsigned char levels[4] = {0x34, 0x12, 0xFF, 0xFF};
    EXPECT_EQ(memcmp(picture.data() + picture.size() - 4, levels, 4), 0);
    EXPECT_EQ(Probe(picture.substr(0, picture.size() - 4)), "mjpeg,320,180");

    // Two receivers are more than the level: multicast.
    snprintf(g_stream.UcastList[kUcastSnapSlot].ip[1], 20, "127.0.0.6");
    g_stream.UcastList[kUcastSnapSlot].life[1] = 1000000;
    group.Drain();
    ASSERT_TRUE(ReceivePicture(group, &picture));
    EXPECT_TRUE(EndsWithEoi(picture, 4));

    // Level -1: always multicast.
    g_params.viParam.snap_mcast_level = -1;
    g_stream.UcastList[kUcastSnapSlot].life[1] = 0;
    group.Drain();
    ASSERT_TRUE(ReceivePicture(group, &picture));
}

TEST_F(SnapLoopTest, InterruptedWaitIsWaitedAgain) {
    // A handler without restart: select returns EINTR.
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    struct sigaction old;
    sigaction(SIGUSR1, &action, &old);
    Start("");
    // Most of the loop's time is spent in its wait, between pictures.
    for (int i = 0; i < 400; ++i) {
        pthread_kill(snap_.native_handle(), SIGUSR1);
        box::SystemClock().SleepMs(5);
    }
    UdpPeer peer;
    peer.SetReceiveBuffer(4 << 20);
    RecordSnapDestination("127.0.0.1", peer.port());
    std::string picture;
    EXPECT_TRUE(ReceivePicture(peer, &picture)) << "the loop lives on after signals";
    Stop();
    sigaction(SIGUSR1, &old, nullptr);
}

TEST_F(SnapLoopTest, OnlyTheNewestJpegGoesOut) {
    // The capture moves only when stepped; the loop holds off while
    // snapshots are paused, so that JPEGs pile up behind the encoder.
    // Slow pacing keeps the loop sending one JPEG for a while.
    platform::SetVsyncManual(true);
    Start("kChn0_Snap_Delay=100000\n");
    g_media.snap_running = 0;
    ASSERT_TRUE(WaitFor([&] {
        platform::StepVsync(platform::VsyncLine::kCapture, 6);
        return Waiting() >= 3;
    }, 30000)) << "JPEGs waiting: " << Waiting();
    // Until the encoder has finished what the capture gave it.
    unsigned before = Waiting();
    ASSERT_TRUE(WaitFor([&] {
        box::SystemClock().SleepMs(1000);
        const unsigned now = Waiting();
        const bool settled = now == before;
        before = now;
        return settled;
    }, 30000));

    UdpPeer peer;
    peer.SetReceiveBuffer(4 << 20);
    RecordSnapDestination("127.0.0.1", peer.port());
    g_media.snap_running = 1;
    UdpPeer::Datagram d;
    ASSERT_TRUE(peer.Recv(&d, 20000));
    ASSERT_GE(d.data.size(), 8u);
    const uint32_t count = Le32(d.data, 0);
    // A second request while the first JPEG is still going out: it is
    // served with the next JPEG, and the ones that waited behind the first
    // are not that one.
    RecordSnapDestination("127.0.0.1", peer.port());
    for (uint32_t i = 1; i < count; ++i) ASSERT_TRUE(peer.Recv(&d, 20000)) << "datagram " << i << " of " << count;
    EXPECT_FALSE(peer.Recv(&d, 2000)) << "a JPEG that waited went out";
    std::string picture;
    bool newer = false;
    for (int i = 0; i < 10 && !newer; ++i) {
        platform::StepVsync(platform::VsyncLine::kCapture, 6);
        newer = ReceivePicture(peer, &picture, nullptr, 5000);
    }
    ASSERT_TRUE(newer) << "a JPEG of a newer picture";
    EXPECT_EQ(Probe(picture), "mjpeg,320,180");
}

// The title drawn into the captured frame is in the snapshots too.
TEST_F(SnapLoopTest, TitleShowsInTheSnapshots) {
    ASSERT_TRUE(ostrel_testing::InstallTitleFont(root_)) << "a CJK font from Debian (fonts-wqy-zenhei)";
    g_media.osd_chng = 1;
    Start("kBGMode=0\nkChn0_Osd_Enable=1\nkChn0_Osd_Name=OSD TEST\nkChn0_Osd_Size=240\n"
          "kChn0_Osd_Color=#FF0000\nkChn0_Osd_X=120\nkChn0_Osd_Y=120\n");
    UdpPeer peer;
    peer.SetReceiveBuffer(4 << 20);
    // The first pictures may come before the title's first rebuild.
    std::string picture;
    int title = 0, elsewhere = -1;
    const int64_t end = box::SystemClock().NowMs() + 30000;
    while (title < 100 && box::SystemClock().NowMs() < end) {
        RecordSnapDestination("127.0.0.1", peer.port());
        if (!ReceivePicture(peer, &picture)) continue;
        root_.WriteFile("/title.jpg", picture);
        const std::string in = "-i " + root_.Host("/title.jpg");
        // 1920 x 1080 shown as 320 x 180: the title from (20, 20) on, about
        // 40 rows high.
        title = ostrel_testing::RedPixels(ostrel_testing::Yuv444(in, 16, 16, 200, 48));
        elsewhere = ostrel_testing::RedPixels(ostrel_testing::Yuv444(in, 16, 120, 200, 48));
    }
    EXPECT_GE(title, 100) << "the title's strokes";
    EXPECT_EQ(elsewhere, 0);
}

}  // namespace
