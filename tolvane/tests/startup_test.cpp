// tolvane's start-up per board, the idle board, the end on a signal.

#include <signal.h>

#include "tolvane_fixture.h"

namespace tolvane_test {
namespace {

using StartupTest = TolvaneTest;

std::string W(unsigned addr, unsigned value) {
    char line[40];
    snprintf(line, sizeof line, "W 0x%08x 0x%08x", addr, value);
    return line;
}

const std::vector<std::string> kPower7000Off = {W(0x120F0170, 0), W(0x12220400, 0x08), W(0x12220020, 0)};
const std::vector<std::string> kPower700Off = {W(0x120F02D8, 0), W(0x12230400, 0x02), W(0x12230008, 0)};

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string Setting(const std::string& file, const std::string& key) {
    size_t at = file.find("\n" + key);
    if (at == std::string::npos) return "<missing>";
    at += 1 + key.size();
    return file.substr(at, file.find('\n', at) - at);
}

TEST_F(StartupTest, EachBoardRowSetsItsLinesPortPowerAndChip) {
    const struct {
        const char* board;
        const char* node;  // where the chip is wired
        std::vector<std::string> writes;
        const char* comPort;
        const char* chip;
        bool viThread;
    } rows[] = {
        {"KTPB23015d_7100_V1", "/dev/ttyAMA2",
         Join({W(0x120F006C, 0), W(0x12180400, 0x80), W(0x12180200, 0x80), W(0x120F0100, 1), W(0x120F0104, 1)},
              kPower7000Off),
         "COM2", "CH9329", true},
        {"KTPC23014d4_7000_V1", "/dev/ttyAMA2", Join({W(0x120F0100, 1), W(0x120F0104, 1)}, kPower7000Off), "COM2",
         "CH9329", true},
        // A longer ID with a row's beginning takes that row.
        {"KTPB23014d4_7010_V1_rev2", "/dev/ttyAMA2", Join({W(0x120F0100, 1), W(0x120F0104, 1)}, kPower7000Off),
         "COM2", "CH9329", true},
        {"KTPC23015a_100_V1", "/dev/ttyAMA1",
         {W(0x120F00F8, 1), W(0x120F00FC, 1), W(0x121D0400, 0x20), W(0x121D0080, 0x20)}, "COM1", "CH9329", false},
        {"KTPB23015d_500_V1", "/dev/ttyAMA1", {W(0x120F0100, 1), W(0x120F0104, 1), W(0x120F00F8, 1), W(0x120F00FC, 1)},
         "COM1", "CH9329", true},
        {"KTPB23013a_9000_V1", "/dev/ttyAMA1", {}, "COM1", "CH9329", true},
        {"KTPA230240_100_V1", "/dev/ttyAMA3", kPower700Off, "COM3", "CH9329", true},
        // Any other board drives a CH9350 on COM3 at 115200.
        {"KTPX_unknown_board", "/dev/ttyAMA3", kPower700Off, "COM3", "CH9350", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.board);
        box::testing::TempRoot root;
        root.WriteFile("/data/net.ini", "kEth0Ip=127.0.0.2\n");
        root.WriteFile("/version/hardware_info", std::string("{\"board\": \"") + row.board + "\"}");
        PtyLine line(row.node);
        ASSERT_TRUE(line.ok());
        std::unique_ptr<FakeCh9329> ch9329;
        std::unique_ptr<FakeCh9350> ch9350;
        if (std::string(row.chip) == "CH9329") ch9329 = std::make_unique<FakeCh9329>(line, 115200);
        else ch9350 = std::make_unique<FakeCh9350>(line);
        root.WriteFile("/tolvane.ini", "buad_rate=115200\n");
        ProgramProcess p("tolvane/tolvane", root.path(), {}, {{"BOX_CLOCK_SCALE", "20"}});
        ASSERT_TRUE(p.WaitForOutput(kReady, 60000)) << p.output();
        EXPECT_EQ(RegisterWrites(root), row.writes);
        std::string ini = root.ReadFile("/tolvane.ini");
        EXPECT_EQ(Setting(ini, "com_port="), row.comPort);
        EXPECT_EQ(Setting(ini, "chip_vision="), row.chip);
        EXPECT_EQ(Setting(ini, "buad_rate="), "115200");
        EXPECT_EQ(line.Baud(), 115200);
        if (ch9329) {
            EXPECT_NE(p.output().find("---ch9329 ini ok---"), std::string::npos);
        }
        // The link query of kestrow is answered on every working board.
        ASSERT_TRUE(HidPortOpen());
        UdpPeer peer("127.0.0.1", 0);
        peer.SendTo(kSelf, 80, "link");
        EXPECT_EQ(peer.Receive(10000), "vi_w=1920&vi_h=1080&kvm=abs");
        EXPECT_EQ(p.output().find("pthread_create() failed"), std::string::npos);
        EXPECT_EQ(p.StopWith(SIGTERM, 30000), 255);
        EXPECT_NE(p.output().find("program exit--->0xf"), std::string::npos);
    }
}

TEST_F(StartupTest, SettingsCommandsAndTheSettingsText) {
    Ch9329();
    Start();
    std::string ini = root_.ReadFile("/tolvane.ini");
    EXPECT_EQ(Ask("getKvmInfo"), ini);
    UdpPeer group("224.168.1.1", 4001);
    EXPECT_EQ(Ask("getKvmInfo:127.0.0.9", "127.0.0.1", 500), "<none>");
    EXPECT_EQ(group.Receive(500), "<none>");
    EXPECT_EQ(Ask("getKvmInfo:127.0.0.2", "127.0.0.1", 500), "<none>") << "not to the sender";
    EXPECT_EQ(group.Receive(5000), ini);

    size_t writes = RegisterWrites(root_).size();
    Command("kUsbPower=1");
    ASSERT_TRUE(Eventually([&] { return Setting(root_.ReadFile("/tolvane.ini"), "usb_power=") == "1"; }));
    std::vector<std::string> after = RegisterWrites(root_);
    EXPECT_EQ(std::vector<std::string>(after.begin() + static_cast<long>(writes), after.end()),
              (std::vector<std::string>{W(0x120F02D8, 1)}));
    Command("chip=xyz");
    Command("per_enable=7 trailing");
    ASSERT_TRUE(Eventually([&] { return Setting(root_.ReadFile("/tolvane.ini"), "per_enable=") == "7"; }));
    EXPECT_EQ(Setting(root_.ReadFile("/tolvane.ini"), "chip_model="), "abs");
}

TEST_F(StartupTest, IdleBoardOpensNoSocketAndEndsOnlyBySignal) {
    SetBoard("KTPB23014d4_7020_V1");
    Ch9329();
    Start(false);
    ASSERT_TRUE(t().WaitForOutput("board:KTPB23014d4_7020_V1", 30000)) << t().output();
    EXPECT_EQ(Ask("query", "127.0.0.1", 2000), "<none>");
    EXPECT_EQ(Hid("link", "127.0.0.1", 1000), "<none>");
    EXPECT_TRUE(chip9329_->Frames().empty()) << "no chip set-up";
    EXPECT_TRUE(RegisterWrites(root_).empty());
    // The settings were still read, printed and saved: all 26 lines.
    std::string ini = root_.ReadFile("/tolvane.ini");
    EXPECT_EQ(std::count(ini.begin(), ini.end(), '\n'), 26);
    for (int signo : {SIGINT}) EXPECT_EQ(t().StopWith(signo, 30000), 255);
}

TEST_F(StartupTest, SignalsEndTheProgramWithStatus255) {
    for (int signo : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signo);
        Ch9329();
        Start();
        size_t mark = t().Mark();
        EXPECT_EQ(t().StopWith(signo, 30000), 255);
        char text[40];
        snprintf(text, sizeof text, "program exit--->0x%x", signo);
        EXPECT_TRUE(t().WaitForOutput(text, 1000, mark)) << t().output().substr(mark);
        program_.reset();
        chip9329_.reset();
        line_.reset();
    }
}

}  // namespace
}  // namespace tolvane_test
