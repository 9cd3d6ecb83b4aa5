// The stream destination commands through the command queue: what is
// stored, what the senders use now, and the key frame a new destination
// gets.

#include <string>

#include "stream_push.h"
#include "commandmap_fixture.h"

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
    ASSERT_EQ(viParam.mcast_enable[0], 1);
    ASSERT_STREQ(viParam.mcast_ip[0], "239.0.0.10");
    Ok("setMulticast", R"({"channel":"chn0","name":"main","mcast_enable":0,"source_ip":"239.9.9.9"})");
    EXPECT_EQ(viParam.mcast_enable[0], 1);
    EXPECT_EQ(Stored(C::kChn0_M_McastEnable), "1");

    Ok("setMulticast", R"({"channel":"chn0","name":"main","mcast_enable":0,"source_ip":"239.0.0.10"})");
    EXPECT_EQ(viParam.mcast_enable[0], 0);
    EXPECT_EQ(Saved("kChn0_M_McastEnable"), "0");

    Ok("setMulticast", R"({"channel":"chn0","name":"main","mcast_enable":1})");
    EXPECT_EQ(viParam.mcast_enable[0], 1);
    EXPECT_EQ(Gop(0), 1);  // a key frame for whoever receives now
    Ok("setMulticast", R"({"channel":"chn0","name":"main","mcast_enable":0})");
    EXPECT_EQ(viParam.mcast_enable[0], 0);
}

TEST_F(DestCommandTest, NspcChangesTheRunningProgramOnly) {
    Ok("setMulticast", R"({"channel":"chn0","name":"main","mcast_enable":0,"cmd_frome":"nspc"})");
    EXPECT_EQ(viParam.mcast_enable[0], 0);
    EXPECT_EQ(Saved("kChn0_M_McastEnable"), "1");
    Restart();
    EXPECT_EQ(viParam.mcast_enable[0], 1);

    // An nspc switch-on takes the stored enable.
    Ok("setMulticast", R"({"channel":"chn0","name":"sub0","mcast_enable":1,"cmd_frome":"nspc"})");
    EXPECT_EQ(viParam.mcast_enable[1], atoi(Stored(C::kChn0_S0_McastEnable).c_str()));
}

TEST_F(DestCommandTest, ANewGroupIsStoredRejoinedAndStartsWithAKeyFrame) {
    mcast_ship[2] = 0;
    ASSERT_NE(Gop(2), 1);
    Ok("setMulticast", R"({"channel":"chn0","name":"sub1","mcast_ip":"239.0.0.99","mcast_port":5002,"mcast_num":3})");
    EXPECT_EQ(Stored(C::kChn0_S1_McastIp), "239.0.0.99");
    EXPECT_EQ(mcast_ship[2], 1);
    EXPECT_EQ(Gop(2), 1);
    EXPECT_EQ(viParam.mcast_port[2], 5002);
    EXPECT_EQ(viParam.mcast_num[2], 3);
    // The sender takes the address when it re-joins.
    EXPECT_STREQ(viParam.mcast_ip[2], "239.0.0.12");

    // The same address again is no change.
    mcast_ship[2] = 0;
    Ok("setMulticast", R"({"channel":"chn0","name":"sub1","mcast_ip":"239.0.0.12"})");
    EXPECT_EQ(mcast_ship[2], 0);
}

TEST_F(DestCommandTest, AddressesThatAreNoAddressOrDoNotFitAreRefused) {
    const char* bad[] = {"239.0.0.1; reboot", "2390.0.0.1", "239.000.000.001.5", "", "a-very-long-host-name.example"};
    for (const char* ip : bad) {
        SCOPED_TRACE(ip);
        mcast_ship[0] = 0;
        Ok("setMulticast", std::string(R"({"channel":"chn0","name":"main","mcast_ip":")") + ip + "\"}");
        Ok("setAuMulticast", std::string(R"({"name":"hdmi0","mcast_ip":")") + ip + "\"}");
        Ok("setSnapMulticast", std::string(R"({"channel":"chn0","mcast_ip":")") + ip + "\"}");
        Ok("AudioReadBack", std::string(R"({"rback_ip":")") + ip + "\"}");
        // (An empty receiver is what "connect" without one means.)
        if (ip[0] != '\0') Ok("connect", std::string(R"({"src_ip":"127.0.0.1","dst_ip":")") + ip + "\",\"dst_port\":5000}");
        EXPECT_EQ(Stored(C::kChn0_M_McastIp), "239.0.0.10");
        EXPECT_EQ(mcast_ship[0], 0);
        EXPECT_NE(Stored(C::kHdmi0_Au_McastIp), ip);
        EXPECT_NE(Stored(C::kChn0_Snap_McastIp), ip);
        EXPECT_NE(Stored(C::kChn0_A_RBackIp), ip);
        EXPECT_STREQ(viParam.mcast_ip[0], "239.0.0.10");
    }
    Ok("setMulticast", R"({"channel":"chn0","name":"main","mcast_port":70000})");
    EXPECT_NE(Stored(C::kChn0_M_McastPort), "70000");
}

TEST_F(DestCommandTest, AudioDestinationsPerInput) {
    Amcast_ship = 0;
    Ok("setAuMulticast", R"({"name":"3.5mm","mcast_enable":1,"mcast_ip":"239.0.1.5","mcast_port":6100})");
    EXPECT_EQ(Stored(C::kAnalog_Au_McastIp), "239.0.1.5");
    EXPECT_EQ(viParam.au_mcast_enable, 1);
    EXPECT_STREQ(viParam.au_mcast_ip, "239.0.1.5");
    EXPECT_EQ(viParam.au_mcast_port, 6100);
    EXPECT_EQ(Amcast_ship, 1);

    Ok("setAuMulticast", R"({"name":"3.5mm","mcast_enable":0,"cmd_frome":"nspc"})");
    EXPECT_EQ(viParam.au_mcast_enable, 0);
    EXPECT_EQ(Stored(C::kAnalog_Au_McastEnable), "1");

    // "hdmi0" from nspc keeps its stored enable, whatever is asked.
    const int stored = atoi(Stored(C::kHdmi0_Au_McastEnable).c_str());
    Ok("setAuMulticast", R"({"name":"hdmi0","mcast_enable":0,"cmd_frome":"nspc"})");
    EXPECT_EQ(viParam.au_mcast_enable, stored);

    // An unknown input stores nothing and is still answered.
    Ok("setAuMulticast", R"({"name":"spdif","mcast_ip":"239.0.1.77"})");
    EXPECT_STRNE(viParam.au_mcast_ip, "239.0.1.77");
}

TEST_F(DestCommandTest, SnapshotDestination) {
    UdpPeer front;
    Run(front.port(), Command("setSnapMulticast", R"({"mcast_enable":1,"mcast_ip":"239.0.2.1"})"));
    EXPECT_EQ(front.Receive(50), "<none>");
    EXPECT_NE(Stored(C::kChn0_Snap_McastIp), "239.0.2.1");

    Smcast_ship = 0;
    Ok("setSnapMulticast", R"({"channel":"chn0","mcast_enable":1,"mcast_ip":"239.0.2.1","mcast_port":7000,)"
                           R"("mcast_freq":5,"mcast_level":2})");
    EXPECT_EQ(viParam.snap_mcast_enable, 1);
    EXPECT_STREQ(viParam.snap_mcast_ip, "239.0.2.1");
    EXPECT_EQ(Smcast_ship, 1);
    EXPECT_EQ(viParam.snap_mcast_freq, 5);
    EXPECT_EQ(viParam.snap_mcast_level, 2);
    EXPECT_EQ(Saved("kChn0_Snap_McastFreq"), "5");

    Ok("setSnapMulticast", R"({"channel":"chn0","mcast_freq":0})");
    EXPECT_EQ(Stored(C::kChn0_Snap_McastFreq), "5");
}

TEST_F(DestCommandTest, ConnectPullsTheMainStreamAndAutoSaveKeepsIt) {
    ASSERT_NE(Gop(0), 1);
    Ok("connect", R"({"src_ip":"127.0.0.1","dst_ip":"239.1.1.1","dst_port":5000})");
    EXPECT_EQ(viParam.mcast_enable[0], 1);
    EXPECT_STREQ(viParam.mcast_ip[0], "239.1.1.1");
    EXPECT_EQ(viParam.mcast_port[0], 5000);
    EXPECT_EQ(Gop(0), 1);
    const bool autoSave = Stored(C::kAutoSave) == "1";
    Restart();
    EXPECT_EQ(std::string(viParam.mcast_ip[0]) == "239.1.1.1", autoSave);

    // Another encoder now feeds the receiver this one fed: it stops.
    Ok("connect", R"({"src_ip":"127.0.0.1","dst_ip":"239.1.1.1","dst_port":5000})");
    Ok("connect", R"({"src_ip":"10.0.0.2","dst_ip":"239.1.1.1","dst_port":5000})");
    EXPECT_EQ(viParam.mcast_enable[0], 0);
}

TEST_F(DestCommandTest, ConnectKeptAcrossARestartWithAutoSave) {
    Singleton<SoftwareConfig>::instance()->SetConfig(C::kAutoSave, 1);
    Ok("connect", R"({"src_ip":"127.0.0.1","dst_ip":"239.1.1.2","dst_port":5004})");
    Restart();
    EXPECT_EQ(viParam.mcast_enable[0], 1);
    EXPECT_STREQ(viParam.mcast_ip[0], "239.1.1.2");
    EXPECT_EQ(viParam.mcast_port[0], 5004);

    Singleton<SoftwareConfig>::instance()->SetConfig(C::kAutoSave, 0);
    Ok("connect", R"({"src_ip":"127.0.0.1","dst_ip":"239.1.1.3","dst_port":5006})");
    Restart();
    EXPECT_STREQ(viParam.mcast_ip[0], "239.1.1.2");
}

}  // namespace
}  // namespace ostrel_testing
