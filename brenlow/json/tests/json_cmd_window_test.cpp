// setSignalList and setWindowList with a real RTSP server on loopback: the
// window shows the stream on the stand-in monitor, and closeWindowList and
// closeSignalList take it away again.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "json/commandmap.h"
#include "tests/comp_platform_fixture.h"
#include "tests/display_fixture.h"
#include "testing/gst_rtsp_server.h"
#include "compositor/hi_lowlatency.h"
#include "compositor/hi_lowlatency_draw.h"
#include "compositor/hi_lowlatency_window.h"
#include "interface_names.h"
#include "tests/json_cmd_fixture.h"
#include "mpi_vdec.h"
#include "mpi_vo.h"
#include "mpi_vpss.h"
#include "players/signalsource.h"
#include "singleton.h"
#include "shell/software_config.h"
#include "shell/wndinfo.h"

using namespace comp_test;
using json_test::Message;
using json_test::WaitUntil;

namespace {

constexpr HI_U32 W = 640, H = 360;
const uint8_t kGreenY = 149;  // the background 0x00FF00

using box::testing::GstRtspServer;


class JsonWindowTest : public display_test::DisplayLoopTest {
protected:
    JsonWindowTest() : DisplayLoopTest(W, H) {}

    void SetUp() override {
        DisplayLoopTest::SetUp();
        if (HasFatalFailure()) return;
        box::SetInterfaceName("eth0", "lo");
        g_shell.gSysEthUser = "eth0";
        g_shell.gMCtrllProtocol = 0;
        g_shell.gbAoEnAdjust = 0;
        g_shell.gbAudioMixRun = 0;
        cmd_ = Singleton<CommandMap>::instance();
    }
    // Output frames until the pixel satisfies pred, at most ms of real time.
    template <typename Pred>
    bool ShowsWithin(Pred pred, int ms) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            Sync();
            if (pred()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // What the receiver does after a message.
    void Command(const std::string& text) {
        Message(*cmd_, text);
        HandOverWndInfoMap(cmd_->b_wndchanged_, cmd_->wndinfomap_, true);
    }

    std::shared_ptr<CommandMap> cmd_;
    GstRtspServer server_;
};

TEST_F(JsonWindowTest, RtspSignalShowsInItsWindowUntilClosed) {
    ASSERT_TRUE(server_.Start("18556", "none", "750"));
    VDEC_CHN_ATTR_S attr{};
    attr.enType = PT_H264;
    attr.u32BufSize = 1920 * 1080 * 3;
    attr.u32PicWidth = 320;
    attr.u32PicHeight = 240;
    attr.stVdecVideoAttr = VDEC_ATTR_VIDEO_S{5, VIDEO_MODE_FRAME, HI_FALSE};
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VDEC_CreateChn(0, &attr));
    g_shell.gVdecChnMax = 1;
    MakeGroup(0, 320, 240);
    Start();
    Sync();
    EXPECT_EQ(kGreenY, Shown(110, 60));

    Command("{\"Type\":\"Video\",\"Function\":\"setSignalList\",\"Value\":[{\"id\":0,"
            "\"url\":\"rtsp://127.0.0.1:18556/h264\",\"protocol\":\"rtsp\"}]}");
    Command("{\"Type\":\"Video\",\"Function\":\"setWindowList\",\"Value\":[{\"signal_id\":0,\"vochn\":0,"
            "\"size\":{\"x\":100,\"y\":50,\"w\":320,\"h\":240,\"pri\":0},"
            "\"crop\":{\"x\":0,\"y\":0,\"w\":1920,\"h\":1080}}]}");
    ASSERT_EQ(cmd_->Signals().count(0), 1u);
    EXPECT_EQ(cmd_->Signals().at(0)->GetVoChnVector().count(0u), 1u);

    // The ball pattern is black around the ball: the window's corner turns
    // dark while the background around it stays green.
    EXPECT_TRUE(ShowsWithin([&] { return Shown(104, 54) < 40; }, 15000)) << int(Shown(104, 54));
    EXPECT_EQ(kGreenY, Shown(99, 54));
    EXPECT_EQ(kGreenY, Shown(421, 54));

    Command("{\"Type\":\"Video\",\"Function\":\"closeWindowList\",\"Value\":[0]}");
    EXPECT_TRUE(cmd_->wndinfomap_.empty());
    EXPECT_TRUE(ShowsWithin([&] { return Shown(104, 54) == kGreenY; }, 5000)) << int(Shown(104, 54));
    EXPECT_TRUE(cmd_->Signals().at(0)->GetVoChnVector().empty());

    Command("{\"Type\":\"Video\",\"Function\":\"closeSignalList\",\"Value\":[0]}");
    EXPECT_EQ(cmd_->Signals().count(0), 0u);
    VDEC_CHN_STAT_S st{};
    HI_MPI_VDEC_Query(0, &st);
    EXPECT_EQ(HI_FALSE, st.bStartRecvStream);
    Stop();
}

}  // namespace
