// The JSON dialect's decoder, display, white-balance, base-map, audio
// setting, HDMI audio test and subtitle commands: what each stores (in the
// settings and the settings file), what reaches the software platform at
// once, the reply the sender gets by UDP on loopback, and bad values that
// must leave everything as it was. The KALVe dialect's subtitle relay text
// also goes through the real command queue.

#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "box_root.h"
#include "json/commandmap.h"
#include "common_fun.h"
#include "shell/global.h"
#include "compositor/hi_lowlatency.h"
#include "media/himpp_master.h"
#include "interface_names.h"
#include "tests/json_cmd_fixture.h"
#include "testing/log_capture.h"
#include "mpi_ao.h"
#include "mpi_hdmi.h"
#include "mpi_sys.h"
#include "mpi_vo.h"
#include "mpp_core.h"
#include "shell/recv_message.h"
#include "sim_registers.h"
#include "singleton.h"
#include "shell/software_config.h"
#include "tests/queue_receiver_fixture.h"
#include "testing/temp_root.h"

using box::testing::LogCapture;

using json_test::Message;
using json_test::UdpPeer;
using json_test::WaitUntil;
using Cfg = SoftwareConfig;

namespace {

std::string Ack(const std::string& function) { return "{\"Type\":\"ACK\",\"Function\":\"" + function + "\",\"Value\":0}"; }

class JsonDisplayTest : public box::testing::BoxTest {
protected:
    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        oldCwd_ = cwd;
        ASSERT_EQ(chdir(root_.path().c_str()), 0);
        ASSERT_EQ(box::MakeBoxDirs("/data"), 0);
        box::SetInterfaceName("eth0", "lo");
        g_shell.gMCtrllProtocol = 0;
        mpp::ResetPlatform();
        snprintf(g_shell.gClientIP, sizeof g_shell.gClientIP, "127.0.0.1");
        g_shell.gClientPort = peer_.port();
        cfg_ = Singleton<Cfg>::instance();
        cmd_.reset(new CommandMap());
    }
    void TearDown() override {
        cmd_.reset();
        g_shell.gClientPort = 0;
        g_shell.gClientIP[0] = '\0';
        EXPECT_EQ(chdir(oldCwd_.c_str()), 0);
    }

    // Runs one command; the reply it sent, or "" when none came.
    std::string Run(const std::string& function, const std::string& value, int waitMs = 3000) {
        peer_.Drain();
        Message(*cmd_, "{\"Type\":\"System\",\"Function\":\"" + function + "\",\"Value\":" + value + "}");
        std::string reply;
        return peer_.Recv(&reply, waitMs) ? reply : std::string();
    }
    std::string Get(Cfg::SW_CFG_ID_E id) { return cfg_->GetConfig(id); }
    void Set(Cfg::SW_CFG_ID_E id, const std::string& v) { ASSERT_TRUE(cfg_->SetConfig(id, v)); }
    std::string SoftwareIni() { return root_.ReadFile(cfg_->SoftwareFilePath()); }

    // Every listed setting, as a snapshot to compare.
    std::vector<std::string> Snapshot(const std::vector<Cfg::SW_CFG_ID_E>& ids) {
        std::vector<std::string> out;
        for (Cfg::SW_CFG_ID_E id : ids) out.push_back(Get(id));
        return out;
    }

    // Each row must be refused whole: the plain ACK, and nothing of the
    // listed settings changed.
    void ExpectNothingStored(const std::string& function, const std::vector<std::string>& values,
                             const std::vector<Cfg::SW_CFG_ID_E>& ids) {
        const std::vector<std::string> before = Snapshot(ids);
        for (const std::string& v : values) {
            EXPECT_EQ(Run(function, v), Ack(function)) << v;
            EXPECT_EQ(Snapshot(ids), before) << function << " " << v;
        }
    }

    LogCapture log_;
    UdpPeer peer_;
    std::shared_ptr<Cfg> cfg_;
    std::unique_ptr<CommandMap> cmd_;

private:
    std::string oldCwd_;
};

// ---- a settings file that cannot be written ----

TEST_F(JsonDisplayTest, DisplayCommandsAnswerTheErrorWhenTheSettingsCouldNotBeWritten) {
    const std::string file = cfg_->SoftwareFilePath();
    const std::string error = "\",\"Value\":\"0x100003\"}";
    const struct {
        const char* function;
        const char* value;
    } rows[] = {
        {"setVo", "{\"hact\":1920}"}, {"setAudio", "{\"volume\":20}"}, {"setBaseMap", "{\"model\":\"image\"}"},
        {"setVdec", "{}"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.function);
        unlink(root_.Host(file).c_str());
        ASSERT_EQ(box::MakeBoxDirs(file), 0);  // a folder where the file belongs
        EXPECT_EQ(Run(row.function, row.value),
                  "{\"Type\":\"ACK\",\"Function\":\"" + std::string(row.function) + error);
        ASSERT_EQ(rmdir(root_.Host(file).c_str()), 0);
        EXPECT_EQ(Run(row.function, row.value), Ack(row.function));
    }
}

// ---- setVdec and setVo ----

TEST_F(JsonDisplayTest, VdecStoresItsLimitsForTheNextStart) {
    EXPECT_EQ(Run("setVdec", "{\"max_width\":3840,\"max_height\":2160,\"max_vdec_chn\":9,\"vd_mode\":\"STREAM\"}"),
              Ack("setVdec"));
    EXPECT_EQ(Get(Cfg::kVdecWidth), "3840");
    EXPECT_EQ(Get(Cfg::kVdecHeight), "2160");
    EXPECT_EQ(Get(Cfg::kVdecChnMax), "9");
    EXPECT_EQ(Get(Cfg::kVdecMode), "STREAM");
    const std::string ini = SoftwareIni();
    EXPECT_NE(ini.find("kVdecWidth=3840\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("kVdecChnMax=9\n"), std::string::npos);
    EXPECT_NE(ini.find("kVdecMode=STREAM\n"), std::string::npos);

    ExpectNothingStored("setVdec",
                        {"{\"max_width\":0}", "{\"max_width\":-1920}", "{\"max_height\":1e12}",
                         "{\"max_height\":\"1080\"}", "{\"max_vdec_chn\":17}", "{\"max_vdec_chn\":0}",
                         "{\"vd_mode\":1}", "{\"vd_mode\":\"" + std::string(65, 'F') + "\"}",
                         "{\"vd_mode\":\"FRAME\\nkEnEncode=1\"}", "[3840]", "\"STREAM\"", "{\"Max_Width\":1280}"},
                        {Cfg::kVdecWidth, Cfg::kVdecHeight, Cfg::kVdecChnMax, Cfg::kVdecMode, Cfg::kEnEncode});
    EXPECT_TRUE(log_.WaitFor("set vdec->max width out of range"));
    EXPECT_TRUE(log_.WaitFor("set vdec->vd mode set failed"));
}

TEST_F(JsonDisplayTest, VoStoresPositiveTimingPartsOnly) {
    Set(Cfg::kVoHact, "0");
    EXPECT_EQ(Run("setVo", "{\"hact\":0}"), Ack("setVo"));
    EXPECT_EQ(Get(Cfg::kVoHact), "0");

    EXPECT_EQ(Run("setVo",
                  "{\"intfsync\":\"USER\",\"hact\":2560,\"hbb\":80,\"htotal\":2720,\"vact\":1440,\"vbb\":41,"
                  "\"vtotal\":1481,\"refresh_rate\":50,\"max_vo_chn\":9,\"vo_output_model\":\"DVI\","
                  "\"vo_output_colorspace\":\"RGB\",\"force_output\":false}"),
              Ack("setVo"));
    const struct {
        Cfg::SW_CFG_ID_E id;
        const char* value;
    } stored[] = {{Cfg::kVoIntfSync, "USER"}, {Cfg::kVoHact, "2560"},       {Cfg::kVoHbb, "80"},
                  {Cfg::kVoHtotal, "2720"},   {Cfg::kVoVact, "1440"},       {Cfg::kVoVbb, "41"},
                  {Cfg::kVoVtotal, "1481"},   {Cfg::kVoRefreshRate, "50"},  {Cfg::kVoChnMax, "9"},
                  {Cfg::kVoOutputModel, "DVI"}, {Cfg::kOutColorSpace, "RGB"}, {Cfg::kForceOutput, "0"}};
    for (const auto& s : stored) EXPECT_EQ(Get(s.id), s.value) << s.value;
    EXPECT_NE(SoftwareIni().find("kVoIntfSync=USER\n"), std::string::npos);

    ExpectNothingStored("setVo",
                        {"{\"hact\":-1}", "{\"htotal\":70000}", "{\"vbb\":0}", "{\"refresh_rate\":0}",
                         "{\"refresh_rate\":1000}", "{\"max_vo_chn\":65}", "{\"max_vo_chn\":0}",
                         "{\"force_output\":1}", "{\"vact\":\"1080\"}",
                         "{\"intfsync\":\"" + std::string(200, '1') + "\"}"},
                        {Cfg::kVoIntfSync, Cfg::kVoHact, Cfg::kVoHtotal, Cfg::kVoVact, Cfg::kVoVbb,
                         Cfg::kVoRefreshRate, Cfg::kVoChnMax, Cfg::kForceOutput});
}

// ---- setWhiteBalance ----

TEST_F(JsonDisplayTest, WhiteBalanceChangesOnlyTheLayerMembersItTakes) {
    VO_CSC_S csc{};
    csc.u32Luma = 50;
    csc.u32Contrast = 40;
    csc.u32Hue = 30;
    csc.u32Satuature = 20;
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VO_SetVideoLayerCSC(0, &csc));
    auto layer = [] {
        VO_CSC_S now{};
        EXPECT_EQ(HI_SUCCESS, HI_MPI_VO_GetVideoLayerCSC(0, &now));
        return std::vector<unsigned>{now.u32Luma, now.u32Contrast, now.u32Hue, now.u32Satuature};
    };
    Set(Cfg::kSaturation, "50");

    const struct {
        const char* value;
        std::vector<unsigned> layer;
        Cfg::SW_CFG_ID_E id;
        const char* stored;
    } cases[] = {
        {"{\"luma\":60}", {60, 40, 30, 20}, Cfg::kLuma, "60"},
        {"{\"hue\":150}", {60, 40, 30, 20}, Cfg::kHue, "150"},  // kept, but the layer takes 0..100 only
        {"{\"contrast\":-5}", {60, 40, 30, 20}, Cfg::kContrast, "-5"},
        {"{\"contrast\":0,\"saturation\":100}", {60, 0, 30, 100}, Cfg::kSaturation, "100"},
        {"{\"luma\":\"70\",\"hue\":true}", {60, 0, 30, 100}, Cfg::kLuma, "60"},  // not numbers: untouched
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run("setWhiteBalance", c.value), Ack("setWhiteBalance")) << c.value;
        EXPECT_EQ(layer(), c.layer) << c.value;
        EXPECT_EQ(Get(c.id), c.stored) << c.value;
    }
    EXPECT_EQ(Get(Cfg::kContrast), "0");
    EXPECT_EQ(Get(Cfg::kHue), "150");
    EXPECT_NE(SoftwareIni().find("kLuma=60\n"), std::string::npos);
}

// ---- setBaseMap ----

TEST_F(JsonDisplayTest, BaseMapStoresAndAsksForARedraw) {
    Set(Cfg::kBaseMapModel, "pure");
    cmd_->b_wndchanged_ = false;
    g_compositor.isUpdateBasemap = 0;
    EXPECT_EQ(Run("setBaseMap", "{\"model\":\"image\"}"), Ack("setBaseMap"));
    EXPECT_TRUE(log_.WaitFor("setBaseMap->model Invalid format"));
    EXPECT_EQ(Get(Cfg::kBaseMapModel), "pure");
    EXPECT_TRUE(cmd_->b_wndchanged_);
    EXPECT_EQ(g_compositor.isUpdateBasemap, 1);

    EXPECT_EQ(Run("setBaseMap",
                  "{\"model\":\"picture\",\"background_colour\":\"#00FF00\",\"picture_path\":\"bk.jpg\","
                  "\"picture_size\":[1,2,3,4,5,6],\"picture_crop\":[10,20,1900,1060]}"),
              Ack("setBaseMap"));
    EXPECT_EQ(Get(Cfg::kBaseMapModel), "picture");
    EXPECT_EQ(Get(Cfg::kBackgroundColour), "0x00FF00");
    EXPECT_EQ(Get(Cfg::kPicturePath), "bk.jpg");
    const std::vector<Cfg::SW_CFG_ID_E> size = {Cfg::kPictureSize_x, Cfg::kPictureSize_y, Cfg::kPictureSize_w,
                                                Cfg::kPictureSize_h};
    const std::vector<Cfg::SW_CFG_ID_E> crop = {Cfg::kPictureCrop_x, Cfg::kPictureCrop_y, Cfg::kPictureCrop_w,
                                                Cfg::kPictureCrop_h};
    EXPECT_EQ(Snapshot(size), (std::vector<std::string>{"1", "2", "3", "4"}));
    EXPECT_EQ(Snapshot(crop), (std::vector<std::string>{"10", "20", "1900", "1060"}));

    // A bad element is skipped; the others keep their own positions.
    EXPECT_EQ(Run("setBaseMap", "{\"picture_size\":[100,\"200\",300,400]}"), Ack("setBaseMap"));
    EXPECT_TRUE(log_.WaitFor("setBaseMap->picture_size[i:1] Invalid format"));
    EXPECT_EQ(Snapshot(size), (std::vector<std::string>{"100", "2", "300", "400"}));
    EXPECT_EQ(Run("setBaseMap", "{\"picture_crop\":[-1,9000,null,640]}"), Ack("setBaseMap"));
    EXPECT_TRUE(log_.WaitFor("setBaseMap->picture_crop[i:0] Invalid format"));
    EXPECT_EQ(Snapshot(crop), (std::vector<std::string>{"10", "20", "1900", "640"}));

    // Colours without "#", too long or not hexadecimal, and picture names
    // that are not plain names under the picture folders.
    ExpectNothingStored("setBaseMap",
                        {"{\"background_colour\":\"00FF00\"}", "{\"background_colour\":\"#\"}",
                         "{\"background_colour\":\"#" + std::string(300, 'A') + "\"}",
                         "{\"background_colour\":\"#12345G\"}", "{\"picture_path\":\"../../etc/passwd\"}",
                         "{\"picture_path\":\"/etc/passwd\"}", "{\"picture_path\":\"server_data/bk.jpg\"}",
                         "{\"picture_path\":\"bk.jpg;reboot\"}", "{\"picture_path\":\"" + std::string(300, 'b') + "\"}",
                         "{\"model\":\"PURE\"}", "{\"picture_size\":{\"x\":1}}"},
                        {Cfg::kBackgroundColour, Cfg::kPicturePath, Cfg::kBaseMapModel, Cfg::kPictureSize_x});
    EXPECT_TRUE(log_.WaitFor("setBaseMap->background_colour Invalid format"));
    EXPECT_TRUE(log_.WaitFor("setBaseMap->picture_path Invalid format"));
    EXPECT_NE(SoftwareIni().find("kPicturePath=bk.jpg\n"), std::string::npos);
}

// ---- setAudio ----

class JsonAudioSettingTest : public JsonDisplayTest {
protected:
    void SetUp() override {
        JsonDisplayTest::SetUp();
        if (HasFatalFailure()) return;
        himpp_ = Singleton<HimppMaster>::instance();
        // Board outputs: HDMI on device 2, 3.5 mm on device 0.
        himpp_->SetHardwareInfo("KTPB2301fd_100_V1");
        ASSERT_EQ(0, himpp_->AudioModuleInit(6, 6, 48000));
        himpp_->SetAoDevUser(static_cast<int>(AUDIO_DEV_JACK));
    }
    void TearDown() override {
        himpp_->AudioModuleDestroy();
        g_shell.gAoDelayFrm = 0;
        g_shell.gbAoEnAdjust = 0;
        JsonDisplayTest::TearDown();
    }
    int Volume() {
        HI_S32 v = 99;
        EXPECT_EQ(HI_SUCCESS, HI_MPI_AO_GetVolume(himpp_->AoDevUser(), &v));
        return v;
    }
    bool Muted() {
        HI_BOOL on = HI_FALSE;
        AUDIO_FADE_S fade{};
        EXPECT_EQ(HI_SUCCESS, HI_MPI_AO_GetMute(himpp_->AoDevUser(), &on, &fade));
        return on == HI_TRUE;
    }
    std::shared_ptr<HimppMaster> himpp_;
};

TEST_F(JsonAudioSettingTest, OutputDeviceByNameAndStoredAsReceived) {
    const struct {
        const char* name;
        int dev;
    } cases[] = {{"hdmi", 2}, {"3.5mm", 0}, {"speaker", 2}, {"I2S", -1}, {"3.5MM", 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(Run("setAudio", std::string("{\"out_mode\":\"") + c.name + "\"}"), Ack("setAudio"));
        EXPECT_EQ(Get(Cfg::kAoDev), c.name);
        EXPECT_EQ(himpp_->AoDevUser(), c.dev) << c.name;
        EXPECT_EQ(g_shell.gAoDev, c.dev) << c.name;
    }
    EXPECT_EQ(Run("setAudio", "{\"in_mode\":\"I2S\",\"in_work_mode\":\"SLAVE\",\"work_mode\":\"MASTER\"}"),
              Ack("setAudio"));
    EXPECT_EQ(Get(Cfg::kAiDev), "I2S");
    EXPECT_EQ(Get(Cfg::kAiWorkMode), "SLAVE");
    EXPECT_EQ(Get(Cfg::kAoWorkMode), "MASTER");
    EXPECT_NE(SoftwareIni().find("kAoWorkMode=MASTER\n"), std::string::npos);

    ExpectNothingStored("setAudio",
                        {"{\"out_mode\":\"" + std::string(100, 'H') + "\"}", "{\"out_mode\":0}",
                         "{\"in_mode\":[\"HDMI\"]}", "{\"work_mode\":\"A\\nkEnEncode=1\"}"},
                        {Cfg::kAoDev, Cfg::kAiDev, Cfg::kAoWorkMode, Cfg::kEnEncode});
    EXPECT_EQ(himpp_->AoDevUser(), 0);
}

TEST_F(JsonAudioSettingTest, VolumeDelayMuteAndAdjustActAtOnce) {
    Set(Cfg::kAoVolume, "-10");
    const struct {
        const char* value;
        bool taken;
    } volumes[] = {{"-121", true}, {"6", true}, {"-122", false}, {"7", false}, {"-3", true}, {"\"-5\"", false}};
    int expected = Volume();
    std::string stored = Get(Cfg::kAoVolume);
    for (const auto& v : volumes) {
        EXPECT_EQ(Run("setAudio", std::string("{\"volume\":") + v.value + "}"), Ack("setAudio"));
        if (v.taken) {
            expected = atoi(v.value);
            stored = v.value;
        }
        EXPECT_EQ(Volume(), expected) << v.value;
        EXPECT_EQ(Get(Cfg::kAoVolume), stored) << v.value;
    }
    EXPECT_TRUE(log_.WaitFor("audio volume Invalid params.Volume:[-121, 6]"));

    // The refused ones first: a long delay logs a line per queued frame.
    g_shell.gAoDelayFrm = 0;
    const struct {
        const char* value;
        bool taken;
        int frames;
    } delays[] = {{"5001", false, 0}, {"-1", false, 0}, {"5000", true, 250}, {"39", true, 1}, {"0", true, 0}};
    for (const auto& d : delays) {
        const std::string before = Get(Cfg::kAoDelay);
        platform::ClearRegisters();
        EXPECT_EQ(Run("setAudio", std::string("{\"delay\":") + d.value + "}"), Ack("setAudio"));
        EXPECT_EQ(g_shell.gAoDelayFrm, d.frames) << d.value;
        EXPECT_EQ(Get(Cfg::kAoDelay), d.taken ? std::string(d.value) : before) << d.value;
        // An accepted delay holds the output clock while silence fills the
        // queue, then lets it run again; a refused one writes nothing.
        std::vector<uint32_t> writes;
        for (const platform::RegisterAccess& a : platform::RegisterTrace())
            if (a.op == 'W' && a.addr == 0x13140140) writes.push_back(a.value);
        const std::vector<uint32_t> expectedWrites =
            d.taken ? std::vector<uint32_t>{0x000254E7, 0x003254E7} : std::vector<uint32_t>();
        EXPECT_EQ(writes, expectedWrites) << d.value;
        if (!d.taken) {
            EXPECT_TRUE(log_.WaitFor("audio delay Invalid params.Delay:[0, 250]"));
        }
    }

    EXPECT_EQ(Run("setAudio", "{\"mute\":true,\"en_adjust\":true}"), Ack("setAudio"));
    EXPECT_TRUE(Muted());
    EXPECT_EQ(Get(Cfg::kAudioMute), "1");
    EXPECT_EQ(g_shell.gbAoEnAdjust, 1);
    EXPECT_EQ(Get(Cfg::kAoAdjust), "1");
    EXPECT_EQ(Run("setAudio", "{\"mute\":1,\"en_adjust\":\"no\"}"), Ack("setAudio"));
    EXPECT_TRUE(Muted());
    EXPECT_EQ(g_shell.gbAoEnAdjust, 1);
    EXPECT_EQ(Run("setAudio", "{\"mute\":false,\"en_adjust\":false}"), Ack("setAudio"));
    EXPECT_FALSE(Muted());
    EXPECT_EQ(Get(Cfg::kAudioMute), "0");
    EXPECT_EQ(g_shell.gbAoEnAdjust, 0);
    const std::string ini = SoftwareIni();
    EXPECT_NE(ini.find("kAoVolume=-3\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("kAoDelay=0\n"), std::string::npos);
}

TEST_F(JsonAudioSettingTest, AudioLoopFollowsTheStoredSetting) {
    EXPECT_EQ(Run("setAudio", "{\"in_mode\":\"HDMI\",\"audio_loop\":true}"), Ack("setAudio"));
    EXPECT_EQ(Get(Cfg::kAudioLoop), "1");
    EXPECT_EQ(g_shell.gbAudioLoop, 1);
    MPP_CHN_S dest = {HI_ID_AO, himpp_->AoDevUser(), 0};
    MPP_CHN_S src{};
    ASSERT_EQ(HI_SUCCESS, HI_MPI_SYS_GetBindbyDest(&dest, &src));
    EXPECT_EQ(src.enModId, HI_ID_AI);
    EXPECT_EQ(Run("setAudio", "{\"audio_loop\":false}"), Ack("setAudio"));
    EXPECT_EQ(Get(Cfg::kAudioLoop), "0");
    EXPECT_EQ(g_shell.gbAudioLoop, 0);
    EXPECT_NE(HI_SUCCESS, HI_MPI_SYS_GetBindbyDest(&dest, &src));
}

// ---- setHdmiAoTest ----

TEST_F(JsonAudioSettingTest, HdmiAudioTestPlaysARampUntilStopped) {
    mpp::ClearTrace();
    const HI_U64 before = platform::AoPlayedCount(2, 0);
    EXPECT_EQ(Run("setHdmiAoTest", "{\"enable\":true}", 300), "");
    // The transmitter is set up anew for 1080P60 before the tone starts.
    std::vector<std::string> calls;
    for (const mpp::TraceEntry& e : mpp::ReadTrace())
        if (e.call.rfind("HI_MPI_HDMI_", 0) == 0) calls.push_back(e.call);
    const std::vector<std::string> order = {"HI_MPI_HDMI_DeInit", "HI_MPI_HDMI_Init", "HI_MPI_HDMI_Open"};
    auto at = calls.begin();
    for (const std::string& c : order) {
        at = std::find(at, calls.end(), c);
        ASSERT_NE(at, calls.end()) << c << " in order";
    }
    HI_HDMI_ATTR_S attr{};
    ASSERT_EQ(HI_SUCCESS, HI_MPI_HDMI_GetAttr(HI_HDMI_ID_0, &attr));
    EXPECT_EQ(attr.enVideoFmt, HI_HDMI_VIDEO_FMT_1080P_60);
    EXPECT_EQ(himpp_->AoDevUser(), 2);

    // The ramp reaches HDMI output device 2: bytes 0, 1 make the sample 0x0100.
    ASSERT_TRUE(WaitUntil([&] { return platform::AoPlayedCount(2, 0) > before + 2048; }, 5000));
    std::vector<HI_S16> played = platform::AoPlayedSamples(2, 0);
    EXPECT_NE(std::find(played.begin(), played.end(), static_cast<HI_S16>(0x0100)), played.end());
    EXPECT_NE(std::find(played.begin(), played.end(), static_cast<HI_S16>(0x0302)), played.end());

    // A second start while the test runs changes nothing.
    EXPECT_EQ(Run("setHdmiAoTest", "{\"enable\":true}", 300), "");
    EXPECT_EQ(mpp::ReadTrace("HI_MPI_HDMI_Init").size(), 1u);

    // Stopping takes output device 2 down and joins the thread.
    EXPECT_EQ(Run("setHdmiAoTest", "{\"enable\":false}", 300), "");
    EXPECT_TRUE(log_.WaitFor("HDMI Ao Test thread join succeed!"));
    EXPECT_FALSE(mpp::ReadTrace("HI_MPI_AO_Disable").empty());
    // Stopping again does nothing.
    EXPECT_EQ(Run("setHdmiAoTest", "{\"enable\":false}", 300), "");

    const std::string error = "{\"Type\":\"ACK\",\"Function\":\"setHdmiAoTest\",\"Value\":\"0x800001\"}";
    for (const char* bad : {"{\"enable\":1}", "{}", "{\"enable\":\"true\"}", "[true]"})
        EXPECT_EQ(Run("setHdmiAoTest", bad), error) << bad;
}

// ---- setSubtitleOSD and ctrlSubtitleOSD ----

TEST_F(JsonDisplayTest, SubtitleSettingsAreStoredWithoutTouchingTheScreen) {
    cmd_->b_wndchanged_ = false;
    cmd_->b_subtitlechanged_ = false;
    EXPECT_EQ(Run("setSubtitleOSD",
                  "{\"videowall_id\":\"7\",\"total_length\":5760,\"pos_x\":1920,\"pos_y\":900,\"osd_high\":60,"
                  "\"text\":\"Welcome\",\"transparent\":true,\"background_color\":\"#FF0000\","
                  "\"font_color\":\"#00ff00\",\"font_size\":\"48\",\"cycle\":10,\"direction\":\"right\"}"),
              Ack("setSubtitleOSD"));
    const struct {
        Cfg::SW_CFG_ID_E id;
        const char* value;
    } stored[] = {{Cfg::kVideoWallID, "7"},          {Cfg::kOSDTotalLength, "5760"}, {Cfg::kOsdPosX, "1920"},
                  {Cfg::kOsdPosY, "900"},            {Cfg::kOsdHigh, "60"},          {Cfg::kOsdText, "Welcome"},
                  {Cfg::kOSDBGTransparent, "1"},     {Cfg::kOsdBGColor, "0xFF0000"}, {Cfg::kOsdFontColor, "0x00ff00"},
                  {Cfg::kOsdFontSize, "48"},         {Cfg::kOsdMoveCycle, "10"},     {Cfg::kOsdMoveDirection, "right"}};
    for (const auto& s : stored) EXPECT_EQ(Get(s.id), s.value) << s.value;
    EXPECT_NE(SoftwareIni().find("kOsdText=Welcome\n"), std::string::npos);
    // Only ctrlSubtitleOSD brings a change to the screen.
    EXPECT_FALSE(cmd_->b_wndchanged_);
    EXPECT_FALSE(cmd_->b_subtitlechanged_);

    // The longest text fits; one byte more is refused whole.
    const std::string longest(1023, 'x');
    EXPECT_EQ(Run("setSubtitleOSD", "{\"text\":\"" + longest + "\"}"), Ack("setSubtitleOSD"));
    EXPECT_EQ(Get(Cfg::kOsdText), longest);
    ExpectNothingStored("setSubtitleOSD",
                        {"{\"text\":\"" + std::string(1024, 'y') + "\"}", "{\"text\":\"a\\nkEnEncode=1\"}",
                         "{\"videowall_id\":7}", "{\"font_color\":\"FF0000\"}",
                         "{\"background_color\":\"#" + std::string(200, 'F') + "\"}", "{\"transparent\":\"no\"}",
                         "{\"total_length\":-1}", "{\"pos_x\":1e10}", "{\"pos_y\":-2}", "{\"osd_high\":100000}",
                         "{\"cycle\":-5}", "{\"cycle\":\"10\"}", "{\"direction\":\"" + std::string(80, 'l') + "\"}"},
                        {Cfg::kOsdText, Cfg::kVideoWallID, Cfg::kOsdFontColor, Cfg::kOsdBGColor,
                         Cfg::kOSDBGTransparent, Cfg::kOSDTotalLength, Cfg::kOsdPosX, Cfg::kOsdPosY, Cfg::kOsdHigh,
                         Cfg::kOsdMoveCycle, Cfg::kOsdMoveDirection, Cfg::kEnEncode});
    EXPECT_TRUE(log_.WaitFor("setSubtitleOSD->font_color Invalid format"));
    EXPECT_TRUE(log_.WaitFor("set setSubtitleOSD->transparent Invalid format"));
    EXPECT_FALSE(cmd_->b_wndchanged_);
    EXPECT_FALSE(cmd_->b_subtitlechanged_);
}

TEST_F(JsonDisplayTest, CtrlSubtitleRaisesTheFlagsOnlyWithTheTitleOsdOn) {
    const struct {
        const char* title;
        bool raised;
    } cases[] = {{"1", true}, {"0", false}};
    for (const auto& c : cases) {
        Set(Cfg::kEnTitleOSD, c.title);
        Set(Cfg::kOsdEnable, "0");
        cmd_->b_wndchanged_ = false;
        cmd_->b_subtitlechanged_ = false;
        EXPECT_EQ(Run("ctrlSubtitleOSD", "{\"enable\":true,\"move\":true,\"text_x_start\":1920}"),
                  Ack("ctrlSubtitleOSD"));
        EXPECT_EQ(Get(Cfg::kOsdEnable), "1");
        EXPECT_EQ(Get(Cfg::kOsdMoveEnable), "1");
        EXPECT_EQ(Get(Cfg::kOsdTextXstart), "1920");
        EXPECT_EQ(cmd_->b_subtitlechanged_.load(), c.raised) << c.title;
        EXPECT_EQ(cmd_->b_wndchanged_.load(), c.raised) << c.title;
    }
    EXPECT_EQ(Run("ctrlSubtitleOSD", "{\"move\":\"off\",\"enable\":0}"), Ack("ctrlSubtitleOSD"));
    EXPECT_TRUE(log_.WaitFor("set ctrlSubtitleOSD->move Invalid format"));
    EXPECT_TRUE(log_.WaitFor("set ctrlSubtitleOSD->enable Invalid format"));
    EXPECT_EQ(Get(Cfg::kOsdEnable), "1");
    EXPECT_EQ(Get(Cfg::kOsdMoveEnable), "1");
    ExpectNothingStored("ctrlSubtitleOSD", {"{\"text_x_start\":2e9}", "{\"text_x_start\":\"0\"}"},
                        {Cfg::kOsdTextXstart});
    EXPECT_EQ(Run("ctrlSubtitleOSD", "{\"enable\":false,\"move\":false,\"text_x_start\":-200}"),
              Ack("ctrlSubtitleOSD"));
    EXPECT_EQ(Get(Cfg::kOsdEnable), "0");
    EXPECT_EQ(Get(Cfg::kOsdTextXstart), "-200");
    EXPECT_NE(SoftwareIni().find("kOsdTextXstart=-200\n"), std::string::npos);
}

// ---- the KALVe dialect's subtitle relay through the command queue ----

class JsonDisplayQueueTest : public brenlow_test::QueueReceiverTest {
protected:
    void SetUp() override {
        EnterRootAndMakeQueue();
        if (HasFatalFailure()) return;
        box::MakeBoxDirs("/data");
        box::SetInterfaceName("eth0", "lo");
        g_shell.gMCtrllProtocol = 0;
        cmd_ = Singleton<CommandMap>::instance();
        StartReceiver();
    }

    std::shared_ptr<CommandMap> cmd_;
};

TEST_F(JsonDisplayQueueTest, RelayedSubtitleArrayIsStoredAndSwitchedOn) {
    std::shared_ptr<Cfg> cfg = Singleton<Cfg>::instance();
    ASSERT_TRUE(cfg->SetConfig(Cfg::kEnTitleOSD, std::string("1")));
    cmd_->b_subtitlechanged_ = false;
    // The text the KALVe subtitle relay sends, member for member.
    const std::string relay =
        "[{\"Type\":\"System\",\"Function\":\"setAdvancedConfig\",\"Value\":{\"en_title_osd\":true}},"
        "{\"Type\":\"OSD\",\"Function\":\"setSubtitleOSD\",\"Value\":{\"transparent\":false,\"videowall_id\":\"3\","
        "\"total_length\":7680,\"pos_x\":1920,\"pos_y\":0,\"osd_high\":200,\"background_color\":\"#FF0000\","
        "\"cycle\":5,\"direction\":\"right\"}},"
        "{\"Type\":\"OSD\",\"Function\":\"ctrlSubtitleOSD\",\"Value\":{\"enable\":true,\"text_x_start\":100,"
        "\"move\":true}}]";
    UdpPeer peer;
    Send(peer.port(), relay);
    std::vector<std::string> replies;
    std::string reply;
    while (peer.Recv(&reply, 3000)) {
        replies.push_back(reply);
        if (reply == Ack("ctrlSubtitleOSD")) break;
    }
    EXPECT_NE(std::find(replies.begin(), replies.end(), Ack("setSubtitleOSD")), replies.end());
    ASSERT_NE(std::find(replies.begin(), replies.end(), Ack("ctrlSubtitleOSD")), replies.end());
    EXPECT_EQ(cfg->GetConfig(Cfg::kVideoWallID), "3");
    EXPECT_EQ(cfg->GetConfig(Cfg::kOSDTotalLength), "7680");
    EXPECT_EQ(cfg->GetConfig(Cfg::kOsdPosX), "1920");
    EXPECT_EQ(cfg->GetConfig(Cfg::kOsdHigh), "200");
    EXPECT_EQ(cfg->GetConfig(Cfg::kOSDBGTransparent), "0");
    EXPECT_EQ(cfg->GetConfig(Cfg::kOsdBGColor), "0xFF0000");
    EXPECT_EQ(cfg->GetConfig(Cfg::kOsdMoveCycle), "5");
    EXPECT_EQ(cfg->GetConfig(Cfg::kOsdMoveDirection), "right");
    EXPECT_EQ(cfg->GetConfig(Cfg::kOsdEnable), "1");
    EXPECT_EQ(cfg->GetConfig(Cfg::kOsdMoveEnable), "1");
    EXPECT_EQ(cfg->GetConfig(Cfg::kOsdTextXstart), "100");
    // Raised right after the reply.
    EXPECT_TRUE(WaitUntil([&] { return cmd_->b_subtitlechanged_.load(); }, 3000));
    const std::string ini = root_.ReadFile(cfg->SoftwareFilePath());
    EXPECT_NE(ini.find("kOsdBGColor=0xFF0000\n"), std::string::npos) << ini;
}

}  // namespace
