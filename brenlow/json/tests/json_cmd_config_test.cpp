// The configuration, network and naming commands of the JSON dialect: what
// reaches the settings files, the globals, the shell journal and the
// register file, what is answered to the sender on loopback, and what bad
// input is refused without storing anything.

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "box_root.h"
#include "command_runner.h"
#include "json/commandmap.h"
#include "common_fun.h"
#include "shell/global.h"
#include "interface_names.h"
#include "tests/json_cmd_fixture.h"
#include "testing/log_capture.h"
#include "players/signalsource.h"
#include "sim_registers.h"
#include "singleton.h"
#include "shell/software_config.h"
#include "testing/temp_root.h"

using box::testing::LogCapture;

using json_test::Message;
using json_test::UdpPeer;
using Cfg = SoftwareConfig;

namespace {

std::string Ack(const std::string& function) {
    return "{\"Type\":\"ACK\",\"Function\":\"" + function + "\",\"Value\":0}";
}

// The value of a key in a settings file's text ("" when absent).
std::string FileSetting(const std::string& text, const std::string& key) {
    const std::string lead = key + "=";
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        if (line.compare(0, lead.size(), lead) == 0) return line.substr(lead.size());
        pos = end + 1;
    }
    return "";
}

class JsonConfigTest : public box::testing::BoxTest {
protected:
    void SetUp() override {
        ASSERT_EQ(box::MakeBoxDirs("/data"), 0);
        box::SetInterfaceName("eth0", "eth0");
        box::SetInterfaceName("eth1", "eth1");
        g_shell.gSysEthUser = "lo";
        g_shell.gMCtrllProtocol = 0;
        g_shell.gVoSize = {1920, 1080};
        cfg_ = Singleton<Cfg>::instance();
        cmd_.reset(new CommandMap());
        snprintf(g_shell.gClientIP, sizeof(g_shell.gClientIP), "%s", "127.0.0.1");
        g_shell.gClientPort = peer_.port();
        box::ClearCommandJournal();
        platform::ClearRegisters();
    }
    void TearDown() override {
        cmd_.reset();
        g_shell.gClientPort = 0;
        g_shell.gClientIP[0] = '\0';
        CommandMap::setAutoSave(true);
    }

    std::string Command(const std::string& function, const std::string& value) {
        return "{\"Type\":\"Config\",\"Function\":\"" + function + "\",\"Value\":" + value + "}";
    }
    // Runs a command and gives its reply ("" when none came).
    std::string Run(const std::string& function, const std::string& value, int waitMs = 3000) {
        peer_.Drain();
        Message(*cmd_, Command(function, value));
        std::string reply;
        if (!peer_.Recv(&reply, waitMs)) return "";
        return reply;
    }
    std::string Get(Cfg::SW_CFG_ID_E id) { return cfg_->GetConfig(id); }

    LogCapture log_;
    UdpPeer peer_;
    std::shared_ptr<Cfg> cfg_;
    std::unique_ptr<CommandMap> cmd_;
};

// ---- setAdvancedConfig ----

TEST_F(JsonConfigTest, AdvancedSettingsAreStoredSavedAndActAtOnce) {
    cmd_->b_wndchanged_ = false;
    {
        std::lock_guard<std::mutex> lock(g_shell.ast_server_mutex);
        g_shell.ast_server_ip = "192.168.1.233";
    }
    g_shell.ast_server_port = 51235;
    g_shell.gEnableSdvoe = 0;
    const std::string value =
        "{\"sync_compensation\":5,\"en_encode\":true,\"en_uvc\":false,\"edid\":2,\"en_boot_logo\":true,"
        "\"en_title_osd\":false,\"igmp_send_interval\":7,\"igmp_reply\":true,\"osd_debug\":3,"
        "\"background_color\":\"0x112233\",\"video_rotate\":90,\"sync_cntdown\":4,\"base_lockedframe\":6,"
        "\"eth_user\":\"eth1\",\"fix_mac\":true,\"media_ctrl_protocol\":\"KALVE\",\"mlt_ttl\":4,"
        "\"nosignal_color\":\"#A1B2C3\",\"noinput_color\":\"#000000\",\"rtsp_encrypt\":1,\"rtsp_user\":\"admin\","
        "\"rtsp_passwd\":\"U2VjcmV0UGFzc3dvcmQ=\",\"server_ip\":\"10.0.0.9\",\"server_port\":6000,\"en_sdvoe\":2}";
    EXPECT_EQ(Ack("setAdvancedConfig"), Run("setAdvancedConfig", value));

    const std::string file = root_.ReadFile("/data/software.ini");
    const struct {
        const char* key;
        const char* text;
    } stored[] = {
        {"kSysSyncCompensation", "5"}, {"kEnEncode", "1"},        {"kUVC_En", "0"},
        {"kEdid", "2"},                {"kEnBootLogo", "1"},      {"kEnTitleOSD", "0"},
        {"kIgmpSendInterval", "7"},    {"kIgmpReply", "1"},       {"kOsdDebug", "3"},
        {"kVoBackGround", "0x112233"}, {"kSysRotate", "90"},      {"kSyncCntDown", "4"},
        {"kBaseLockedFrame", "6"},     {"kSysEthUser", "eth1"},   {"kSysFixMac", "1"},
        {"kMCtrlProtocol", "kalve"},   {"kSysTTL", "4"},          {"kNoSignalColor", "0xA1B2C3"},
        {"kNoInputColor", "0x000000"}, {"kRtspPWEnable", "1"},    {"kRtspUser", "admin"},
        {"kRtspPasswd", "U2VjcmV0UGFzc3dvcmQ="},                  {"kASPSvIp", "10.0.0.9"},
        {"kASPSvPort", "6000"},        {"kSdvoeEnable", "2"},
    };
    for (const auto& s : stored) EXPECT_EQ(s.text, FileSetting(file, s.key)) << s.key;
    EXPECT_FALSE(root_.ReadFile("/data/net.ini").empty());

    EXPECT_EQ(5, g_shell.gSyncCompensation);
    EXPECT_EQ(1, g_shell.gbEnEncodeMode);
    EXPECT_EQ(0, g_shell.gbEnUVCMode);
    EXPECT_EQ(7, g_shell.gIgmpSendINVL);
    EXPECT_EQ(1, g_shell.gbIgmpReply);
    EXPECT_EQ(3, g_shell.gDebugLevel);
    EXPECT_TRUE(cmd_->b_wndchanged_);
    EXPECT_EQ(1, g_shell.gbRtspPWEnable);
    EXPECT_EQ(6000, g_shell.ast_server_port);
    EXPECT_EQ(1, g_shell.gEnableSdvoe);
    {
        std::lock_guard<std::mutex> lock(g_shell.ast_server_mutex);
        EXPECT_EQ("10.0.0.9", g_shell.ast_server_ip);
    }
    // Neither the enciphered password nor anything of it is ever logged.
    log_.WaitFor("echo data", 1000);
    for (const std::string& line : log_.lines()) EXPECT_EQ(line.find("U2VjcmV0"), std::string::npos) << line;

    // The same extender address and port again write nothing for those keys.
    cfg_->SetConfig(Cfg::kASPSvPort, std::string("51235"));
    cfg_->SetConfig(Cfg::kASPSvIp, std::string("192.168.1.233"));
    cfg_->SetConfig(Cfg::kSdvoeEnable, std::string("0"));
    EXPECT_EQ(Ack("setAdvancedConfig"),
              Run("setAdvancedConfig", "{\"server_ip\":\"10.0.0.9\",\"server_port\":6000,\"en_sdvoe\":7}"));
    EXPECT_EQ("51235", Get(Cfg::kASPSvPort));
    EXPECT_EQ("192.168.1.233", Get(Cfg::kASPSvIp));
    EXPECT_EQ("0", Get(Cfg::kSdvoeEnable));
    EXPECT_EQ(Ack("setAdvancedConfig"), Run("setAdvancedConfig", "{\"en_sdvoe\":0,\"rtsp_encrypt\":2}"));
    EXPECT_EQ("0", Get(Cfg::kSdvoeEnable));
    EXPECT_EQ(0, g_shell.gEnableSdvoe);
    EXPECT_EQ("0", Get(Cfg::kRtspPWEnable));
    EXPECT_EQ(0, g_shell.gbRtspPWEnable);
}

TEST_F(JsonConfigTest, AdvancedRefusalsStoreNothingAndStillAnswer) {
    const std::string longText(100, 'x');
    const struct {
        const char* value;
        Cfg::SW_CFG_ID_E id;
        const char* log;  // expected failure line; "" for a silent skip
    } rows[] = {
        {"{\"sync_compensation\":-1}", Cfg::kSysSyncCompensation, "set sys->sync_compensation set failed"},
        {"{\"sync_compensation\":1.5}", Cfg::kSysSyncCompensation, "set sys->sync_compensation set failed"},
        {"{\"sync_compensation\":1e12}", Cfg::kSysSyncCompensation, "set sys->sync_compensation set failed"},
        {"{\"sync_compensation\":\"5\"}", Cfg::kSysSyncCompensation, ""},
        {"{\"en_encode\":1}", Cfg::kEnEncode, ""},
        {"{\"edid\":-2}", Cfg::kEdid, "set sys->edid set failed"},
        {"{\"igmp_send_interval\":0}", Cfg::kIgmpSendInterval, "set sys->igmp_send_interval set failed"},
        {"{\"subtitle_max_height\":299}", Cfg::kOsdMaxWidth, "set sys->subtitle_max_height set failed"},
        {"{\"subtitle_max_height\":20004}", Cfg::kOsdMaxHeight, "set sys->subtitle_max_height set failed"},
        {"{\"subtitle_max_height\":-8}", Cfg::kOsdMaxHeight, "set sys->subtitle_max_height set failed"},
        {"{\"video_rotate\":45}", Cfg::kSysRotate, "set sys->video rotate set failed"},
        {"{\"video_rotate\":360}", Cfg::kSysRotate, "set sys->video rotate set failed"},
        {"{\"vo_tth\":8192}", Cfg::kVoTth, "set sys->vo tth set failed"},
        {"{\"mlt_ttl\":256}", Cfg::kSysTTL, "set sys->ttl set failed"},
        {"{\"eth_user\":\"eth0; reboot\"}", Cfg::kSysEthUser, "set sys->eth user set failed"},
        {"{\"eth_user\":\"\"}", Cfg::kSysEthUser, "set sys->eth user set failed"},
        {"{\"nosignal_color\":\"A1B2C3\"}", Cfg::kNoSignalColor, "set sys->nosignal_color Invalid format"},
        {"{\"noinput_color\":\"#GG0000\"}", Cfg::kNoInputColor, "set sys->noinput_color Invalid format"},
        {"{\"noinput_color\":\"#123456789012\"}", Cfg::kNoInputColor, "set sys->noinput_color Invalid format"},
        {"{\"background_color\":\"0x1122334455667788\"}", Cfg::kVoBackGround, "set sys->background_color set failed"},
        {"{\"rtsp_passwd\":\"abc\\nkEnEncode=1\"}", Cfg::kRtspPasswd, "set sys->rtsp_passwd set failed"},
        {"{\"server_ip\":\"1.2.3.4; reboot\"}", Cfg::kASPSvIp, "set sys->server_ip Invalid format"},
        {"{\"server_port\":70000}", Cfg::kASPSvPort, "set sys->server_port Invalid format"},
        {"{\"media_ctrl_protocol\":\"xml\"}", Cfg::kMCtrlProtocol, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        log_.Clear();
        const std::string before = Get(row.id);
        const int syncBefore = g_shell.gSyncCompensation;
        EXPECT_EQ(Ack("setAdvancedConfig"), Run("setAdvancedConfig", row.value));
        EXPECT_EQ(before, Get(row.id));
        EXPECT_EQ(syncBefore, g_shell.gSyncCompensation);
        if (row.log[0] != '\0') {
            EXPECT_TRUE(log_.WaitFor(row.log)) << row.log;
        }
    }
    // An over-long user name is refused like the others.
    const std::string userBefore = Get(Cfg::kRtspUser);
    EXPECT_EQ(Ack("setAdvancedConfig"), Run("setAdvancedConfig", "{\"rtsp_user\":\"" + longText + "\"}"));
    EXPECT_EQ(userBefore, Get(Cfg::kRtspUser));
    EXPECT_TRUE(log_.WaitFor("set sys->rtsp_user set failed"));
    // A vo_tth out of range leaves the register alone.
    EXPECT_EQ(0u, platform::PeekRegister(0x1302C01C));
    // A Value that is no object changes nothing and is still answered.
    EXPECT_EQ(Ack("setAdvancedConfig"), Run("setAdvancedConfig", "[1,2]"));
}

TEST_F(JsonConfigTest, SubtitleBufferSidesFollowTheHeight) {
    const struct {
        int height;
        const char* width;
        const char* stored;
    } rows[] = {{300, "20000", "300"}, {20003, "288", "20000"}, {1001, "6000", "1000"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.height);
        EXPECT_EQ(Ack("setAdvancedConfig"),
                  Run("setAdvancedConfig", "{\"subtitle_max_height\":" + std::to_string(row.height) + "}"));
        EXPECT_EQ(row.width, Get(Cfg::kOsdMaxWidth));
        EXPECT_EQ(row.stored, Get(Cfg::kOsdMaxHeight));
    }
}

TEST_F(JsonConfigTest, KvmOsdOnlyForFullHdAndUltraHdOutputs) {
    g_shell.gVoSize = {1280, 720};
    g_shell.gbEnKvmMode = 1;
    EXPECT_EQ(Ack("setAdvancedConfig"), Run("setAdvancedConfig", "{\"en_kvm_osd\":true}"));
    EXPECT_EQ("0", Get(Cfg::kEnKvmOSD));
    EXPECT_EQ(0, g_shell.gbEnKvmMode);
    g_shell.gVoSize = {3840, 2160};
    EXPECT_EQ(Ack("setAdvancedConfig"), Run("setAdvancedConfig", "{\"en_kvm_osd\":true}"));
    EXPECT_EQ("1", Get(Cfg::kEnKvmOSD));
    EXPECT_EQ(1, g_shell.gbEnKvmMode);
    EXPECT_EQ(Ack("setAdvancedConfig"), Run("setAdvancedConfig", "{\"en_kvm_osd\":false}"));
    EXPECT_EQ("0", Get(Cfg::kEnKvmOSD));
    EXPECT_EQ(0, g_shell.gbEnKvmMode);
}

TEST_F(JsonConfigTest, VoTthReplacesTheLowThirteenBitsOfTheRegister) {
    platform::PresetRegister(0x1302C01C, 0xFFFFFFFFu);
    EXPECT_EQ(Ack("setAdvancedConfig"), Run("setAdvancedConfig", "{\"vo_tth\":300}"));
    EXPECT_EQ((0xFFFFFFFFu & ~0x1FFFu) | 300u, platform::PeekRegister(0x1302C01C));
    EXPECT_EQ("300", Get(Cfg::kVoTth));
}

TEST_F(JsonConfigTest, TftpServiceStartsAndStopsThroughTheShell) {
    EXPECT_EQ(Ack("setAdvancedConfig"), Run("setAdvancedConfig", "{\"tftpd\":true}"));
    EXPECT_EQ(Ack("setAdvancedConfig"), Run("setAdvancedConfig", "{\"tftpd\":false}"));
    EXPECT_EQ(Ack("setAdvancedConfig"), Run("setAdvancedConfig", "{\"tftpd\":\"on\"}"));
    const std::vector<std::string> expected = {"udpsvd -vE 0 69 tftpd -c " + CurrentDir() + " &",
                                               "killall -9 udpsvd"};
    EXPECT_EQ(expected, box::ReadCommandJournal());
}

TEST_F(JsonConfigTest, TftpFolderStaysOneShellWord) {
    // Without the program's own path the folder is the working one.
    const std::string folder = root_.Host("/app dir;reboot 'x'");
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
    ASSERT_EQ(0, chdir(folder.c_str()));
    const std::string reply = Run("setAdvancedConfig", "{\"tftpd\":true}");
    ASSERT_EQ(0, chdir(cwd));
    EXPECT_EQ(Ack("setAdvancedConfig"), reply);
    const std::string quoted = "'" + root_.Host("/app dir;reboot ") + "'\\''x'\\'''";
    EXPECT_EQ(std::vector<std::string>{"udpsvd -vE 0 69 tftpd -c " + quoted + " &"}, box::ReadCommandJournal());
}

TEST_F(JsonConfigTest, ForceRestartSyncsAndRebootsWithoutSavingOrAnswering) {
    EXPECT_EQ("", Run("setAdvancedConfig", "{\"en_encode\":true,\"force_restart\":true,\"mlt_ttl\":9}", 300));
    const std::vector<std::string> expected = {"sync", "sync", "reboot -f"};
    EXPECT_EQ(expected, box::ReadCommandJournal());
    EXPECT_FALSE(root_.Exists("/data/software.ini"));
    EXPECT_NE("9", Get(Cfg::kSysTTL));

    // Anything but true is refused and the command goes on.
    box::ClearCommandJournal();
    EXPECT_EQ(Ack("setAdvancedConfig"), Run("setAdvancedConfig", "{\"force_restart\":\"now\"}"));
    EXPECT_TRUE(log_.WaitFor("set sys->force_restart Invalid format"));
    EXPECT_TRUE(box::ReadCommandJournal().empty());
}

TEST_F(JsonConfigTest, SafeRestartClosesEverySignalAndRaisesTheExitFlag) {
    Message(*cmd_,
            "{\"Type\":\"Video\",\"Function\":\"setSignalList\",\"Value\":[{\"id\":1,\"url\":\"pte://one\","
            "\"protocol\":\"pte\"},{\"id\":2,\"url\":\"pte://two\",\"protocol\":\"pte\"}]}");
    ASSERT_EQ(2u, cmd_->Signals().size());
    for (const auto& s : cmd_->Signals()) ASSERT_EQ(0, s.second->b_closed_);

    // Other values are refused; the command goes on and is answered.
    EXPECT_EQ(Ack("setAdvancedConfig"), Run("setAdvancedConfig", "{\"safe_restart\":1}"));
    EXPECT_TRUE(log_.WaitFor("set sys->safe_restart Invalid format"));
    EXPECT_FALSE(cmd_->b_exit_);
    ASSERT_TRUE(root_.Exists("/data/software.ini"));
    ASSERT_TRUE(root_.WriteFile("/data/software.ini", "kSysTTL=1\n"));

    g_shell.gbEnEncodeMode = 0;
    const std::string ttlBefore = Get(Cfg::kSysTTL);
    EXPECT_EQ("", Run("setAdvancedConfig", "{\"en_encode\":true,\"safe_restart\":true,\"mlt_ttl\":4}", 300));
    EXPECT_TRUE(cmd_->b_exit_);
    EXPECT_EQ(1, g_shell.gbEnEncodeMode);
    EXPECT_EQ(ttlBefore, Get(Cfg::kSysTTL));
    // Nothing reached the files.
    EXPECT_EQ("kSysTTL=1\n", root_.ReadFile("/data/software.ini"));
    // The signals stay, each with its stream closed.
    ASSERT_EQ(2u, cmd_->Signals().size());
    for (const auto& s : cmd_->Signals()) {
        EXPECT_EQ(1, s.second->b_closed_) << s.first;
        EXPECT_TRUE(s.second->url_.empty()) << s.first;
    }
}

TEST_F(JsonConfigTest, ReloadReplaysTheStoredLayout) {
    const std::string layout =
        "[{\"Type\":\"Video\",\"Function\":\"setSignalList\",\"Value\":[{\"id\":4,\"url\":\"pte://four\","
        "\"protocol\":\"pte\"}]}]";
    root_.WriteFile("/data/media.json", layout);
    EXPECT_EQ(Ack("setAdvancedConfig"), Run("setAdvancedConfig", "{\"reload\":true}"));
    ASSERT_EQ(1u, cmd_->Signals().count(4));
    EXPECT_EQ("pte://four", cmd_->Signals().at(4)->url_);

    for (const char* bad : {"{\"reload\":\"yes\"}", "{\"reload\":false}"}) {
        log_.Clear();
        EXPECT_EQ(Ack("setAdvancedConfig"), Run("setAdvancedConfig", bad));
        EXPECT_TRUE(log_.WaitFor("set sys->reload Invalid format")) << bad;
    }
}

TEST_F(JsonConfigTest, AFailedLayoutWriteKeepsTheFileWhole) {
    const std::string layout =
        "[{\"Type\":\"Video\",\"Function\":\"setSignalList\",\"Value\":[{\"id\":5,\"url\":\"pte://five\","
        "\"protocol\":\"pte\"}]}]";
    root_.WriteFile("/data/media.json", layout);
    // The replacement cannot be made: the write fails part-way.
    ASSERT_EQ(0, mkdir(root_.Host("/data/media.json.tmp").c_str(), 0755));
    EXPECT_EQ(Ack("setAdvancedConfig"), Run("setAdvancedConfig", "{\"reload\":true}"));
    EXPECT_TRUE(log_.WaitFor("save media config failed"));
    EXPECT_EQ(layout, root_.ReadFile("/data/media.json"));
    // The settings files are written whole as well.
    EXPECT_FALSE(root_.ReadFile("/data/software.ini").empty());
}

TEST_F(JsonConfigTest, DeleteMediaConfigEmptiesTheStoreAndRemovesTheFile) {
    Message(*cmd_,
            "{\"Type\":\"Video\",\"Function\":\"setSignalList\",\"Value\":[{\"id\":6,\"url\":\"pte://six\","
            "\"protocol\":\"pte\"}]}");
    EXPECT_EQ(Ack("setBasicConfig"), Run("setBasicConfig", "{\"media_save\":true}"));
    ASSERT_NE(root_.ReadFile("/data/media.json").find("pte://six"), std::string::npos);

    log_.Clear();
    EXPECT_EQ(Ack("setAdvancedConfig"), Run("setAdvancedConfig", "{\"delete_media_config\":1}"));
    EXPECT_TRUE(log_.WaitFor("delete media config Invalid format"));
    EXPECT_TRUE(root_.Exists("/data/media.json"));

    EXPECT_EQ(Ack("setAdvancedConfig"), Run("setAdvancedConfig", "{\"delete_media_config\":true}"));
    EXPECT_FALSE(root_.Exists("/data/media.json"));
    EXPECT_EQ("[]", cmd_->store().Print(false));
    EXPECT_TRUE(box::ReadCommandJournal().empty());
    // The next write holds the empty layout.
    EXPECT_EQ(Ack("setBasicConfig"), Run("setBasicConfig", "{\"media_save\":true}"));
    EXPECT_EQ("[]\n", root_.ReadFile("/data/media.json"));
}

// ---- setNet ----

TEST_F(JsonConfigTest, SetNetStoresBothInterfacesAndSkipsUnnamedEntries) {
    const std::string value =
        "[{\"name\":\"eth0\",\"ip\":\"192.168.10.5\",\"mask\":\"255.255.255.0\",\"gateway\":\"192.168.10.1\","
        "\"dns\":\"8.8.8.8\",\"mac\":\"00:11:22:AA:bb:cc\"},"
        "{\"ip\":\"10.9.9.9\"},"
        "{\"name\":\"eth1\",\"ip\":\"10.0.0.5\",\"mask\":\"255.0.0.0\",\"gateway\":\"10.0.0.1\",\"dns\":\"10.0.0.2\","
        "\"mac\":\"00:11:22:33:44:56\"}]";
    EXPECT_EQ(Ack("setNet"), Run("setNet", value));
    EXPECT_TRUE(log_.WaitFor("set net->name Invalid format"));
    const std::string net = root_.ReadFile("/data/net.ini");
    const struct {
        const char* key;
        const char* text;
    } stored[] = {
        {"kEth0Ip", "192.168.10.5"}, {"kEth0Mask", "255.255.255.0"}, {"kEth0Gateway", "192.168.10.1"},
        {"kEth0Dns", "8.8.8.8"},     {"kEth0Mac", "00:11:22:AA:bb:cc"}, {"kEth1Ip", "10.0.0.5"},
        {"kEth1Mask", "255.0.0.0"},  {"kEth1Gateway", "10.0.0.1"},   {"kEth1Dns", "10.0.0.2"},
        {"kEth1Mac", "00:11:22:33:44:56"},
    };
    for (const auto& s : stored) EXPECT_EQ(s.text, FileSetting(net, s.key)) << s.key;
    EXPECT_FALSE(root_.ReadFile("/data/software.ini").empty());
    // Addresses wait for the next start: no shell line now.
    EXPECT_TRUE(box::ReadCommandJournal().empty());
}

TEST_F(JsonConfigTest, SettingsThatCouldNotBeWrittenAreAnsweredWithTheError) {
    // A folder where a settings file belongs: nothing can replace it.
    const struct {
        const char* blocked;
        const char* function;
        const char* value;
        Cfg::SW_CFG_ID_E id;
        const char* changed;
    } rows[] = {
        {"/data/software.ini", "setAdvancedConfig", "{\"mlt_ttl\":7}", Cfg::kSysTTL, "7"},
        {"/data/net.ini", "setAdvancedConfig", "{\"mlt_ttl\":9}", Cfg::kSysTTL, "9"},
        {"/data/software.ini", "setNet", "[{\"name\":\"eth0\",\"ip\":\"192.168.77.5\"}]", Cfg::kEth0Ip,
         "192.168.77.5"},
        {"/data/net.ini", "setNet", "[{\"name\":\"eth0\",\"ip\":\"192.168.77.6\"}]", Cfg::kEth0Ip,
         "192.168.77.6"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.function) + " with " + row.blocked + " blocked");
        unlink(root_.Host(row.blocked).c_str());
        ASSERT_EQ(box::MakeBoxDirs(row.blocked), 0);
        EXPECT_EQ(Run(row.function, row.value),
                  "{\"Type\":\"ACK\",\"Function\":\"" + std::string(row.function) + "\",\"Value\":\"0x100003\"}");
        EXPECT_TRUE(log_.WaitFor("save config failed"));
        // The value holds until the program ends; the next write that
        // succeeds keeps it.
        EXPECT_EQ(Get(row.id), row.changed);
        ASSERT_EQ(rmdir(root_.Host(row.blocked).c_str()), 0);
        EXPECT_EQ(Run(row.function, row.value), Ack(row.function));
        const std::string file = row.id == Cfg::kEth0Ip ? "/data/net.ini" : "/data/software.ini";
        EXPECT_EQ(FileSetting(root_.ReadFile(file), row.id == Cfg::kEth0Ip ? "kEth0Ip" : "kSysTTL"), row.changed);
        log_.Clear();
    }
}

TEST_F(JsonConfigTest, EveryCommandThatWritesAnswersTheErrorWhenItsFileCouldNotBeWritten) {
    // A folder where the file belongs: nothing can replace it.
    const struct {
        const char* blocked;
        const char* function;
        const char* value;
    } rows[] = {
        {"/data/software.ini", "setVdec", "{}"},
        {"/data/software.ini", "setWhiteBalance", "{}"},
        {"/data/software.ini", "setSubtitleOSD", "{}"},
        {"/data/software.ini", "ctrlSubtitleOSD", "{}"},
        {"/data/software.ini", "setCorvale", "{}"},
        {"/data/net.ini", "setCorvale", "{}"},
        {"/data/net.ini", "setBasicConfig", "{\"node_name\":\"hall-3\"}"},
        {"/data/node_name", "setBasicConfig", "{\"node_name\":\"hall-4\"}"},
        {"/data/media.json", "setBasicConfig", "{\"media_save\":true}"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.function) + " " + row.value + " with " + row.blocked + " blocked");
        unlink(root_.Host(row.blocked).c_str());
        ASSERT_EQ(box::MakeBoxDirs(row.blocked), 0);
        EXPECT_EQ(Run(row.function, row.value),
                  "{\"Type\":\"ACK\",\"Function\":\"" + std::string(row.function) + "\",\"Value\":\"0x100003\"}");
        ASSERT_EQ(rmdir(root_.Host(row.blocked).c_str()), 0);
        EXPECT_EQ(Run(row.function, row.value), Ack(row.function));
        EXPECT_TRUE(root_.Exists(row.blocked));
    }
}

TEST_F(JsonConfigTest, SetNetSpeedRunsEthtoolAtOnce) {
    const std::string ipBefore = Get(Cfg::kEth0Ip);
    EXPECT_EQ(Ack("setNet"), Run("setNet", "[{\"name\":\"eth0\",\"speed\":100},{\"name\":\"eth1\",\"speed\":1000}]"));
    EXPECT_EQ(Ack("setNet"), Run("setNet", "[{\"name\":\"eth0\",\"speed\":-5},{\"name\":\"eth0\",\"speed\":1.5},"
                                           "{\"name\":\"eth0\",\"speed\":\"100\"}]"));
    const std::vector<std::string> expected = {"ethtool -s eth0 autoneg off speed 100",
                                               "ethtool -s eth1 autoneg off speed 1000"};
    EXPECT_EQ(expected, box::ReadCommandJournal());
    EXPECT_TRUE(log_.WaitFor("set net->speed Invalid format"));
    EXPECT_EQ(ipBefore, Get(Cfg::kEth0Ip));

    // The interface name the box maps eth0 to is the one ethtool is given.
    box::ClearCommandJournal();
    box::SetInterfaceName("eth0", "lo");
    EXPECT_EQ(Ack("setNet"), Run("setNet", "[{\"name\":\"eth0\",\"speed\":10}]"));
    EXPECT_EQ(std::vector<std::string>{"ethtool -s lo autoneg off speed 10"}, box::ReadCommandJournal());
}

TEST_F(JsonConfigTest, SetNetRefusesTextsThatAreNoAddresses) {
    const struct {
        const char* entry;
        Cfg::SW_CFG_ID_E id;
        const char* log;
    } rows[] = {
        {"{\"name\":\"eth2\",\"ip\":\"10.1.1.1\"}", Cfg::kEth0Ip, "set net->name Invalid format"},
        {"{\"name\":\"ETH0\",\"ip\":\"10.1.1.1\"}", Cfg::kEth0Ip, "set net->name Invalid format"},
        {"{\"name\":\"eth0\",\"ip\":\"10.1.1.1; reboot\"}", Cfg::kEth0Ip, "set net->ip set failed"},
        {"{\"name\":\"eth0\",\"ip\":\"10.1.1\"}", Cfg::kEth0Ip, "set net->ip set failed"},
        {"{\"name\":\"eth0\",\"mask\":\"255.0.255.0\"}", Cfg::kEth0Mask, "set net->mask set failed"},
        {"{\"name\":\"eth1\",\"mask\":\"$(reboot)\"}", Cfg::kEth1Mask, "set net->mask set failed"},
        {"{\"name\":\"eth0\",\"gateway\":\"300.1.1.1\"}", Cfg::kEth0Gateway, "set net->gateway set failed"},
        {"{\"name\":\"eth0\",\"dns\":\"\"}", Cfg::kEth0Dns, "set net->dns set failed"},
        {"{\"name\":\"eth1\",\"dns\":\"1.1.1.1\\nkEth1Ip=6.6.6.6\"}", Cfg::kEth1Dns, "set net->dns set failed"},
        {"{\"name\":\"eth0\",\"mac\":\"00:11:22:33:44\"}", Cfg::kEth0Mac, "set net->mac set failed"},
        {"{\"name\":\"eth0\",\"mac\":\"00:11:22:33:44:5g\"}", Cfg::kEth0Mac, "set net->mac set failed"},
        {"{\"name\":\"eth1\",\"mac\":\"00:11:22:33:44:55;x\"}", Cfg::kEth1Mac, "set net->mac set failed"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.entry);
        log_.Clear();
        const std::string before = Get(row.id);
        EXPECT_EQ(Ack("setNet"), Run("setNet", std::string("[") + row.entry + "]"));
        EXPECT_TRUE(log_.WaitFor(row.log));
        EXPECT_EQ(before, Get(row.id));
    }
    EXPECT_NE("6.6.6.6", Get(Cfg::kEth1Ip));
    // A Value that is no list: no reply, nothing written.
    const std::string net = root_.ReadFile("/data/net.ini");
    const std::string ipBefore = Get(Cfg::kEth0Ip);
    EXPECT_EQ("", Run("setNet", "{\"name\":\"eth0\",\"ip\":\"10.1.1.1\"}", 300));
    EXPECT_TRUE(log_.WaitFor("set net Invalid format"));
    EXPECT_EQ(net, root_.ReadFile("/data/net.ini"));
    EXPECT_EQ(ipBefore, Get(Cfg::kEth0Ip));
    EXPECT_TRUE(box::ReadCommandJournal().empty());
}

// ---- setBasicConfig ----

TEST_F(JsonConfigTest, BasicSwitchesActAtOnceAndAreNotSaved) {
    g_shell.gCmdLock = 0;
    EXPECT_EQ(Ack("setBasicConfig"), Run("setBasicConfig", "{\"locked\":true}"));
    EXPECT_EQ(120, g_shell.gCmdLock);
    EXPECT_EQ(Ack("setBasicConfig"),
              Run("setBasicConfig", "{\"locked\":false,\"lighten_screen\":true,\"meidaconfig_autosave\":false}"));
    EXPECT_EQ(0, g_shell.gCmdLock);
    EXPECT_EQ(1, g_shell.gbBk_on);
    EXPECT_FALSE(CommandMap::isAutoSave());
    EXPECT_FALSE(root_.Exists("/data/net.ini"));
    EXPECT_FALSE(root_.Exists("/data/software.ini"));

    EXPECT_EQ(Ack("setBasicConfig"),
              Run("setBasicConfig", "{\"locked\":\"yes\",\"media_save\":false,\"lighten_screen\":1,"
                                    "\"meidaconfig_autosave\":null}"));
    for (const char* line : {"sys->locked Invalid format", "sys->media_save Invalid format",
                             "sys->lighten_screen Invalid format", "sys->meidaconfig_autosave Invalid format"})
        EXPECT_TRUE(log_.WaitFor(line)) << line;
    EXPECT_EQ(0, g_shell.gCmdLock);
    EXPECT_EQ(1, g_shell.gbBk_on);
    EXPECT_FALSE(CommandMap::isAutoSave());
    EXPECT_FALSE(root_.Exists("/data/media.json"));
    g_shell.gbBk_on = 0;

    // A Value that is no object is refused without a reply.
    EXPECT_EQ("", Run("setBasicConfig", "[{\"locked\":true}]", 300));
    EXPECT_EQ(0, g_shell.gCmdLock);
}

TEST_F(JsonConfigTest, NodeNameGoesToItsFileAndNetIniOnly) {
    EXPECT_EQ(Ack("setBasicConfig"), Run("setBasicConfig", "{\"node_name\":\"Hall 7 \xe5\xa4\xa7\"}"));
    EXPECT_EQ("Hall 7 \xe5\xa4\xa7\n", root_.ReadFile("/data/node_name"));
    EXPECT_EQ("Hall 7 \xe5\xa4\xa7", FileSetting(root_.ReadFile("/data/net.ini"), "kNodeName"));
    EXPECT_FALSE(root_.Exists("/data/software.ini"));
}

TEST_F(JsonConfigTest, NodeNamesThatCouldBreakAFileOrAShellLineAreRefused) {
    const std::string before = Get(Cfg::kNodeName);
    for (const std::string& bad :
         {std::string("a;reboot"), std::string("$(reboot)"), std::string("`id`"), std::string("a\\nkEth0Ip=1.2.3.4"),
          std::string("x|y"), std::string(""), std::string(65, 'n')}) {
        SCOPED_TRACE(bad);
        log_.Clear();
        EXPECT_EQ(Ack("setBasicConfig"), Run("setBasicConfig", "{\"node_name\":\"" + bad + "\"}"));
        EXPECT_TRUE(log_.WaitFor("set net->node_name set failed"));
        EXPECT_FALSE(root_.Exists("/data/node_name"));
        EXPECT_FALSE(root_.Exists("/data/net.ini"));
        EXPECT_EQ(before, Get(Cfg::kNodeName));
    }
}

TEST_F(JsonConfigTest, MissingBottomPictureEndsTheCommandWithoutReply) {
    g_shell.gCmdLock = 0;
    EXPECT_EQ("", Run("setBasicConfig", "{\"locked\":true,\"bottom_pic\":\"/data/none.jpg\"}", 300));
    EXPECT_TRUE(log_.WaitFor("/data/none.jpg is not found!"));
    // The keys before it have acted.
    EXPECT_EQ(120, g_shell.gCmdLock);
    g_shell.gCmdLock = 0;
    EXPECT_EQ("", Run("setBasicConfig", "{\"bottom_pic\":\"\"}", 300));
}

// ---- setHardwareName ----

TEST_F(JsonConfigTest, HardwareNameIsWrittenOrTheCommandFailsSilently) {
    // No /version folder yet: the file cannot be written.
    EXPECT_EQ("", Run("setHardwareName", "{\"hardware_name\":\"HX-100\"}", 300));
    ASSERT_EQ(0, box::MakeBoxDirs("/version"));
    EXPECT_EQ("", Run("setHardwareName", "{}", 300));
    EXPECT_EQ("", Run("setHardwareName", "{\"hardware_name\":5}", 300));
    for (const std::string& bad : {std::string("a;b"), std::string("x\\ny"), std::string(""), std::string(80, 'h')})
        EXPECT_EQ("", Run("setHardwareName", "{\"hardware_name\":\"" + bad + "\"}", 300)) << bad;
    EXPECT_FALSE(root_.Exists("/version/hardware_name"));

    EXPECT_EQ(Ack("setHardwareName"), Run("setHardwareName", "{\"hardware_name\":\"HX-100 rev.B\"}"));
    EXPECT_EQ("HX-100 rev.B\n", root_.ReadFile("/version/hardware_name"));
}

}  // namespace
