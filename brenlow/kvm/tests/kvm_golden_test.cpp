// Golden pictures of the seat box's screen: the seat's pictures drawn by
// our generator and decoded as the seat decodes them, the screen stepped
// frame by frame, frame 0 written as PNG and compared with the reference
// picture beside this file (decoded by ffmpeg), plus probe pixels.
//
// BOX_GOLDEN_OUT=<folder> keeps the pictures written, to look at them or
// to renew a reference.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kvm/tests/kvm_screen_fixture.h"
#include "tests/comp_platform_fixture.h"
#include "shell/global.h"
#include "compositor/hi_lowlatency.h"
#include "compositor/hi_lowlatency_draw.h"
#include "media/hi_lowlatency_frame.h"
#include "kvm/kvm.h"
#include "kvm/kvm_config.h"
#include "kvm/kvm_geometry.h"
#include "kvm/kvm_osd_entry.h"
#include "kvm/kvm_screen.h"
#include "kvm/kvm_seat.h"
#include "kvm_pictures.h"
#include "monitor.h"
#include "mpi_vb.h"
#include "mpi_vdec.h"
#include "mpi_vpss.h"
#include "mpp_core.h"
#include "mpp_pixels.h"
#include "testing/run_tool.h"

namespace {

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

const char* kSeatFile =
    "Local{\r\nScale=1x2\r\nNodeIP=0,0,127.0.0.2\r\nNodeIP=0,1,127.0.0.5\r\nUserList=0\r\n}\r\n"
    "InNodes{\r\n127.0.0.3-0,rtsp://127.0.0.3/0,rtsp://127.0.0.3/1,127.0.0.3:5000,ctrl+1\r\n}\r\n"
    "SignalGroup{\r\nSignalID=127.0.0.3-0\r\n}\r\n"
    "KVM{\r\nScale=1x2\r\nNodeIP=0,0,127.0.0.2\r\nNodeIP=0,1,127.0.0.5\r\n}\r\n"
    "User{\r\nName=admin\r\nPassword=123\r\n}\r\n";

// A seat of two boxes with sources, a multi-view, two groups, a wall with
// docks and a second seat, for the OSD pages.
const char* kOsdSeatFile =
    "Local{\r\nScale=1x2\r\nNodeIP=0,0,127.0.0.2\r\nNodeIP=0,1,127.0.0.5\r\nUserList=0\r\n}\r\n"
    "InNodes{\r\n"
    "127.0.0.3-0,rtsp://127.0.0.3/0,rtsp://127.0.0.3/1,127.0.0.3:5000,ctrl+1\r\n"
    "127.0.0.3-1,rtsp://127.0.0.3/2,rtsp://127.0.0.3/3,127.0.0.3:5001,ctrl+2\r\n"
    "127.0.0.4-0,rtsp://127.0.0.4/0,rtsp://127.0.0.4/1,127.0.0.4:5000,ctrl+3\r\n"
    "127.0.0.4-1,rtsp://127.0.0.4/2,rtsp://127.0.0.4/3,127.0.0.4:5001,ctrl+4\r\n"
    "}\r\n"
    "MultiInNodes{\r\nM1,127.0.0.3-0|127.0.0.3-1,127.0.0.4-0|127.0.0.4-1\r\n}\r\n"
    "SignalGroup{\r\nSignalID=127.0.0.3-0,127.0.0.3-1,127.0.0.4-0,127.0.0.4-1\r\nMultiList=0\r\n}\r\n"
    "SignalGroup{\r\nSignalID=127.0.0.4-0\r\n}\r\n"
    "Panel{\r\nUUID=7\r\nIP=127.0.0.7\r\nSize=3840x2160\r\nScale=2x2\r\n"
    "Dock{\r\nDockPos=0,0,1920x1080\r\nDockPos=1920,0,1920x1080\r\nDockPos=0,1080,3840x1080\r\n}\r\n}\r\n"
    "KVM{\r\nScale=1x2\r\nNodeIP=0,0,127.0.0.2\r\nNodeIP=0,1,127.0.0.5\r\n}\r\n"
    "KVM{\r\nScale=1x1\r\nNodeIP=0,0,127.0.0.9\r\n}\r\n"
    "KVM{\r\nScale=2x2\r\nNodeIP=0,0,127.0.0.10\r\nNodeIP=0,1,127.0.0.11\r\n"
    "NodeIP=1,0,127.0.0.12\r\nNodeIP=1,1,127.0.0.13\r\n}\r\n"
    "User{\r\nName=admin\r\nPassword=123\r\nLevel=3\r\nMark=1\r\nGroupList=0,1\r\nPanelList=7_31\r\n"
    "KVMList=1,2\r\n}\r\n"
    "User{\r\nName=guest\r\nPassword=1\r\nLevel=1\r\n}\r\n";

std::string Shell(const std::string& cmd) {
    return box::testing::RunShell(cmd, 0, box::testing::ToolStderr::kDiscarded).output;
}

platform::Screen FromFrame(const VIDEO_FRAME_INFO_S& f, int w, int h) {
    platform::Screen s;
    s.width = w;
    s.height = h;
    s.luma.resize(static_cast<size_t>(w) * h);
    s.chroma.resize(static_cast<size_t>(w) * (h / 2));
    const HI_U32 stride = f.stVFrame.u32Stride[0];
    for (int y = 0; y < h; ++y)
        std::memcpy(&s.luma[static_cast<size_t>(y) * w], static_cast<uint8_t*>(f.stVFrame.pVirAddr[0]) + y * stride,
                    static_cast<size_t>(w));
    for (int y = 0; y < h / 2; ++y)
        std::memcpy(&s.chroma[static_cast<size_t>(y) * w], static_cast<uint8_t*>(f.stVFrame.pVirAddr[1]) + y * stride,
                    static_cast<size_t>(w));
    return s;
}

class KvmGoldenTest : public kvmtest::KvmScreenFixture {
protected:
    void Start(HI_U32 w, HI_U32 h) {
        ASSERT_NO_FATAL_FAILURE(StartScreen(w, h));
        HI35xx_SetVFrmInfo(&g_compositor.stVoFrmInfo[VO_FRAME_GLYPH], VO_FRAME_GLYPH, 1920, 1080);
        HI35xx_SetYUV420FrameRGB(&g_compositor.stVoFrmInfo[0], 0, 0, w, h, MakeRGB(0, 0, 0));
        VDEC_CHN_ATTR_S attr{};
        attr.enType = PT_JPEG;
        attr.u32BufSize = 1920 * 1080 * 3;
        attr.u32Priority = 1;
        attr.u32PicWidth = 1920;
        attr.u32PicHeight = 1080;
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VDEC_CreateChn(g_shell.gVdecChnMax + 9, &attr));
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VDEC_StartRecvStream(g_shell.gVdecChnMax + 9));
        ASSERT_EQ(0, platform::WriteSeatPictures(kSeatFile, root_.path(), kFont));
        // What the display loop does at start in KVM mode, with the files
        // under the test's root.
        for (int i = 1; i <= 9; ++i) HI35xx_SetVFrmInfo(&g_compositor.stVoFrmInfo[i], i, 1920, 1080);
        int memo = 0;
        ASSERT_EQ(1, ShowJpegImageFromFile("/bk.jpg", VO_FRAME_BACKGROUND, RECT_S{0, 0, 1920, 1080}, memo));
        memo = 0;
        ASSERT_EQ(1, ShowJpegImageFromFile("/kvm_list.jpg", static_cast<VIDEO_FRAME_INDEX_E>(5),
                                           RECT_S{0, 0, 1920, 1080}, memo));
        ASSERT_EQ(1, LoadYUV420Image("/char_32x58.yuv", SIZE_S{1920, 1080}, VO_FRAME_GLYPH));
        started_ = true;
    }
    void TearDown() override {
        if (started_) {
            HI_MPI_VDEC_StopRecvStream(g_shell.gVdecChnMax + 9);
            HI_MPI_VDEC_DestroyChn(g_shell.gVdecChnMax + 9);
        }
        KvmScreenFixture::TearDown();
    }
    void Step(int n = 1) {
        for (int k = 0; k < n; ++k) LowLatencyKvmMode(nullptr, nullptr);
    }
    void Login(const std::string& name, const std::string& password, int error, int typeName) {
        LoginFields f;
        f.user_name = name;
        f.user_password = password;
        f.error_flg = error;
        f.type_name = typeName;
        LoginStore(f);
    }
    // Frame 0 against the reference `name`.png: the mean luma difference
    // stays small (the pictures go through JPEG once).
    void Golden(const std::string& name) {
        const int w = static_cast<int>(g_shell.gVoSize.u32Width), h = static_cast<int>(g_shell.gVoSize.u32Height);
        platform::Screen shown = FromFrame(g_compositor.stVoFrmInfo[0], w, h);
        ASSERT_EQ(0, platform::WriteScreenFile(shown, "/" + name + ".png"));
        if (const char* out = std::getenv("BOX_GOLDEN_OUT"))
            Shell("cp " + root_.Host("/" + name + ".png") + " " + std::string(out) + "/");
        const std::string ref = std::string(BOX_KVM_GOLDEN_DIR) + "/" + name + ".png";
        const std::string gray = Shell("ffmpeg -v error -i " + ref + " -f rawvideo -pix_fmt gray -");
        ASSERT_EQ(static_cast<size_t>(w) * h, gray.size()) << "reference " << ref;
        const std::string mine = Shell("ffmpeg -v error -i " + root_.Host("/" + name + ".png") +
                                       " -f rawvideo -pix_fmt gray -");
        ASSERT_EQ(gray.size(), mine.size());
        double sum = 0;
        size_t far = 0;
        for (size_t i = 0; i < gray.size(); ++i) {
            const int d = std::abs(static_cast<uint8_t>(gray[i]) - static_cast<uint8_t>(mine[i]));
            sum += d;
            far += d > 24;
        }
        EXPECT_LT(sum / static_cast<double>(gray.size()), 1.0) << name;
        EXPECT_LT(far, gray.size() / 1000) << name;
    }
    uint8_t Out(int x, int y) { return comp_test::Y(g_compositor.stVoFrmInfo[0], x, y); }

    // The seat of kOsdSeatFile read as a box reads it (pictures from our
    // generator under the storage folder), "admin" logged in and the OSD
    // open on box 0 with the pointer here.
    void OpenOsd(HI_U32 w, HI_U32 h) {
        Start(w, h);
        if (HasFatalFailure()) return;
        const std::string storage = "/data/server_data/storage";
        ASSERT_TRUE(root_.WriteFile(storage + "/kvm.txt", kOsdSeatFile));
        ASSERT_EQ(0, platform::WriteSeatPictures(kOsdSeatFile, root_.Host(storage), kFont));
        for (int i : {1, 3, 4}) HI35xx_SetYUV420FrameRGB(&g_compositor.stVoFrmInfo[i], 0, 0, 1920, 1080, MakeRGB(0, 0, 0));
        g_seat.local_ip = "127.0.0.2";
        GetAllFromConfig();
        ASSERT_EQ(2, g_seat.local_kvm.grid_cols);
        ASSERT_EQ(1, g_seat.panel_num);
        g_seat.sel_user = 0;
        StartKVMMode(nullptr);
        KvmSeatSetForScreen(2, 1, false, false);
        g_seat.lock_state = 0;
        g_seat.mouse_here = 1;
        g_seat.real_global_mouse_x = 1500;
        g_seat.real_global_mouse_y = 900;
        g_seat.mouse_x = 1500;
        g_seat.mouse_y = 900;
    }
    // Repaints the menu and shows it: one frame composes, the next one
    // puts it on the output.
    void Show() {
        g_seat.update_ui = 1;
        Step(2);
    }
    uint8_t Blended(uint8_t menu, uint8_t under, int percent) {
        return static_cast<uint8_t>((menu * percent + under * (100 - percent)) / 100);
    }

    bool started_ = false;
};

uint8_t LumaOf(uint8_t r, uint8_t g, uint8_t b) { return mpp::RgbToYuv(r, g, b).y; }

TEST_F(KvmGoldenTest, LoginBoxEmptyTypedAndRefused) {
    Start(1920, 1080);
    g_seat.login_rect = RECT_S{800, 446, 320, 188};
    g_seat.lock_state = 1;
    g_seatScreen.kvm_osd_mode = 1;
    Login("", "", 0, 1);
    Step(2);
    Golden("login_empty");
    EXPECT_NEAR(LumaOf(255, 192, 0), Out(960 - 95, 446 + 74 + 28), 2);  // name field has the focus
    EXPECT_NEAR(LumaOf(32, 56, 100), Out(960 - 95, 446 + 126 + 28), 2);

    Login("admin", "123", 0, 0);
    Step(2);
    Golden("login_typed");
    EXPECT_NEAR(LumaOf(32, 56, 100), Out(960 - 95, 446 + 74 + 28), 2);
    EXPECT_NEAR(LumaOf(255, 192, 0), Out(960 - 95, 446 + 126 + 28), 2);

    Login("admin", "", 1, 1);
    Step(2);
    Golden("login_error");
}

TEST_F(KvmGoldenTest, ScaledLockedScreenAt3840x2160) {
    Start(3840, 2160);
    g_seat.login_rect = RECT_S{800, 446, 320, 188};
    g_seat.lock_state = 1;
    g_seatScreen.kvm_osd_mode = 1;
    Login("admin", "1", 0, 0);
    Step(2);
    Golden("login_3840");
    // The seat's 1920 x 1080 canvas fills the whole output.
    EXPECT_NEAR(LumaOf(255, 192, 0), Out(2 * (960 - 95), 2 * (446 + 126 + 28)), 3);
    EXPECT_NEAR(comp_test::Y(g_compositor.stVoFrmInfo[1], 10, 10), Out(3830, 2150), 3);
}

TEST_F(KvmGoldenTest, LightenedScreen) {
    Start(1920, 1080);
    g_shell.gbBk_on = 1;
    Step();
    Golden("lighten");
    g_shell.gbBk_on = 0;
}

}  // namespace

namespace {

uint8_t Luma(COLOR_RGB_S c) { return mpp::RgbToYuv(c.r, c.g, c.b).y; }

TEST_F(KvmGoldenTest, OsdSourcePage) {
    OpenOsd(1920, 1080);
    g_seat.ui_mode = 0;
    g_seat.group_list_on = 1;
    g_seat.sel_signal_start = 0;
    g_seat.sel_signal = 1;
    g_seat.ao_volume = -10;
    Show();
    Golden("osd_page0");
    const uint8_t back = comp_test::Y(g_compositor.stVoFrmInfo[2], 5, 5);
    // The group column is blended down to the open list's end (two groups):
    // the highlighted group's cell shows, the background below the list.
    EXPECT_NEAR(Blended(comp_test::Y(g_compositor.stVoFrmInfo[3], 200, 128 + 36), back, 85), Out(200, 128 + 36), 2);
    EXPECT_GT(Out(200, 128 + 36), back + 40);
    EXPECT_EQ(back, Out(110, 128 + 24 + 48 + 2));
    // The second tile's strip is highlighted behind its label.
    EXPECT_NEAR(Blended(Luma(g_seat.sel_clr), back, 85), Out(20 + 240 - 8, 60), 3);
    EXPECT_NEAR(Blended(Luma(g_seat.bk_clr), back, 85), Out(20 - 12, 60), 3);
    EXPECT_NEAR(LumaOf(255, 128, 0), Out(1920 - 24, 1080 - 12), 2) << "volume bar at -10";
    EXPECT_NEAR(LumaOf(0, 0, 64), Out(1920 - 24, 1080 - 100), 2);
}

TEST_F(KvmGoldenTest, OsdWallPage) {
    OpenOsd(1920, 1080);
    g_seat.ui_mode = 1;
    g_seat.sel_panel = 0;
    panel_info& wall = g_seat.panels[0];
    wall.layout_choice = 1;
    const char* names[] = {"127.0.0.3-0", "127.0.0.4-1"};
    const RECT_S rects[] = {{0, 0, 1920, 1080}, {2000, 1200, 1600, 800}};
    for (int i = 0; i < 2; ++i) {
        wall.window_name[i] = names[i];
        wall.window_multi[i] = -1;
        wall.window_wall_rect[i] = rects[i];
        wall.window_screen_rect[i] = GetWindowRect(0, rects[i]);
    }
    wall.window_count = 2;
    g_seat.scene_on = 1;
    wall.scene_count = 3;
    wall.scene_top = 0;
    wall.sel_scene = 1;
    wall.scene_name[0] = "Morning";
    wall.scene_name[1] = "Night shift";
    wall.scene_name[2] = "Drill";
    Show();
    Golden("osd_page1");
    const RECT_S R = wall.screen_rect;
    const uint8_t back = comp_test::Y(g_compositor.stVoFrmInfo[2], 5, 5);
    EXPECT_NEAR(Blended(Luma(g_seat.panel_edge_clr), back, 75), Out(R.s32X + R.u32Width - 100, R.s32Y), 3) << "wall edge";
    const RECT_S win = wall.window_screen_rect[1];
    EXPECT_NEAR(Blended(Luma(g_seat.bk_clr), back, 75), Out(win.s32X + win.u32Width / 2, win.s32Y + win.u32Height - 10), 3);
    EXPECT_NEAR(Blended(Luma(g_seat.window_edge_clr), back, 75), Out(win.s32X + win.u32Width / 2, win.s32Y), 3);
}

TEST_F(KvmGoldenTest, OsdSeatListPage) {
    OpenOsd(1920, 1080);
    g_seat.ui_mode = 2;
    g_seat.sel_kvm_start = 0;
    kvm_info& first = g_seat.kvms[1];
    first.ack = 1;
    first.call_state = 1;
    first.call_timer = 125;
    first.push_count = 2;
    first.push_input[0] = 2;
    first.push_state[0] = 3;
    first.push_timer[0] = 299;
    first.push_input[1] = 0;
    first.push_state[1] = 1;
    g_seat.kvms[2].push_mode = 3;
    Show();
    Golden("osd_page2");
    const uint8_t back = comp_test::Y(g_compositor.stVoFrmInfo[2], 5, 5);
    const int top = g_seat.preview_h + 50;
    EXPECT_NEAR(Blended(LumaOf(0, 255, 0), back, 75), Out(220 + 200, top + 1), 3) << "acknowledged seat";
    EXPECT_NEAR(Blended(Luma(g_seat.bk_clr), back, 75), Out(220 + 200, top + g_seat.kvm_h + 4 + 1), 3) << "the other seat";
}

TEST_F(KvmGoldenTest, OsdRequestPage) {
    OpenOsd(1920, 1080);
    g_seat.ui_mode = 3;
    // The places of the requests, as the seat's start-up lays them out.
    for (int i = 0; i < kMaxPushes; ++i) g_seat.push_list[i].rect = RECT_S{0, 16 + 160 * i, 2 * 220 + 20, 144};
    g_seat.local_kvm.apply_rect = RECT_S{1920 - 240, 16, 240, 144};
    g_seat.local_kvm.call_rect = RECT_S{1920 - 240, 220 + 52, 240, 144};
    const int inputs[] = {1, 3};
    for (int i = 0; i < 2; ++i) {
        push_info& p = g_seat.push_list[i];
        p.ip = "127.0.0.9";
        p.user = 1;
        p.seat = 1;
        p.input = inputs[i];
        p.level = i == 0 ? 1 : 9;
        p.timer = 125 + 600 * i;
    }
    g_seat.push_num = 2;
    g_seat.local_kvm.apply_user = 1;
    g_seat.local_kvm.apply_ip = "127.0.0.12";
    g_seat.local_kvm.apply_input = 0;
    g_seat.local_kvm.apply_timer = 1000;
    g_seat.apply_type = 3;
    g_seat.local_kvm.call_user = 0;
    g_seat.local_kvm.call_ip = "127.0.0.9";
    g_seat.local_kvm.call_timer = 1799;
    g_seat.call_type = 1;
    Show();
    Golden("osd_page3");
    // The green focus frame of request mode, and the background between
    // the columns.
    EXPECT_NEAR(LumaOf(0, 255, 0), Out(960, 0), 2);
    EXPECT_NEAR(LumaOf(0, 255, 0), Out(0, 540), 2);
    EXPECT_EQ(comp_test::Y(g_compositor.stVoFrmInfo[2], 960, 540), Out(960, 540));
}

TEST_F(KvmGoldenTest, OsdWithThePointerElsewhereIsThePlainBackground) {
    OpenOsd(1920, 1080);
    for (int page : {0, 1, 2, 3}) {
        g_seat.ui_mode = page;
        g_seat.mouse_here = 1;
        Show();
        g_seat.mouse_here = 0;
        g_seat.real_global_mouse_x = 1920 + 500;
        Show();
        for (int y : {2, 60, 300, 540, 1000})
            for (int x : {2, 100, 500, 960, 1700, 1900})
                EXPECT_EQ(comp_test::Y(g_compositor.stVoFrmInfo[2], x, y), Out(x, y)) << "page " << page << " at " << x << "," << y;
    }
}

TEST_F(KvmGoldenTest, OsdScaledTo3840x2160) {
    OpenOsd(3840, 2160);
    g_seat.ui_mode = 0;
    g_seat.group_list_on = 0;
    g_seat.sel_signal = 0;
    g_seat.ao_volume = 40;
    Show();
    Golden("osd_3840");
    EXPECT_NEAR(comp_test::Y(g_compositor.stVoFrmInfo[1], 1900, 1070), Out(3800, 2140), 3);
}

}  // namespace
