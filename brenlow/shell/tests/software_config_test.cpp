#include "shell/software_config.h"

#include "box_root.h"
#include "command_runner.h"
#include "elog.h"
#include "shell/global.h"
#include "interface_names.h"
#include "singleton.h"
#include "testing/skip_unless.h"
#include "testing/temp_root.h"
#include "cipher_key.h"
#include "testing/settings_cipher.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using SC = SoftwareConfig;
using Journal = std::vector<std::string>;

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class SoftwareConfigTest : public box::testing::BoxTest {
protected:
    void SetUp() override {
        box::MakeBoxDirs("/data");
        box::MakeBoxDirs("/etc");
        box::ClearCommandJournal();
    }

    // A fresh store read from the files under the root.
    std::unique_ptr<SC> Load() {
        auto cfg = std::make_unique<SC>();
        cfg->ReadConfig();
        return cfg;
    }
};

TEST_F(SoftwareConfigTest, WithoutFilesTheFirstSaveWritesEveryDefaultInIdOrder) {
    auto cfg = Load();
    EXPECT_EQ(cfg->SoftwareFilePath(), "/data/software.ini");
    EXPECT_EQ(cfg->NetworkFilePath(), "/data/net.ini");
    ASSERT_TRUE(cfg->SaveConfig(false));

    EXPECT_EQ(root_.ReadFile("/data/net.ini"),
              "kEth0Ip=0.0.0.0\nkEth0Mask=0.0.0.0\nkEth0Gateway=0.0.0.0\nkEth0Dns=0.0.0.0\n"
              "kEth0Mac=00:00:00:00:00:00\nkEth1Ip=0.0.0.0\nkEth1Mask=0.0.0.0\nkEth1Gateway=0.0.0.0\n"
              "kEth1Dns=0.0.0.0\nkEth1Mac=00:00:00:00:00:00\nkNodeName=null\n");

    std::vector<std::string> lines = LinesOf(root_.ReadFile("/data/software.ini"));
    ASSERT_EQ(lines.size(), 189u);
    EXPECT_EQ(lines[0], "kLuma=50");
    EXPECT_EQ(lines[8], "kVoIntfSync=1080P60");
    EXPECT_EQ(lines[17], "kVoBackGround=0x000000");
    EXPECT_EQ(lines[130], "kPicturePath=");
    EXPECT_EQ(lines[175], "kOsdDebug=0");
    EXPECT_EQ(lines[176], "kIgmpReply=1");  // 187 is no setting
    EXPECT_EQ(lines[180], "kRtspPasswd=");
    EXPECT_EQ(lines[188], "kMCtrlProtocol=kalve");
    // Each line is its id's key, in id order.
    size_t line = 0;
    for (int id = SC::kLuma; id < SC::kSwCfgIdNum; ++id) {
        if (id == 187) continue;
        std::string expected = cfg->GetConfig(static_cast<SC::SW_CFG_ID_E>(id));
        ASSERT_LT(line, lines.size());
        EXPECT_EQ(lines[line].substr(lines[line].find('=') + 1), expected) << lines[line];
        ++line;
    }
    EXPECT_FALSE(root_.Exists("/data/software.ini.tmp"));
    EXPECT_FALSE(root_.Exists("/data/net.ini.tmp"));

    // The key template is not among the settings: it has a file of its
    // own, readable by its owner only.
    EXPECT_EQ(root_.ReadFile("/data/software.ini").find(box::kDefaultCipherKeyTemplate), std::string::npos);
    EXPECT_EQ(cfg->CipherKeyFilePath(), "/data/cipher.key");
    EXPECT_EQ(root_.ReadFile("/data/cipher.key"), std::string(box::kDefaultCipherKeyTemplate) + "\n");
    struct stat st;
    ASSERT_EQ(stat(root_.Host("/data/cipher.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A template the box was given stays.
    root_.WriteFile("/data/cipher.key", "site-%s-template\n");
    ASSERT_TRUE(cfg->SaveConfig(false));
    EXPECT_EQ(root_.ReadFile("/data/cipher.key"), "site-%s-template\n");
}

TEST_F(SoftwareConfigTest, NetworkFileLinesAreMatchedByKeyAtTheLineStart) {
    root_.WriteFile("/data/net.ini",
                    "kEth0Ip=\r\n"
                    "kEth0Ip=10.0.0.9\r\n"
                    "#kEth0Mask=255.0.0.0\r\n"
                    ";kEth0Mask=255.0.0.0\r\n"
                    "!kEth0Mask=255.0.0.0\r\n"
                    "kEth0Mask=255.255.255.0\r\n"
                    "xx kEth0Gateway=10.0.0.1\r\n"
                    "kEth0Dns=8.8.8.8  \r\n"
                    "kNodeName=from-net-ini\r\n"
                    "kLuma=99\r\n"
                    "some unknown line\r\n"
                    "kUnknown=1\r\n"
                    "kEth1Ip=192.168.5.5");
    auto cfg = Load();
    EXPECT_EQ(cfg->GetConfig(SC::kEth0Ip), "0.0.0.0");  // the empty first line decides
    EXPECT_EQ(cfg->GetConfig(SC::kEth0Mask), "255.255.255.0");
    EXPECT_EQ(cfg->GetConfig(SC::kEth0Gateway), "0.0.0.0");
    EXPECT_EQ(cfg->GetConfig(SC::kEth0Dns), "8.8.8.8  ");
    EXPECT_EQ(cfg->GetConfig(SC::kNodeName), "null");
    EXPECT_EQ(cfg->GetConfig(SC::kLuma), "50");
    EXPECT_EQ(cfg->GetConfig(SC::kEth1Ip), "192.168.5.5");
}

TEST_F(SoftwareConfigTest, NodeNameComesFromItsOwnFile) {
    root_.WriteFile("/data/node_name", "wall-left\n");
    EXPECT_EQ(Load()->GetConfig(SC::kNodeName), "wall-left");
    // Only the first line can be a setting value.
    root_.WriteFile("/data/node_name", "wall\nkEth0Ip=6.6.6.6\n");
    auto cfg = Load();
    EXPECT_EQ(cfg->GetConfig(SC::kNodeName), "wall");
    cfg->SaveConfig(true);
    EXPECT_EQ(LinesOf(root_.ReadFile("/data/net.ini"))[0], "kEth0Ip=0.0.0.0");
}

TEST_F(SoftwareConfigTest, ValuesReadBackAsTextAndNumber) {
    auto cfg = Load();
    EXPECT_TRUE(cfg->SetConfig(SC::kAoVolume, -7));
    EXPECT_EQ(cfg->GetConfig(SC::kAoVolume), "-7");
    EXPECT_TRUE(cfg->SetConfig(SC::kOsdText, std::string("hello wall")));
    EXPECT_EQ(cfg->GetConfig(SC::kOsdText), "hello wall");
    EXPECT_TRUE(cfg->SetConfig(SC::kPicturePath, std::string("")));

    const auto past = static_cast<SC::SW_CFG_ID_E>(SC::kSwCfgIdNum);
    const auto negative = static_cast<SC::SW_CFG_ID_E>(-1);
    EXPECT_EQ(cfg->GetConfig(past), "error");
    EXPECT_EQ(cfg->GetConfig(negative), "error");
    EXPECT_FALSE(cfg->SetConfig(past, std::string("1")));
    EXPECT_FALSE(cfg->SetConfig(past, 1));
    EXPECT_FALSE(cfg->SetConfig(negative, 1));

    ASSERT_TRUE(cfg->SaveConfig(false));
    auto again = Load();
    EXPECT_EQ(again->GetConfig(SC::kAoVolume), "-7");
    EXPECT_EQ(again->GetConfig(SC::kOsdText), "hello wall");
}

TEST_F(SoftwareConfigTest, AValueCannotInjectOtherSettings) {
    auto cfg = Load();
    EXPECT_FALSE(cfg->SetConfig(SC::kOsdText, std::string("hi\nkRtspPWEnable=1")));
    EXPECT_FALSE(cfg->SetConfig(SC::kOsdText, std::string("hi\r\nkEth0Ip=6.6.6.6")));
    EXPECT_EQ(cfg->GetConfig(SC::kOsdText), "");

    // Another key's text inside a value, even on an earlier line, is no key.
    EXPECT_TRUE(cfg->SetConfig(SC::kOsdText, std::string("x kRtspPWEnable=1 kSysEthNum=2")));
    ASSERT_TRUE(cfg->SaveConfig(false));
    auto again = Load();
    EXPECT_EQ(again->GetConfig(SC::kRtspPWEnable), "0");
    EXPECT_EQ(again->GetConfig(SC::kSysEthNum), "1");
    EXPECT_EQ(again->GetConfig(SC::kOsdText), "x kRtspPWEnable=1 kSysEthNum=2");
}

TEST_F(SoftwareConfigTest, ACorruptFileNeverLosesTheOtherSettings) {
    root_.WriteFile("/data/net.ini", "kEth0Ip=10.1.1.1\nkEth0Mask=255.255.0.0\n");
    std::string text = "kLuma=31\nkContrast=32\n";
    text += std::string("\x01\x9c\xff\xfe=\x7f junk kHue", 14);
    text += std::string(4096, '\0');
    text += "kSaturation=34\n";
    text += "kVoIntfSync=";  // cut off
    root_.WriteFile("/data/software.ini", text);

    auto cfg = Load();
    EXPECT_EQ(cfg->GetConfig(SC::kEth0Ip), "10.1.1.1");
    EXPECT_EQ(cfg->GetConfig(SC::kLuma), "31");
    EXPECT_EQ(cfg->GetConfig(SC::kContrast), "32");
    EXPECT_EQ(cfg->GetConfig(SC::kHue), "50");
    EXPECT_EQ(cfg->GetConfig(SC::kSaturation), "34");
    EXPECT_EQ(cfg->GetConfig(SC::kVoIntfSync), "1080P60");

    ASSERT_TRUE(cfg->SaveConfig(false));
    auto again = Load();
    EXPECT_EQ(again->GetConfig(SC::kEth0Mask), "255.255.0.0");
    EXPECT_EQ(again->GetConfig(SC::kLuma), "31");
    EXPECT_EQ(again->GetConfig(SC::kSaturation), "34");
    EXPECT_EQ(LinesOf(root_.ReadFile("/data/software.ini")).size(), 189u);
}

TEST_F(SoftwareConfigTest, SavingOnlyTheNetworkFileAndFailedSaves) {
    auto cfg = Load();
    cfg->SetConfig(SC::kEth0Ip, std::string("10.0.0.7"));
    EXPECT_TRUE(cfg->SaveConfig(true));
    EXPECT_EQ(LinesOf(root_.ReadFile("/data/net.ini"))[0], "kEth0Ip=10.0.0.7");
    EXPECT_FALSE(root_.Exists("/data/software.ini"));

    // A network file that cannot be written leaves the software file alone.
    root_.WriteFile("/data/software.ini", "kLuma=1\n");
    std::filesystem::remove(root_.Host("/data/net.ini"));
    std::filesystem::create_directories(root_.Host("/data/net.ini/x"));
    EXPECT_FALSE(cfg->SaveConfig(false));
    EXPECT_EQ(root_.ReadFile("/data/software.ini"), "kLuma=1\n");
    EXPECT_EQ(cfg->GetConfig(SC::kEth0Ip), "10.0.0.7");
}

TEST_F(SoftwareConfigTest, WithoutADataFolderTheFilesLiveInTheWorkingFolder) {
    // A dangling link: /data neither exists nor can be made.
    std::filesystem::remove_all(root_.Host("/data"));
    std::filesystem::create_symlink(root_.Host("/nowhere/data"), root_.Host("/data"));
    ::testing::internal::CaptureStdout();
    SC cfg;
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "make \"/data\" errorly\n");
    EXPECT_EQ(cfg.SoftwareFilePath(), "./software.ini");
    EXPECT_EQ(cfg.NetworkFilePath(), "./net.ini");

    std::filesystem::remove(root_.Host("/data"));
    ::testing::internal::CaptureStdout();
    SC made;
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "make \"/data\" successfully\n");
    EXPECT_TRUE(root_.Exists("/data"));
    EXPECT_EQ(made.SoftwareFilePath(), "/data/software.ini");
}

TEST_F(SoftwareConfigTest, PrintConfigWritesEveryLineRaw) {
    EasyloggerInit(3);
    elog_set_text_color_enabled(false);
    auto cfg = Load();
    ::testing::internal::CaptureStdout();
    cfg->PrintConfig();
    std::string printed = ::testing::internal::GetCapturedStdout();
    std::vector<std::string> lines = LinesOf(printed);
    ASSERT_EQ(lines.size(), 200u);
    EXPECT_EQ(lines[0], "kEth0Ip=0.0.0.0");
    EXPECT_EQ(lines[10], "kNodeName=null");
    EXPECT_EQ(lines[187], "kIgmpReply=1");
    EXPECT_EQ(lines[199], "kMCtrlProtocol=kalve");
    EXPECT_EQ(printed.find(box::kDefaultCipherKeyTemplate), std::string::npos);
    elog_set_output_enabled(false);
}

TEST_F(SoftwareConfigTest, TheSingletonIsOneStoreForEveryUser) {
    std::shared_ptr<SC> first;
    std::shared_ptr<SC> second;
    std::thread a([&] { first = Singleton<SC>::instance(); });
    std::thread b([&] { second = Singleton<SC>::instance(); });
    a.join();
    b.join();
    ASSERT_TRUE(first);
    EXPECT_EQ(first.get(), second.get());
    first->SetConfig(SC::kOsdPosX, 12);
    EXPECT_EQ(Singleton<SC>::instance()->GetConfig(SC::kOsdPosX), "12");
}

// ---- Enciphered settings ----

using box::testing::EncipherSetting;

TEST_F(SoftwareConfigTest, TheEncipheredRtspPasswordReadsBack) {
    const std::string tmpl = box::kDefaultCipherKeyTemplate;
    for (const std::string password : {"s3cret!", "exactly16chars!!", "a"}) {
        SCOPED_TRACE(password);
        root_.WriteFile("/data/software.ini", "kRtspPWEnable=1\nkRtspUser=admin\nkRtspPasswd=" +
                                                  EncipherSetting(tmpl, SC::kRtspPasswdWord, password) + "\n");
        auto cfg = Load();
        cfg->LoadConfigToGlobal();
        EXPECT_EQ(g_shell.gRtspUser, "admin");
        EXPECT_EQ(g_shell.gRtspPasswd, password);
    }

    // The key file holds the template: another template, another key. A
    // template in software.ini is nobody's.
    const std::string mine = "site-key:%s:0123456789abcdef0123";
    root_.WriteFile("/data/cipher.key", mine + "\n");
    root_.WriteFile("/data/software.ini", "kRtspPWEnable=1\nkRtspUser=op\nkAesKeyTemplate=" + tmpl +
                                              "\nkRtspPasswd=" + EncipherSetting(mine, "rtsp", "wall-pass") + "\n");
    auto cfg = Load();
    cfg->LoadConfigToGlobal();
    EXPECT_EQ(g_shell.gRtspPasswd, "wall-pass");
    ASSERT_TRUE(cfg->SaveConfig(false));
    EXPECT_EQ(root_.ReadFile("/data/software.ini").find("kAesKeyTemplate"), std::string::npos);
    std::string plain;

    // A box whose template an earlier version kept in software.ini keeps
    // its key: the template moves to the key file before the line is gone.
    std::filesystem::remove(root_.Host("/data/cipher.key"));
    root_.WriteFile("/data/software.ini", "kRtspPWEnable=1\nkRtspUser=op\nkAesKeyTemplate=" + mine +
                                              "\nkRtspPasswd=" + EncipherSetting(mine, "rtsp", "kept-pass") + "\n");
    cfg = Load();
    cfg->LoadConfigToGlobal();
    EXPECT_EQ(g_shell.gRtspPasswd, "kept-pass");
    ASSERT_TRUE(cfg->SaveConfig(false));
    EXPECT_EQ(root_.ReadFile("/data/cipher.key"), mine + "\n");
    EXPECT_EQ(root_.ReadFile("/data/software.ini").find("kAesKeyTemplate"), std::string::npos);

    // Garbage or text of a wrong length gives an empty password.
    cfg->AesDecrypt("not base64 at all!", "rtsp", plain);
    EXPECT_EQ(plain, "");
    cfg->AesDecrypt("YWJj", "rtsp", plain);
    EXPECT_EQ(plain, "");
}

TEST_F(SoftwareConfigTest, PasswordOffEmptiesUserAndPassword) {
    const std::string tmpl = box::kDefaultCipherKeyTemplate;
    root_.WriteFile("/data/software.ini", "kRtspPWEnable=0\nkRtspUser=admin\nkRtspPasswd=" +
                                              EncipherSetting(tmpl, SC::kRtspPasswdWord, "pw") + "\n");
    g_shell.gRtspUser = "stale";
    g_shell.gRtspPasswd = "stale";
    Load()->LoadConfigToGlobal();
    EXPECT_EQ(g_shell.gbRtspPWEnable, 0);
    EXPECT_EQ(g_shell.gRtspUser, "");
    EXPECT_EQ(g_shell.gRtspPasswd, "");
}

// ---- Translation and globals ----

TEST(TranslateParamsTest, NamesMapToThePlatformValues) {
    struct Row {
        SC::SW_CFG_ID_E id;
        const char* text;
        int value;
    };
    const Row rows[] = {
        {SC::kVoIntfSync, "1080p60", 12},      {SC::kVoIntfSync, "3840x2160_30", 30}, {SC::kVoIntfSync, "2K", 12},
        {SC::kVoIntfSync, "PAL", 0},           {SC::kVoIntfSync, "user", 33},         {SC::kVoIntfSync, "1680X1050_60", 22},
        {SC::kVdecMode, "stream", 0},          {SC::kVdecMode, "Frame", 1},           {SC::kVdecMode, "x", 1},
        {SC::kVoOutputModel, "dvi", 0},        {SC::kVoOutputModel, "HDMI", 1},       {SC::kVoOutputModel, "auto", 2},
        {SC::kVoOutputModel, "vga", 0},        {SC::kOutColorSpace, "rgb", 0},        {SC::kOutColorSpace, "YUV", 2},
        {SC::kOutColorSpace, "AUTO", 4},       {SC::kChn0_M_VENC_Type, "h.265", 265}, {SC::kChn0_S0_VENC_Type, "H264", 96},
        {SC::kSnapType, "mjpeg", 1002},        {SC::kSnapType, "jpeg", 26},           {SC::kSnapType, "vp8", 96},
        {SC::kAiDev, "3.5mm", 1},              {SC::kAoDev, "i2s", 2},                {SC::kAoDev, "spdif", 0},
        {SC::kAiWorkMode, "master", 0},        {SC::kAoWorkMode, "SLAVE", 1},         {SC::kAoWorkMode, "Auto", 6},
        {SC::kSysRotate, "270", 3},            {SC::kSysRotate, "45", 0},             {SC::kMCtrlProtocol, "json", 0},
        {SC::kMCtrlProtocol, "kalve", 1},      {SC::kMCtrlProtocol, "", 1},           {SC::kLuma, "50", -1},
    };
    SC cfg;
    for (const Row& row : rows) EXPECT_EQ(cfg.translate_params(row.id, row.text), row.value) << row.text;
}

TEST_F(SoftwareConfigTest, KvmModeNeedsOneOfFourTimings) {
    struct Row {
        const char* timing;
        int kvm;
    };
    for (const Row& row : {Row{"720P60", 0}, Row{"3840X2160_60", 1}, Row{"1080p30", 1}, Row{"1080P50", 0}}) {
        SCOPED_TRACE(row.timing);
        root_.WriteFile("/data/software.ini", std::string("kVoIntfSync=") + row.timing + "\nkEnKvmOSD=1\n");
        auto cfg = Load();
        cfg->LoadConfigToGlobal();
        EXPECT_EQ(g_shell.gbEnKvmMode, row.kvm);
        EXPECT_EQ(cfg->GetConfig(SC::kEnKvmOSD), row.kvm ? "1" : "0");
        if (!row.kvm) {
            EXPECT_EQ(Load()->GetConfig(SC::kEnKvmOSD), "0");  // stored
        }
    }
}

TEST_F(SoftwareConfigTest, CustomTimingIsCheckedAndAnIllegalOneReplacedForGood) {
    struct Row {
        const char* h;  // Hact, Hbb, Htotal
        const char* v;
        bool accepted;
    };
    const Row rows[] = {
        {"kVoHact=1920\nkVoHbb=192\nkVoHtotal=2200\n", "kVoVact=1080\nkVoVbb=41\nkVoVtotal=1125\n", true},
        {"kVoHact=1920\nkVoHbb=280\nkVoHtotal=2200\n", "kVoVact=1080\nkVoVbb=41\nkVoVtotal=1125\n", false},
        {"kVoHact=1920\nkVoHbb=0\nkVoHtotal=2200\n", "kVoVact=1080\nkVoVbb=41\nkVoVtotal=1125\n", false},
        {"kVoHact=-1\nkVoHbb=2\nkVoHtotal=2200\n", "kVoVact=1080\nkVoVbb=41\nkVoVtotal=1125\n", false},
        {"kVoHact=abc\nkVoHbb=2\nkVoHtotal=2200\n", "kVoVact=1080\nkVoVbb=41\nkVoVtotal=1125\n", false},
        {"kVoHact=1920\nkVoHbb=192\nkVoHtotal=2200\n", "kVoVact=2147483647\nkVoVbb=2\nkVoVtotal=1125\n", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.h) + row.v);
        root_.WriteFile("/data/software.ini", std::string("kVoIntfSync=USER\nkVoRefreshRate=0\n") + row.h + row.v);
        auto cfg = Load();
        ::testing::internal::CaptureStdout();
        cfg->LoadConfigToGlobal();
        std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_NE(printed.find(" | "), std::string::npos);
        EXPECT_EQ(g_shell.gstUserRes.RefreshRate, 60);
        EXPECT_EQ(g_shell.gVoIntfSync, row.accepted ? 33 : 12);
        EXPECT_EQ(Load()->GetConfig(SC::kVoIntfSync), row.accepted ? "USER" : "1080P60");
    }
    EXPECT_EQ(g_shell.gstUserRes.Hact, 1920);
    EXPECT_EQ(g_shell.gstUserRes.Vtotal, 1125);
}

TEST_F(SoftwareConfigTest, NumbersAndTextsReachTheirGlobals) {
    root_.WriteFile("/data/software.ini",
                    "kMCtrlProtocol=JSON\nkSysEthUser=eth1\nkEnEncode=1\nkUVC_En=0\nkAoAdjust=1\nkIgmpReply=0\n"
                    "kSysTTL=8\nkSysEthNum=2\nkOsdMaxWidth=4000\nkOsdMaxHeight=200\nkSysSyncCompensation=5\n"
                    "kIgmpSendInterval=9\nkChn0_Snap_McastFreq=10\nkVdecChnMax=12\nkVoChnMax=32\nkForceOutput=0\n"
                    "kVoHact=1280\nkVoRefreshRate=50\n");
    Load()->LoadConfigToGlobal();
    EXPECT_EQ(g_shell.gMCtrllProtocol, 0);
    EXPECT_EQ(g_shell.gSysEthUser, "eth1");
    EXPECT_EQ(g_shell.gbEnEncodeMode, 1);
    EXPECT_EQ(g_shell.gbEnUVCMode, 0);
    EXPECT_EQ(g_shell.gbAoEnAdjust, 1);
    EXPECT_EQ(g_shell.gbIgmpReply, 0);
    EXPECT_EQ(g_shell.gMltTTL, 8);
    EXPECT_EQ(g_shell.gSysEthNum, 2);
    EXPECT_EQ(g_shell.gOsdMaxWidth, 4000);
    EXPECT_EQ(g_shell.gOsdMaxHeight, 200);
    EXPECT_EQ(g_shell.gSyncCompensation, 5);
    EXPECT_EQ(g_shell.gIgmpSendINVL, 9);
    EXPECT_EQ(g_shell.gEnCodeSnapFreq, 10);
    EXPECT_EQ(g_shell.gVdecChnMax, 12);
    EXPECT_EQ(g_shell.gVoChnMax, 32);
    EXPECT_EQ(g_shell.gVdecSize.u32Width, 1920u);
    EXPECT_EQ(g_shell.gVdecSize.u32Height, 1080u);
    EXPECT_EQ(g_shell.gbForceOutput, 1);
    EXPECT_EQ(g_shell.gstUserRes.Hact, 1280);
    EXPECT_EQ(g_shell.gstUserRes.RefreshRate, 50);
    EXPECT_EQ(g_shell.gVoIntfSync, 12);
}

// ---- Network ----

class NetworkTest : public SoftwareConfigTest {
protected:
    void WriteNet(const std::string& text) { root_.WriteFile("/data/net.ini", text); }
    void WriteSoftware(const std::string& text) { root_.WriteFile("/data/software.ini", text); }
};

TEST_F(NetworkTest, OneInterfaceGetsItsAddressResolverAndRoute) {
    WriteNet("kEth0Ip=10.0.0.2\nkEth0Mask=255.255.255.0\nkEth0Gateway=10.0.0.1\nkEth0Dns=10.0.0.53\n"
             "kEth0Mac=02:1a:2b:3c:4d:5e\nkEth1Ip=10.1.0.2\nkEth1Mask=255.255.0.0\n");
    Load()->SetNetwork();
    EXPECT_EQ(box::ReadCommandJournal(), (Journal{
                                             "ifconfig eth0 down",
                                             "ifconfig eth0 hw ether 02:1a:2b:3c:4d:5e",
                                             "ifconfig eth0 up",
                                             "ifconfig eth0 10.0.0.2 netmask 255.255.255.0",
                                             "route del default gw 0.0.0.0 dev eth0",
                                             "route add default gw 10.0.0.1 dev eth0",
                                         }));
    EXPECT_EQ(root_.ReadFile("/etc/resolv.conf"), "nameserver 10.0.0.53");
}

TEST_F(NetworkTest, TheSecondInterfaceOnlyWithExactlyTwo) {
    WriteNet("kEth0Ip=10.0.0.2\nkEth0Mask=255.0.0.0\nkEth0Dns=1.1.1.1\n"
             "kEth1Ip=10.1.0.2\nkEth1Mask=255.255.0.0\nkEth1Gateway=10.1.0.1\nkEth1Dns=9.9.9.9\n"
             "kEth1Mac=02:00:00:00:00:01\n");
    for (const char* num : {" 2", "02", "1"}) {
        SCOPED_TRACE(num);
        WriteSoftware(std::string("kSysEthNum=") + num + "\n");
        box::ClearCommandJournal();
        Load()->SetNetwork();
        EXPECT_EQ(box::ReadCommandJournal(), (Journal{"ifconfig eth0 10.0.0.2 netmask 255.0.0.0"}));
    }

    WriteSoftware("kSysEthNum=2\n");
    box::SetInterfaceName("eth1", "lan2");
    box::ClearCommandJournal();
    Load()->SetNetwork();
    box::SetInterfaceName("eth1", "eth1");
    EXPECT_EQ(box::ReadCommandJournal(), (Journal{
                                             "ifconfig eth0 10.0.0.2 netmask 255.0.0.0",
                                             "ifconfig lan2 down",
                                             "ifconfig lan2 hw ether 02:00:00:00:00:01",
                                             "ifconfig lan2 up",
                                             "ifconfig lan2 10.1.0.2 netmask 255.255.0.0",
                                             "route del default gw 0.0.0.0 dev lan2",
                                             "route add default gw 10.1.0.1 dev lan2",
                                         }));
    // The last interface set names the resolver.
    EXPECT_EQ(root_.ReadFile("/etc/resolv.conf"), "nameserver 9.9.9.9");
}

TEST_F(NetworkTest, AnUnsetAddressLeavesResolverAndRoutesButNotTheMac) {
    root_.WriteFile("/etc/resolv.conf", "nameserver 192.0.2.1");
    WriteNet("kEth0Ip=0.0.0.0\nkEth0Gateway=10.0.0.1\nkEth0Dns=10.0.0.53\nkEth0Mac=02:1a:2b:3c:4d:5e\n");
    Load()->SetNetwork();
    EXPECT_EQ(box::ReadCommandJournal(), (Journal{
                                             "ifconfig eth0 down",
                                             "ifconfig eth0 hw ether 02:1a:2b:3c:4d:5e",
                                             "ifconfig eth0 up",
                                         }));
    EXPECT_EQ(root_.ReadFile("/etc/resolv.conf"), "nameserver 192.0.2.1");
}

TEST_F(NetworkTest, InvalidValuesNeverReachACommandLine) {
    struct Row {
        std::string net;
        Journal journal;
    };
    const std::string good = "kEth0Mask=255.255.255.0\nkEth0Gateway=10.0.0.1\nkEth0Dns=10.0.0.53\n";
    const Row rows[] = {
        {"kEth0Ip=10.0.0.2; reboot\n" + good, {}},
        {"kEth0Ip=10.0.0.256\n" + good, {}},
        {"kEth0Ip=010.0.0.2\n" + good, {}},
        {"kEth0Ip=10.0.0.2\nkEth0Mask=255.255.255.0 `reboot`\nkEth0Gateway=10.0.0.1\nkEth0Dns=10.0.0.53\n", {}},
        {"kEth0Ip=10.0.0.2\nkEth0Mask=255.255.255.0\nkEth0Gateway=10.0.0.1 && reboot\nkEth0Dns=10.0.0.53\n", {}},
        {"kEth0Ip=10.0.0.2\nkEth0Mask=255.255.255.0\nkEth0Gateway=10.0.0.1\nkEth0Dns=10.0.0.53 evil\n", {}},
        {"kEth0Mac=02:1a:2b:3c:4d:5e;reboot\n", {}},
        {"kEth0Mac=02:1a:2b:3c:4d\n", {}},
        {"kEth0Mac=02-1a-2b-3c-4d-5e\n", {}},
        {"kEth0Mac=0g:1a:2b:3c:4d:5e\n", {}},
        // One bad value stops the interface's whole set-up.
        {"kEth0Mac=02:1a:2b:3c:4d:5e\nkEth0Ip=10.0.0.2\nkEth0Mask=255.255.255.0\nkEth0Gateway=gw\n", {}},
        {"kEth0Mac=02:1a:2b:3c:4d:5e;x\nkEth0Ip=10.0.0.2\nkEth0Mask=255.255.255.0\n", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.net);
        root_.WriteFile("/etc/resolv.conf", "nameserver 192.0.2.1");
        WriteNet(row.net);
        box::ClearCommandJournal();
        Load()->SetNetwork();
        EXPECT_EQ(box::ReadCommandJournal(), row.journal);
        EXPECT_EQ(root_.ReadFile("/etc/resolv.conf"), "nameserver 192.0.2.1");
    }

    // A bad first interface does not stop the second.
    WriteNet("kEth0Ip=1.2.3\nkEth1Ip=10.1.0.2\nkEth1Mask=255.255.0.0\n");
    WriteSoftware("kSysEthNum=2\n");
    box::ClearCommandJournal();
    Load()->SetNetwork();
    EXPECT_EQ(box::ReadCommandJournal(), (Journal{"ifconfig eth1 10.1.0.2 netmask 255.255.0.0"}));

    // Interfaces other than the two the box has are refused too.
    SC cfg;
    box::ClearCommandJournal();
    cfg.do_set_mac("02:1a:2b:3c:4d:5e", "eth0;reboot");
    cfg.do_set_net("10.0.0.2", "255.0.0.0", "0.0.0.0", "1.1.1.1", "wlan0");
    EXPECT_EQ(box::ReadCommandJournal(), Journal{});
}

TEST_F(NetworkTest, NoGatewayMeansNoRoute) {
    WriteNet("kEth0Ip=10.0.0.2\nkEth0Mask=255.255.255.0\n");
    Load()->SetNetwork();
    EXPECT_EQ(box::ReadCommandJournal(), (Journal{"ifconfig eth0 10.0.0.2 netmask 255.255.255.0"}));
    EXPECT_EQ(root_.ReadFile("/etc/resolv.conf"), "nameserver 0.0.0.0");
}

// A TAP interface with a known MAC address, alive while the object lives.
// Only made inside the test's own network namespace (where loopback is the
// only other interface), so the host's interfaces are never touched.
class TapInterface {
public:
    TapInterface(const char* name, const char* mac, const char* ip) {
        struct if_nameindex* list = if_nameindex();
        int count = 0;
        bool onlyLoopback = list != nullptr;
        for (struct if_nameindex* i = list; i && i->if_index != 0; ++i, ++count)
            if (std::strcmp(i->if_name, "lo") != 0) onlyLoopback = false;
        if (list) if_freenameindex(list);
        if (!onlyLoopback || count != 1) return;

        fd_ = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
        if (fd_ < 0) return;
        struct ifreq req;
        std::memset(&req, 0, sizeof(req));
        req.ifr_flags = IFF_TAP | IFF_NO_PI;
        std::strncpy(req.ifr_name, name, IFNAMSIZ - 1);
        if (ioctl(fd_, TUNSETIFF, &req) != 0) return;

        int sock = socket(AF_INET, SOCK_DGRAM, 0);
        std::memset(&req, 0, sizeof(req));
        std::strncpy(req.ifr_name, name, IFNAMSIZ - 1);
        req.ifr_hwaddr.sa_family = 1;  // Ethernet
        unsigned b[6];
        std::sscanf(mac, "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]);
        for (int i = 0; i < 6; ++i) req.ifr_hwaddr.sa_data[i] = static_cast<char>(b[i]);
        bool ok = ioctl(sock, SIOCSIFHWADDR, &req) == 0;
        std::memset(&req, 0, sizeof(req));
        std::strncpy(req.ifr_name, name, IFNAMSIZ - 1);
        auto* addr = reinterpret_cast<sockaddr_in*>(&req.ifr_addr);
        addr->sin_family = AF_INET;
        inet_pton(AF_INET, ip, &addr->sin_addr);
        ok = ok && ioctl(sock, SIOCSIFADDR, &req) == 0;
        close(sock);
        ready_ = ok;
    }
    ~TapInterface() {
        if (fd_ >= 0) close(fd_);
    }
    bool ready() const { return ready_; }

private:
    int fd_ = -1;
    bool ready_ = false;
};

TEST_F(NetworkTest, FixMacStoresTheAddressInUseForAnUnsetMac) {
    TapInterface tap("boxtap0", "02:11:22:33:44:5a", "10.77.0.1");
    BOX_SKIP_UNLESS(tap.ready()) << "needs its own network namespace with TAP support (run through ctest)";
    box::SetInterfaceName("eth0", "boxtap0");
    box::SetInterfaceName("eth1", "no-such-if");
    WriteNet("kEth1Mac=02:00:00:00:00:09\n");
    WriteSoftware("kSysFixMac=1\n");
    auto cfg = Load();
    cfg->SetNetwork();
    box::SetInterfaceName("eth0", "eth0");
    box::SetInterfaceName("eth1", "eth1");

    EXPECT_EQ(cfg->GetConfig(SC::kEth0Mac), "02:11:22:33:44:5a");
    EXPECT_EQ(cfg->GetConfig(SC::kEth1Mac), "02:00:00:00:00:09");  // already set: kept
    EXPECT_EQ(box::ReadCommandJournal(), (Journal{
                                             "ifconfig boxtap0 down",
                                             "ifconfig boxtap0 hw ether 02:11:22:33:44:5a",
                                             "ifconfig boxtap0 up",
                                         }));

    // Without kSysFixMac an unset MAC stays unset.
    WriteSoftware("kSysFixMac=0\n");
    box::ClearCommandJournal();
    auto plain = Load();
    plain->SetNetwork();
    EXPECT_EQ(plain->GetConfig(SC::kEth0Mac), "00:00:00:00:00:00");
    EXPECT_EQ(box::ReadCommandJournal(), Journal{});
}

}  // namespace
