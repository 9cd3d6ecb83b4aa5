// The stream destination commands through the command queue: what is
// stored, what the senders use now, and the key frame a new destination
// gets.

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "stream_packet.h"
#include "stream/stream_push.h"
#include "commandmap_fixture.h"
#include "media/media_state.h"
#include "settings/global.h"
#include "stream/stream_state.h"

namespace ostrel_testing {
namespace {

using box::testing::UdpPeer;
typedef SoftwareConfig C;

class DestCommandTest : public PipelineCommandTest {
protected:
    std::string Venc() override {
        return "kChn0_S1_VENC_En=1\nkChn0_SnapEnable=1\nkChn0_M_McastEnable=1\nkChn0_M_McastIp=239.0.0.10\n"
               "kChn0_S1_McastIp=239.0.0.12\n";
    }
    // Sends and waits for the ACK.
    void Ok(const std::string& function, const std::string& value) {
        UdpPeer front;
        Run(front.port(), Command(function, value));
        ASSERT_EQ(front.Receive(), Ack(function)) << value;
    }
};

TEST_F(DestCommandTest, SwitchOffOnlyFromTheCurrentReceiverOrWithoutSource) {
    ASSERT_EQ(g_params.viParam.mcast_enable[0], 1);
    ASSERT_EQ(ParamText(g_params.viParam.mcast_ip[0]), "239.0.0.10");
    Ok("setMulticast", R"({"channel":"chn0","name":"main","mcast_enable":0,"source_ip":"239.9.9.9"})");
    EXPECT_EQ(g_params.viParam.mcast_enable[0], 1);
    EXPECT_EQ(Stored(C::kChn0_M_McastEnable), "1");

    Ok("setMulticast", R"({"channel":"chn0","name":"main","mcast_enable":0,"source_ip":"239.0.0.10"})");
    EXPECT_EQ(g_params.viParam.mcast_enable[0], 0);
    EXPECT_EQ(Saved("kChn0_M_McastEnable"), "0");

    Ok("setMulticast", R"({"channel":"chn0","name":"main","mcast_enable":1})");
    EXPECT_EQ(g_params.viParam.mcast_enable[0], 1);
    EXPECT_EQ(Gop(0), 1);  // a key frame for whoever receives now
    Ok("setMulticast", R"({"channel":"chn0","name":"main","mcast_enable":0})");
    EXPECT_EQ(g_params.viParam.mcast_enable[0], 0);
}

TEST_F(DestCommandTest, NspcChangesTheRunningProgramOnly) {
    Ok("setMulticast", R"({"channel":"chn0","name":"main","mcast_enable":0,"cmd_frome":"nspc"})");
    EXPECT_EQ(g_params.viParam.mcast_enable[0], 0);
    EXPECT_EQ(Saved("kChn0_M_McastEnable"), "1");
    Restart();
    EXPECT_EQ(g_params.viParam.mcast_enable[0], 1);

    // An nspc switch-on takes the stored enable.
    Ok("setMulticast", R"({"channel":"chn0","name":"sub0","mcast_enable":1,"cmd_frome":"nspc"})");
    EXPECT_EQ(g_params.viParam.mcast_enable[1], atoi(Stored(C::kChn0_S0_McastEnable).c_str()));
}

TEST_F(DestCommandTest, ANewGroupIsStoredRejoinedAndStartsWithAKeyFrame) {
    g_stream.mcast_ship[2] = 0;
    ASSERT_NE(Gop(2), 1);
    Ok("setMulticast", R"({"channel":"chn0","name":"sub1","mcast_ip":"239.0.0.99","mcast_port":5002,"mcast_num":3})");
    EXPECT_EQ(Stored(C::kChn0_S1_McastIp), "239.0.0.99");
    EXPECT_EQ(g_stream.mcast_ship[2], 1);
    EXPECT_EQ(Gop(2), 1);
    EXPECT_EQ(g_params.viParam.mcast_port[2], 5002);
    EXPECT_EQ(g_params.viParam.mcast_num[2], 3);
    // The sender takes the address when it re-joins.
    EXPECT_EQ(ParamText(g_params.viParam.mcast_ip[2]), "239.0.0.12");

    // The same address again is no change.
    g_stream.mcast_ship[2] = 0;
    Ok("setMulticast", R"({"channel":"chn0","name":"sub1","mcast_ip":"239.0.0.12"})");
    EXPECT_EQ(g_stream.mcast_ship[2], 0);
}

TEST_F(DestCommandTest, AddressesThatAreNoAddressOrDoNotFitAreRefused) {
    // The limited broadcast would put the stream on every box of the link.
    const char* bad[] = {"239.0.0.1; reboot", "2390.0.0.1",      "239.000.000.001.5",
                         "",                  "255.255.255.255", "a-very-long-host-name.example"};
    for (const char* ip : bad) {
        SCOPED_TRACE(ip);
        g_stream.mcast_ship[0] = 0;
        Ok("setMulticast", std::string(R"({"channel":"chn0","name":"main","mcast_ip":")") + ip + "\"}");
        Ok("setAuMulticast", std::string(R"({"name":"hdmi0","mcast_ip":")") + ip + "\"}");
        Ok("setSnapMulticast", std::string(R"({"channel":"chn0","mcast_ip":")") + ip + "\"}");
        Ok("AudioReadBack", std::string(R"({"rback_ip":")") + ip + "\"}");
        // (An empty receiver is what "connect" without one means.)
        if (ip[0] != '\0') Ok("connect", std::string(R"({"src_ip":"127.0.0.1","dst_ip":")") + ip + "\",\"dst_port\":5000}");
        EXPECT_EQ(Stored(C::kChn0_M_McastIp), "239.0.0.10");
        EXPECT_EQ(g_stream.mcast_ship[0], 0);
        EXPECT_NE(Stored(C::kHdmi0_Au_McastIp), ip);
        EXPECT_NE(Stored(C::kChn0_Snap_McastIp), ip);
        EXPECT_NE(Stored(C::kChn0_A_RBackIp), ip);
        EXPECT_EQ(ParamText(g_params.viParam.mcast_ip[0]), "239.0.0.10");
    }
    Ok("setMulticast", R"({"channel":"chn0","name":"main","mcast_port":70000})");
    EXPECT_NE(Stored(C::kChn0_M_McastPort), "70000");
}

TEST_F(DestCommandTest, TheRepeatCountStaysWithinAFewCopiesOfAUnit) {
    const struct {
        const char* num;
        int live;  // what the sender uses afterwards
    } rows[] = {{"0", 0}, {"10", 10}, {"11", 10}, {"100000", 10}, {"-1", 10}, {"2", 2}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.num);
        Ok("setMulticast", std::string(R"({"channel":"chn0","name":"main","mcast_num":)") + row.num + "}");
        EXPECT_EQ(g_params.viParam.mcast_num[0], row.live);
        EXPECT_EQ(Saved("kChn0_M_McastNum"), std::to_string(row.live));
    }
}

TEST_F(DestCommandTest, AudioDestinationsPerInput) {
    g_stream.Amcast_ship = 0;
    Ok("setAuMulticast", R"({"name":"3.5mm","mcast_enable":1,"mcast_ip":"239.0.1.5","mcast_port":6100})");
    EXPECT_EQ(Stored(C::kAnalog_Au_McastIp), "239.0.1.5");
    EXPECT_EQ(g_params.viParam.au_mcast_enable, 1);
    EXPECT_EQ(ParamText(g_params.viParam.au_mcast_ip), "239.0.1.5");
    EXPECT_EQ(g_params.viParam.au_mcast_port, 6100);
    EXPECT_EQ(g_stream.Amcast_ship, 1);

    Ok("setAuMulticast", R"({"name":"3.5mm","mcast_enable":0,"cmd_frome":"nspc"})");
    EXPECT_EQ(g_params.viParam.au_mcast_enable, 0);
    EXPECT_EQ(Stored(C::kAnalog_Au_McastEnable), "1");

    // "hdmi0" from nspc keeps its stored enable, whatever is asked.
    const int stored = atoi(Stored(C::kHdmi0_Au_McastEnable).c_str());
    Ok("setAuMulticast", R"({"name":"hdmi0","mcast_enable":0,"cmd_frome":"nspc"})");
    EXPECT_EQ(g_params.viParam.au_mcast_enable, stored);

    // An unknown input stores nothing and is still answered.
    Ok("setAuMulticast", R"({"name":"spdif","mcast_ip":"239.0.1.77"})");
    EXPECT_NE(ParamText(g_params.viParam.au_mcast_ip), "239.0.1.77");
}

TEST_F(DestCommandTest, SnapshotDestination) {
    UdpPeer front;
    Run(front.port(), Command("setSnapMulticast", R"({"mcast_enable":1,"mcast_ip":"239.0.2.1"})"));
    EXPECT_EQ(front.Receive(50), "<none>");
    EXPECT_NE(Stored(C::kChn0_Snap_McastIp), "239.0.2.1");

    g_stream.Smcast_ship = 0;
    Ok("setSnapMulticast", R"({"channel":"chn0","mcast_enable":1,"mcast_ip":"239.0.2.1","mcast_port":7000,)"
                           R"("mcast_freq":5,"mcast_level":2})");
    EXPECT_EQ(g_params.viParam.snap_mcast_enable, 1);
    EXPECT_EQ(ParamText(g_params.viParam.snap_mcast_ip), "239.0.2.1");
    EXPECT_EQ(g_stream.Smcast_ship, 1);
    EXPECT_EQ(g_params.viParam.snap_mcast_freq, 5);
    EXPECT_EQ(g_params.viParam.snap_mcast_level, 2);
    EXPECT_EQ(Saved("kChn0_Snap_McastFreq"), "5");

    Ok("setSnapMulticast", R"({"channel":"chn0","mcast_freq":0})");
    EXPECT_EQ(Stored(C::kChn0_Snap_McastFreq), "5");
}

TEST_F(DestCommandTest, ConnectPullsTheMainStreamAndAutoSaveKeepsIt) {
    ASSERT_NE(Gop(0), 1);
    Ok("connect", R"({"src_ip":"127.0.0.1","dst_ip":"239.1.1.1","dst_port":5000})");
    EXPECT_EQ(g_params.viParam.mcast_enable[0], 1);
    EXPECT_EQ(ParamText(g_params.viParam.mcast_ip[0]), "239.1.1.1");
    EXPECT_EQ(g_params.viParam.mcast_port[0], 5000);
    EXPECT_EQ(Gop(0), 1);
    const bool autoSave = Stored(C::kAutoSave) == "1";
    Restart();
    EXPECT_EQ(ParamText(g_params.viParam.mcast_ip[0]) == "239.1.1.1", autoSave);

    // Another encoder now feeds the receiver this one fed: it stops.
    Ok("connect", R"({"src_ip":"127.0.0.1","dst_ip":"239.1.1.1","dst_port":5000})");
    Ok("connect", R"({"src_ip":"10.0.0.2","dst_ip":"239.1.1.1","dst_port":5000})");
    EXPECT_EQ(g_params.viParam.mcast_enable[0], 0);
}

TEST_F(DestCommandTest, ConnectKeptAcrossARestartWithAutoSave) {
    Singleton<SoftwareConfig>::instance()->SetConfig(C::kAutoSave, 1);
    Ok("connect", R"({"src_ip":"127.0.0.1","dst_ip":"239.1.1.2","dst_port":5004})");
    Restart();
    EXPECT_EQ(g_params.viParam.mcast_enable[0], 1);
    EXPECT_EQ(ParamText(g_params.viParam.mcast_ip[0]), "239.1.1.2");
    EXPECT_EQ(g_params.viParam.mcast_port[0], 5004);

    Singleton<SoftwareConfig>::instance()->SetConfig(C::kAutoSave, 0);
    Ok("connect", R"({"src_ip":"127.0.0.1","dst_ip":"239.1.1.3","dst_port":5006})");
    Restart();
    EXPECT_EQ(ParamText(g_params.viParam.mcast_ip[0]), "239.1.1.2");
}

}  // namespace
}  // namespace ostrel_testing

namespace ostrel_testing {
namespace {

using box::testing::UdpPeer;
typedef SoftwareConfig C;

unsigned Le16At(const std::string& d, size_t at) {
    return static_cast<unsigned>(static_cast<uint8_t>(d[at])) | static_cast<unsigned>(static_cast<uint8_t>(d[at + 1])) << 8;
}

bool IsStreamPacket(const std::string& d, char kind) {
    return d.size() > kStreamPacketHeaderBytes && d[0] == 'V' && d[1] == 'N' && d[15] == kind;
}

// The destinations as a receiver sees them: the sending threads run on the
// software platform (the capture loop, one push thread per video stream,
// the audio and snapshot loops) while the commands come through the queue.
class DestPacketTest : public DestCommandTest {
protected:
    static constexpr unsigned kMainPort = 46410;
    std::string Venc() override {
        // Long GOPs: most units are no key frame, so one that comes first
        // came first because it had to.
        return "kChn0_S1_VENC_En=1\nkChn0_SnapEnable=1\nkChn0_M_McastEnable=1\nkChn0_M_McastIp=239.0.0.10\n"
               "kChn0_M_McastPort=" + std::to_string(kMainPort) + "\nkChn0_M_Gop=300\n"
               "kChn0_S1_McastEnable=1\nkChn0_S1_McastIp=239.0.0.12\nkChn0_S1_McastPort=46412\nkChn0_S1_Gop=300\n";
    }
    void SetUp() override {
        DestCommandTest::SetUp();
        // An input is present: the push loops put the configured GOP back.
        g_media.vi_flag = 1;
        g_params.ttl = 1;
        Singleton<HimppMaster>::instance()->DisableUserPic();
    }
    void TearDown() override {
        StopSenders();
        DestCommandTest::TearDown();
    }

    void StartSenders(bool audioAndSnapshots) {
        std::shared_ptr<HimppMaster> himpp = Singleton<HimppMaster>::instance();
        g_media.pthread_running_viget = g_media.pthread_running_loop = true;
        g_media.l_startloop.store(true);
        threads_.emplace_back([himpp] { himpp->StartVideoGet(); });
        for (int i = 0; i < g_params.viParam.stream_count && i < 3; ++i)
            threads_.emplace_back([himpp, i] { himpp->StartPushVenc(static_cast<unsigned>(i)); });
        if (audioAndSnapshots) {
            g_media.audio_running = g_media.pthread_snap_running = true;
            threads_.emplace_back([himpp] { himpp->StartAudioEnc(); });
            threads_.emplace_back([himpp] { himpp->GetVencRateSnap(0); });
        }
    }
    void StopSenders() {
        g_media.pthread_running_viget = g_media.pthread_running_loop = g_media.audio_running = g_media.pthread_snap_running = false;
        for (std::thread& t : threads_) t.join();
        threads_.clear();
    }
    // A new start of the program as far as the destinations go: the
    // senders stop, the settings and the parameter block are read again,
    // and the senders start from a fresh state.
    void RestartProgram(UdpPeer* drain = nullptr) {
        StopSenders();
        // What was sent before the restart is no proof of what comes after.
        if (drain) drain->Drain();
        Restart();
        g_media.vi_flag = 1;
        // A started encoder opens with a key frame.
        for (int i = 0; i < g_params.viParam.stream_count && i < 3; ++i) {
            g_stream.mcast_ship[i] = 1;
            HI35xx_COMM_VENC_RequestIDR(i);
        }
        StartSenders(false);
    }

    // The first video packet that arrives at `peer`, or "" after 30 s.
    static std::string FirstVideoPacket(UdpPeer& peer) {
        std::string d;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end)
            if (peer.Recv(&d, 500) && IsStreamPacket(d, 'V')) return d;
        return "";
    }
    // Whether a unit that is no key frame arrives within 30 s (the
    // configured GOP is back).
    static bool SliceArrives(UdpPeer& peer) {
        std::string d;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end)
            if (peer.Recv(&d, 500) && IsStreamPacket(d, 'V') && (d[8] & kStreamFlagKeyFrame) == 0) return true;
        return false;
    }
    // The new destination's first packet opens a key frame of the stream.
    static void ExpectKeyFrameFirst(const std::string& d, int channel) {
        ASSERT_FALSE(d.empty()) << "nothing arrived";
        EXPECT_EQ(Le16At(d, 5), 0u) << "the first packet of a unit";
        EXPECT_EQ(d[8] & kStreamFlagKeyFrame, kStreamFlagKeyFrame) << "a key frame";
        EXPECT_EQ(static_cast<uint8_t>(d[14]), channel);
    }
    // Nothing arrives at `peer` from now on (what was on its way is read
    // first: every send before the change has reached the socket already).
    static bool Silent(UdpPeer& peer) {
        peer.Drain();
        std::string d;
        return !peer.Recv(&d, 1500);
    }

    std::vector<std::thread> threads_;
};

TEST_F(DestPacketTest, NewVideoDestinationsGetPacketsFromAKeyFrameOn) {
    StartSenders(false);
    struct Case {
        const char* function;
        std::string value;
        const char* address;
        unsigned port;
        int channel;
        unsigned oldPort;  // the stream's destination before, in the group or at 127.0.0.1
        const char* oldAddress;
    };
    const Case cases[] = {
        // A new group for the main stream: re-joined, sent to from a key frame on.
        {"setMulticast", R"({"channel":"chn0","name":"main","mcast_ip":"239.0.0.20","mcast_port":46420})",
         "239.0.0.20", 46420, 0, kMainPort, "239.0.0.10"},
        {"setMulticast", R"({"channel":"chn0","name":"sub1","mcast_ip":"239.0.0.21","mcast_port":46421})",
         "239.0.0.21", 46421, 2, 46412, "239.0.0.12"},
        // "connect" pulls the main stream to a receiver of its own.
        {"connect", R"({"src_ip":"127.0.0.1","dst_ip":"127.0.0.31","dst_port":46431})", "127.0.0.31", 46431, 0,
         46420, "239.0.0.20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        UdpPeer old(c.oldAddress, c.oldPort);
        UdpPeer fresh(c.address, c.port);
        ASSERT_TRUE(old.bound() && fresh.bound());
        // The stream reaches its old destination first.
        ASSERT_FALSE(FirstVideoPacket(old).empty());
        Ok(c.function, c.value);
        ExpectKeyFrameFirst(FirstVideoPacket(fresh), c.channel);
        EXPECT_TRUE(Silent(old)) << "the old destination still gets the stream";
        EXPECT_TRUE(SliceArrives(fresh)) << "the configured GOP did not come back";
    }
}

TEST_F(DestPacketTest, WhatARestartKeeps) {
    StartSenders(false);
    UdpPeer main("239.0.0.10", kMainPort);
    ASSERT_FALSE(FirstVideoPacket(main).empty());

    // nspc: off at once for the running program only.
    Ok("setMulticast", R"({"channel":"chn0","name":"main","mcast_enable":0,"cmd_frome":"nspc"})");
    EXPECT_TRUE(Silent(main));
    RestartProgram(&main);
    ExpectKeyFrameFirst(FirstVideoPacket(main), 0);

    // "connect" with kAutoSave: the new receiver keeps the stream after a
    // restart; without it the stored destination comes back.
    struct Case {
        int autoSave;
        const char* address;
        unsigned port;
        const char* afterAddress;
        unsigned afterPort;
    };
    const Case cases[] = {
        {1, "127.0.0.32", 46432, "127.0.0.32", 46432},
        {0, "127.0.0.33", 46433, "127.0.0.32", 46432},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        Singleton<SoftwareConfig>::instance()->SetConfig(C::kAutoSave, c.autoSave);
        UdpPeer to(c.address, c.port);
        Ok("connect", std::string(R"({"src_ip":"127.0.0.1","dst_ip":")") + c.address +
                          R"(","dst_port":)" + std::to_string(c.port) + "}");
        {
            SCOPED_TRACE("after the command");
            ExpectKeyFrameFirst(FirstVideoPacket(to), 0);
        }
        UdpPeer after(c.afterAddress, c.afterPort);
        RestartProgram(&after);
        SCOPED_TRACE("after the restart");
        ExpectKeyFrameFirst(FirstVideoPacket(after), 0);
    }
}

TEST_F(DestPacketTest, AudioAndSnapshotsGoToTheirNewAddress) {
    StartSenders(true);
    UdpPeer audio("239.0.1.40", 46440);
    UdpPeer snapshots("239.0.2.41", 46441);
    ASSERT_TRUE(audio.joined() && snapshots.joined());
    snapshots.SetReceiveBuffer(4 << 20);
    Ok("setAuMulticast", R"({"name":"hdmi0","mcast_enable":1,"mcast_ip":"239.0.1.40","mcast_port":46440})");
    std::string d;
    bool gotAudio = false;
    for (int i = 0; i < 60 && !gotAudio; ++i) gotAudio = audio.Recv(&d, 500) && IsStreamPacket(d, 'A');
    EXPECT_TRUE(gotAudio) << "no audio packet at the new address";
    // The audio devices rebuilt under the running thread: it goes on.
    Ok("setAudio", R"({"ai_codformat":1,"ai_sprate":8000})");
    audio.Drain();
    gotAudio = false;
    for (int i = 0; i < 60 && !gotAudio; ++i) gotAudio = audio.Recv(&d, 500) && IsStreamPacket(d, 'A');
    EXPECT_TRUE(gotAudio) << "no audio packet after the audio devices were rebuilt";

    // Without a channel nothing changes; with one the JPEGs go there, each
    // from its first datagram on.
    UdpPeer front;
    Run(front.port(), Command("setSnapMulticast", R"({"mcast_enable":1,"mcast_ip":"239.0.2.41","mcast_port":46441})"));
    EXPECT_EQ(front.Receive(50), "<none>");
    EXPECT_FALSE(snapshots.Recv(&d, 1500));
    Ok("setSnapMulticast", R"({"channel":"chn0","mcast_enable":1,"mcast_ip":"239.0.2.41","mcast_port":46441,)"
                           R"("mcast_freq":5,"mcast_level":-1})");
    ASSERT_TRUE(snapshots.Recv(&d, 30000)) << "no snapshot at the new address";
    ASSERT_GE(d.size(), 10u);
    EXPECT_EQ(Le16At(d, 4) | Le16At(d, 6), 0u) << "the first datagram of a picture";
    EXPECT_EQ(static_cast<uint8_t>(d[8]), 0xFF);
    EXPECT_EQ(static_cast<uint8_t>(d[9]), 0xD8);
}

}  // namespace
}  // namespace ostrel_testing
