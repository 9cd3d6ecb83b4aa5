// The encoder's settings store against files under a temporary root.

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "settings/global.h"
#include "settings/software_config.h"
#include "testing/temp_root.h"

namespace {

typedef SoftwareConfig C;

std::string Golden() {
    std::ifstream in(std::string(getenv("BOX_TEST_SOURCE_DIR")) + "/tests/data/venc_default.ini");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class SettingsTest : public box::testing::BoxTest {
protected:
    void SetUp() override { g_params.hw_info_[0] = '\0'; }
    // A store made now, under this test's root and board text.
    void Fresh(const char* board = "") {
        snprintf(g_params.hw_info_, sizeof(g_params.hw_info_), "%s", board);
        cfg_.Reset();
    }
    SoftwareConfig cfg_;
};

TEST_F(SettingsTest, DefaultsWrittenAsTheKeyTableLineByLine) {
    Fresh();
    ASSERT_EQ(cfg_.SaveConfig(), 1);
    EXPECT_EQ(root_.ReadFile("/data/venc.ini"), Golden());
    ASSERT_EQ(cfg_.SaveNetConfig(), 1);
    EXPECT_EQ(root_.ReadFile("/data/net.ini"),
              "kEth0Ip=0.0.0.0\nkEth0Mask=0.0.0.0\nkEth0Gateway=0.0.0.0\nkEth0Dns=0.0.0.0\n"
              "kEth0Mac=00:00:00:00:00:00\nkNodeName=null\n");
}

TEST_F(SettingsTest, BoardDependentDefaults) {
    struct Row {
        const char* board;
        const char* edid;
        const char* loop;
    } rows[] = {
        {"KTPB23014d4_7010_V1", "4", "1"},
        {"KTPB2301fd_100_V3", "0", "1"},
        {"KTPB23015d_100_V2", "0", "1"},
        {"KTPB2301fd_100_V1", "0", "0"},
        {"ktpb23014d4_7010_v1", "0", "0"},  // compared case-sensitively
        {"", "0", "0"},
    };
    for (const Row& r : rows) {
        Fresh(r.board);
        EXPECT_EQ(cfg_.GetConfig(C::kEdid), r.edid) << r.board;
        EXPECT_EQ(cfg_.GetConfig(C::kHW_Loop_Enable), r.loop) << r.board;
    }
}

TEST_F(SettingsTest, ReadingTheEncoderFile) {
    struct Row {
        const char* what;
        const char* file;
        int id;
        const char* expected;
    } rows[] = {
        {"CRLF lines", "kChn0_M_Gop=25\r\nkChn0_S0_Gop=7\r\n", C::kChn0_S0_Gop, "7"},
        {"last line without line feed, CR dropped", "kChn0_M_Gop=25\nkChn0_S0_Gop=8\r", C::kChn0_S0_Gop, "8"},
        {"blank after = kept", "kChn0_M_BitRate= 9000\n", C::kChn0_M_BitRate, " 9000"},
        {"first line wins", "kChn0_M_Gop=12\nkChn0_M_Gop=13\n", C::kChn0_M_Gop, "12"},
        {"first line wins even when empty", "kChn0_M_Gop=\nkChn0_M_Gop=13\n", C::kChn0_M_Gop, "10"},
        {"# comment", "#kChn0_M_Gop=40\n", C::kChn0_M_Gop, "10"},
        {"; comment", ";kChn0_M_Gop=40\n", C::kChn0_M_Gop, "10"},
        {"! comment", "!kChn0_M_Gop=40\n", C::kChn0_M_Gop, "10"},
        // A key counts only at the start of its line: text before it (or a
        // value holding another key's text) never sets a setting.
        {"text before the key", "x kChn0_M_Gop=40\n", C::kChn0_M_Gop, "10"},
        {"key inside a value", "kChn0_Osd_Name=a kChn0_M_Gop=40\n", C::kChn0_M_Gop, "10"},
        {"missing key keeps default", "kChn0_S0_Gop=5\n", C::kChn0_M_Gop, "10"},
    };
    for (const Row& r : rows) {
        Fresh();
        ASSERT_TRUE(root_.WriteFile("/data/venc.ini", r.file));
        ASSERT_EQ(cfg_.ReadConfig(), 1);
        EXPECT_EQ(cfg_.GetConfig(r.id), r.expected) << r.what;
    }
}

TEST_F(SettingsTest, NodeNameOnlyFromItsOwnFile) {
    Fresh();
    ASSERT_TRUE(root_.WriteFile("/data/net.ini", "kEth0Ip=10.1.2.3\nkNodeName=fromnet\n"));
    cfg_.ReadConfig();
    EXPECT_EQ(cfg_.GetConfig(C::kEth0Ip), "10.1.2.3");
    EXPECT_EQ(cfg_.GetConfig(C::kNodeName), "null");
    ASSERT_TRUE(root_.WriteFile("/data/in_node_name", "encoder-7\n"));
    cfg_.ReadConfig();
    EXPECT_EQ(cfg_.GetConfig(C::kNodeName), "encoder-7");
}

TEST_F(SettingsTest, WorkingFolderWhenDataCannotBeMade) {
    // A plain file where the folder should be: /data cannot be made.
    rmdir(root_.Host("/data").c_str());
    ASSERT_TRUE(root_.WriteFile("/data", "not a folder"));
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_EQ(chdir(root_.path().c_str()), 0);
    Fresh();
    EXPECT_EQ(cfg_.FilePath(), "./venc.ini");
    EXPECT_EQ(cfg_.NetFilePath(), "./net.ini");
    EXPECT_EQ(cfg_.SaveConfig(), 1);
    EXPECT_TRUE(root_.Exists("/venc.ini"));
    EXPECT_EQ(chdir(cwd), 0);
}

TEST_F(SettingsTest, IdsOutsideTheTableAndUnstorableValues) {
    Fresh();
    EXPECT_EQ(cfg_.GetConfig(243), "error");
    EXPECT_EQ(cfg_.GetConfig(-1), "error");
    EXPECT_EQ(cfg_.SetConfig(243, "1"), 0);
    EXPECT_EQ(cfg_.SetConfig(-1, 5), 0);
    EXPECT_EQ(cfg_.SetConfig(C::kChn0_Osd_Name, "two\nkChn0_M_Gop=1"), 0);
    EXPECT_EQ(cfg_.GetConfig(C::kChn0_Osd_Name), "OSD TEST");
    EXPECT_EQ(cfg_.SetConfig(C::kChn0_M_Gop, -7), 1);
    EXPECT_EQ(cfg_.GetConfig(C::kChn0_M_Gop), "-7");
}

TEST_F(SettingsTest, PrintedPasswordIsMasked) {
    Fresh();
    ::testing::internal::CaptureStdout();
    cfg_.PrintConfig();
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("kRtspPasswd=******\n"), std::string::npos);
    EXPECT_EQ(out.find(cfg_.GetConfig(C::kRtspPasswd)), std::string::npos);
}

}  // namespace
