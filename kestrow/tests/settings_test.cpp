// kestrow's settings file /data/kestrow.ini: what a start writes, what a
// read takes from a file, and what the setters store.

#include <gtest/gtest.h>

#include "software_config.h"
#include "testing/temp_root.h"

namespace {

using KestrowSettingsTest = box::testing::BoxTest;

const char kDefaults[] =
    "kUdpServerPort=80\nkActKeyEvent=\nkHotkeymap=\nkHotCmd0=\nkHotCmd1=\nkHotCmd2=\nkOutNum=0\n"
    "kOutIpmap0=\nkOutIpmap1=\nkOutIpmap2=\nkOutIpmap3=\nkOutIpmap4=\nkOutIpmap5=\nkOutIpmap6=\nkOutIpmap7=\n"
    "kOutIpmap8=\nkOutIpmap9=\nkOutIpmap10=\nkOutIpmap11=\nkOutIpmap12=\nkOutIpmap13=\nkOutIpmap14=\nkOutIpmap15=\n";

TEST_F(KestrowSettingsTest, AFileWrittenFromTheDefaultsHasTheTwentyThreeKeys) {
    SoftwareConfig cfg;
    EXPECT_TRUE(cfg.ReadConfig());  // no file yet
    EXPECT_TRUE(cfg.SaveConfig());
    EXPECT_EQ(root_.ReadFile("/data/kestrow.ini"), kDefaults);
    EXPECT_EQ(cfg.outNum_, 0);
}

TEST_F(KestrowSettingsTest, ReadingTakesKeysAtLineStartOnly) {
    struct Row {
        const char* file;
        unsigned id;
        const char* value;
    } rows[] = {
        {"kUdpServerPort=\n", SoftwareConfig::kUdpServerPort, "80"},      // empty keeps the default
        {"kUdpServerPort=90\r\nkOutNum=2\r\n", SoftwareConfig::kUdpServerPort, "90"},
        {"kUdpServerPort=90\r\nkOutNum=2\r\n", SoftwareConfig::kOutNum, "2"},
        {";kUdpServerPort=70\n", SoftwareConfig::kUdpServerPort, "80"},
        {"!kUdpServerPort=70\n*kUdpServerPort=71\n", SoftwareConfig::kUdpServerPort, "80"},
        {"kUdpServerPort=91\nkUdpServerPort=92\n", SoftwareConfig::kUdpServerPort, "91"},  // first wins
        {"kOutIpmap10=1,0,A\n", SoftwareConfig::kOutIpmap0 + 1, ""},       // '=' is part of the key
        {"kOutIpmap10=1,0,A\n", SoftwareConfig::kOutIpmap0 + 10, "1,0,A"},
        // A key inside another value is no key: the hotkey list mentions it.
        {"kHotkeymap=x kOutNum=7\nkOutNum=1\n", SoftwareConfig::kOutNum, "1"},
        {"xkOutNum=5\n", SoftwareConfig::kOutNum, "0"},
        {"kOutIpmap16=0,1,B\n", 23, "0,1,B"},
    };
    for (const Row& row : rows) {
        root_.WriteFile("/data/kestrow.ini", row.file);
        SoftwareConfig cfg;
        cfg.ReadConfig();
        EXPECT_EQ(cfg.GetConfig(row.id), row.value) << row.file;
    }
}

TEST_F(KestrowSettingsTest, MapsBehindAGapSurviveTheNextSave) {
    root_.WriteFile("/data/kestrow.ini",
                    "kOutNum=2\nkOutIpmap0=0,0,A\nkOutIpmap16=1,0,B\nkOutIpmap18=2,0,C\n");
    SoftwareConfig cfg;
    cfg.ReadConfig();
    EXPECT_EQ(cfg.outNum_, 2);
    cfg.SaveConfig();
    std::string file = root_.ReadFile("/data/kestrow.ini");
    EXPECT_NE(file.find("\nkOutIpmap16=1,0,B\nkOutIpmap18=2,0,C\n"), std::string::npos) << file;
    EXPECT_EQ(file.find("kOutIpmap17"), std::string::npos);
}

TEST_F(KestrowSettingsTest, SettersStoreTextNumbersAndClear) {
    SoftwareConfig cfg;
    EXPECT_TRUE(cfg.SetConfig(SoftwareConfig::kOutNum, -1));
    EXPECT_EQ(cfg.GetConfig(SoftwareConfig::kOutNum), "-1");
    EXPECT_TRUE(cfg.SetConfig(SoftwareConfig::kHotkeymap, std::string("LEFTCTRL+F1#")));
    EXPECT_TRUE(cfg.SetConfig(SoftwareConfig::kHotkeymap, std::string("clear")));
    EXPECT_EQ(cfg.GetConfig(SoftwareConfig::kHotkeymap), "");
    EXPECT_TRUE(cfg.SetConfigChar(SoftwareConfig::kHotkeymap, std::string("clearly")));
    EXPECT_EQ(cfg.GetConfig(SoftwareConfig::kHotkeymap), "");
    EXPECT_FALSE(cfg.SetConfig(4096, std::string("x")));
    EXPECT_FALSE(cfg.SetConfig(4096, 1));
    EXPECT_EQ(cfg.GetConfig(4096), "error");
    // A line break would smuggle a second key into the file.
    EXPECT_FALSE(cfg.SetConfig(SoftwareConfig::kHotkeymap, std::string("A\nkUdpServerPort=1")));
    EXPECT_EQ(cfg.GetConfig(SoftwareConfig::kHotkeymap), "");

    root_.WriteFile("/data", "");  // a file where the folder should be: cannot save
    EXPECT_FALSE(cfg.SaveConfig());
}

}  // namespace
