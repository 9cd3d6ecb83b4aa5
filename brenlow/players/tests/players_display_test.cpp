// A signal's video through the whole road: the player's frames are paced and
// fed to the decoder channel, the display loop's feeder scales the pictures
// into the window, and the window shows on the stand-in monitor.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "json/commandmap.h"
#include "tests/comp_platform_fixture.h"
#include "tests/display_fixture.h"
#include "compositor/hi_lowlatency.h"
#include "compositor/hi_lowlatency_draw.h"
#include "compositor/hi_lowlatency_window.h"
#include "interface_names.h"
#include "mpi_vdec.h"
#include "mpi_vo.h"
#include "mpi_vpss.h"
#include "tests/players_fixture.h"
#include "players/signalsource.h"
#include "singleton.h"
#include "shell/software_config.h"

using namespace comp_test;

namespace {

constexpr HI_U32 W = 640, H = 360;
const uint8_t kGreenY = 149;  // the background 0x00FF00

using display_test::WaitUntil;
using players_test::SplitAnnexB;

class PlayersDisplayTest : public display_test::DisplayLoopTest {
protected:
    PlayersDisplayTest() : DisplayLoopTest(W, H) {}
};

TEST_F(PlayersDisplayTest, SignalShowsInItsWindowOnTheMonitor) {
    std::string file = root_.path() + "/v.h264";
    ASSERT_TRUE(players_test::RunTool({"/usr/bin/ffmpeg", "-y", "-f", "lavfi", "-i",
                                       "color=c=0x808080:s=320x180:rate=25", "-frames:v", "30", "-c:v", "libx264",
                                       "-bf", "0", "-g", "30", "-pix_fmt", "yuv420p", "-f", "h264", file}));
    std::vector<std::vector<uint8_t>> units = SplitAnnexB(players_test::ReadAll(file));
    ASSERT_GT(units.size(), 10u);

    VDEC_CHN_ATTR_S attr{};
    attr.enType = PT_H264;
    attr.u32BufSize = 1920 * 1080 * 3;
    attr.u32PicWidth = 320;
    attr.u32PicHeight = 180;
    attr.stVdecVideoAttr = VDEC_ATTR_VIDEO_S{5, VIDEO_MODE_FRAME, HI_FALSE};
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VDEC_CreateChn(0, &attr));
    g_shell.gVdecChnMax = 1;
    MakeGroup(0, 320, 180);

    // The handlers' road: the source opens its stream and window, and the
    // window map reaches the display loop.
    SignalSource s(0);
    ASSERT_EQ(1, s.PlayNetStream("", "pte"));
    s.b_video_ = 1;
    hiRECT_S rect = {100, 50, 320, 180};
    ASSERT_EQ(1, s.OpenWindow(0, rect, 0));
    WndInfoMap map;
    WND_INFO_S wnd;
    wnd.s32VdChn = 0;
    wnd.stCrop = {0, 0, 1920, 1080};
    wnd.stRect = RECT_S{100, 50, 320, 180};
    map[0] = wnd;
    CopyWndInfoMap(map);
    Singleton<CommandMap>::instance()->b_wndchanged_ = true;
    g_shell.is_newcmd = 1;
    Start();
    Sync();
    ASSERT_TRUE(WaitUntil([] { return g_compositor.vpss_update[0] == 0; }));

    unsigned long long pts = 0;
    for (auto& u : units) {
        s.media()->on_video(VIDEO_H264, 320, 180, u.data(), static_cast<unsigned>(u.size()), pts, 0);
        int nal = u[4] & 0x1F;
        if (nal == 1 || nal == 5) {
            pts += 40;
            Sync();
        }
    }
    ASSERT_TRUE(WaitUntil([] { return (g_shell.gRecvPackNum.load() >> 16) >= 1; }));
    Sync();
    Sync();
    EXPECT_NEAR(Shown(100, 50), 128, 4);
    EXPECT_NEAR(Shown(419, 229), 128, 4);
    EXPECT_EQ(kGreenY, Shown(99, 50));
    EXPECT_EQ(kGreenY, Shown(420, 229));
    Stop();
    EXPECT_EQ(1, s.CloseWindow(0));
    EXPECT_EQ(1, s.CloseNetStream(""));
}

}  // namespace
