// The compositor's shared state: one reset brings it back to where a
// starting program has it.

#include <gtest/gtest.h>

#include <thread>

#include "compositor/hi_lowlatency.h"
#include "compositor/hi_lowlatency_draw.h"
#include "compositor/hi_lowlatency_window.h"

namespace {

// Leaves a mark in a few members of each kind, at the far end of a table
// where there is one.
void MarkSomeMembers() {
    g_compositor.stVoFrmInfo[VO_FRAME_SD].stVFrame.u32Width = 720;
    g_compositor.in_layers[kLayerArraySize - 1].strIp = "10.0.0.3";
    SetCutForm(g_compositor.out_cuts[0], CUT_WIDENED);
    g_compositor.layer_num = 4;
    g_compositor.vdec_win_num[kVdecTableChn - 1] = 2;
    g_compositor.gdVdecPicNum[1] = 0.5;
    g_compositor.u32VoDevFrameRate = 30;
    g_compositor.isUpdateBasemap = 0;
    g_compositor.irqfd = 7;
    g_compositor.stVdecSeparate[1].active = 1;
    g_compositor.stVdecSeparate[1].srcChn = 3;
    g_compositor.stVdecSeparate[1].grp[kMaxLayers - 1] = 11;
    g_compositor.vpss_attach_pool[kAttachPoolCount - 1] = VPSS_ATTACH_POOL_S{255, 12, 4096};
}

// The reset assigns a freshly constructed state, so every member, one
// added later included, takes the value its initialiser gives it; marks of
// each kind (plain, text, atomic, nested record, table end) show the
// assignment reaches them.
TEST(CompStateTest, ResetGivesEveryMemberItsStartValue) {
    MarkSomeMembers();
    g_compositor.Reset();

    EXPECT_EQ(g_compositor.stVoFrmInfo[VO_FRAME_SD].stVFrame.u32Width, 0u);
    EXPECT_EQ(g_compositor.in_layers[kLayerArraySize - 1].strIp, "");
    EXPECT_EQ(CutForm(g_compositor.out_cuts[0]), CUT_NORMAL);
    EXPECT_EQ(g_compositor.layer_num, 0);
    EXPECT_EQ(g_compositor.vdec_win_num[kVdecTableChn - 1], 0);
    EXPECT_EQ(g_compositor.gdVdecPicNum[1], 0.0);
    // A starting loop assumes a 60 Hz output, draws the base map first and
    // has no vertical-sync device open.
    EXPECT_EQ(g_compositor.u32VoDevFrameRate.load(), 60u);
    EXPECT_EQ(g_compositor.isUpdateBasemap, 1);
    EXPECT_EQ(g_compositor.irqfd, -1);
    // Neither extra decode channel carries half of a stream.
    for (const VDEC_SEPARATE_S& sep : g_compositor.stVdecSeparate) {
        EXPECT_EQ(sep.active, 0);
        EXPECT_EQ(sep.srcChn, -1);
        EXPECT_EQ(sep.grp[kMaxLayers - 1], 0);
    }
    EXPECT_EQ(g_compositor.vpss_attach_pool[kAttachPoolCount - 1].s32PoolId, 0);
}

// A lock is not a value: the reset neither frees a held lock nor copies
// one, and the lock stays usable.
TEST(CompStateTest, ResetLeavesTheLockAsItIs) {
    g_compositor.vd_sep_mutlock.lock();
    g_compositor.Reset();
    std::thread other([] { EXPECT_FALSE(g_compositor.vd_sep_mutlock.try_lock()); });
    other.join();
    g_compositor.vd_sep_mutlock.unlock();
    ASSERT_TRUE(g_compositor.vd_sep_mutlock.try_lock());
    g_compositor.vd_sep_mutlock.unlock();
}

// An atomic member copies its value in a reset, whatever it held.
TEST(CompStateTest, CopyableAtomicTakesTheOtherValue) {
    box::CopyableAtomic<int> a{5};
    const box::CopyableAtomic<int> b{-3};
    a = b;
    EXPECT_EQ(a.load(), -3);
    const box::CopyableAtomic<int> c = a;
    EXPECT_EQ(c.load(), -3);
    const box::CopyableAtomic<double> zero;
    EXPECT_EQ(zero.load(), 0.0) << "value-initialised like a plain member";
}

}  // namespace
