// The seat box's screen, one stepped output frame at a time, on the
// software platform: scaler groups fed flat colours, the seat's drawing
// frames bound as the display loop binds them in KVM mode.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "kvm/tests/kvm_screen_fixture.h"
#include "tests/comp_platform_fixture.h"
#include "shell/global.h"
#include "compositor/hi_lowlatency.h"
#include "compositor/hi_lowlatency_draw.h"
#include "media/hi_lowlatency_frame.h"
#include "compositor/hi_lowlatency_window.h"
#include "kvm/kvm.h"
#include "kvm/kvm_draw.h"
#include "kvm/kvm_marking.h"
#include "kvm/kvm_seat.h"
#include "kvm/kvm_screen.h"
#include "mpi_vb.h"
#include "mpi_vpss.h"
#include "mpp_core.h"
#include "testing/udp_peer.h"
#include "udp_socket.h"

namespace {

using comp_test::Y;

// A flat rectangle, row by row (the per-pixel helper is slow for whole
// frames under the sanitizer).
void Fill(const VIDEO_FRAME_INFO_S& f, int x0, int y0, int w, int h, uint8_t y, uint8_t u, uint8_t v) {
    const HI_U32 stride = f.stVFrame.u32Stride[0];
    auto* luma = static_cast<uint8_t*>(f.stVFrame.pVirAddr[0]);
    auto* chroma = static_cast<uint8_t*>(f.stVFrame.pVirAddr[1]);
    for (int r = y0; r < y0 + h; ++r) std::memset(luma + static_cast<size_t>(r) * stride + x0, y, static_cast<size_t>(w));
    std::vector<uint8_t> pairs(static_cast<size_t>(w + 1));
    for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
        pairs[i] = v;
        pairs[i + 1] = u;
    }
    for (int r = y0 / 2; r < (y0 + h) / 2; ++r)
        std::memcpy(chroma + static_cast<size_t>(r) * stride + (x0 & ~1), pairs.data(), static_cast<size_t>(w));
}

constexpr HI_U32 W = 1920;
constexpr HI_U32 H = 1080;

uint8_t LumaOf(uint8_t r, uint8_t g, uint8_t b) { return static_cast<uint8_t>(RGBToYUV(MakeRGB(r, g, b)) & 0xFF); }

bool Near(int a, int b, int tol = 2) { return std::abs(a - b) <= tol; }

class KvmScreenTest : public kvmtest::KvmScreenFixture {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(StartScreen(W, H));
        for (int i = 1; i <= 9; ++i) HI35xx_SetVFrmInfo(&g_compositor.stVoFrmInfo[i], i, 1920, 1080);
        HI35xx_SetVFrmInfo(&g_compositor.stVoFrmInfo[VO_FRAME_GLYPH], VO_FRAME_GLYPH, 1920, 1080);
        for (int i = 0; i <= 10; ++i) Fill(g_compositor.stVoFrmInfo[i], 0, 0, static_cast<int>(i == 0 ? W + 64 : 1920), 1080, 0, 128, 128);
        srcPool_ = HI_MPI_VB_CreatePool(W * H * 3 / 2, 6, nullptr);
        ASSERT_NE(srcPool_, VB_INVALID_POOLID);
    }
    void TearDown() override {
        for (int g : groups_) {
            HI_MPI_VPSS_StopGrp(g);
            HI_MPI_VPSS_DisableChn(g, 0);
            HI_MPI_VPSS_DestroyGrp(g);
        }
        KvmScreenFixture::TearDown();
    }

    // One layer at `rect` fed by a scaler group that delivers `out`.
    void Layer(int i, RECT_S rect, SIZE_S out) {
        ASSERT_NO_FATAL_FAILURE(comp_test::StartLayerScaler(i, out.u32Width, out.u32Height));
        groups_.push_back(kLayerGrpBase + i);
        g_compositor.in_layers[i] = WND_INFO_S{};
        g_compositor.in_layers[i].stRect = rect;
        g_compositor.layer_num = i + 1;
    }
    // A flat picture of luma `y` into layer i's scaler.
    void Send(int i, uint8_t y, HI_U32 w = W, HI_U32 h = H) {
        VIDEO_FRAME_INFO_S f;
        ASSERT_NE(mpp::AllocFrame(srcPool_, w, h, PIXEL_FORMAT_YUV_SEMIPLANAR_420, &f), VB_INVALID_HANDLE);
        Fill(f, 0, 0, static_cast<int>(w), static_cast<int>(h), y, 128, 128);
        EXPECT_EQ(HI_SUCCESS, HI_MPI_VPSS_SendFrame(kLayerGrpBase + i, &f, 0));
        mpp::FrameRelease(f);
    }
    void Step(int n = 1) {
        for (int k = 0; k < n; ++k) LowLatencyKvmMode(nullptr, nullptr);
    }
    uint8_t Out(int x, int y) { return Y(g_compositor.stVoFrmInfo[0], x, y); }
    uint8_t At(int frame, int x, int y) { return Y(g_compositor.stVoFrmInfo[frame], x, y); }

    VB_POOL srcPool_ = VB_INVALID_POOLID;
    std::vector<int> groups_;
};

TEST(KvmFrameId, FromTheVsyncCountAndTheClockState) {
    struct Case {
        uint32_t frame;
        TransMit tm;
        bool master;
        int id;
    } cases[] = {
        {100, TransMit{0, 5, 3, 1, {}}, false, 38},  // (100 / 3 + 5 + 60) mod 60
        {100, TransMit{0, 5, 3, 1, {}}, true, 40},   // the master keeps its own count
        {100, TransMit{0, 0, 0, 0, {}}, false, 40},  // dividers of 0 count as 1
        {59, TransMit{0, 0, 1, 2, {}}, false, 58},
        {7, TransMit{0, -10, 1, 1, {}}, false, 57},
    };
    for (const Case& c : cases) EXPECT_EQ(c.id, KvmFrameId(c.frame, &c.tm, c.master)) << c.frame;
}

TEST_F(KvmScreenTest, PacingShowsEveryFrameOnceAndSkipsAheadFromThree) {
    Layer(0, RECT_S{0, 0, W, H}, SIZE_S{W, H});
    Send(0, 10);
    Send(0, 20);
    Send(0, 30);
    Step();
    EXPECT_EQ(30, Out(960, 540)) << "three waiting: the newest";
    EXPECT_EQ(0, g_seatScreen.vpss_get_num[0]);
    Send(0, 40);
    Send(0, 50);
    Step();
    EXPECT_EQ(40, Out(960, 540)) << "two waiting: the older first";
    Step();
    EXPECT_EQ(50, Out(960, 540));
    // Then the last picture stays for 120 frames and the spinner follows.
    Step(118);
    EXPECT_EQ(50, Out(960, 540));
    Step(2);
    EXPECT_EQ(0, Out(20, 20)) << "spinner's black field over the layer";
}

// The ring holds the pictures the seat may still show: pictures the scaler
// makes meanwhile land in other blocks, and the older ones go back.
TEST_F(KvmScreenTest, TheShownPictureKeepsItsBlockUntilTheRingMovesOn) {
    Layer(0, RECT_S{0, 0, W, H}, SIZE_S{W, H});
    Send(0, 10);
    Step();
    ASSERT_EQ(10, Out(960, 540));
    const VIDEO_FRAME_INFO_S& shown = g_compositor.stVpssFrmInfo[0][0];
    const VB_BLK held = mpp::BlockOfPhys(shown.stVFrame.u32PhyAddr[0]);
    ASSERT_NE(held, VB_INVALID_HANDLE);
    EXPECT_EQ(1, mpp::BlockRefCount(held));
    for (uint8_t y = 100; y < 103; ++y) Send(0, y);
    EXPECT_EQ(10, Y(shown, 960, 540));
    EXPECT_EQ(1, mpp::BlockRefCount(held));
    Step();  // three waiting: the newest; the first is no longer kept
    EXPECT_EQ(102, Out(960, 540));
    EXPECT_EQ(0, mpp::BlockRefCount(held));
}

TEST_F(KvmScreenTest, AWrongSizedPictureEndsTheFrameAndResizesTheScaler) {
    Layer(0, RECT_S{0, 0, 960, 540}, SIZE_S{W, H});
    Fill(g_compositor.stVoFrmInfo[0], 0, 0, 64, 64, 77, 128, 128);
    Send(0, 200);
    const int waitBefore = g_seatScreen.wait_p;
    g_seat.delay_num = 10;
    Step();
    EXPECT_EQ(77, Out(10, 10)) << "nothing drawn in that frame";
    EXPECT_EQ(waitBefore, g_seatScreen.wait_p) << "the end of frame is skipped";
    EXPECT_EQ(10, g_seat.delay_num);
    VPSS_CHN_MODE_S mode{};
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VPSS_GetChnMode(kLayerGrpBase, 0, &mode));
    EXPECT_EQ(960u, mode.u32Width);
    EXPECT_EQ(540u, mode.u32Height);
    Send(0, 120, 960, 540);
    Step();
    EXPECT_EQ(120, Out(10, 10));
    EXPECT_EQ(waitBefore + 1, g_seatScreen.wait_p);
}

TEST_F(KvmScreenTest, LightenScreenFillsTheWholeOutput) {
    Layer(0, RECT_S{0, 0, W, H}, SIZE_S{W, H});
    Send(0, 90);
    g_shell.gbBk_on = 1;
    Step();
    const uint8_t cyan = LumaOf(0, 255, 255);
    for (auto p : {std::make_pair(0, 0), std::make_pair(960, 540), std::make_pair(1919, 1079)})
        EXPECT_EQ(cyan, Out(p.first, p.second));
    g_shell.gbBk_on = 0;
}

TEST_F(KvmScreenTest, LockedScreenShowsTheCanvasOneFrameLaterWithTheLoginBox) {
    Fill(g_compositor.stVoFrmInfo[2], 0, 0, 1920, 1080, 100, 128, 128);  // background picture
    // Picture 0: glyph rows as flat luma, caption strips (normal 50, error 200).
    Fill(g_compositor.stVoFrmInfo[5], 0, 0, 1920, 48, 230, 128, 128);
    Fill(g_compositor.stVoFrmInfo[5], 1700, 0, 220, 24, 50, 128, 128);
    Fill(g_compositor.stVoFrmInfo[5], 1700, 24, 220, 24, 200, 128, 128);
    g_seat.login_rect = RECT_S{660, 390, 600, 300};
    {
        LoginFields f = LoginSnapshot();
        f.user_name = "ab";
        f.user_password = "xyz";
        LoginStore(f);
    }
    g_seat.lock_state = 1;
    g_seatScreen.kvm_osd_mode = 1;
    Step();
    EXPECT_EQ(0, Out(100, 100)) << "first locked frame leaves the output";
    EXPECT_EQ(2, g_seat.lock_state);
    EXPECT_EQ(100, At(1, 100, 100));
    // The caption strip in the OSD canvas, row 0.
    EXPECT_EQ(50, At(3, 960 - 110 + 5, 390 + 30 + 5));
    // Blended box: 75 % of (0, 0, 64) over the background.
    const int box = (75 * LumaOf(0, 0, 64) + 25 * 100) / 100;
    EXPECT_TRUE(Near(box, At(1, 700, 600))) << int(At(1, 700, 600));
    // The name field has the focus.
    EXPECT_EQ(LumaOf(255, 192, 0), At(1, 960 - 95, 390 + 74 + 28));
    EXPECT_EQ(LumaOf(32, 56, 100), At(1, 960 - 95, 390 + 126 + 28));
    // "ab" centred at 960 (24 columns), "***" (36 columns) in the password field.
    EXPECT_EQ(230, At(1, 960 - 12 + 6, 390 + 76 + 10));
    EXPECT_EQ(LumaOf(255, 192, 0), At(1, 960 - 12 - 6, 390 + 76 + 10));
    EXPECT_EQ(230, At(1, 960 - 18 + 2, 390 + 128 + 10));
    Step();
    EXPECT_EQ(At(1, 700, 600), Out(700, 600)) << "second frame shows the first canvas";

    // Error caption after a failed attempt, focus in the password field.
    {
        LoginFields f = LoginSnapshot();
        f.error_flg = 1;
        f.type_name = 0;
        LoginStore(f);
    }
    Step();
    EXPECT_EQ(200, At(3, 960 - 110 + 5, 390 + 30 + 5));
    EXPECT_EQ(LumaOf(32, 56, 100), At(1, 960 - 95, 390 + 74 + 28));
    EXPECT_EQ(LumaOf(255, 192, 0), At(1, 960 - 95, 390 + 126 + 28));

    // Locked without the OSD open: the plain background, no box.
    g_seatScreen.kvm_osd_mode = 0;
    Step(2);
    EXPECT_EQ(100, Out(700, 600));
}

TEST_F(KvmScreenTest, FocusFrameIsGreenOnATwoBoxSeatOnly) {
    Fill(g_compositor.stVoFrmInfo[2], 0, 0, 1920, 1080, 100, 128, 128);
    Layer(0, RECT_S{0, 0, W, H}, SIZE_S{W, H});
    const uint8_t green = LumaOf(0, 255, 0);

    // Single box: 1 behaves as 2, the picture covers the edge.
    KvmSeatSetForScreen(1, 1, false, false);
    g_seat.mouse_here = 1;
    Send(0, 60);
    Step();
    EXPECT_EQ(60, Out(0, 0));
    EXPECT_EQ(60, Out(960, 540));

    // Two boxes: composed in frame 1, shown one frame later.
    KvmSeatSetForScreen(2, 1, false, false);
    g_seat.mouse_here = 1;
    Send(0, 70);
    Step();
    EXPECT_EQ(2, g_seat.mouse_here);
    EXPECT_EQ(green, At(1, 0, 0));
    EXPECT_EQ(green, At(1, 1919, 1079));
    EXPECT_EQ(70, At(1, 960, 540));
    EXPECT_EQ(60, Out(0, 0)) << "not yet on the output";
    Step();
    EXPECT_EQ(3, g_seat.mouse_here);
    EXPECT_EQ(green, Out(0, 0));
    EXPECT_EQ(green, Out(1, 500));
    EXPECT_EQ(70, Out(2, 500));
    // From then on the video stays inside the two-pixel frame.
    Send(0, 80);
    Step();
    EXPECT_EQ(80, Out(960, 540));
    EXPECT_EQ(green, Out(1919, 1079));
}

TEST_F(KvmScreenTest, CrossFadeHoldsThenBlendsTheNewSource) {
    KvmSeatSetForScreen(2, 1, false, false);
    Layer(0, RECT_S{0, 0, W, H}, SIZE_S{W, H});
    Fill(g_compositor.stVoFrmInfo[0], 0, 0, 1920, 1080, 100, 128, 128);  // the old picture
    g_seat.mouse_here = 3;
    struct Case {
        int tran;
        int expect;
    } cases[] = {
        {90, 100},                   // held
        {84, (84 * 100 + 16 * 200) / 100},  // 16 % new
    };
    for (const Case& c : cases) {
        Fill(g_compositor.stVoFrmInfo[0], 0, 0, 1920, 1080, 100, 128, 128);
        g_seat.glTran = c.tran;
        Send(0, 200);
        Step();
        EXPECT_TRUE(Near(c.expect, Out(960, 540))) << c.tran << ": " << int(Out(960, 540));
        EXPECT_EQ(c.tran - 1, g_seat.glTran);
    }
    g_seat.glTran = 0;
    Send(0, 200);
    Step();
    EXPECT_EQ(200, Out(960, 540)) << "glTran 0: the ordinary drawing";
    EXPECT_EQ(100, Out(0, 0)) << "inside the frame only";
}

TEST_F(KvmScreenTest, EndOfFrameBookkeeping) {
    g_seat.delay_num = 149;
    g_seat.is_delay = 1;
    g_seat.mouse_delay = 3;
    g_seat.glTran = 2;
    g_seatScreen.get_vpss[4] = 1;
    g_seatScreen.get_vpss[5] = 0;
    const int before = g_seatScreen.wait_p;
    Step();
    EXPECT_EQ(0, g_seat.is_delay);
    EXPECT_EQ(2, g_seat.mouse_delay);
    EXPECT_EQ(1, g_seat.glTran);
    EXPECT_EQ(0, g_seatScreen.get_vpss[4]);
    EXPECT_EQ(0, g_seatScreen.get_vpss[5]);
    EXPECT_EQ(before + 1, g_seatScreen.wait_p);
}

TEST_F(KvmScreenTest, CallAndPushTimersCountDownAndRedrawTheSeatListEachSecond) {
    g_seat.kvm_num = 3;
    g_seat.local_kvm.kvm_count = 1;
    g_seat.local_kvm.kvm_list[0] = 2;
    g_seat.kvms[2].call_timer = 121;
    g_seat.kvms[2].push_count = 1;
    g_seat.kvms[2].push_timer[0] = 60;
    g_seat.kvms[1].call_timer = 60;  // not one of the user's seats
    g_seatScreen.kvm_osd_mode = 2;
    g_seat.ui_mode = 2;
    Step();
    EXPECT_EQ(120, g_seat.kvms[2].call_timer);
    EXPECT_EQ(59, g_seat.kvms[2].push_timer[0]);
    EXPECT_EQ(60, g_seat.kvms[1].call_timer);
    EXPECT_EQ(1, g_seat.update_ui) << "a push count-down passed a whole second";
    Step();  // repaints, then the call count-down passes its second
    EXPECT_EQ(119, g_seat.kvms[2].call_timer);
    EXPECT_EQ(1, g_seat.update_ui);
    // Outside the seat list the counts run without redraws.
    g_seat.ui_mode = 0;
    g_seat.update_ui = 0;
    g_seat.kvms[2].call_timer = 60;
    Step();
    EXPECT_EQ(59, g_seat.kvms[2].call_timer);
    EXPECT_EQ(0, g_seat.update_ui);
}

TEST_F(KvmScreenTest, PlainSeatWithoutLayersShowsTheBackground) {
    Fill(g_compositor.stVoFrmInfo[2], 0, 0, 1920, 1080, 140, 128, 128);
    Step();
    EXPECT_EQ(140, Out(0, 0));
    EXPECT_EQ(140, Out(1919, 1079));
}

// ---- The marking page ----

class KvmMarkingTest : public KvmScreenTest {
protected:
    void SetUp() override {
        KvmScreenTest::SetUp();
        if (HasFatalFailure()) return;
        Layer(0, RECT_S{0, 0, W, H}, SIZE_S{W, H});
        g_seatScreen.kvm_osd_mode = 2;
        g_seat.ui_mode = 0;
        g_seat.local_kvm.mark_id = 3;
        g_seat.local_kvm.own_col = 0;
        g_seat.local_kvm.own_row = 0;
        g_seat.local_kvm.cell_source[0][0] = "127.0.0.3-0";
        g_seat.real_global_mouse_x = 100;
        g_seat.real_global_mouse_y = 100;
        ASSERT_GE(sock_.CreateUDPClient("127.0.0.1", 0, false, false), 0);
    }
    void Frame() { LowLatencyKvmMode(&sock_, nullptr); }
    UDPSocket sock_;
};

TEST_F(KvmMarkingTest, FreehandPointsOnlyWhileThePointerMoves) {
    box::testing::UdpPeer encoder("127.0.0.3", 12346);
    g_seat.local_kvm.mark_state = 2;
    g_seat.local_kvm.mark_frame = 0;
    g_seat.local_kvm.mark_x = 100;
    g_seat.local_kvm.mark_y = 50;
    struct Step {
        int x, y;
        const char* sent;  // null: nothing
    } steps[] = {
        {100, 50, nullptr},  // still
        {101, 50, "{ToPt;3;100,50}"},  // rounded down to even, sent all the same
        {102, 51, "{ToPt;3;102,50}"},
        {102, 51, nullptr},
        {300, 200, "{ToPt;3;300,200}"},
    };
    for (const Step& st : steps) {
        g_seat.mouse_x = st.x;
        g_seat.mouse_y = st.y;
        Send(0, 90);
        Frame();
        std::string text;
        if (st.sent) {
            ASSERT_TRUE(encoder.Recv(&text, 10000)) << st.x;
            EXPECT_EQ(st.sent, text);
        } else {
            EXPECT_FALSE(encoder.Recv(&text, 200)) << st.x << ": " << text;
        }
        EXPECT_EQ(st.x, g_seat.local_kvm.mark_x);
    }
    // The pointer on the other box of a 1x2 seat: nothing sent here.
    KvmSeatSetForScreen(2, 1, false, false);
    g_seat.real_global_mouse_x = 1920 + 100;
    g_seat.mouse_x = 500;
    Frame();
    std::string text;
    EXPECT_FALSE(encoder.Recv(&text, 200)) << text;
    EXPECT_EQ(300, g_seat.local_kvm.mark_x);
}

TEST_F(KvmMarkingTest, RubberBandAndToolbarInThePicture) {
    // Picture 0's sprites as flat lumas.
    Fill(g_compositor.stVoFrmInfo[5], 1856, 730, 64, 268, 40, 128, 128);     // toolbar
    Fill(g_compositor.stVoFrmInfo[5], 1792, 966, 32, 32, 60, 128, 128);      // open button
    Fill(g_compositor.stVoFrmInfo[5], 1792, 934, 32, 32, 70, 128, 128);      // fill toggle off
    Fill(g_compositor.stVoFrmInfo[5], 1792, 742 + 64, 32, 32, 80, 128, 128); // width row 2
    Fill(g_compositor.stVoFrmInfo[5], 1824, 742 + 64, 32, 32, 100, 128, 128);// colour row 2
    g_seat.local_kvm.mark_state = 1;
    Send(0, 150);
    Frame();
    EXPECT_EQ(40, At(1, 40, 1080 - 268 + 5));
    EXPECT_EQ(60, At(1, 10, 1080 - 20));
    EXPECT_EQ(70, At(1, 10, 1080 - 50));
    EXPECT_EQ(80, At(1, 10, 1080 - 256 + 64 + 10));
    EXPECT_EQ(100, At(1, 40, 1080 - 256 + 64 + 10));
    EXPECT_EQ(150, At(1, 960, 540)) << "the source picture";

    // Rectangle mode: start (508, 308), pointer (600, 200): {508, 208, 100, 100}.
    g_seat.local_kvm.mark_state = 2;
    g_seat.local_kvm.mark_frame = 1;
    g_seat.local_kvm.mark_x = 508;
    g_seat.local_kvm.mark_y = 308;
    g_seat.local_kvm.mark_width = 2;
    g_seat.local_kvm.mark_colour = 0xFF0000;
    g_seat.mouse_x = 600;
    g_seat.mouse_y = 200;
    Send(0, 150);
    Frame();
    const uint8_t red = LumaOf(255, 0, 0);
    EXPECT_TRUE(Near(red, At(1, 530, 208))) << int(At(1, 530, 208));  // top edge
    EXPECT_TRUE(Near(red, At(1, 508, 250))) << int(At(1, 508, 250));  // left edge
    int right = 0;  // the right edge, wherever the line engine puts its width
    for (int x = 600; x <= 612; ++x) right += Near(red, At(1, x, 250));
    EXPECT_GT(right, 0);
    EXPECT_EQ(150, At(1, 530, 214));
    EXPECT_EQ(150, At(1, 560, 250)) << "inside the band";
    EXPECT_EQ(508, g_seat.local_kvm.mark_x) << "the start point stays";
    // The cross pointer at (600, 200): black at its row 0, columns 6 to 9.
    EXPECT_EQ(0, At(1, 607, 200));
    EXPECT_EQ(MarkTargetOf("127.0.0.3"), "127.0.0.3");
    EXPECT_EQ(MarkTargetOf("127.0.0.3-1"), "127.0.0.3");
}

// ---- The seat's sprites ----

class KvmDrawTest : public KvmScreenTest {};

TEST_F(KvmDrawTest, ArrowAndCrossRows) {
    VIDEO_FRAME_INFO_S& f = g_compositor.stVoFrmInfo[1];
    Fill(f, 0, 0, 1920, 1080, 128, 128, 128);
    DrawMouseSprite(&f, 100, 100, false, 1080);
    EXPECT_EQ(0, At(1, 100, 100));
    EXPECT_EQ(0, At(1, 101, 100));
    EXPECT_EQ(128, At(1, 102, 100));
    EXPECT_EQ(255, At(1, 101, 105));
    EXPECT_EQ(0, At(1, 106, 105));
    EXPECT_EQ(0, At(1, 111, 111));  // row 11: black 5..11
    EXPECT_EQ(255, At(1, 104, 111));
    EXPECT_EQ(0, At(1, 104, 112));  // row 12: black at 16 - 12
    EXPECT_EQ(0, At(1, 101, 115));
    EXPECT_EQ(128, At(1, 102, 115));
    EXPECT_EQ(128, At(1, 100, 116));

    Fill(f, 0, 0, 1920, 1080, 128, 128, 128);
    DrawMouseSprite(&f, 200, 200, true, 1080);
    EXPECT_EQ(0, At(1, 206, 200));
    EXPECT_EQ(128, At(1, 205, 200));
    EXPECT_EQ(255, At(1, 207, 203));
    EXPECT_EQ(0, At(1, 200, 206));
    EXPECT_EQ(255, At(1, 214, 207));
    EXPECT_EQ(0, At(1, 215, 208));
}

TEST_F(KvmDrawTest, PointerStaysInsideItsFrame) {
    VIDEO_FRAME_INFO_S& f = g_compositor.stVoFrmInfo[1];
    Fill(f, 0, 0, 1920, 1080, 128, 128, 128);
    // Near the bottom: rows 0 to 4 only.
    DrawMouseSprite(&f, 10, 1075, false, 1080);
    EXPECT_EQ(0, At(1, 10, 1079));
    // At the right edge: columns past the width are not written, so the
    // next row's start and the stride padding keep their values.
    Fill(f, 0, 0, 1920, 1080, 128, 128, 128);
    const HI_U32 stride = f.stVFrame.u32Stride[0];
    auto* luma = static_cast<uint8_t*>(f.stVFrame.pVirAddr[0]);
    for (HI_U32 c = 1920; c < stride; ++c) luma[500 * stride + c] = 77;
    DrawMouseSprite(&f, 1915, 490, true, 1080);
    EXPECT_EQ(0, At(1, 1915, 497));  // row 7: black at 0, white on to the edge
    EXPECT_EQ(255, At(1, 1919, 497));
    for (HI_U32 c = 1920; c < stride; ++c) EXPECT_EQ(77, luma[500 * stride + c]);
    EXPECT_EQ(128, At(1, 0, 498));
    EXPECT_EQ(128, At(1, 4, 498));
    // Far outside: nothing at all, no crash.
    DrawMouseSprite(&f, 5000, 5000, false, 1080);
    DrawMouseSprite(&f, 0xFFFFFFF0u, 10, false, 1080);
}

TEST_F(KvmDrawTest, MultiGridShrinksTo16By9AndCentresCells) {
    VIDEO_FRAME_INFO_S& f = g_compositor.stVoFrmInfo[3];
    Fill(f, 0, 0, 1920, 1080, 128, 128, 128);
    const COLOR_RGB_S cell{0, 0, 0};
    const COLOR_RGB_S back{0, 160, 255};
    DrawMulti(&f, RECT_S{0, 0, 400, 400}, 2, 2, 2, cell, back, false);
    const uint8_t edge = LumaOf(0, 160, 255);
    EXPECT_EQ(128, At(3, 100, 86));
    EXPECT_EQ(edge, At(3, 100, 88));
    EXPECT_EQ(edge, At(3, 1, 89));
    EXPECT_EQ(0, At(3, 2, 90));     // first cell at (2, 90), 196 x 108
    EXPECT_EQ(0, At(3, 197, 197));
    EXPECT_EQ(edge, At(3, 198, 100));
    EXPECT_EQ(0, At(3, 200, 90));   // second cell of the row
    EXPECT_EQ(edge, At(3, 100, 198));
    EXPECT_EQ(0, At(3, 100, 200));
    EXPECT_EQ(128, At(3, 100, 312));

    // Stretched: the whole area.
    Fill(f, 0, 0, 1920, 1080, 128, 128, 128);
    DrawMulti(&f, RECT_S{500, 500, 400, 400}, 2, 2, 2, cell, back, true);
    EXPECT_EQ(edge, At(3, 500, 500));
    EXPECT_EQ(0, At(3, 600, 600));
}

}  // namespace
