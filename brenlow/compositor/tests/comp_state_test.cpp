// The compositor's shared state: one reset, reaching every member through
// the names the code uses, brings it back to where a starting program has it.

#include <gtest/gtest.h>

#include <pthread.h>

#include "compositor/hi_lowlatency.h"
#include "compositor/hi_lowlatency_draw.h"
#include "compositor/hi_lowlatency_window.h"

namespace {

// Leaves a mark in every member, through the names the code uses, at the
// far end of each table where there is one.
void MarkEveryMember() {
    g_compositor.stVoFrmInfo[VO_FRAME_SD].stVFrame.u32Width = 720;
    g_compositor.in_layers[kLayerArraySize - 1].strIp = "10.0.0.3";
    g_compositor.in_layers[0].s32VdChn = 5;
    g_compositor.bk_in_layers[kLayerArraySize - 1].stRect = RECT_S{8, 8, 64, 64};
    g_compositor.out_cuts[kMaxCuts - 1].s32Layer = 7;
    SetCutForm(g_compositor.out_cuts[0], CUT_WIDENED);
    g_compositor.layer_num = 4;
    g_compositor.cuts_num = 9;
    g_compositor.vdec_win_num[kVdecTableChn - 1] = 2;
    g_compositor.vdec_vpss_map[kVdecTableChn - 1][kMaxLayers - 1] = 3;
    g_compositor.vpss_crop[2][kMaxLayers - 1] = RECT_S{2, 2, 100, 100};
    g_compositor.vpss_size[kVdecTableChn - 1][0] = RECT_S{0, 0, 640, 360};
    g_compositor.vpss_update[kVdecTableChn - 1] = 1;
    g_compositor.vpss_index[kMaxLayers - 1] = 5;
    g_compositor.dma_offset[kLayerArraySize - 1] = POINT_S{4, 6};
    g_compositor.vdec_show_wait[0] = 10;
    g_compositor.l_vdecFrame[kVdecTableChn - 1] = -1;
    g_compositor.gdVdecPicNum[1] = 0.5;
    g_compositor.stVpssFrmInfo[kMaxLayers - 1][kRingDepth - 1].stVFrame.u64pts = kEmptyPts;
    g_compositor.vpss_ring_flush[kMaxLayers - 1] = 1;
    g_compositor.stVdecFrmInfo[kVdecTableChn - 1].stVFrame.u32Height = 1080;
    g_compositor.u32VoDevFrameRate = 30;
    g_compositor.isUpdateBasemap = 0;
    g_compositor.irqfd = 7;
    g_compositor.kodata = KoData{59, 100, 200};
    g_compositor.is_finishthd = 1;
    g_compositor.stVdecSeparate[1].active = 1;
    g_compositor.stVdecSeparate[1].toggle = 1;
    g_compositor.stVdecSeparate[1].srcChn = 3;
    g_compositor.stVdecSeparate[1].sepChn = 33;
    g_compositor.stVdecSeparate[1].grpNum = 2;
    g_compositor.stVdecSeparate[1].grp[kMaxLayers - 1] = 11;
    g_compositor.vpss_attach_pool[kAttachPoolCount - 1] = VPSS_ATTACH_POOL_S{255, 12, 4096};
}

TEST(CompStateTest, ResetGivesEveryMemberItsStartValue) {
    MarkEveryMember();
    g_compositor.Reset();

    EXPECT_EQ(g_compositor.stVoFrmInfo[VO_FRAME_SD].stVFrame.u32Width, 0u);
    EXPECT_EQ(g_compositor.in_layers[kLayerArraySize - 1].strIp, "");
    EXPECT_EQ(g_compositor.in_layers[0].s32VdChn, 0);
    EXPECT_EQ(g_compositor.bk_in_layers[kLayerArraySize - 1].stRect.u32Width, 0u);
    EXPECT_EQ(g_compositor.out_cuts[kMaxCuts - 1].s32Layer, 0);
    EXPECT_EQ(CutForm(g_compositor.out_cuts[0]), CUT_NORMAL);
    EXPECT_EQ(g_compositor.layer_num, 0);
    EXPECT_EQ(g_compositor.cuts_num, 0);
    EXPECT_EQ(g_compositor.vdec_win_num[kVdecTableChn - 1], 0);
    EXPECT_EQ(g_compositor.vdec_vpss_map[kVdecTableChn - 1][kMaxLayers - 1], 0);
    EXPECT_EQ(g_compositor.vpss_crop[2][kMaxLayers - 1].u32Width, 0u);
    EXPECT_EQ(g_compositor.vpss_size[kVdecTableChn - 1][0].u32Height, 0u);
    EXPECT_EQ(g_compositor.vpss_update[kVdecTableChn - 1], 0);
    EXPECT_EQ(g_compositor.vpss_index[kMaxLayers - 1], 0);
    EXPECT_EQ(g_compositor.dma_offset[kLayerArraySize - 1].s32Y, 0);
    EXPECT_EQ(g_compositor.vdec_show_wait[0], 0);
    EXPECT_EQ(g_compositor.l_vdecFrame[kVdecTableChn - 1], 0);
    EXPECT_EQ(g_compositor.gdVdecPicNum[1], 0.0);
    EXPECT_EQ(g_compositor.stVpssFrmInfo[kMaxLayers - 1][kRingDepth - 1].stVFrame.u64pts, 0u);
    EXPECT_EQ(g_compositor.vpss_ring_flush[kMaxLayers - 1], 0);
    EXPECT_EQ(g_compositor.stVdecFrmInfo[kVdecTableChn - 1].stVFrame.u32Height, 0u);
    // A starting loop assumes a 60 Hz output, draws the base map first and
    // has no vertical-sync device open.
    EXPECT_EQ(g_compositor.u32VoDevFrameRate.load(), 60u);
    EXPECT_EQ(g_compositor.isUpdateBasemap, 1);
    EXPECT_EQ(g_compositor.irqfd, -1);
    EXPECT_EQ(g_compositor.kodata.frame_num, 0u);
    EXPECT_EQ(g_compositor.kodata.usec, 0);
    EXPECT_EQ(g_compositor.is_finishthd, 0);
    // Neither extra decode channel carries half of a stream.
    for (const VDEC_SEPARATE_S& sep : g_compositor.stVdecSeparate) {
        EXPECT_EQ(sep.active, 0);
        EXPECT_EQ(sep.toggle, 0);
        EXPECT_EQ(sep.srcChn, -1);
        EXPECT_EQ(sep.sepChn, -1);
        EXPECT_EQ(sep.grpNum, 0);
        EXPECT_EQ(sep.grp[kMaxLayers - 1], 0);
    }
    EXPECT_EQ(g_compositor.vpss_attach_pool[kAttachPoolCount - 1].s32PoolId, 0);
    EXPECT_EQ(g_compositor.vpss_attach_pool[kAttachPoolCount - 1].s32Size, 0);

    // The lock is left as it was: still free, and usable.
    ASSERT_EQ(0, pthread_mutex_trylock(&g_compositor.vd_sep_mutlock));
    EXPECT_EQ(0, pthread_mutex_unlock(&g_compositor.vd_sep_mutlock));
}

}  // namespace
