// The configuration commands that act on the media engine at once: the
// video loop-out of setAdvancedConfig and the bottom picture of
// setBasicConfig, on the software platform brought up at 1920 x 1080.

#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "box_root.h"
#include "command_runner.h"
#include "devices.h"
#include "json/commandmap.h"
#include "shell/global.h"
#include "media/himpp_master.h"
#include "interface_names.h"
#include "tests/json_cmd_fixture.h"
#include "testing/log_capture.h"
#include "mpi_vo.h"
#include "mpp_core.h"
#include "sim_registers.h"
#include "singleton.h"
#include "shell/software_config.h"
#include "testing/temp_root.h"

using box::testing::LogCapture;

using json_test::Message;
using json_test::UdpPeer;

namespace {

const char kAckAdvanced[] = "{\"Type\":\"ACK\",\"Function\":\"setAdvancedConfig\",\"Value\":0}";
const char kAckBasic[] = "{\"Type\":\"ACK\",\"Function\":\"setBasicConfig\",\"Value\":0}";

class JsonConfigEngineTest : public box::testing::BoxTest {
protected:
    void SetUp() override {
        mpp::ResetPlatform();
        platform::ClearRegisters();
        // Frames are not needed here, only the bindings: no vsync thread.
        platform::SetVsyncManual(true);
        ASSERT_EQ(box::MakeBoxDirs("/data"), 0);
        root_.WriteFile("/proc/uptime", "3600.00 100.00\n");
        g_shell.gSysEthUser = "lo";
        g_shell.gMCtrllProtocol = 0;
        g_shell.gVdecChnMax = 8;
        g_shell.gVoChnMax = 16;
        g_shell.gbForceOutput = 1;
        g_shell.gVoSize = {1920, 1080};
        engine_ = Singleton<HimppMaster>::instance();
        engine_->SetHardwareInfo("KTPB2301fd_100_V1");
        SIZE_S size = {1920, 1080};
        int rate = 60;
        engine_->InitHimpp(&size, &rate, 12, SIZE_S{3840, 2160}, g_shell.gVdecChnMax, 42, 1);
        ASSERT_EQ(0, engine_->AllModuleInit(6, 6, 48000, 0, 0, 1, 2, 0x00FF00, 0x006020));
        cmd_.reset(new CommandMap());
        snprintf(g_shell.gClientIP, sizeof(g_shell.gClientIP), "%s", "127.0.0.1");
        g_shell.gClientPort = peer_.port();
    }
    void TearDown() override {
        cmd_.reset();
        g_shell.gClientPort = 0;
        g_shell.gClientIP[0] = '\0';
        engine_->Teardown();
        mpp::ResetPlatform();
    }

    std::string Run(const std::string& function, const std::string& value, int waitMs = 3000) {
        peer_.Drain();
        Message(*cmd_, "{\"Type\":\"Config\",\"Function\":\"" + function + "\",\"Value\":" + value + "}");
        std::string reply;
        return peer_.Recv(&reply, waitMs) ? reply : "";
    }

    LogCapture log_;
    UdpPeer peer_;
    std::shared_ptr<HimppMaster> engine_;
    std::unique_ptr<CommandMap> cmd_;
};

// The engine is the process-wide one the handlers use: brought up once.
TEST_F(JsonConfigEngineTest, LoopOutAndBottomPictureReachTheEngine) {
    const MPP_CHN_S scaler = {HI_ID_VPSS, 4, 0};
    MPP_CHN_S src;
    EXPECT_EQ(kAckAdvanced, Run("setAdvancedConfig", "{\"loop_out\":true}"));
    EXPECT_EQ("1", Singleton<SoftwareConfig>::instance()->GetConfig(SoftwareConfig::kEnLoopOut));
    ASSERT_TRUE(mpp::BoundSource(scaler, &src));
    EXPECT_EQ(HI_ID_VIU, src.enModId);
    EXPECT_FALSE(log_.Contains("StartViVoLoopOut() failed"));

    EXPECT_EQ(kAckAdvanced, Run("setAdvancedConfig", "{\"loop_out\":false}"));
    EXPECT_EQ("0", Singleton<SoftwareConfig>::instance()->GetConfig(SoftwareConfig::kEnLoopOut));
    EXPECT_FALSE(mpp::BoundSource(scaler, &src));

    // Not a boolean: nothing stored, nothing bound.
    EXPECT_EQ(kAckAdvanced, Run("setAdvancedConfig", "{\"loop_out\":1}"));
    EXPECT_EQ("0", Singleton<SoftwareConfig>::instance()->GetConfig(SoftwareConfig::kEnLoopOut));
    EXPECT_FALSE(mpp::BoundSource(scaler, &src));

    // The bottom picture of setBasicConfig.
    const std::string file = root_.Host("/data/bottom.jpg");
    const std::string cmd = "ffmpeg -loglevel error -y -f lavfi -i color=c=blue:s=256x144:d=1 -frames:v 1 "
                            "-pix_fmt yuvj420p '" + file + "' </dev/null";
    ASSERT_EQ(0, std::system(cmd.c_str()));
    mpp::ClearTrace();
    EXPECT_EQ(kAckBasic, Run("setBasicConfig", "{\"bottom_pic\":\"/data/bottom.jpg\"}"));
    EXPECT_FALSE(log_.Contains("ShowJpeg() failed"));
    // The picture's window is the channel after the last window, full size.
    const MPP_CHN_S window = {HI_ID_VOU, 2, g_shell.gVoChnMax};
    ASSERT_TRUE(mpp::BoundSource(window, &src));
    EXPECT_EQ(HI_ID_VPSS, src.enModId);
    EXPECT_EQ(g_shell.gVoChnMax, src.s32DevId);
    VO_CHN_ATTR_S attr;
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VO_GetChnAttr(2, g_shell.gVoChnMax, &attr));
    EXPECT_EQ(1920u, attr.stRect.u32Width);
    EXPECT_EQ(1080u, attr.stRect.u32Height);
}

}  // namespace
