// setVenc, setVencMuticast, setUvcMcast and setSnap without a running
// encoder: what is stored and answered in decode-only mode, what bad input
// leaves untouched, and the USB camera's records in camera mode.

#include <unistd.h>

#include <cstring>

#include <string>

#include <gtest/gtest.h>

#include "shell/global.h"
#include "media/himpp_master.h"
#include "interface_names.h"
#include "json/tests/json_cmd_venc_fixture.h"
#include "testing/log_capture.h"
#include "mpi_sys.h"
#include "mpi_vb.h"
#include "mpp_core.h"
#include "uvc/uvc_stream.h"
#include "testing/media_platform.h"

using box::testing::LogCapture;

using venc_test::C;
using venc_test::VencCommandTest;

namespace {

std::string Address(const MCAST_STREAM_PARAM_S& m) { return std::string(m.szIp, strnlen(m.szIp, sizeof(m.szIp))); }

}  // namespace

TEST_F(VencCommandTest, DecodeOnlyModeAnswersOnlyTheAudioDestination) {
    g_shell.gbEnEncodeMode = 0;
    g_shell.gbEnUVCMode = 0;
    const std::string width = Setting(C::kChn0_M_VENC_W);
    Run("setVenc", "{\"name\":\"main\",\"venc_w\":640}");
    Run("setVenc", "{\"name\":\"snap\",\"snap_w\":640}");
    for (const char* name : {"main", "sub0", "snap"})
        Run("setVencMuticast", std::string("{\"name\":\"") + name + "\",\"mcast_port\":5000}");
    EXPECT_EQ(Reply(300), "") << "the video commands do nothing outside encode mode";
    EXPECT_EQ(Setting(C::kChn0_M_VENC_W), width);
    EXPECT_EQ(Setting(C::kChn0_M_McastPort), "0");
    EXPECT_FALSE(root_.Exists("/data/software.ini")) << "nothing saved";

    // Audio: the port is stored, enable and address come from the settings.
    cfg_->SetConfig(C::kAu_McastEnable, 1);
    cfg_->SetConfig(C::kAu_McastIp, "239.0.0.5");
    Run("setVencMuticast", "{\"name\":\"audio\",\"mcast_port\":5000}");
    EXPECT_EQ(Reply(), Ack("setVencMuticast"));
    EXPECT_EQ(Setting(C::kAu_McastPort), "5000");
    EXPECT_EQ(Saved("kAu_McastPort"), "5000");
    const MCAST_STREAM_PARAM_S audio = Singleton<HimppMaster>::instance()->GetVencMcastStreamParam(VENC_MCAST_AUDIO);
    EXPECT_EQ(audio.bEnable, 1);
    EXPECT_EQ(Address(audio), "239.0.0.5");
    EXPECT_EQ(audio.s32Port, 5000);
    EXPECT_EQ(Setting(C::kUVC_M_McastPort), "0") << "audio has no camera copy";

    // A name that is none of the four: only the save and the reply.
    Run("setVencMuticast", "{\"name\":\"other\",\"mcast_port\":6000}");
    EXPECT_EQ(Reply(), Ack("setVencMuticast"));
    Run("setVencMuticast", "{\"mcast_port\":6000}");
    EXPECT_EQ(Reply(), Ack("setVencMuticast"));
    EXPECT_EQ(Setting(C::kAu_McastPort), "5000");
}

TEST_F(VencCommandTest, AStreamSettingThatCouldNotBeWrittenIsAnsweredWithTheError) {
    g_shell.gbEnEncodeMode = 1;
    ASSERT_EQ(box::MakeBoxDirs("/data/software.ini"), 0);  // a folder where the file belongs
    Run("setVencMuticast", "{\"name\":\"audio\",\"mcast_port\":5000}");
    EXPECT_EQ(Reply(), "{\"Type\":\"ACK\",\"Function\":\"setVencMuticast\",\"Value\":\"0x100003\"}");
    Run("setVenc", "{\"name\":\"main\",\"venc_w\":640}");
    EXPECT_EQ(Reply(), "{\"Type\":\"ACK\",\"Function\":\"setVenc\",\"Value\":\"0x100003\"}");
    ASSERT_EQ(rmdir(root_.Host("/data/software.ini").c_str()), 0);
    Run("setVencMuticast", "{\"name\":\"audio\",\"mcast_port\":5000}");
    EXPECT_EQ(Reply(), Ack("setVencMuticast"));
    EXPECT_EQ(Saved("kAu_McastPort"), "5000");
}

TEST_F(VencCommandTest, BadDestinationsAreNeitherStoredNorSent) {
    g_shell.gbEnEncodeMode = 0;
    std::shared_ptr<HimppMaster> engine = Singleton<HimppMaster>::instance();
    Run("setVencMuticast", "{\"name\":\"audio\",\"mcast_enable\":1,\"mcast_ip\":\"239.1.1.1\",\"mcast_port\":7000}");
    ASSERT_EQ(Reply(), Ack("setVencMuticast"));
    ASSERT_EQ(Address(engine->GetVencMcastStreamParam(VENC_MCAST_AUDIO)), "239.1.1.1");

    const char* const bad[] = {
        "\"mcast_ip\":\"300.1.1.1\"",
        "\"mcast_ip\":\"239.1.1.2; reboot -f\"",
        "\"mcast_ip\":\"239.1.1.2$(reboot)\"",
        "\"mcast_ip\":\"239.001.001.002.000000000000\"",
        "\"mcast_ip\":\"\"",
        "\"mcast_ip\":\"host.example\"",
        "\"mcast_ip\":239",
        "\"mcast_port\":0",
        "\"mcast_port\":65536",
        "\"mcast_port\":-1",
        "\"mcast_port\":5000.5",
        "\"mcast_port\":1e30",
        "\"mcast_port\":\"5000\"",
        "\"mcast_enable\":\"0\"",
        "\"mcast_enable\":0.5",
        "\"mcast_enable\":null",
    };
    for (const char* key : bad) {
        SCOPED_TRACE(key);
        Run("setVencMuticast", std::string("{\"name\":\"audio\",") + key + "}");
        EXPECT_EQ(Reply(), Ack("setVencMuticast"));
        EXPECT_EQ(Setting(C::kAu_McastEnable), "1");
        EXPECT_EQ(Setting(C::kAu_McastIp), "239.1.1.1");
        EXPECT_EQ(Setting(C::kAu_McastPort), "7000");
        const MCAST_STREAM_PARAM_S m = engine->GetVencMcastStreamParam(VENC_MCAST_AUDIO);
        EXPECT_EQ(m.bEnable, 1);
        EXPECT_EQ(Address(m), "239.1.1.1");
        EXPECT_EQ(m.s32Port, 7000);
    }
    // Any whole non-zero number enables; 0 disables.
    Run("setVencMuticast", "{\"name\":\"audio\",\"mcast_enable\":0}");
    EXPECT_EQ(Reply(), Ack("setVencMuticast"));
    EXPECT_EQ(engine->GetVencMcastStreamParam(VENC_MCAST_AUDIO).bEnable, 0);
    Run("setVencMuticast", "{\"name\":\"audio\",\"mcast_enable\":7}");
    EXPECT_EQ(Reply(), Ack("setVencMuticast"));
    EXPECT_EQ(engine->GetVencMcastStreamParam(VENC_MCAST_AUDIO).bEnable, 1);
    EXPECT_EQ(Saved("kAu_McastEnable"), "7");
}

TEST_F(VencCommandTest, SnapPauseAndDisableWithoutTheSnapshotChannel) {
    LogCapture log;
    std::shared_ptr<HimppMaster> engine = Singleton<HimppMaster>::instance();
    Run("setSnap", "{\"pause\":true,\"enable\":false}");
    EXPECT_EQ(engine->sendEnable.load(), 0);
    EXPECT_EQ(Setting(C::kSnapEnable), "1") << "a pause ends the command";
    Run("setSnap", "{\"pause\":\"no\"}");
    EXPECT_EQ(engine->sendEnable.load(), 0);
    Run("setSnap", "{\"pause\":false}");
    EXPECT_EQ(engine->sendEnable.load(), 1);
    EXPECT_EQ(Reply(300), "") << "pauses are not answered";

    Run("setSnap", "{\"frame_rate\":30}");
    EXPECT_TRUE(log.WaitFor("snap->enable Invalid format"));
    EXPECT_EQ(Reply(300), "");
    EXPECT_EQ(Setting(C::kSnapFrmRate), "60");

    // Disabled with settings: the good ones stored, the bad ones not.
    const std::string interval = Setting(C::kSnapPackInterval);
    Run("setSnap",
        "{\"enable\":false,\"type\":\"H265\",\"gop\":25,\"server_ip\":\"127.0.0.1\",\"server_port\":47200,"
        "\"frame_rate\":25,\"snap_pic_width\":640,\"snap_pic_height\":360,\"snap_crop_width\":1280,"
        "\"snap_crop_height\":720,\"snap_pic_quality\":70,\"user_info\":\"x\"}");
    EXPECT_EQ(Reply(), Ack("setSnap"));
    struct Expect {
        C::SW_CFG_ID_E id;
        const char* key;
        const char* value;
    };
    const Expect stored[] = {
        {C::kSnapEnable, "kSnapEnable", "0"},       {C::kSnapType, "kSnapType", "H265"},
        {C::kSnapGop, "kSnapGop", "25"},            {C::kSnapIpAddr, "kSnapIpAddr", "127.0.0.1"},
        {C::kSnapPort, "kSnapPort", "47200"},       {C::kSnapFrmRate, "kSnapFrmRate", "25"},
        {C::kSnapWidth, "kSnapWidth", "640"},       {C::kSnapHeight, "kSnapHeight", "360"},
        {C::kSnapCropWidth, "kSnapCropWidth", "1280"}, {C::kSnapCropHeight, "kSnapCropHeight", "720"},
        {C::kSnapQuality, "kSnapQuality", "70"},
    };
    for (const Expect& e : stored) {
        EXPECT_EQ(Setting(e.id), e.value) << e.key;
        EXPECT_EQ(Saved(e.key), e.value) << e.key;
    }

    const char* const bad[] = {
        "\"frame_rate\":90",          "\"frame_rate\":4",           "\"gop\":0",
        "\"gop\":100000",             "\"server_ip\":\"1.2.3\"",    "\"server_ip\":\"127.0.0.1 && reboot\"",
        "\"server_port\":0",          "\"server_port\":70000",      "\"snap_pic_width\":16",
        "\"snap_pic_height\":4000",   "\"snap_crop_width\":31",     "\"snap_crop_height\":1921",
        "\"snap_pic_quality\":0",     "\"snap_pic_quality\":100",   "\"snap_pic_quality\":50.5",
        "\"type\":\"A-very-long-codec-name\"", "\"type\":7",        "\"snap_pic_width\":\"640\"",
    };
    for (const char* key : bad) {
        SCOPED_TRACE(key);
        Run("setSnap", std::string("{\"enable\":false,") + key + "}");
        EXPECT_EQ(Reply(), Ack("setSnap"));
        for (const Expect& e : stored) EXPECT_EQ(Setting(e.id), e.value) << e.key;
    }

    // A negative interval is refused with its log line.
    Run("setSnap", "{\"enable\":false,\"snap_packet_interval\":-5}");
    EXPECT_EQ(Reply(), Ack("setSnap"));
    EXPECT_TRUE(log.WaitFor("set snap->packet_interval set failed"));
    EXPECT_EQ(Setting(C::kSnapPackInterval), interval);
    Run("setSnap", "{\"enable\":false,\"snap_packet_interval\":250}");
    EXPECT_EQ(Reply(), Ack("setSnap"));
    EXPECT_EQ(Setting(C::kSnapPackInterval), "250");
}

// Camera mode: the camera object takes the destinations and parameters.
class VencCameraTest : public VencCommandTest {
protected:
    void SetUp() override {
        VencCommandTest::SetUp();
        ASSERT_TRUE(platform::testing::StartMediaPlatform({{{platform::testing::kFullPictureBlock, 8}}}));
        box::SetInterfaceName("eth0", "lo");
        g_shell.gbEnEncodeMode = 1;
        g_shell.gbEnUVCMode = 1;
    }
    void TearDown() override {
        g_shell.guvc = nullptr;
        camera_.reset();
        platform::testing::StopMediaPlatform();
        mpp::ResetPlatform();
        VencCommandTest::TearDown();
    }
    void MakeCamera() {
        camera_.reset(new HiUVC("/dev/video0", 63, 0, 0, 1, 3));
        g_shell.guvc = camera_.get();
    }
    std::unique_ptr<HiUVC> camera_;
};

TEST_F(VencCameraTest, DestinationsGoToTheCamera) {
    LogCapture log;
    g_shell.guvc = nullptr;
    Run("setUvcMcast", "{\"name\":\"main\",\"mcast_port\":6000,\"save\":true}");
    EXPECT_TRUE(log.WaitFor("uvc not open, can't set uvc multicast"));
    EXPECT_EQ(Reply(300), "");

    MakeCamera();
    Run("setVencMuticast",
        "{\"name\":\"main\",\"mcast_enable\":1,\"mcast_ip\":\"239.2.2.2\",\"mcast_port\":6000}");
    EXPECT_EQ(Reply(), Ack("setVencMuticast"));
    UVC_STREAM_PARAM_S main = g_shell.guvc->GetStreamParam(0);
    EXPECT_EQ(main.s32McastEnable, 1);
    EXPECT_STREQ(main.szMcastIp, "239.2.2.2");
    EXPECT_EQ(main.s32McastPort, 6000);
    EXPECT_EQ(Setting(C::kChn0_M_McastIp), "239.2.2.2");
    EXPECT_EQ(Setting(C::kUVC_M_McastEnable), "1");
    EXPECT_EQ(Setting(C::kUVC_M_McastIpAddr), "239.2.2.2");
    EXPECT_EQ(Saved("kUVC_M_McastPort"), "6000");
    EXPECT_EQ(Singleton<HimppMaster>::instance()->GetVencMcastStreamParam(VENC_MCAST_MAIN).s32Port, 0)
        << "the engine's own slot is not the camera's";

    Run("setVencMuticast", "{\"name\":\"snap\",\"mcast_enable\":1,\"mcast_ip\":\"239.2.2.3\",\"mcast_port\":6002,"
                           "\"mcast_freq\":10}");
    EXPECT_EQ(Reply(), Ack("setVencMuticast"));
    UVC_SNAP_PARAM_S snap = g_shell.guvc->GetSnapParam();
    EXPECT_STREQ(snap.szMcastIp, "239.2.2.3");
    EXPECT_EQ(snap.s32McastPort, 6002);
    EXPECT_EQ(g_shell.gEnCodeSnapFreq, 10);
    EXPECT_EQ(Setting(C::kUVC_SnapFrmRate), "10");
    EXPECT_EQ(Setting(C::kChn0_Snap_McastFreq), "10");
    EXPECT_EQ(Setting(C::kUVC_SnapMcastPort), "6002");

    // setUvcMcast without "save": the camera's destination only.
    const std::string before = root_.ReadFile("/data/software.ini");
    Run("setUvcMcast", "{\"name\":\"sub\",\"mcast_enable\":true,\"mcast_ip\":\"239.2.2.4\",\"mcast_port\":6004}");
    EXPECT_EQ(Reply(), Ack("setUvcMcast"));
    UVC_STREAM_PARAM_S sub = g_shell.guvc->GetStreamParam(1);
    EXPECT_EQ(sub.s32McastEnable, 1);
    EXPECT_STREQ(sub.szMcastIp, "239.2.2.4");
    EXPECT_EQ(sub.s32McastPort, 6004);
    EXPECT_EQ(Setting(C::kUVC_S0_McastIpAddr), "0.0.0.0");
    EXPECT_EQ(root_.ReadFile("/data/software.ini"), before);

    // With "save", stored; a bad address keeps the stored one.
    Run("setUvcMcast", "{\"name\":\"sub\",\"mcast_ip\":\"239.2.2.5\",\"mcast_port\":6006,\"save\":true}");
    EXPECT_EQ(Reply(), Ack("setUvcMcast"));
    EXPECT_EQ(Saved("kUVC_S0_McastIpAddr"), "239.2.2.5");
    EXPECT_EQ(Saved("kUVC_S0_McastPort"), "6006");
    EXPECT_EQ(g_shell.guvc->GetStreamParam(1).s32McastEnable, 0) << "enable came from the setting";
    Run("setUvcMcast", "{\"name\":\"sub\",\"mcast_ip\":\"239.2.2.5|x\",\"mcast_port\":99999,\"save\":true}");
    EXPECT_EQ(Reply(), Ack("setUvcMcast"));
    EXPECT_STREQ(g_shell.guvc->GetStreamParam(1).szMcastIp, "239.2.2.5");
    EXPECT_EQ(g_shell.guvc->GetStreamParam(1).s32McastPort, 6006);
    EXPECT_EQ(Saved("kUVC_S0_McastIpAddr"), "239.2.2.5");
    // "sub0" is not a name of this command.
    Run("setUvcMcast", "{\"name\":\"sub0\",\"mcast_port\":6008}");
    EXPECT_EQ(Reply(), Ack("setUvcMcast"));
    EXPECT_EQ(g_shell.guvc->GetStreamParam(1).s32McastPort, 6006);
}

TEST_F(VencCameraTest, StreamParametersGoToTheCameraAndItsSettings) {
    MakeCamera();
    Run("setVenc", "{\"name\":\"main\",\"venc_w\":640,\"venc_h\":360,\"venc_dstframerate\":25,"
                   "\"venc_same_as_input\":0,\"gop\":30,\"venc_type\":\"h.265\",\"venc_quality\":1}");
    EXPECT_EQ(Reply(), Ack("setVenc"));
    EXPECT_EQ(Setting(C::kChn0_M_VENC_W), "640");
    EXPECT_EQ(Setting(C::kChn0_M_VENC_Type), "h.265");
    EXPECT_EQ(Setting(C::kChn0_M_StreamQuality), "1");
    EXPECT_EQ(Setting(C::kUVC_M_VENC_W), "640");
    EXPECT_EQ(Setting(C::kUVC_M_VENC_H), "360");
    EXPECT_EQ(Setting(C::kUVC_M_DstFrmRate), "25");
    EXPECT_EQ(Setting(C::kUVC_M_VENC_SAME_INPUT), "0");
    EXPECT_EQ(Setting(C::kUVC_M_Gop), "30");
    EXPECT_EQ(Setting(C::kUVC_M_VENC_Type), "265");
    EXPECT_EQ(Setting(C::kUVC_M_BitRate), "11000");
    EXPECT_EQ(Saved("kUVC_M_BitRate"), "11000");
    const UVC_STREAM_PARAM_S main = g_shell.guvc->GetStreamParam(0);
    EXPECT_EQ(main.s32PayloadType, 265);
    EXPECT_EQ(main.s32BitRate, 11000);
    EXPECT_EQ(main.s32Gop, 30);

    // The preview size and quality: both the encoder and camera settings.
    Run("setVenc", "{\"name\":\"snap\",\"snap_w\":640,\"snap_quality\":80}");
    EXPECT_EQ(Reply(), Ack("setVenc"));
    EXPECT_EQ(Setting(C::kChn0_Snap_W), "640");
    EXPECT_EQ(Setting(C::kUVC_SnapWidth), "640");
    EXPECT_EQ(Setting(C::kUVC_SnapHeight), "180") << "the side not given stays";
    EXPECT_EQ(Setting(C::kUVC_SnapQuality), "80");
    Run("setVenc", "{\"name\":\"snap\",\"snap_w\":2000,\"snap_quality\":0}");
    EXPECT_EQ(Reply(), Ack("setVenc"));
    EXPECT_EQ(Setting(C::kChn0_Snap_W), "640");
    EXPECT_EQ(Setting(C::kUVC_SnapWidth), "640");
    EXPECT_EQ(Setting(C::kUVC_SnapQuality), "80") << "quality 0 reaches neither setting nor encoder";
}
