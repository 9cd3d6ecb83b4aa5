// The audio loop on the software platform: loop-back, audio stream
// packets by multicast and unicast, level reports, and the collection of
// short frames into whole AAC frames.

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "box_clock.h"
#include "settings/global.h"
#include "media/himpp_master.h"
#include "interface_names.h"
#include "mpi_ai.h"
#include "mpi_ao.h"
#include "mpp_core.h"
#include "media/pcm_collector.h"
#include "settings_fixture.h"
#include "testing/temp_root.h"
#include "testing/udp_peer.h"
#include "stream/ucast_list.h"
#include "media/media_state.h"
#include "shell/shell_state.h"
#include "stream/stream_state.h"

namespace {

using box::testing::UdpPeer;

const char* const kGroup = "239.7.7.7";
// On this board the 3.5 mm input is device 2 and the 3.5 mm output device 0.
const int kAiDev = 2;
const int kAoDev = 0;

unsigned Le16(const std::string& d, size_t at) {
    return static_cast<unsigned>(static_cast<uint8_t>(d[at])) | static_cast<unsigned>(static_cast<uint8_t>(d[at + 1])) << 8;
}

short Sample(const std::string& d, size_t at) { return static_cast<short>(Le16(d, at)); }

int Peak(const std::string& d, size_t from, size_t to) {
    int peak = 0;
    for (size_t i = from; i + 1 < to; i += 2) peak = std::max(peak, std::abs(static_cast<int>(Sample(d, i))));
    return peak;
}

bool IsAudioPacket(const std::string& d) { return d.size() >= 16 && d[0] == 'V' && d[1] == 'N' && d[15] == 'A'; }

// The packets of one frame pair, from its index 0 on; empty when none came.
std::vector<std::string> ReceiveGroup(UdpPeer& peer, int timeoutMs = 20000) {
    const int64_t end = box::SystemClock().NowMs() + timeoutMs;
    std::vector<std::string> group;
    while (box::SystemClock().NowMs() < end) {
        std::string d;
        if (!peer.Recv(&d, 200) || !IsAudioPacket(d)) continue;
        if (group.empty() && Le16(d, 5) != 0) continue;
        if (!group.empty() && d[2] != group[0][2]) {
            group.clear();
            if (Le16(d, 5) != 0) continue;
        }
        group.push_back(d);
        if (group.size() == Le16(d, 3)) return group;
    }
    return {};
}

class AudioLoopTest : public box::testing::BoxTest {
protected:
    void SetUp() override {
        box::SetInterfaceName("eth0", "lo");
        mpp::ResetPlatform();
        ResetUcastList();
    }
    void TearDown() override {
        Stop();
        mpp::ResetPlatform();
        ResetUcastList();
        ResetOstrelState();
    }
    void Start(const std::string& venc, int port) {
        ostrel_testing::StartSettings(root_, "kChn0_SnapEnable=0\n" + venc, "KTPB2301fd_100_V1");
        g_params.viParam.au_mcast_enable = 1;
        SetParamText(g_params.viParam.au_mcast_ip, sizeof(g_params.viParam.au_mcast_ip), kGroup);
        g_params.viParam.au_mcast_port = port;
        himpp_.reset(new HimppMaster);
        InitHisiSysterm(*himpp_);
        platform::SetAiTone(kAiDev, 0, 1000, 8000);
        platform::SetAiTone(kAiDev, 1, 3000, 2000);
        audio_ = std::thread([this] { himpp_->StartAudioEnc(); });
    }
    void Stop() {
        g_media.audio_running = false;
        if (audio_.joinable()) audio_.join();
        himpp_.reset();
    }

    std::unique_ptr<HimppMaster> himpp_;
    std::thread audio_;
};

TEST_F(AudioLoopTest, PacketsCarryLeftThenRight) {
    UdpPeer peer(0, kGroup);
    peer.SetReceiveBuffer(4 << 20);
    Start("", peer.port());
    g_media.pts = 42;
    // A pair captured before the id changed may still be on its way.
    ASSERT_FALSE(ReceiveGroup(peer).empty());
    std::vector<std::string> group = ReceiveGroup(peer);
    ASSERT_EQ(group.size(), 4u);
    const size_t payloads[] = {1300, 1300, 1300, 196};
    std::string pcm;
    for (size_t i = 0; i < group.size(); ++i) {
        const std::string& d = group[i];
        ASSERT_EQ(d.size(), 16 + payloads[i]) << i;
        EXPECT_EQ(Le16(d, 3), 4u);
        EXPECT_EQ(Le16(d, 5), i);
        EXPECT_EQ(static_cast<uint8_t>(d[7]), 42) << "frame-clock id";
        EXPECT_EQ(d[8], 0);
        EXPECT_EQ(d[9], 0);
        EXPECT_EQ(Le16(d, 10), 48000u);
        EXPECT_EQ(Le16(d, 12), 0u);
        EXPECT_EQ(d[14], 2);
        pcm += d.substr(16);
    }
    ASSERT_EQ(pcm.size(), 4096u);
    // Left (amplitude 8000) fills the first half, right (2000) the second.
    EXPECT_GT(Peak(pcm, 0, 2048), 7000);
    EXPECT_LT(Peak(pcm, 2048, 4096), 2500);
    EXPECT_GT(Peak(pcm, 2048, 4096), 1500);

    // Group numbers follow each other.
    std::vector<std::string> next = ReceiveGroup(peer);
    ASSERT_FALSE(next.empty());
    const int step = (static_cast<uint8_t>(next[0][2]) - static_cast<uint8_t>(group[0][2]) + 256) % 256;
    EXPECT_GE(step, 1);

    // And the input plays on the local output.
    EXPECT_TRUE([&] {
        for (int i = 0; i < 2000; ++i) {
            std::vector<HI_S16> played = platform::AoPlayedSamples(kAoDev, 0, 4800);
            int peak = 0;
            for (HI_S16 s : played) peak = std::max(peak, std::abs(static_cast<int>(s)));
            if (peak > 4000) return true;
            box::SystemClock().SleepMs(10);
        }
        return false;
    }()) << "loop-back";
}

TEST_F(AudioLoopTest, UnicastReceiversAndTheLevel) {
    UdpPeer group(kGroup, 0);
    ASSERT_TRUE(group.joined());
    const int port = group.port();
    UdpPeer direct("127.0.0.5", static_cast<unsigned>(port));
    ASSERT_TRUE(direct.bound());
    Start("kMcastLevel=1\n", port);
    // Level 1 and no receiver: unicast to nobody.
    EXPECT_TRUE(ReceiveGroup(group, 1500).empty());
    // One receiver: unicast to it.
    snprintf(g_stream.UcastList[kUcastAudioSlot].ip[0], 20, "127.0.0.5");
    g_stream.UcastList[kUcastAudioSlot].life[0] = 1000000;
    EXPECT_EQ(ReceiveGroup(direct).size(), 4u);
    // Two: more than the level, multicast.
    snprintf(g_stream.UcastList[kUcastAudioSlot].ip[1], 20, "127.0.0.6");
    g_stream.UcastList[kUcastAudioSlot].life[1] = 1000000;
    group.Drain();
    EXPECT_EQ(ReceiveGroup(group).size(), 4u);
    // Level -1: multicast whatever the receivers.
    g_params.MultCastCtrl_num = -1;
    g_stream.UcastList[kUcastAudioSlot].life[1] = 0;
    group.Drain();
    EXPECT_EQ(ReceiveGroup(group).size(), 4u);
}

TEST_F(AudioLoopTest, HdmiWithoutSignalSendsAndPlaysNothing) {
    UdpPeer peer(0, kGroup);
    g_media.vi_flag = 0;
    Start("kChn0_AiDev=HDMI\n", peer.port());
    ASSERT_EQ(g_params.audio_set, 0);
    platform::SetAiTone(0, 0, 1000, 8000);
    platform::SetAiTone(0, 1, 1000, 8000);
    EXPECT_TRUE(ReceiveGroup(peer, 1500).empty());
    int peak = 0;
    for (HI_S16 s : platform::AoPlayedSamples(kAoDev, 0)) peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_EQ(peak, 0);
    // With a signal the audio flows.
    g_media.vi_flag = 1;
    EXPECT_EQ(ReceiveGroup(peer).size(), 4u);
}

// A level report is followed, on the same socket, by the packets of its
// own frame pair, so the group numbers between two reports count the pairs.
struct Report {
    int value;
    int group = -1;   // of the pair sent after it
    int left = 0;     // first samples of that pair
    int right = 0;
    bool complete = false;
};

std::vector<Report> Reports(UdpPeer& peer, size_t wanted, int timeoutMs) {
    std::vector<Report> out;
    const int64_t end = box::SystemClock().NowMs() + timeoutMs;
    while (box::SystemClock().NowMs() < end && (out.size() < wanted || !out.back().complete)) {
        std::string d;
        if (!peer.Recv(&d, 200)) continue;
        int value = 0;
        if (!d.empty() && d.back() == '}' && sscanf(d.c_str(), "{GetAoData;%d}", &value) == 1) {
            Report r;
            r.value = value;
            out.push_back(r);
            continue;
        }
        if (out.empty() || out.back().complete || !IsAudioPacket(d)) continue;
        Report& r = out.back();
        if (Le16(d, 5) == 0 && r.group < 0) {
            r.group = static_cast<uint8_t>(d[2]);
            r.left = Sample(d, 16);
        } else if (Le16(d, 5) == 1 && r.group == static_cast<uint8_t>(d[2])) {
            // The right channel begins 2048 bytes into the pair's payload.
            r.right = Sample(d, 16 + 2048 - 1300);
            r.complete = true;
        }
    }
    return out;
}

TEST_F(AudioLoopTest, LevelReportsAtTheConfiguredRate) {
    UdpPeer peer(0, kGroup);
    peer.SetReceiveBuffer(4 << 20);
    struct Row {
        int frameRate;
        int freq;
        int pairs;  // between two reports
    } rows[] = {
        {30, 100, 4},   // 100 / (1000 / 30) + 1
        {60, 50, 4},    // 50 / (1000 / 60) + 1
        {0, 100, 1},    // no capture rate: every pair
    };
    for (const Row& r : rows) {
        Start("", peer.port());
        g_params.viParam.vi_frame_rate = r.frameRate;
        SetParamText(g_params.viParam.rback_ip, sizeof(g_params.viParam.rback_ip), "127.0.0.1");
        g_params.viParam.rback_port = peer.port();
        g_params.viParam.rback_freq = r.freq;
        g_params.viParam.rback_enable = 1;
        std::vector<Report> reports = Reports(peer, 4, 20000);
        ASSERT_EQ(reports.size(), 4u) << r.frameRate << "/" << r.freq;
        for (const Report& rep : reports) {
            ASSERT_TRUE(rep.complete);
            EXPECT_EQ(rep.value, std::abs(rep.left + rep.right) >> 7);
        }
        for (size_t i = 2; i < reports.size(); ++i) {
            EXPECT_EQ((reports[i].group - reports[i - 1].group + 256) % 256, r.pairs)
                << r.frameRate << "/" << r.freq << " report " << i;
        }
        Stop();
        mpp::ResetPlatform();
        peer.Drain();
    }
}

TEST_F(AudioLoopTest, ZeroRateGivesOneReport) {
    UdpPeer peer(0, kGroup);
    peer.SetReceiveBuffer(4 << 20);
    Start("", peer.port());
    SetParamText(g_params.viParam.rback_ip, sizeof(g_params.viParam.rback_ip), "127.0.0.1");
    g_params.viParam.rback_port = peer.port();
    g_params.viParam.rback_freq = 0;
    g_params.viParam.rback_enable = 1;
    std::vector<Report> reports = Reports(peer, 1, 20000);
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_TRUE(reports[0].complete);
    EXPECT_EQ(reports[0].value, std::abs(reports[0].left + reports[0].right) >> 7);
    EXPECT_TRUE([] {
        for (int i = 0; i < 2000 && g_params.viParam.rback_enable != 0; ++i) box::SystemClock().SleepMs(10);
        return g_params.viParam.rback_enable == 0;
    }()) << "a single report";
    // Many more pairs pass without a second report.
    int groups = 0;
    bool again = false;
    const int64_t end = box::SystemClock().NowMs() + 20000;
    while (groups < 20 && box::SystemClock().NowMs() < end) {
        std::string d;
        if (!peer.Recv(&d, 200)) continue;
        if (d.find("GetAoData") != std::string::npos) again = true;
        if (IsAudioPacket(d) && Le16(d, 5) == 0) ++groups;
    }
    EXPECT_EQ(groups, 20);
    EXPECT_FALSE(again);
}

TEST_F(AudioLoopTest, InterruptedWaitIsWaitedAgain) {
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    struct sigaction old;
    sigaction(SIGUSR1, &action, &old);
    UdpPeer peer(0, kGroup);
    Start("", peer.port());
    // Most of the loop's time is spent in its wait, between frame pairs.
    for (int i = 0; i < 400; ++i) {
        pthread_kill(audio_.native_handle(), SIGUSR1);
        box::SystemClock().SleepMs(5);
    }
    peer.Drain();
    EXPECT_EQ(ReceiveGroup(peer).size(), 4u) << "the loop lives on after signals";
    Stop();
    sigaction(SIGUSR1, &old, nullptr);
}

TEST(PcmCollectorTest, ShortFramesBecomeWholeFramesWithNothingLostOrRepeated) {
    // 44.1 kHz resampled from 1024 samples at 48 kHz: 940 or 941 samples.
    PcmCollector c;
    std::vector<short> left, right;
    int next = 0;
    int frames = 0;
    int expected = 0;
    bool inOrder = true;
    for (int pair = 0; pair < 200; ++pair) {
        const unsigned n = pair % 5 == 0 ? 941 : 940;
        left.resize(n);
        right.resize(n);
        for (unsigned i = 0; i < n; ++i) {
            left[i] = static_cast<short>(next);
            right[i] = static_cast<short>(-next);
            ++next;
        }
        c.Add(left.data(), right.data(), n * 2, [&](const short* l, const short* r) {
            ++frames;
            for (int i = 0; i < 1024; ++i) {
                if (l[i] != static_cast<short>(expected) || r[i] != static_cast<short>(-expected)) inOrder = false;
                ++expected;
            }
        });
    }
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(frames, next / 1024);
    // A rebuild starts afresh.
    c.Reset();
    EXPECT_TRUE(c.empty());
}

}  // namespace
