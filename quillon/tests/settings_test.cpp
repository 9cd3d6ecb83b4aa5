// The settings store and the live record: the file, its read rules, and
// what reaches global_data.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "quillon_fixture.h"

namespace quillon_test {
namespace {

const char kDefaults[] =
    "kctlip=0.0.0.0\nkctl232port=0\nkctl485port=0\nkctlrelayport=0\nkctlinfraredport=0\nkctlIO0port=0\n"
    "kctlIO1port=0\nksv232port=16232\nksv485port=16485\nksvrelayport=16456\nkinfraredport=16457\n"
    "ksvIOport=16458\nken232=1\nk232port=com1\nk232uartspeed=115200\nk232nbit=8\nk232nstop=1\nk232event=N\n"
    "k232vtime=3\nk232vmin=10\nken485=0\nk485port=com2\nk485uartspeed=9600\nk485nbit=8\nk485nstop=1\n"
    "k485event=N\nk485vtime=3\nk485vmin=10\nkenrelay=0\nkrelayst=0\nkenInfrared=0\nkInfraredport=com2\n"
    "kInfrareduartspeed=9600\nkInfrarednbit=8\nkInfrarednstop=1\nkInfraredevent=N\nkInfraredvtime=3\n"
    "kInfraredvmin=10\nkSet0IO=0\nkIO0st=0\nkSet1IO=0\nkIO1st=0\nkTcpEnable=1\nkTcpServerPort=8899\n"
    "kTcpLinkMax=32\n";

using SettingsTest = QuillonUnitTest;

TEST_F(SettingsTest, DefaultsMakeTheFortyFiveLineFile) {
    ASSERT_EQ(cfg_->SaveConfig(), 1);
    EXPECT_EQ(root_.ReadFile("/data/quillon.ini"), kDefaults);
    EXPECT_EQ(cfg_->Path(), "/data/quillon.ini");
    EXPECT_EQ(cfg_->GetConfig(45), "error");
    EXPECT_EQ(cfg_->GetConfig(-1), "error");
    EXPECT_FALSE(cfg_->SetConfig(45, "1"));
}

struct ReadCase {
    const char* name;
    std::string file;
    int id;
    std::string stored;  // value in the store (and the rewritten file)
    std::string live;    // value in global_data, as the file would print it
};

TEST_F(SettingsTest, ReadRules) {
    const std::string longIp(40, '7');
    const ReadCase cases[] = {
        {"only ken485", "ken485=1\n", SoftwareConfig::ken485, "1", "1"},
        {"others stay default", "ken485=1\n", SoftwareConfig::k485uartspeed, "9600", "9600"},
        {"comment line ignored", "#ken232=0\n", SoftwareConfig::ken232, "1", "1"},
        {"semicolon comment", ";k232port=com4\n", SoftwareConfig::k232port, "com1", "com1"},
        {"CR LF", "k232port=com3\r\nken485=1\r\n", SoftwareConfig::k232port, "com3", "com3"},
        {"CR LF last line", "k232port=com3\r\nken485=1\r\n", SoftwareConfig::ken485, "1", "1"},
        {"first of two wins", "kctl232port=5000\nkctl232port=6000\n", SoftwareConfig::kctl232port, "5000", "5000"},
        {"empty value keeps default", "kctlip=\n", SoftwareConfig::kctlip, "0.0.0.0", "0.0.0.0"},
        {"letters in a speed", "k232uartspeed=fast\n", SoftwareConfig::k232uartspeed, "fast", "0"},
        {"blank and sign before a number", "kctl485port= -12x\n", SoftwareConfig::kctl485port, " -12x", "-12"},
        {"long kctlip cut in the record", "kctlip=" + longIp + "\n", SoftwareConfig::kctlip,
         longIp, longIp.substr(0, 31)},
        {"last line without line feed", "kTcpLinkMax=7", SoftwareConfig::kTcpLinkMax, "7", "7"},
        {"device name cut to seven", "k485port=com4andmore\n", SoftwareConfig::k485port, "com4andmore", "com4and"},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        cfg_->reset();
        ASSERT_TRUE(root_.WriteFile("/data/quillon.ini", c.file));
        ASSERT_EQ(cfg_->ReadConfig(), 1);
        ASSERT_EQ(cfg_->SaveConfig(), 1);
        iniParam();
        EXPECT_EQ(cfg_->GetConfig(c.id), c.stored);
        EXPECT_EQ(FieldText(global_data, c.id), c.live);
        std::string file = root_.ReadFile("/data/quillon.ini");
        EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 45);
        EXPECT_NE(file.find(std::string(cfg_->GetConfig(c.id)) + "\n"), std::string::npos);
    }
}

TEST_F(SettingsTest, MissingOrEmptyFileKeepsTheDefaults) {
    for (const char* content : {static_cast<const char*>(""), static_cast<const char*>(nullptr)}) {
        cfg_->SetConfig(SoftwareConfig::ken232, "0");
        cfg_->reset();
        if (content) root_.WriteFile("/data/quillon.ini", content);
        else unlink(root_.Host("/data/quillon.ini").c_str());
        cfg_->ReadConfig();
        cfg_->SaveConfig();
        EXPECT_EQ(root_.ReadFile("/data/quillon.ini"), kDefaults);
    }
}

TEST_F(SettingsTest, ValueThatWouldBreakALineIsRefused) {
    EXPECT_FALSE(cfg_->SetConfig(SoftwareConfig::kctlip, "1.2.3.4\nken232=0"));
    EXPECT_EQ(cfg_->GetConfig(SoftwareConfig::kctlip), "0.0.0.0");
}

TEST_F(SettingsTest, DataFolderIsMadeForTheOwnerOnly) {
    TempRoot fresh;
    {
        SoftwareConfig own;
        EXPECT_EQ(own.Path(), "/data/quillon.ini");
    }
    struct stat st{};
    ASSERT_EQ(stat(fresh.Host("/data").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    box::SetRoot(root_.path());
}

TEST_F(SettingsTest, UnmakeableDataFolderFallsBackToTheWorkingFolder) {
    TempRoot fresh;
    // A file where the folder should be: /data cannot be made.
    fresh.WriteFile("/data", "");
    unlink(fresh.Host("/data").c_str());
    symlink("/nonexistent/nowhere", fresh.Host("/data").c_str());
    {
        SoftwareConfig own;
        EXPECT_EQ(own.Path(), "./quillon.ini");
    }
    box::SetRoot(root_.path());
    // Each store keeps its own path: the shared one still writes /data.
    EXPECT_EQ(Singleton<SoftwareConfig>::instance()->Path(), "/data/quillon.ini");
}

}  // namespace
}  // namespace quillon_test
