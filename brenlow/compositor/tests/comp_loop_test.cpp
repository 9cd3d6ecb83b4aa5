// The display loop end to end on the software platform, and the frame-clock
// follower with a real System V shared-memory segment.

#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "box_clock.h"
#include "json/commandmap.h"
#include "kalve/commandmap_kalve.h"
#include "tests/comp_platform_fixture.h"
#include "tests/display_fixture.h"
#include "compositor/hi_lowlatency.h"
#include "compositor/hi_lowlatency_draw.h"
#include "compositor/hi_lowlatency_window.h"
#include "media/himpp_master.h"
#include "mpi_vdec.h"
#include "mpi_vo.h"
#include "monitor.h"
#include "mpi_vpss.h"
#include "singleton.h"
#include "kvm/kvm.h"
#include "shell/software_config.h"

using namespace comp_test;

namespace {

constexpr HI_U32 W = 640, H = 360;

// The loop takes the media engine and dispatcher singletons; their work is
// ended before the program's statics go, not by their destruction.
class EngineEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        Singleton<HimppMaster>::instance()->Teardown();
        Singleton<CommandMap>::instance()->store().Stop();
    }
};
const ::testing::Environment* const kEngineEnvironment =
    ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

template <typename Pred>
bool WaitUntil(Pred pred, int ms = 10000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TransMit* AttachRecord() {
    int id = shmget(kClockStateKey, sizeof(TransMit), IPC_CREAT | 0664);
    if (id < 0) return nullptr;
    void* p = shmat(id, nullptr, 0);
    return p == reinterpret_cast<void*>(-1) ? nullptr : static_cast<TransMit*>(p);
}

void WriteRecord(TransMit* t, int swing, int delta, unsigned m1, unsigned m2) {
    TransMit r{};
    r.clock_swing_sum = swing;
    r.tick_delta = delta;
    r.m1 = m1;
    r.m2 = m2;
    std::memcpy(t, &r, sizeof r);
}

// ---- Frame clock ----

class CompClockTest : public box::testing::BoxTest {
protected:
    KoData Ko(uint32_t n) { return KoData{n, 0, 0}; }
};

TEST_F(CompClockTest, MasterCountsFromTheVerticalSync) {
    FrameClockFollower f;
    f.Start(true, nullptr, 0);
    for (uint32_t n : {0u, 17u, 59u}) {
        EXPECT_EQ(f.Step(Ko(n), true), static_cast<int>(n));
        f.EndFrame(true);
    }
    EXPECT_TRUE(f.DisplayMode());
    EXPECT_FALSE(root_.Exists("/tmp/sync"));
}

TEST_F(CompClockTest, SlaveFollowsTheSharedRecord) {
    TransMit* t = AttachRecord();
    ASSERT_NE(t, nullptr);
    struct Row {
        int swing, delta;
        unsigned m1, m2, frame;
        int id;
    } rows[] = {{10, 3, 1, 1, 40, 43}, {10, 3, 2, 1, 40, 23}, {10, 3, 1, 2, 40, 26}, {-150, -5, 1, 1, 2, 57}};
    for (const Row& r : rows) {
        FrameClockFollower f;
        f.Start(false, t, 0);
        std::remove(root_.Host("/tmp/sync").c_str());
        WriteRecord(t, r.swing, r.delta, r.m1, r.m2);
        EXPECT_EQ(f.Step(Ko(r.frame), false), r.id);
        EXPECT_TRUE(f.SyncState());
        EXPECT_TRUE(f.DisplayMode());
        EXPECT_EQ(root_.ReadFile("/tmp/sync"), "1");
        f.EndFrame(false);
    }
    shmdt(t);
}

TEST_F(CompClockTest, StalledRecordAndLostStatusFile) {
    TransMit* t = AttachRecord();
    ASSERT_NE(t, nullptr);
    WriteRecord(t, 10, 3, 1, 1);
    FrameClockFollower f;
    f.Start(false, t, 0);
    EXPECT_EQ(f.Step(Ko(0), false), 3);
    f.EndFrame(false);
    // Someone removes the status file: the next frame is unsynchronised,
    // and nothing is written.
    std::remove(root_.Host("/tmp/sync").c_str());
    WriteRecord(t, 11, 3, 1, 1);
    f.Step(Ko(1), false);
    EXPECT_FALSE(f.SyncState());
    EXPECT_FALSE(root_.Exists("/tmp/sync"));
    f.EndFrame(false);
    // Locked again, then the record stays the same for 1200 frames.
    WriteRecord(t, 10, 3, 1, 1);
    f.Step(Ko(2), false);
    f.EndFrame(false);
    ASSERT_TRUE(f.SyncState());
    for (int i = 0; i < 1199; ++i) {
        f.Step(Ko(i % 60), false);
        f.EndFrame(false);
    }
    EXPECT_TRUE(f.SyncState());
    WriteRecord(t, 10, 9, 2, 2);  // unchanged swing: the new values are not taken
    EXPECT_EQ(f.Step(Ko(40), false), 43);
    EXPECT_FALSE(f.SyncState());
    EXPECT_TRUE(f.DisplayMode());
    EXPECT_EQ(root_.ReadFile("/tmp/sync"), "0");
    shmdt(t);
}

TEST_F(CompClockTest, WithoutTheRecordTheBoxRunsFree) {
    FrameClockFollower f;
    f.Start(false, nullptr, 5);
    EXPECT_EQ(f.Step(Ko(12), false), 12);
    EXPECT_FALSE(f.SyncState());
    EXPECT_FALSE(f.DisplayMode());
    EXPECT_FALSE(root_.Exists("/tmp/sync"));
}

TEST(CompPacerTest, WithoutTheDeviceTheLoopWaitsOnePeriodPerFrame) {
    box::FakeClock clock;
    box::SetClock(&clock);
    FramePacer pacer;
    int64_t start = box::NowMs();
    uint32_t frames[3];
    for (uint32_t& f : frames) f = pacer.Wait(60).frame_num;
    EXPECT_EQ(box::NowMs() - start, 3 * 16);
    EXPECT_EQ(frames[0], 1u);
    EXPECT_EQ(frames[2], 3u);
    for (int i = 0; i < 57; ++i) pacer.Wait(30);
    EXPECT_EQ(pacer.Wait(30).frame_num, 1u);  // wraps after 59
    box::SetClock(nullptr);
}

TEST(CompChooseTest, DelayFromCompensationAndRate) {
    EXPECT_EQ(SyncDelay(3, 60), 57);
    EXPECT_EQ(SyncDelay(3, 30), 54);
    EXPECT_EQ(SyncDelay(3, 25), 53);
    EXPECT_EQ(SyncDelay(3, 0), 57);
}

class CompRingTest : public ::testing::Test {
protected:
    void SetUp() override { ClearFrameRings(); }
    void Put(int slot, int id) { g_compositor.stVpssFrmInfo[0][slot].stVFrame.u64pts = static_cast<HI_U64>(id); }
    void Ring(std::initializer_list<int> ids) {
        ClearFrameRings();
        int s = 0;
        for (int id : ids) Put(s++, id);
        g_compositor.vpss_index[0] = s % kRingDepth;
    }
};

TEST_F(CompRingTest, ChoiceByTargetId) {
    PictureChooser c;
    Ring({5, 6, 7, 9});
    EXPECT_EQ(c.Choose(0, 0, 10, true, 60, 3), 2);  // target 7, exact
    c.ResetChosen();
    c.ResetLastShown();
    Ring({5, 6, 9});
    EXPECT_EQ(c.Choose(0, 0, 10, true, 60, 3), 1);  // 6 and 8 at distance 1: 6
    // Display mode 0 shows the newest picture.
    c.ResetChosen();
    c.ResetLastShown();
    EXPECT_EQ(c.Choose(0, 0, 10, false, 60, 3), 2);
    c.ResetChosen();
    Ring({});
    EXPECT_EQ(c.Choose(0, 0, 10, false, 60, 3), -1);
}

TEST_F(CompRingTest, MovingOnEmptiesTheOldChoiceButNeverTheNewest) {
    PictureChooser c;
    Ring({20, 21});
    EXPECT_EQ(c.Choose(0, 0, 20, true, 60, 0), 0);
    c.ResetChosen();
    EXPECT_EQ(c.Choose(0, 0, 21, true, 60, 0), 1);
    EXPECT_EQ(g_compositor.stVpssFrmInfo[0][0].stVFrame.u64pts, kEmptyPts);
    c.ResetChosen();
    // Slot 1 is the newest and the last shown; a choice elsewhere keeps it.
    Put(2, 40);
    g_compositor.vpss_index[0] = 2;  // newest is still slot 1
    EXPECT_EQ(c.Choose(0, 0, 40, true, 60, 0), 2);
    EXPECT_EQ(g_compositor.stVpssFrmInfo[0][1].stVFrame.u64pts, 21u);
}

// ---- The loop on the software platform ----

class CompLoopTest : public display_test::DisplayLoopTest {
protected:
    CompLoopTest() : DisplayLoopTest(W, H) {}

    void SetUp() override {
        DisplayLoopTest::SetUp();
        if (HasFatalFailure()) return;
        g_shell.gVdecChnMax = 0;  // the test feeds the scaler groups itself
        config_ = Singleton<SoftwareConfig>::instance();
        srcPool_ = HI_MPI_VB_CreatePool(W * H * 3 / 2, 4, nullptr);
        ASSERT_NE(srcPool_, VB_INVALID_POOLID);
    }

    // A w x h picture of one colour (luma `y`) with frame id `id`.
    void Send(int layer, HI_U32 w, HI_U32 h, uint8_t y, int id) {
        VIDEO_FRAME_INFO_S f;
        ASSERT_NE(mpp::AllocFrame(srcPool_, w, h, PIXEL_FORMAT_YUV_SEMIPLANAR_420, &f), VB_INVALID_HANDLE);
        Fill(f, 0, 0, static_cast<int>(w), static_cast<int>(h), y, 128, 128);
        f.stVFrame.u64pts = static_cast<HI_U64>(id);
        EXPECT_EQ(HI_SUCCESS, HI_MPI_VPSS_SendFrame(kLayerGrpBase + layer, &f, 0));
        mpp::FrameRelease(f);
    }

    void Layout(std::initializer_list<std::pair<int, RECT_S>> windows) {
        WndInfoMap map;
        unsigned key = 0;
        for (const auto& w : windows) {
            WND_INFO_S wnd;
            wnd.s32VdChn = w.first;
            wnd.stCrop = {0, 0, 1920, 1080};
            wnd.stRect = w.second;
            map[key++] = wnd;
        }
        Layout(map);
    }
    void Layout(const WndInfoMap& map) {
        CopyWndInfoMap(map);
        Singleton<CommandMap>::instance()->b_wndchanged_ = true;
        g_shell.is_newcmd = 1;
    }

    // The loop ends with its normal result.
    void Stop() {
        if (!running_) return;
        DisplayLoopTest::Stop();
        EXPECT_EQ(result_, 1);
    }
    // A layout handed over while the loop is past its pickup is taken at
    // the next iteration: two syncs make sure it has been.
    void SyncAfterLayout() {
        Sync();
        Sync();
    }
    std::shared_ptr<SoftwareConfig> config_;
    VB_POOL srcPool_ = VB_INVALID_POOLID;
};

const uint8_t kGreenY = 149;  // 0x00FF00
const uint8_t kBlueY = 29;    // 0x0000FF

// The ring holds the picture it describes: the scaler makes the pictures
// that follow in other blocks, however many come before the loop moves on.
class CompRingHoldTest : public CompLoopTest {
protected:
    void SetUp() override {
        CompLoopTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(MakeGroup(0, 320, 180));
        g_compositor.layer_num = 1;
        ClearFrameRings();
    }
    void TearDown() override {
        ClearFrameRings();
        CompLoopTest::TearDown();
    }
    const VIDEO_FRAME_INFO_S& Slot(int s) { return g_compositor.stVpssFrmInfo[0][s]; }
    VB_BLK BlockOf(int s) { return mpp::BlockOfPhys(Slot(s).stVFrame.u32PhyAddr[0]); }
    VB_POOL WindowPool() {
        for (const VPSS_ATTACH_POOL_S& rec : g_compositor.vpss_attach_pool)
            if (rec.s32PoolId != -1 && rec.s32Grp == kLayerGrpBase) return static_cast<VB_POOL>(rec.s32PoolId);
        return VB_INVALID_POOLID;
    }
};

TEST_F(CompRingHoldTest, PicturesAfterTheRingsAreMadeElsewhere) {
    Send(0, 320, 180, 60, 1);
    DrainScalerGroups();
    ASSERT_EQ(Slot(0).stVFrame.u64pts, 1u);
    const VB_BLK held = BlockOf(0);
    ASSERT_NE(held, VB_INVALID_HANDLE);
    EXPECT_EQ(mpp::BlockRefCount(held), 1);
    // More pictures than the group's queue and the first pool held: none of
    // them may land in the block the ring describes.
    for (int k = 0; k < 12; ++k) Send(0, 320, 180, static_cast<uint8_t>(100 + k), 2 + k);
    EXPECT_EQ(Y(Slot(0), 0, 0), 60);
    EXPECT_EQ(Y(Slot(0), 319, 179), 60);
    EXPECT_EQ(mpp::BlockRefCount(held), 1);
    // The queue kept the last eight (ids 6 to 13), each in a block of its
    // own; the drain ends by emptying the slot it will fill next.
    DrainScalerGroups();
    EXPECT_EQ(Slot(1).stVFrame.u64pts, kEmptyPts);
    for (int s = 2; s < kRingDepth; ++s) {
        EXPECT_EQ(Slot(s).stVFrame.u64pts, static_cast<HI_U64>(5 + s)) << s;
        EXPECT_NE(BlockOf(s), held) << s;
    }
    // The ring wrapped: slot 0 let the first picture go for the newest.
    EXPECT_EQ(Slot(0).stVFrame.u64pts, 13u);
    EXPECT_EQ(Y(Slot(0), 0, 0), 111);
}

TEST_F(CompRingHoldTest, EmptyingASlotLetsItsPictureGo) {
    Send(0, 320, 180, 60, 20);
    Send(0, 320, 180, 70, 21);
    Send(0, 320, 180, 80, 21);  // the same id again: the older one goes
    DrainScalerGroups();
    const VB_BLK first = BlockOf(0), dup = BlockOf(2);
    EXPECT_EQ(Slot(1).stVFrame.u64pts, kEmptyPts);
    EXPECT_EQ(mpp::BlockRefCount(first), 1);
    EXPECT_EQ(mpp::BlockRefCount(dup), 1);
    PictureChooser c;
    EXPECT_EQ(c.Choose(0, 0, 20, true, 60, 0), 0);
    c.ResetChosen();
    EXPECT_EQ(c.Choose(0, 0, 21, true, 60, 0), 2);
    EXPECT_EQ(Slot(0).stVFrame.u64pts, kEmptyPts);
    EXPECT_EQ(mpp::BlockRefCount(first), 0);  // moving on let it go
    // The pool cannot go while the ring holds a block of it; once the ring
    // is emptied (as at the loop's end) it can.
    const VB_POOL pool = WindowPool();
    ASSERT_NE(pool, VB_INVALID_POOLID);
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VPSS_DetachVbPool(kLayerGrpBase, 0));
    EXPECT_EQ(HI_ERR_VB_BUSY, HI_MPI_VB_DestroyPool(pool));
    g_compositor.vpss_ring_flush[0] = 1;
    DrainScalerGroups();
    EXPECT_EQ(g_compositor.vpss_ring_flush[0].load(), 0);
    EXPECT_EQ(mpp::BlockRefCount(dup), 0);
    EXPECT_EQ(HI_SUCCESS, HI_MPI_VB_DestroyPool(pool));
    g_compositor.vpss_attach_pool[pool] = {-1, -1, -1};
}

TEST_F(CompLoopTest, OverlappingWindowsByLayerOverTheBackground) {
    MakeGroup(0, 320, 180);
    MakeGroup(1, 200, 120);
    Layout({{0, RECT_S{0, 0, 320, 180}}, {1, RECT_S{100, 60, 200, 120}}});
    Start();
    Sync();  // pickup: background, cuts; no picture yet: the no-signal colour
    Sync();
    EXPECT_EQ(Shown(10, 10), kBlueY);
    EXPECT_EQ(Shown(400, 300), kGreenY);

    g_compositor.vdec_show_wait[0] = 0;
    g_compositor.vdec_show_wait[1] = 0;
    int id = g_shell.gFrameID;
    Send(0, 320, 180, 60, id);
    Send(1, 200, 120, 200, id);
    Sync();  // composed from the pictures of id `id`
    Sync();  // and shown
    EXPECT_EQ(Shown(10, 10), 60);
    EXPECT_EQ(Shown(99, 59), 60);
    EXPECT_EQ(Shown(100, 60), 200);
    EXPECT_EQ(Shown(299, 179), 200);
    EXPECT_EQ(Shown(300, 100), 60);  // right of the upper window: the lower one
    EXPECT_EQ(Shown(319, 100), 60);
    EXPECT_EQ(Shown(320, 100), kGreenY);  // right of both: the background
    EXPECT_EQ(Shown(200, 179), 200);
    EXPECT_EQ(Shown(10, 179), 60);
    EXPECT_EQ(Shown(10, 180), kGreenY);
    EXPECT_EQ(Shown(639, 359), kGreenY);

    // The monitor shows the screen's part of the wider display buffer pixel
    // for pixel: nothing squeezed into the screen's width.
    platform::Screen screen;
    ASSERT_TRUE(platform::CaptureScreen(0, &screen));
    EXPECT_EQ(screen.Y(319, 100), 60);
    EXPECT_EQ(screen.Y(320, 100), kGreenY);
    EXPECT_EQ(screen.Y(299, 179), 200);
    EXPECT_EQ(screen.Y(300, 179), 60);

    // Lighten screen: cyan over everything until switched off.
    g_shell.gbBk_on = 1;
    Sync();
    Sync();
    EXPECT_EQ(Shown(10, 10), 178);
    EXPECT_EQ(Shown(639, 359), 178);
    g_shell.gbBk_on = 0;
    Sync();
    Sync();
    EXPECT_NE(Shown(639, 359), 178);
}

WND_INFO_S Window(int chn, RECT_S crop, RECT_S rect) {
    WND_INFO_S w;
    w.s32VdChn = chn;
    w.stCrop = crop;
    w.stRect = rect;
    return w;
}

TEST_F(CompLoopTest, PickupTakesClipsAndSkipsWindows) {
    const RECT_S full{0, 0, 1920, 1080};
    WndInfoMap map;
    map[0] = Window(0, RECT_S{0, 0, 3840, 2160}, RECT_S{0, 0, 3000, 2000});
    map[1] = Window(1, full, RECT_S{640, 0, 100, 100});    // origin off the output
    map[2] = Window(2, full, RECT_S{639, 10, 100, 100});   // one column left
    map[3] = Window(20, full, RECT_S{10, 10, 100, 100});   // channel outside the tables
    map[4] = Window(-1, full, RECT_S{10, 10, 100, 100});
    map[5] = Window(3, RECT_S{-2, 0, 100, 100}, RECT_S{10, 10, 100, 100});
    map[6] = Window(4, RECT_S{0, 0, 0, 100}, RECT_S{10, 10, 100, 100});
    Layout(map);
    Start();
    Sync();
    ASSERT_EQ(g_compositor.layer_num, 2);
    EXPECT_EQ(g_compositor.in_layers[0].stRect.u32Width, 640u);
    EXPECT_EQ(g_compositor.in_layers[0].stRect.u32Height, 360u);
    EXPECT_EQ(g_compositor.in_layers[0].stCrop.u32Width, 1920u);
    EXPECT_EQ(g_compositor.in_layers[0].stCrop.u32Height, 1080u);
    EXPECT_EQ(g_compositor.in_layers[1].s32VdChn, 2);
    EXPECT_EQ(g_compositor.in_layers[1].stRect.u32Width, 2u);  // 1 column, made even by the cutting
    EXPECT_EQ(g_seatScreen.kvm_hold, 0);

    // Six windows, channels 3 (top), 5, 3, 7, 1, 2 (bottom): the top ones
    // move to the front of the decode priorities.
    for (int i = 0; i < 16; ++i) g_shell.gSignalPri[i] = i;
    map.clear();
    const int chans[] = {2, 1, 7, 3, 5, 3};
    for (int i = 0; i < 6; ++i)
        map[i] = Window(chans[i], full, RECT_S{20 * i, 10 * i, 200, 100});
    Layout(map);
    SyncAfterLayout();
    const int expect[16] = {3, 5, 7, 1, 0, 2, 4, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(g_shell.gSignalPri[i], expect[i]) << i;

    // The same layout again: nothing is re-cut (the priorities stay).
    for (int i = 0; i < 16; ++i) g_shell.gSignalPri[i] = 15 - i;
    for (auto& f : g_compositor.l_vdecFrame) f = 0;
    g_seatScreen.kvm_hold = 1;
    Layout(map);
    SyncAfterLayout();
    EXPECT_EQ(g_shell.gSignalPri[0], 15);
    EXPECT_EQ(g_compositor.l_vdecFrame[3], -1);
    EXPECT_EQ(g_seatScreen.kvm_hold, 0);

    // 40 windows: the first 32 become layers, all 40 channels wait.
    map.clear();
    for (int i = 0; i < 40; ++i) map[i] = Window(i % 16, full, RECT_S{10 * i, 5 * i, 64, 64});
    for (auto& w : g_compositor.vdec_show_wait) w = 0;
    Layout(map);
    SyncAfterLayout();
    EXPECT_LE(g_compositor.layer_num, 32);
    EXPECT_EQ(g_compositor.bk_in_layers[31].stRect.s32X, 310);
    for (int c = 0; c < 16; ++c) EXPECT_EQ(g_compositor.vdec_show_wait[c], 10) << c;
    for (int i = 0; i < 16; ++i) g_shell.gSignalPri[i] = i;
}

TEST_F(CompLoopTest, ClockRecordThatCannotBeAttachedLeavesTheBoxRunningFree) {
    // A segment of the key that is too small makes the attach fail.
    int old = shmget(kClockStateKey, 0, 0);
    if (old >= 0) shmctl(old, IPC_RMID, nullptr);
    int small = shmget(kClockStateKey, 8, IPC_CREAT | 0664);
    ASSERT_GE(small, 0);
    config_->SetConfig(SoftwareConfig::kTickModule, std::string("slave"));
    Layout({});
    Start();
    uint32_t next = static_cast<uint32_t>(platform::VsyncCount(platform::VsyncLine::kDisplay) % 60);
    Sync();
    EXPECT_EQ(g_shell.gFrameID, static_cast<int>(next));
    Sync();
    EXPECT_EQ(g_shell.gFrameID, static_cast<int>((next + 1) % 60));
    EXPECT_FALSE(root_.Exists("/tmp/sync"));
    Stop();
    shmctl(small, IPC_RMID, nullptr);
}

TEST_F(CompLoopTest, PictureWithTheTargetIdIsShown) {
    MakeGroup(0, 640, 360);
    Layout({{0, RECT_S{0, 0, 640, 360}}});
    Start();
    Sync();
    g_compositor.vdec_show_wait[0] = 0;
    int id = g_shell.gFrameID;  // the next frame's target
    // Pictures of the ids around it, each a different shade.
    for (int d : {-2, -1, 1, 2, 0}) Send(0, 640, 360, static_cast<uint8_t>(100 + d), (id + d + 60) % 60);
    Sync();
    Sync();
    EXPECT_EQ(Shown(320, 180), 100);
    EXPECT_EQ(g_compositor.stVpssFrmInfo[0][0].stVFrame.u64pts & 0xFFFFFFFF, static_cast<HI_U64>((id + 58) % 60));
}

TEST_F(CompLoopTest, LockCountHoldsTheScreenForExactlyThatManySyncs) {
    MakeGroup(0, 640, 360);
    Layout({{0, RECT_S{0, 0, 640, 360}}});
    Start();
    Sync();
    g_compositor.vdec_show_wait[0] = 0;
    Send(0, 640, 360, 70, g_shell.gFrameID);
    Sync();
    Sync();
    ASSERT_EQ(Shown(5, 5), 70);
    g_shell.gCmdLock = 3;
    Send(0, 640, 360, 90, g_shell.gFrameID);
    for (int i = 0; i < 3; ++i) {
        Sync();
        EXPECT_EQ(Shown(5, 5), 70) << "held sync " << i + 1;
        Send(0, 640, 360, 90, g_shell.gFrameID);
    }
    EXPECT_EQ(g_shell.gCmdLock, 0);
    Sync();
    EXPECT_EQ(Shown(5, 5), 90);
}

TEST_F(CompLoopTest, NewLayoutIsTakenOverBetweenFrames) {
    MakeGroup(0, 200, 120);
    Layout({{0, RECT_S{0, 0, 200, 120}}});
    Start();
    Sync();
    g_compositor.vdec_show_wait[0] = 0;
    Send(0, 200, 120, 77, g_shell.gFrameID);
    Sync();
    Sync();
    ASSERT_EQ(Shown(10, 10), 77);
    ASSERT_EQ(Shown(410, 210), kGreenY);

    // Move the window; every frame on screen shows one whole layout.
    Layout({{0, RECT_S{400, 200, 200, 120}}});
    bool movedSeen = false;
    for (int i = 0; i < 4; ++i) {
        g_compositor.vdec_show_wait[0] = 0;
        Send(0, 200, 120, 77, g_shell.gFrameID);
        Sync();
        g_compositor.vdec_show_wait[0] = 0;
        bool oldShown = Shown(10, 10) == 77 && Shown(199, 119) == 77 && Shown(410, 210) == kGreenY;
        bool newShown = Shown(410, 210) == 77 && Shown(599, 319) == 77 && Shown(10, 10) == kGreenY;
        // Right after the pickup the window waits for its channel.
        bool newWaiting = Shown(10, 10) == kGreenY && Shown(410, 210) != 77;
        EXPECT_TRUE(oldShown || newShown || newWaiting) << "sync " << i;
        EXPECT_FALSE(movedSeen && oldShown) << "old layout back at sync " << i;
        movedSeen = movedSeen || newShown || newWaiting;
    }
    EXPECT_TRUE(movedSeen);
    EXPECT_EQ(Shown(410, 210), 77);
}

TEST_F(CompLoopTest, SlaveFollowsTheClockRecordItSeeded) {
    config_->SetConfig(SoftwareConfig::kTickModule, std::string("slave"));
    TransMit* t = AttachRecord();
    ASSERT_NE(t, nullptr);
    WriteRecord(t, 7, 7, 7, 7);
    Layout({});
    Start();
    Sync();
    EXPECT_EQ(t->clock_swing_sum, 50000);  // seeded at start-up
    EXPECT_EQ(t->m1, 1u);
    WriteRecord(t, 10, 3, 1, 1);
    uint32_t next = static_cast<uint32_t>(platform::VsyncCount(platform::VsyncLine::kDisplay) % 60);
    Sync();
    EXPECT_EQ(g_shell.gFrameID, static_cast<int>((next + 3) % 60));
    EXPECT_EQ(root_.ReadFile("/tmp/sync"), "1");
    EXPECT_EQ(g_shell.gb_master, 0);
    Stop();
    shmdt(t);
}

class CompFeederTest : public CompLoopTest {
protected:
    void SetUp() override {
        CompLoopTest::SetUp();
        std::string path = root_.Host("/grey.jpg");
        std::string cmd =
            "ffmpeg -v error -y -f lavfi -i color=c=0x808080:s=320x180 -frames:v 1 -pix_fmt yuvj420p " + path;
        ASSERT_EQ(0, std::system(cmd.c_str()));
        jpeg_ = root_.ReadFile("/grey.jpg");
        ASSERT_GT(jpeg_.size(), 100u);
        VDEC_CHN_ATTR_S attr{};
        attr.enType = PT_JPEG;
        attr.u32BufSize = 1920 * 1080 * 3;
        attr.u32Priority = 1;
        attr.u32PicWidth = 1920;
        attr.u32PicHeight = 1080;
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VDEC_CreateChn(0, &attr));
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VDEC_StartRecvStream(0));
        g_shell.gVdecChnMax = 1;
    }
    void TearDown() override {
        Stop();
        HI_MPI_VDEC_StopRecvStream(0);
        HI_MPI_VDEC_DestroyChn(0);
        CompLoopTest::TearDown();
    }
    // One access unit whose picture carries frame id `id`; returns once the
    // feeder has taken the picture.
    void Decode(int id) {
        int before = g_shell.gRecvPackNum.load() >> 16;
        VDEC_STREAM_S stream{};
        stream.pu8Addr = reinterpret_cast<HI_U8*>(&jpeg_[0]);
        stream.u32Len = static_cast<HI_U32>(jpeg_.size());
        stream.u64PTS = (60ull << 16) | static_cast<HI_U64>(id);  // the stream's rate above the id
        stream.bEndOfFrame = HI_TRUE;
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VDEC_SendStream(0, &stream, -1));
        ASSERT_TRUE(WaitUntil([&] { return (g_shell.gRecvPackNum.load() >> 16) > before && g_compositor.vdec_show_wait[0] == 0; }));
    }
    size_t SentToGroup(int grp) {
        size_t n = 0;
        for (const mpp::TraceEntry& e : mpp::ReadTrace("HI_MPI_VPSS_SendFrame"))
            n += e.result == HI_SUCCESS && e.detail == "grp=" + std::to_string(grp);
        return n;
    }
    std::string jpeg_;
};

// A decoded picture travels through the channel's feeding thread into the
// window's scaler group and onto the screen.
TEST_F(CompFeederTest, DecodedPicturesReachTheWindow) {
    MakeGroup(0, 320, 180);
    Layout({{0, RECT_S{100, 50, 320, 180}}});
    Start();
    Sync();  // pickup: the feeder is told about its window
    ASSERT_TRUE(WaitUntil([] { return g_compositor.vpss_update[0] == 0; }));
    mpp::ClearTrace();
    Decode(g_shell.gFrameID);
    ASSERT_TRUE(WaitUntil([&] { return SentToGroup(kLayerGrpBase) == 1; }));
    Sync();
    Sync();
    EXPECT_NEAR(Shown(100, 50), 128, 3);
    EXPECT_NEAR(Shown(419, 229), 128, 3);
    EXPECT_EQ(Shown(99, 50), kGreenY);
    EXPECT_EQ(Shown(420, 229), kGreenY);
    EXPECT_EQ(g_compositor.stVpssFrmInfo[0][0].stVFrame.u64pts >> 16, 0u);  // only the frame id is kept
    EXPECT_DOUBLE_EQ(g_compositor.gdVdecPicNum[0], 320.0 * 180 / 1920 / 1080);
}

// At a 30 Hz output a 60 fps stream is halved: with compensation 3 only
// pictures of odd frame ids reach the scaler group.
TEST_F(CompFeederTest, ThirtyHertzOutputHalvesSixtyFpsStreams) {
    HI_MPI_VO_DisableVideoLayer(0);
    HI_MPI_VO_Disable(0);
    VO_PUB_ATTR_S pub{};
    pub.enIntfType = VO_INTF_HDMI;
    pub.enIntfSync = VO_OUTPUT_1080P30;
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VO_SetPubAttr(0, &pub));
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VO_Enable(0));
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VO_EnableVideoLayer(0));
    g_shell.gSyncCompensation = 3;
    MakeGroup(0, 320, 180);
    Layout({{0, RECT_S{0, 0, 320, 180}}});
    Start();
    ASSERT_EQ(g_compositor.u32VoDevFrameRate.load(), 30u);
    Sync();
    ASSERT_TRUE(WaitUntil([] { return g_compositor.vpss_update[0] == 0; }));
    mpp::ClearTrace();
    Decode(10);
    Decode(12);
    Decode(11);
    // The feeder works in order: once 11 is through, 10 and 12 were dropped.
    ASSERT_TRUE(WaitUntil([&] { return SentToGroup(kLayerGrpBase) >= 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(SentToGroup(kLayerGrpBase), 1u);
}

}  // namespace

// A frame in which nothing was drawn is not copied to the display again
// (the display keeps whatever it holds); the next drawing reaches it.
TEST_F(CompLoopTest, UnchangedFrameIsNotCopiedAgain) {
    config_->SetConfig(SoftwareConfig::kOsdDebug, std::string("0"));
    Layout({});
    Start();
    SyncAfterLayout();
    Sync();
    const uint8_t black = Shown(5, 5);
    // A mark only the display frame holds: a copy of the merged frame
    // would wipe it.
    comp_test::Fill(g_compositor.stVoFrmInfo[VO_FRAME_DISPLAY], 4, 4, 4, 4, 200, 128, 128);
    for (int i = 0; i < 3; ++i) {
        Sync();
        EXPECT_EQ(Shown(5, 5), 200) << "quiet sync " << i + 1;
    }
    g_shell.gbBk_on = 1;
    Sync();
    Sync();
    const uint8_t lit = Shown(5, 5);
    EXPECT_NE(lit, 200);
    EXPECT_NE(lit, black);
    g_shell.gbBk_on = 0;
    Sync();
    Sync();
    EXPECT_NE(Shown(5, 5), lit);
    EXPECT_NE(Shown(5, 5), 200);
    // A new layout is a change too.
    comp_test::Fill(g_compositor.stVoFrmInfo[VO_FRAME_DISPLAY], 4, 4, 4, 4, 200, 128, 128);
    Layout({});
    SyncAfterLayout();
    Sync();
    EXPECT_NE(Shown(5, 5), 200);
}

// A window whose picture is the one it showed in the previous frame is not
// copied again, and only the windows that changed reach the display anew;
// a new picture still shows in the frame after it was composed, and what
// drew over the windows (the lighten switch) has them copied again.
TEST_F(CompLoopTest, RepeatedWindowPictureIsNotCopiedAgain) {
    MakeGroup(0, 320, 180);
    MakeGroup(1, 320, 180);
    Layout({{0, RECT_S{0, 0, 320, 180}}, {1, RECT_S{320, 0, 320, 180}}});
    Start();
    SyncAfterLayout();
    g_compositor.vdec_show_wait[0] = 0;
    g_compositor.vdec_show_wait[1] = 0;
    int id = g_shell.gFrameID;
    Send(0, 320, 180, 60, id);
    Send(1, 320, 180, 200, id);
    Sync();
    Sync();
    ASSERT_EQ(Shown(10, 10), 60);
    ASSERT_EQ(Shown(330, 10), 200);

    // Marks only the display frame holds, one in each window.
    comp_test::Fill(g_compositor.stVoFrmInfo[VO_FRAME_DISPLAY], 4, 4, 4, 4, 90, 128, 128);
    comp_test::Fill(g_compositor.stVoFrmInfo[VO_FRAME_DISPLAY], 324, 4, 4, 4, 90, 128, 128);
    for (int i = 0; i < 3; ++i) {
        Sync();
        EXPECT_EQ(Shown(5, 5), 90) << "repeated picture, sync " << i + 1;
        EXPECT_EQ(Shown(325, 5), 90) << "repeated picture, sync " << i + 1;
    }

    // A new picture in the right window: it shows, over its mark; the left
    // window was not copied.
    Send(1, 320, 180, 120, g_shell.gFrameID);
    Sync();
    Sync();
    EXPECT_EQ(Shown(330, 10), 120);
    EXPECT_EQ(Shown(325, 5), 120);
    EXPECT_EQ(Shown(5, 5), 90);
    EXPECT_EQ(Shown(10, 10), 60);

    // Lit and put out again: the windows come back with their pictures,
    // though neither has a new one.
    g_shell.gbBk_on = 1;
    Sync();
    Sync();
    EXPECT_EQ(Shown(10, 10), 178);
    g_shell.gbBk_on = 0;
    Sync();
    Sync();
    Sync();
    EXPECT_EQ(Shown(10, 10), 60);
    EXPECT_EQ(Shown(5, 5), 60);
    EXPECT_EQ(Shown(330, 10), 120);
}
