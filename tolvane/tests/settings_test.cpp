// tolvane's settings file: its whole text, a save cut short, and the
// rules by which its lines are read.

#include "tolvane_unit_fixture.h"

namespace tolvane {
namespace {

using SettingsFileTest = TolvaneUnitTest;

TEST_F(SettingsFileTest, HoldsTheSectionAndTwentyFiveLines) {
    SoftwareConfig cfg;
    EXPECT_TRUE(cfg.ReadConfig());
    ASSERT_TRUE(cfg.SaveConfig());
    const std::string expected =
        "[serial]\ncom_port=COM3\nbuad_rate=9600\ndata_bits=8\nparity=N\nstop_bits=1\nvtime=10\nvmin=1\n"
        "udpserver_port=80\nper_enable=0\nusb_power=0\nkvm_is_link_pc=\nip=128.0.111.55\ndelay=20\n"
        "chip_vision=CH9329\nchip_model=abs\nconnect_name=\nconnect_per=0\nconnect_ip0=\nconnect_ip1=\n"
        "connect_ip2=\nconnect_ip3=\nconnect_ip4=\nconnect_ip5=\nconnect_ip6=\nconnect_ip7=\n";
    EXPECT_EQ(root_.ReadFile("/tolvane.ini"), expected);
    EXPECT_EQ(cfg.GetConfig(SoftwareConfig::kSoftWareConfigIDMax), expected);
    EXPECT_FALSE(cfg.SetConfig(SoftwareConfig::kSoftWareConfigIDMax, "x"));
    EXPECT_EQ(cfg.GetConfig(static_cast<SoftwareConfig::SoftWareConfigID>(26)), "");
    EXPECT_FALSE(cfg.SetConfig(SoftwareConfig::kComPort, "COM1\nper_enable=1"));
}

TEST_F(SettingsFileTest, ATemporaryFileLeftByAKilledSaveIsRemovedOnReading) {
    root_.WriteFile("/tolvane.ini", "[serial]\nbuad_rate=115200\n");
    root_.WriteFile("/tolvane.ini.tmp", "[serial]\nbuad_ra");
    SoftwareConfig cfg;
    EXPECT_TRUE(cfg.ReadConfig());
    EXPECT_EQ(cfg.GetConfig(SoftwareConfig::kBaudRate), "115200");
    EXPECT_FALSE(root_.Exists("/tolvane.ini.tmp"));
}

TEST_F(SettingsFileTest, LinesAreReadByKeyAtTheirStart) {
    const struct {
        const char* what;
        const char* file;
        SoftwareConfig::SoftWareConfigID id;
        const char* want;
    } cases[] = {
        {"line feeds", "com_port=COM1\n", SoftwareConfig::kComPort, "COM1"},
        {"carriage returns", "com_port=COM2\r\nbuad_rate=115200\r\n", SoftwareConfig::kBaudRate, "115200"},
        {"empty value keeps", "com_port=\n", SoftwareConfig::kComPort, "COM3"},
        {"comment", ";com_port=COM1\n#com_port=COM1\n!com_port=COM1\n", SoftwareConfig::kComPort, "COM3"},
        {"first of two wins", "buad_rate=2400\nbuad_rate=4800\n", SoftwareConfig::kBaudRate, "2400"},
        {"no last line feed", "vmin=5", SoftwareConfig::kVMin, "5"},
        // A key inside another line is no key: a holder name may hold any
        // text, and must not set the priority.
        {"key inside a value", "connect_name=1.2.3.4-connect_per=9\nconnect_per=3\n", SoftwareConfig::kConnectPer,
         "3"},
        {"key inside a value, alone", "connect_name=x connect_per=9\n", SoftwareConfig::kConnectPer, "0"},
        {"text before the key", "xcom_port=COM1\n", SoftwareConfig::kComPort, "COM3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(root_.WriteFile("/tolvane.ini", c.file));
        SoftwareConfig cfg;
        cfg.ReadConfig();
        EXPECT_EQ(cfg.GetConfig(c.id), c.want);
    }
}

}  // namespace
}  // namespace tolvane
