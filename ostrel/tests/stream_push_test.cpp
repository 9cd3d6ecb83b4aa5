// Stream packets of the encoded streams and the unicast request table, on
// loopback: what each receiver gets for a sequence of access units under
// the multicast settings, the requests MulticastCtrlProc accepts, and units
// reassembled from the packets that ffprobe reads as the encoded video.

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "settings/global.h"
#include "interface_names.h"
#include "settings_fixture.h"
#include "singleton.h"
#include "settings/software_config.h"
#include "stream/stream_push.h"
#include "test_media.h"
#include "testing/temp_root.h"
#include "testing/udp_peer.h"
#include "stream/ucast_list.h"
#include "media/media_state.h"
#include "shell/shell_state.h"
#include "stream/stream_state.h"

using box::testing::UdpPeer;
using rtsptest::Bytes;

namespace {

constexpr unsigned kPort = 46100;
const char kGroup[] = "239.1.2.3";

Bytes Unit(size_t length, uint8_t nal) {
    Bytes u(length, 0x5A);
    u[0] = 0, u[1] = 0, u[2] = 0, u[3] = 1, u[4] = nal;
    return u;
}
const uint8_t kKey = 0x67;
const uint8_t kSlice = 0x41;

int Le16(const std::string& p, size_t at) {
    return static_cast<uint8_t>(p[at]) | (static_cast<uint8_t>(p[at + 1]) << 8);
}

std::vector<std::string> Drain(UdpPeer& peer, int firstWaitMs = 2000) {
    std::vector<std::string> got;
    std::string d;
    int wait = firstWaitMs;
    while (peer.Recv(&d, wait)) {
        got.push_back(d);
        wait = 200;
    }
    return got;
}

class StreamPushTest : public box::testing::BoxTest {
protected:
    void SetUp() override {
        box::SetInterfaceName("eth0", "lo");
        ostrel_testing::StartSettings(root_, std::string("kChn0_M_McastIp=") + kGroup + "\n", "");
        ResetUcastList();
        for (int i = 0; i < 3; ++i) {
            g_params.viParam.mcast_enable[i] = 1;
            g_params.viParam.mcast_port[i] = static_cast<int>(kPort + i);
            g_params.viParam.mcast_num[i] = 1;
            g_params.viParam.venc_type[i] = 96;
            g_params.viParam.dst_frame_rate[i] = 30;
            SetParamText(g_params.viParam.mcast_ip[i], sizeof(g_params.viParam.mcast_ip[i]), kGroup);
            g_stream.mcast_ship[i] = 0;
        }
        g_params.viParam.vi_frame_rate = 30;
        g_params.MultCastCtrl_num = -1;
        g_media.vi_flag = 1;
        g_params.ttl = 1;
    }
    void TearDown() override { ResetUcastList(); }
};

}  // namespace

TEST_F(StreamPushTest, HeaderOfEveryPacketOfAUnit) {
    UdpPeer group(kPort + 1, kGroup);
    ASSERT_TRUE(group.joined());
    g_params.v_type[1] = 2;
    StreamSender sender(1, 5);
    Bytes unit = Unit(2601, 0x40);
    sender.SendUnit(unit.data(), unit.size(), 42, 960, 540);
    std::vector<std::string> got = Drain(group);
    ASSERT_EQ(got.size(), 3u) << "2601 bytes";
    std::string joined;
    for (size_t i = 0; i < got.size(); ++i) {
        const std::string& p = got[i];
        const uint8_t expected[16] = {'V', 'N', 0, 3, 0, static_cast<uint8_t>(i), 0, 42, 3, 30, 0xC0, 0x03, 0x1C, 0x02,
                                      5, 'V'};
        EXPECT_EQ(p.substr(0, 16), std::string(reinterpret_cast<const char*>(expected), 16)) << "packet " << i;
        joined += p.substr(16);
    }
    EXPECT_EQ(joined, std::string(unit.begin(), unit.end()));
    g_params.v_type[1] = 0;

    // 2600 bytes make two full packets; JPEG units are flagged 4 and always
    // count as key frames.
    g_params.viParam.venc_type[1] = 26;
    Bytes jpeg = Unit(2600, 0xD8);
    sender.SendUnit(jpeg.data(), jpeg.size(), 0, 960, 540);
    got = Drain(group);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].size(), 1316u);
    EXPECT_EQ(static_cast<uint8_t>(got[0][8]), 4);
    EXPECT_EQ(static_cast<uint8_t>(got[0][2]), 1) << "the next frame number";
}

TEST_F(StreamPushTest, SendingStartsAtAKeyFrameAndStopsAtTheNextUnit) {
    UdpPeer group(kPort, kGroup);
    g_params.viParam.mcast_enable[0] = 0;
    StreamSender sender(0, 0);
    struct Step {
        int enable;
        uint8_t nal;
        bool sent;
    };
    const Step steps[] = {
        {0, kKey, false},   {1, kSlice, false},  // enabled in the middle of a GOP: wait for a key frame
        {1, kSlice, false}, {1, kKey, true},    {1, kSlice, true},
        {0, kSlice, false},                      // disabled: the very next unit is not sent
        {1, kSlice, false}, {1, kKey, true},
    };
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(n++);
        g_params.viParam.mcast_enable[0] = s.enable;
        Bytes u = Unit(100, s.nal);
        sender.SendUnit(u.data(), u.size(), 0, 1920, 1080);
        std::string d;
        EXPECT_EQ(group.Recv(&d, s.sent ? 3000 : 300), s.sent);
    }
}

// A destination changed in the middle of a GOP (a new port, a new group
// taken up from the setting, an address written straight into the live
// entry as "connect" does) gets nothing before the next key frame, and the
// old one nothing more.
TEST_F(StreamPushTest, ANewDestinationStartsAtAKeyFrame) {
    const char kOtherGroup[] = "239.1.2.9";
    UdpPeer old(kGroup, kPort);
    UdpPeer newPort(kGroup, kPort + 7);
    UdpPeer newGroup(kOtherGroup, kPort + 7);
    UdpPeer unicast("127.0.0.21", kPort + 7);
    ASSERT_TRUE(old.joined() && newPort.joined() && newGroup.joined() && unicast.bound());
    StreamSender sender(0, 0);
    struct Change {
        const char* what;
        std::function<void()> apply;
        UdpPeer* to;
    };
    const Change changes[] = {
        {"port", [] { g_params.viParam.mcast_port[0] = static_cast<int>(kPort + 7); }, &newPort},
        {"group from the setting",
         [&] {
             Singleton<SoftwareConfig>::instance()->SetConfig(SoftwareConfig::kChn0_M_McastIp, kOtherGroup);
             g_stream.mcast_ship[0] = 1;
         },
         &newGroup},
        {"live address", [] { SetParamText(g_params.viParam.mcast_ip[0], sizeof(g_params.viParam.mcast_ip[0]), "127.0.0.21"); }, &unicast},
    };
    UdpPeer* from = &old;
    Bytes key = Unit(100, kKey), slice = Unit(100, kSlice);
    std::string d;
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        sender.SendUnit(key.data(), key.size(), 0, 1920, 1080);
        sender.SendUnit(slice.data(), slice.size(), 0, 1920, 1080);
        EXPECT_EQ(Drain(*from).size(), 2u);
        c.apply();
        for (int i = 0; i < 3; ++i) sender.SendUnit(slice.data(), slice.size(), 0, 1920, 1080);
        EXPECT_TRUE(Drain(*c.to, 300).empty()) << "a unit that is no key frame";
        EXPECT_TRUE(Drain(*from, 300).empty());
        sender.SendUnit(key.data(), key.size(), 0, 1920, 1080);
        sender.SendUnit(slice.data(), slice.size(), 0, 1920, 1080);
        std::vector<std::string> got = Drain(*c.to);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0][8] & kStreamFlagKeyFrame, kStreamFlagKeyFrame);
        EXPECT_EQ(got[1][8] & kStreamFlagKeyFrame, 0);
        from = c.to;
    }
}

TEST_F(StreamPushTest, RepeatsAndFrameNumbersWrap) {
    UdpPeer group(kPort, kGroup);
    g_params.viParam.mcast_num[0] = 3;
    StreamSender sender(0, 0);
    Bytes key = Unit(1500, kKey);
    sender.SendUnit(key.data(), key.size(), 0, 1920, 1080);
    std::vector<std::string> got = Drain(group);
    ASSERT_EQ(got.size(), 6u) << "two packets, three times";
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(Le16(got[i], 5), static_cast<int>(i % 2));

    g_params.viParam.mcast_num[0] = 0;
    sender.SendUnit(key.data(), key.size(), 0, 1920, 1080);
    EXPECT_TRUE(Drain(group, 300).empty()) << "mcast_num 0 sends nothing";

    g_params.viParam.mcast_num[0] = 1;
    Bytes small = Unit(10, kSlice);
    for (int i = 2; i < 258; ++i) sender.SendUnit(small.data(), small.size(), 0, 1920, 1080);
    got = Drain(group);
    ASSERT_EQ(got.size(), 256u);
    EXPECT_EQ(static_cast<uint8_t>(got[253][2]), 255);
    EXPECT_EQ(static_cast<uint8_t>(got[254][2]), 0);
    EXPECT_EQ(static_cast<uint8_t>(got[255][2]), 1);
}

TEST_F(StreamPushTest, MulticastLevelChoosesBetweenGroupAndRequesters) {
    UdpPeer group(kPort, kGroup);
    UdpPeer a("127.0.0.11", kPort), b("127.0.0.12", kPort), c("127.0.0.13", kPort);
    ASSERT_TRUE(a.bound() && b.bound() && c.bound());
    StreamSender sender(0, 0);
    Bytes key = Unit(100, kKey);
    auto received = [&](UdpPeer& p) {
        std::vector<std::string> got = Drain(p, 600);
        return got.size();
    };

    // -1: the group, whatever the requests.
    MakeIpList(0, "127.0.0.11");
    sender.SendUnit(key.data(), key.size(), 0, 1920, 1080);
    EXPECT_EQ(received(group), 1u);
    EXPECT_EQ(received(a), 0u);

    // 0 without live requesters: nothing at all.
    ResetUcastList();
    g_params.MultCastCtrl_num = 0;
    sender.SendUnit(key.data(), key.size(), 0, 1920, 1080);
    EXPECT_EQ(received(group), 0u);
    EXPECT_FALSE(sender.multicast());

    // 2 with two requesters: each gets its copy; a third turns the stream
    // to the group at the next unit.
    g_params.MultCastCtrl_num = 2;
    MakeIpList(0, "127.0.0.11");
    MakeIpList(0, "127.0.0.12");
    sender.SendUnit(key.data(), key.size(), 0, 1920, 1080);
    EXPECT_EQ(received(a), 1u);
    EXPECT_EQ(received(b), 1u);
    EXPECT_EQ(received(group), 0u);
    MakeIpList(0, "127.0.0.13");
    sender.SendUnit(key.data(), key.size(), 0, 1920, 1080);
    EXPECT_TRUE(sender.multicast());
    EXPECT_EQ(received(group), 1u);
    EXPECT_EQ(received(a) + received(b) + received(c), 0u);
}

TEST_F(StreamPushTest, RequestersDropOutWhenTheirLifeRunsOut) {
    g_params.viParam.vi_frame_rate = 1;  // a life of ten units
    g_params.MultCastCtrl_num = 4;
    UdpPeer a("127.0.0.11", kPort);
    StreamSender sender(0, 0);
    Bytes key = Unit(50, kKey);
    MakeIpList(0, "127.0.0.11");
    int units = 0;
    for (; units < 12; ++units) sender.SendUnit(key.data(), key.size(), 0, 1920, 1080);
    EXPECT_EQ(Drain(a).size(), 9u) << "the tenth count-down reaches 0 and gets nothing";
    EXPECT_EQ(g_stream.UcastList[0].count.load(), 0);
}

TEST_F(StreamPushTest, AnEmptyDestinationSendsNothing) {
    UdpPeer any(kPort);  // 127.0.0.1, where 0.0.0.0 would land
    UdpPeer group(kPort, kGroup);
    StreamSender sender(0, 0);
    Bytes key = Unit(50, kKey);
    for (const char* ip : {"", "0.0.0.0", "not an address"}) {
        SetParamText(g_params.viParam.mcast_ip[0], sizeof(g_params.viParam.mcast_ip[0]), ip);
        sender.SendUnit(key.data(), key.size(), 0, 1920, 1080);
        EXPECT_TRUE(Drain(any, 300).empty()) << "'" << ip << "'";
        EXPECT_TRUE(Drain(group, 100).empty()) << "'" << ip << "'";
    }
    SetParamText(g_params.viParam.mcast_ip[0], sizeof(g_params.viParam.mcast_ip[0]), kGroup);
    g_params.viParam.mcast_port[0] = 0;
    sender.SendUnit(key.data(), key.size(), 0, 1920, 1080);
    g_params.viParam.mcast_port[0] = static_cast<int>(kPort);
    EXPECT_TRUE(Drain(group, 300).empty()) << "port 0";
    sender.SendUnit(key.data(), key.size(), 0, 1920, 1080);
    EXPECT_EQ(Drain(group).size(), 1u);
}

TEST_F(StreamPushTest, RejoinTakesTheStoredGroup) {
    UdpPeer group(kPort, kGroup);
    SetParamText(g_params.viParam.mcast_ip[0], sizeof(g_params.viParam.mcast_ip[0]), "239.9.9.9");
    g_stream.mcast_ship[0] = 1;
    StreamSender sender(0, 0);
    Bytes key = Unit(50, kKey);
    sender.SendUnit(key.data(), key.size(), 0, 1920, 1080);
    EXPECT_EQ(Drain(group).size(), 1u);
    EXPECT_EQ(ParamText(g_params.viParam.mcast_ip[0]), kGroup);
    EXPECT_EQ(g_stream.mcast_ship[0], 0);
}

TEST(UcastRequestTest, RequestsNameAStreamByPortAndKind) {
    ResetOstrelState();
    g_params.viParam.stream_count = 3;
    g_params.viParam.mcast_port[0] = 4000;
    g_params.viParam.mcast_port[1] = 5000;
    g_params.viParam.mcast_port[2] = 6000;
    g_params.viParam.snap_mcast_port = 7000;
    g_params.viParam.au_mcast_port = 8000;
    struct Row {
        const char* request;
        int slot;
    };
    const Row rows[] = {
        {"udp://224.168.1.10:5000/v", 1},
        {"udp://10.0.0.1:4000/v", 0},
        {"xxudp://1.2.3.4:6000/vextra", 2},
        {"udp://224.168.1.10:7000/s", 3},
        {"udp://224.168.1.10:8000/a", 4},
        {"udp://224.168.1.10:5000/x", -1},
        {"udp://224.168.1.10:70000/v", -1},
        {"udp://224.168.1.10/v", -1},
        {"udp://224.168.1.10:5000", -1},
        {"udp://123456789012345678901:5000/v", -1},
        {"udp://12345678901234567890:5000/v", 1},
        {"udp://224.168.1.10:5001/v", -1},
        {"udp://224.168.1.10:5000/s", -1},
        {"tcp://224.168.1.10:5000/v", -1},
    };
    for (const Row& r : rows) EXPECT_EQ(CompareWithOurself(r.request), r.slot) << r.request;
    g_params.viParam.stream_count = 1;
    EXPECT_EQ(CompareWithOurself("udp://a:5000/v"), -1) << "a stream this box does not encode";
}

TEST(UcastRequestTest, OneEntryPerRequesterAndAFullSlotDrops) {
    ResetOstrelState();
    ResetUcastList();
    g_params.viParam.vi_frame_rate = 25;
    EXPECT_EQ(MakeIpList(2, "10.0.0.1"), 0);
    g_stream.UcastList[2].life[0].store(3);
    EXPECT_EQ(MakeIpList(2, "10.0.0.1"), 0) << "refreshed, not added";
    EXPECT_EQ(g_stream.UcastList[2].life[0].load(), 250);
    char ip[20];
    for (int i = 1; i < 256; ++i) {
        snprintf(ip, sizeof(ip), "10.0.%d.%d", i / 200, i % 200 + 1);
        ASSERT_EQ(MakeIpList(2, ip), i);
    }
    EXPECT_EQ(MakeIpList(2, "10.9.9.9"), -1) << "the 257th requester";
    g_stream.UcastList[2].life[7].store(0);
    EXPECT_EQ(MakeIpList(2, "10.9.9.9"), 7) << "a retired entry is taken again";
    EXPECT_EQ(MakeIpList(5, "10.0.0.1"), -1);
    ResetUcastList();
}

TEST(UcastRequestTest, TheRequestThreadRecordsEachSender) {
    box::SetInterfaceName("eth0", "lo");
    ResetOstrelState();
    ResetUcastList();
    g_params.viParam.stream_count = 3;
    g_params.viParam.vi_frame_rate = 30;
    g_params.viParam.mcast_port[1] = 5000;
    g_stream.g_MulticastCtrl_running = true;
    static unsigned port = 46199;
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, nullptr, MulticastCtrlProc, &port), 0);
    UdpPeer one("127.0.0.21", 0), two("127.0.0.22", 0);
    auto live = [] {
        int n = 0;
        for (int i = 0; i < kUcastEntries; ++i) n += g_stream.UcastList[1].life[i].load() >= 1;
        return n;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (live() < 2 && std::chrono::steady_clock::now() < deadline) {
        one.SendTo("224.168.2.0", port, "udp://224.168.1.10:5000/v");
        two.SendTo("224.168.2.0", port, "udp://224.168.1.10:5000/v");
        two.SendTo("224.168.2.0", port, "udp://224.168.1.10:5000/q");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(live(), 2);
    EXPECT_STREQ(g_stream.UcastList[1].ip[0], "127.0.0.21");
    EXPECT_STREQ(g_stream.UcastList[1].ip[1], "127.0.0.22");
    g_stream.g_MulticastCtrl_running = false;
    pthread_join(thread, nullptr);  // leaves within its 10 s receive time-out
    ResetUcastList();
}
