// The encoder's system settings commands through the real command queue,
// answered by UDP on loopback; files under the test's root, shell commands
// in the command journal.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "handler_fixture.h"

#include "testing/skip_unless.h"
#include "settings/global.h"

namespace ostrel_testing {
namespace {

using box::testing::UdpPeer;

class SystemTest : public HandlerTest {
protected:
    static std::string Err(const std::string& function, int code) {
        char text[128];
        snprintf(text, sizeof(text), "{\"Type\":\"ACK\",\"Function\":\"%s\",\"Value\":1%05d}", function.c_str(), code);
        return text;
    }
    bool Exists(const std::string& boxPath) { return access((root_.path() + boxPath).c_str(), F_OK) == 0; }
};

TEST_F(SystemTest, EveryCommandThatWritesAnswersTheErrorWhenItsFileCouldNotBeWritten) {
    Singleton<SoftwareConfig>::instance()->SetConfig(SoftwareConfig::kAutoSave, 1);
    const struct {
        const char* blocked;
        const char* function;
        const char* value;
    } rows[] = {
        {"/data/venc.ini", "setVo", "{\"luma\":40}"},
        {"/data/venc.ini", "setOsd", "{\"osd_x\":10}"},
        {"/data/venc.ini", "setMulticast", "{\"channel\":\"chn0\",\"name\":\"main\",\"mcast_port\":5000}"},
        {"/data/venc.ini", "setAuMulticast", "{\"name\":\"hdmi0\",\"mcast_port\":5002}"},
        {"/data/venc.ini", "setSnapMulticast", "{\"channel\":\"chn0\",\"mcast_port\":5004}"},
        {"/data/venc.ini", "connect", "{\"src_ip\":\"10.9.9.9\",\"dst_ip\":\"239.0.0.1\"}"},
        {"/data/venc.ini", "AudioReadBack", "{\"rback_port\":5006}"},
        {"/data/venc.ini", "setCorvale", "{}"},
        {"/data/venc.ini", "setViSync", "{}"},
        {"/data/venc.ini", "setBasicConfig", "{\"mlt_ttl\":3}"},
        {"/data/net.ini", "setBasicConfig", "{\"node_name\":\"hall-3\"}"},
        {"/data/in_node_name", "setBasicConfig", "{\"node_name\":\"hall-4\"}"},
        {"/data/net.ini", "setNet", "[{\"name\":\"eth0\",\"ip\":\"10.1.2.3\"}]"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.function) + " with " + row.blocked + " blocked");
        unlink(root_.Host(row.blocked).c_str());
        ASSERT_EQ(mkdir(root_.Host(row.blocked).c_str(), 0755), 0);  // a folder where the file belongs
        UdpPeer front;
        // The reply itself shows the command has run (the queue marker of
        // Run would meet the blocked file too).
        Send(front.port(), Cmd(row.function, row.value));
        EXPECT_EQ(front.Receive(10000), Err(row.function, 3));
        ASSERT_EQ(rmdir(root_.Host(row.blocked).c_str()), 0);
        Run(front.port(), Cmd(row.function, row.value));
        EXPECT_EQ(front.Receive(10000), Ack(row.function));
        EXPECT_TRUE(Exists(row.blocked));
    }
}

TEST_F(SystemTest, SetNetStoresCheckedAddressesAndKeepsTheLastNetworkFile) {
    UdpPeer front;
    std::string out = Run(front.port(), Cmd("setNet", "[{\"name\":\"eth0\",\"ip\":\"10.1.2.3\",\"mask\":\"255.255.0.0\","
                                                      "\"gateway\":\"10.1.2.3; reboot\",\"mac\":\"zz:00\",\"speed\":100},"
                                                      "{\"name\":\"eth2\",\"ip\":\"10.9.9.9\"},"
                                                      "{\"name\":\"eth1\",\"dns\":\"8.8.8.8\"}]"));
    EXPECT_EQ(front.Receive(10000), Ack("setNet"));
    size_t first = out.find("set net->name Invalid format");
    EXPECT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find("set net->name Invalid format", first + 1), std::string::npos) << out;
    const std::string net = root_.ReadFile("/data/net.ini");
    EXPECT_NE(net.find("kEth0Ip=10.1.2.3\n"), std::string::npos) << net;
    EXPECT_NE(net.find("kEth0Mask=255.255.0.0\n"), std::string::npos) << net;
    EXPECT_EQ(net.find("reboot"), std::string::npos) << net;
    EXPECT_EQ(net.find("zz:00"), std::string::npos) << net;
    EXPECT_EQ(root_.ReadFile("/data/net_old.ini"), net);
    EXPECT_EQ(Stored(SoftwareConfig::kEth1Dns), "8.8.8.8");
    EXPECT_NE(Stored(SoftwareConfig::kEth0Ip), "10.9.9.9");
    const std::vector<std::string> journal = Journal();
    EXPECT_EQ(journal, std::vector<std::string>{"ethtool -s eth0 autoneg off speed 100"});
}

TEST_F(SystemTest, RemoveFileTakesDataNamesAndPathsBelowDataAndTmpOnly) {
    root_.WriteFile("/data/media.json", "{}");
    root_.WriteFile("/tmp/x.log", "x");
    root_.WriteFile("/data/log/old.log", "x");
    root_.WriteFile("/etc/passwd", "root");
    root_.WriteFile("/data/ostrel", "binary");
    ASSERT_EQ(symlink((root_.path() + "/etc").c_str(), (root_.path() + "/tmp/etc").c_str()), 0);
    struct Row {
        const char* name;
        bool refused;
        const char* gone;  // the file removed, when not refused
    } rows[] = {
        {"ostrel", true, nullptr},
        {"libfoo.so.1", true, nullptr},
        {"/data/ostrel", true, nullptr},          // protected anywhere in the path
        {"/tmp/../etc/passwd", true, nullptr},
        {"/etc/passwd", true, nullptr},
        {"/tmp/etc/passwd", true, nullptr},       // through a link
        {"x.log", true, nullptr},                 // no working-folder names
        {"media.json", false, "/data/media.json"},
        {"/tmp/x.log", false, "/tmp/x.log"},
        {"/data/log/old.log", false, "/data/log/old.log"},
        {"/tmp/missing", false, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        UdpPeer front;
        Run(front.port(), Cmd("removeFile", std::string("{\"filename\":\"") + r.name + "\"}"));
        EXPECT_EQ(front.Receive(10000), r.refused ? Err("removeFile", 2) : Ack("removeFile"));
        EXPECT_EQ(front.Receive(300), "<none>");
        if (r.gone) {
            EXPECT_FALSE(Exists(r.gone));
        }
    }
    EXPECT_TRUE(Exists("/etc/passwd"));
    EXPECT_TRUE(Exists("/data/ostrel"));
    EXPECT_TRUE(Journal().empty());

    UdpPeer front;
    Run(front.port(), Cmd("removeFile", "{}"));
    EXPECT_EQ(front.Receive(10000), Ack("removeFile"));
}

TEST_F(SystemTest, SeqAnswersTheKnownKeysInOrderAndNeverThePassword) {
    auto cfg = Singleton<SoftwareConfig>::instance();
    cfg->SetConfig(SoftwareConfig::kRtspPort, std::string("554"));
    cfg->SetConfig(SoftwareConfig::kSysTTL, std::string("1"));
    cfg->SetConfig(SoftwareConfig::kRtspPasswd, std::string("c2VjcmV0Y2lwaGVy"));
    UdpPeer front;
    Run(front.port(), Cmd("SEQ", "[\"kRtspPort\",\"noSuchKey\",5,\"kSysTTL=\",\"kRtspPasswd\"]"));
    EXPECT_EQ(front.Receive(10000), "{\"Type\":\"System\",\"Function\":\"ACK\",\"Value\":{\"kRtspPort\":\"554\","
                                    "\"kSysTTL=\":\"1\",\"kRtspPasswd\":\"******\"}}");
}

TEST_F(SystemTest, ForcedRestartSyncsTwiceRebootsAndAnswersNothing) {
    UdpPeer front;
    Run(front.port(), Cmd("setBasicConfig", "{\"node_name\":\"Hall A\",\"force_restart\":true,\"mlt_ttl\":9,"
                                            "\"bg_mode\":3}"));
    EXPECT_EQ(front.Receive(500), "<none>");
    EXPECT_EQ(Journal(), (std::vector<std::string>{"sync", "sync", "reboot -f"}));
    EXPECT_EQ(root_.ReadFile("/data/in_node_name"), "Hall A\n");
    EXPECT_NE(root_.ReadFile("/data/net.ini").find("kNodeName=Hall A\n"), std::string::npos);
    EXPECT_NE(Saved("kBGMode"), "3");  // after the restart: not handled
}

TEST_F(SystemTest, BasicConfigMembersAndTheirChecks) {
    root_.WriteFile("/home/input/custom_edid.bin", "EDID");
    UdpPeer front;
    std::string longName(100, 'x');
    Run(front.port(), Cmd("setBasicConfig", "{\"node_name\":\"" + longName + "\",\"edid\":1,\"mcast_level\":3,"
                                            "\"mlt_ttl\":4,\"force_restart\":\"yes\",\"eth_user\":\"eth0;ls\","
                                            "\"rtsp_port\":8554,\"rtsp_user\":\"admin\",\"vi_input_model\":\"VGA\","
                                            "\"auto_save\":1}"));
    EXPECT_EQ(front.Receive(10000), Ack("setBasicConfig"));
    EXPECT_EQ(Saved("kEdid"), "1");
    EXPECT_TRUE(Exists("/home/input/custom_edid.bin"));
    EXPECT_EQ(g_params.MultCastCtrl_num, 3);
    EXPECT_EQ(g_params.ttl, 4);
    EXPECT_NE(Stored(SoftwareConfig::kNodeName), longName);
    EXPECT_NE(Stored(SoftwareConfig::kSysEthUser), "eth0;ls");
    EXPECT_EQ(Saved("kRtspPort"), "8554");
    EXPECT_EQ(Saved("kViInputModel"), "VGA");  // the fixture's board takes it
    EXPECT_EQ(Saved("kAutoSave"), "1");
    EXPECT_TRUE(Journal().empty());

    Run(front.port(), Cmd("setBasicConfig", "{\"edid\":2,\"tftpd\":false}"));
    EXPECT_EQ(front.Receive(10000), Ack("setBasicConfig"));
    EXPECT_FALSE(Exists("/home/input/custom_edid.bin"));
    EXPECT_EQ(root_.ReadFile("/home/public/custom_edid.bin"), "EDID");
    EXPECT_EQ(Journal(), std::vector<std::string>{"killall -9 udpsvd"});

    box::ClearCommandJournal();
    Run(front.port(), Cmd("setBasicConfig", "{\"tftpd\":true}"));
    EXPECT_EQ(front.Receive(10000), Ack("setBasicConfig"));
    const std::vector<std::string> journal = Journal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0], "udpsvd -vE 0 69 tftpd -c " + CurrentDir() + " &");
}

TEST_F(SystemTest, FixMacTakesTheInterfacesAddressOnlyWhenNoneIsStored) {
    // An interface of the test's own namespace stands in for eth0: a dummy
    // one, or a TAP interface where the kernel has no dummy driver.
    BOX_SKIP_UNLESS(system("{ ip link add o26bfix0 type dummy 2>/dev/null || ip tuntap add dev o26bfix0 mode tap; } && "
                           "ip link set o26bfix0 address 02:11:22:33:44:55 && "
                           "ip addr add 10.77.0.1/24 dev o26bfix0 && ip link set o26bfix0 up") == 0)
        << "no dummy or TAP interface in this namespace";
    box::SetInterfaceName("eth0", "o26bfix0");
    auto cfg = Singleton<SoftwareConfig>::instance();
    cfg->SetConfig(SoftwareConfig::kEth0Mac, std::string("00:00:00:00:00:00"));
    UdpPeer front;
    Run(front.port(), Cmd("setBasicConfig", "{\"fix_mac\":1}"));
    EXPECT_EQ(front.Receive(10000), Ack("setBasicConfig"));
    EXPECT_EQ(Stored(SoftwareConfig::kEth0Mac), "02:11:22:33:44:55");
    EXPECT_NE(root_.ReadFile("/data/net.ini").find("kEth0Mac=02:11:22:33:44:55\n"), std::string::npos);

    cfg->SetConfig(SoftwareConfig::kEth0Mac, std::string("02:aa:bb:cc:dd:ee"));
    Run(front.port(), Cmd("setBasicConfig", "{\"fix_mac\":1}"));
    EXPECT_EQ(front.Receive(10000), Ack("setBasicConfig"));
    EXPECT_EQ(Stored(SoftwareConfig::kEth0Mac), "02:aa:bb:cc:dd:ee");
    box::SetInterfaceName("eth0", "lo");
    EXPECT_EQ(system("ip link del o26bfix0"), 0);
}

TEST_F(SystemTest, HardwareNameIsWrittenAsOneLine) {
    UdpPeer front;
    Run(front.port(), Cmd("setHardwareName", "{\"hardware_name\":\"ENC-4K\"}"));
    EXPECT_EQ(front.Receive(10000), Ack("setHardwareName"));
    EXPECT_EQ(root_.ReadFile("/version/hardware_name"), "ENC-4K\n");
    for (const char* bad : {"{\"hardware_name\":5}", "{}", "{\"hardware_name\":\"a\\nb\"}"}) {
        SCOPED_TRACE(bad);
        Run(front.port(), Cmd("setHardwareName", bad));
        EXPECT_EQ(front.Receive(300), "<none>");
        EXPECT_EQ(root_.ReadFile("/version/hardware_name"), "ENC-4K\n");
    }
}

TEST_F(SystemTest, DeleteConfigRemovesTheFileAndTheNextSaveWritesItAgain) {
    UdpPeer front;
    ASSERT_TRUE(Exists("/data/venc.ini"));
    // Sent alone: the commands that follow save their settings.
    Send(front.port(), Cmd("deleteConfig", "{}"));
    EXPECT_TRUE(WaitUntil([this] { return !Exists("/data/venc.ini"); }));
    EXPECT_EQ(front.Receive(300), "<none>");
    EXPECT_TRUE(Journal().empty());
    Run(front.port(), "{\"Type\":\"Vo\",\"Function\":\"setVo\",\"Value\":{\"luma\":40}}");
    EXPECT_EQ(front.Receive(10000), Ack("setVo"));
    EXPECT_EQ(Saved("kLuma"), "40");
}

}  // namespace
}  // namespace ostrel_testing
