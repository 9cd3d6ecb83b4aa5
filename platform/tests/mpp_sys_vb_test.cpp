#include <set>

#include "mpp_test_util.h"
#include "sample_comm.h"
#include "sim_registers.h"

namespace {

using mpptest::MppTest;
using SysVbTest = MppTest;

TEST_F(SysVbTest, PoolsHandOutRealBlocksInTurnAndReportExhaustion) {
    VB_POOL pool = HI_MPI_VB_CreatePool(4096, 3, nullptr);
    ASSERT_NE(pool, VB_INVALID_POOLID);
    VB_BLK a = HI_MPI_VB_GetBlock(pool, 0, nullptr);
    VB_BLK b = HI_MPI_VB_GetBlock(pool, 0, nullptr);
    VB_BLK c = HI_MPI_VB_GetBlock(pool, 0, nullptr);
    ASSERT_NE(c, VB_INVALID_HANDLE);
    EXPECT_EQ(HI_MPI_VB_GetBlock(pool, 0, nullptr), VB_INVALID_HANDLE);  // exhausted
    EXPECT_EQ(HI_MPI_VB_Handle2PoolId(a), pool);

    HI_U32 phys = HI_MPI_VB_Handle2PhysAddr(b);
    auto* virt = static_cast<uint8_t*>(HI_MPI_SYS_Mmap(phys, 4096));
    ASSERT_NE(virt, nullptr);
    virt[4095] = 0x5a;
    EXPECT_EQ(mpp::PhysToVirt(phys + 4095, 1)[0], 0x5a);
    EXPECT_EQ(mpp::PhysToVirt(phys + 4095, 2), nullptr);  // runs past the block
    EXPECT_EQ(HI_MPI_VB_PhysAddr2Handle(phys + 100), b);

    // A released block is not handed out again before the pool wraps round,
    // so the picture a reader let go of stays intact a while.
    ASSERT_EQ(HI_MPI_VB_ReleaseBlock(a), HI_SUCCESS);
    ASSERT_EQ(HI_MPI_VB_ReleaseBlock(c), HI_SUCCESS);
    EXPECT_EQ(HI_MPI_VB_GetBlock(pool, 0, nullptr), a);
    EXPECT_EQ(HI_MPI_VB_GetBlock(pool, 0, nullptr), c);

    // Blocks in use keep their pool alive.
    EXPECT_EQ(HI_MPI_VB_DestroyPool(pool), HI_ERR_VB_BUSY);
    for (VB_BLK blk : {a, b, c}) EXPECT_EQ(HI_MPI_VB_ReleaseBlock(blk), HI_SUCCESS);
    EXPECT_EQ(HI_MPI_VB_ReleaseBlock(a), HI_ERR_VB_ILLEGAL_PARAM);  // twice
    EXPECT_EQ(HI_MPI_VB_DestroyPool(pool), HI_SUCCESS);
    EXPECT_EQ(mpp::PhysToVirt(phys, 1), nullptr);
}

// A pool sized for a deep pipeline of large pictures: a host page is memory
// once written, so a pipeline that holds a few blocks at a time must turn
// over those few and not write every block of the pool once.
TEST_F(SysVbTest, ADeepPoolTurnsOverFewBlocksAndTakesInMoreOnlyWhenAllAreHeld) {
    VB_POOL pool = HI_MPI_VB_CreatePool(4096, 64, nullptr);
    ASSERT_NE(pool, VB_INVALID_POOLID);
    std::set<VB_BLK> used;
    VB_BLK last = VB_INVALID_HANDLE;
    for (int i = 0; i < 200; ++i) {
        VB_BLK b = HI_MPI_VB_GetBlock(pool, 0, nullptr);
        ASSERT_NE(b, VB_INVALID_HANDLE);
        EXPECT_NE(b, last) << "a released block waits for its turn";
        auto* p = static_cast<uint8_t*>(HI_MPI_SYS_Mmap(HI_MPI_VB_Handle2PhysAddr(b), 4096));
        ASSERT_NE(p, nullptr);
        p[0] = static_cast<uint8_t>(i);
        used.insert(b);
        last = b;
        ASSERT_EQ(HI_MPI_VB_ReleaseBlock(b), HI_SUCCESS);
    }
    EXPECT_LE(used.size(), 8u);

    // Held all at once, every block of the pool is still there to take.
    std::set<VB_BLK> held;
    for (int i = 0; i < 64; ++i) {
        VB_BLK b = HI_MPI_VB_GetBlock(pool, 0, nullptr);
        ASSERT_NE(b, VB_INVALID_HANDLE) << i;
        held.insert(b);
    }
    EXPECT_EQ(held.size(), 64u);
    EXPECT_EQ(HI_MPI_VB_GetBlock(pool, 0, nullptr), VB_INVALID_HANDLE);
    for (VB_BLK b : held) ASSERT_EQ(HI_MPI_VB_ReleaseBlock(b), HI_SUCCESS);
    EXPECT_EQ(HI_MPI_VB_DestroyPool(pool), HI_SUCCESS);
}

TEST_F(SysVbTest, CommonPoolsServeTheSmallestFittingBlock) {
    VB_BLK small = HI_MPI_VB_GetBlock(VB_INVALID_POOLID, 1000, nullptr);
    VB_BLK big = HI_MPI_VB_GetBlock(VB_INVALID_POOLID, 200000, nullptr);
    ASSERT_NE(small, VB_INVALID_HANDLE);
    ASSERT_NE(big, VB_INVALID_HANDLE);
    EXPECT_NE(HI_MPI_VB_Handle2PoolId(small), HI_MPI_VB_Handle2PoolId(big));
    EXPECT_EQ(HI_MPI_VB_GetBlock(VB_INVALID_POOLID, 1920 * 1088 * 2, nullptr), VB_INVALID_HANDLE);
}

TEST_F(SysVbTest, FramesFlowAlongBindsToRegisteredSinks) {
    std::vector<std::pair<int, HI_U64>> seen;
    mpp::RegisterSink(HI_ID_USR, [&](const MPP_CHN_S& dest, const VIDEO_FRAME_INFO_S& f) {
        seen.push_back({dest.s32ChnId, f.stVFrame.u64pts});
        return HI_SUCCESS;
    });
    MPP_CHN_S src{HI_ID_VDEC, 0, 3};
    MPP_CHN_S d1{HI_ID_USR, 0, 1}, d2{HI_ID_USR, 0, 2};
    ASSERT_EQ(HI_MPI_SYS_Bind(&src, &d1), HI_SUCCESS);
    ASSERT_EQ(HI_MPI_SYS_Bind(&src, &d2), HI_SUCCESS);
    MPP_CHN_S other{HI_ID_VDEC, 0, 4};
    EXPECT_NE(HI_MPI_SYS_Bind(&other, &d1), HI_SUCCESS);  // one source per receiver
    MPP_CHN_S found{};
    ASSERT_EQ(HI_MPI_SYS_GetBindbyDest(&d2, &found), HI_SUCCESS);
    EXPECT_TRUE(mpp::SameChn(found, src));

    VIDEO_FRAME_INFO_S f = MakeFrame(64, 32, mpptest::Flat(16, 128, 128));
    f.stVFrame.u64pts = 777;
    EXPECT_EQ(mpp::DeliverFrame(src, f), 2);
    ASSERT_EQ(HI_MPI_SYS_UnBind(&src, &d1), HI_SUCCESS);
    EXPECT_EQ(mpp::DeliverFrame(src, f), 1);
    EXPECT_EQ(seen, (std::vector<std::pair<int, HI_U64>>{{1, 777}, {2, 777}, {2, 777}}));
    EXPECT_EQ(HI_MPI_SYS_UnBind(&src, &d1), HI_ERR_SYS_UNEXIST);
    mpp::RegisterSink(HI_ID_USR, nullptr);
}

TEST_F(SysVbTest, RegisterWindowsWriteBackOnlyChangedWords) {
    platform::ClearRegisters();
    platform::PresetRegister(0x12040014, 0x1000);
    auto* words = static_cast<volatile uint32_t*>(HI_MPI_SYS_Mmap(0x12040010, 8));
    ASSERT_NE(words, nullptr);
    EXPECT_EQ(words[1], 0x1000u);
    words[0] = 0x22000001;
    ASSERT_EQ(HI_MPI_SYS_Munmap(const_cast<uint32_t*>(words), 8), HI_SUCCESS);
    EXPECT_EQ(platform::PeekRegister(0x12040010), 0x22000001u);
    auto trace = platform::RegisterTrace();
    ASSERT_EQ(trace.size(), 1u);  // the unchanged word is not written
    EXPECT_EQ(trace[0].addr, 0x12040010u);
}

TEST_F(SysVbTest, InjectedErrorsReachTheCallerAndAreJournalled) {
    mpp::InjectError("HI_MPI_VB_CreatePool", HI_ERR_VB_NOMEM);
    EXPECT_EQ(HI_MPI_VB_CreatePool(4096, 1, nullptr), VB_INVALID_POOLID);
    EXPECT_NE(HI_MPI_VB_CreatePool(4096, 1, nullptr), VB_INVALID_POOLID);  // once only
    auto calls = mpp::ReadTrace("HI_MPI_VB_CreatePool");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].result, HI_ERR_VB_NOMEM);
    EXPECT_EQ(calls[1].result, HI_SUCCESS);
}

TEST_F(SysVbTest, SampleSysInitStartsAgainOverAPreviousRun) {
    VB_CONF_S conf;
    std::memset(&conf, 0, sizeof conf);
    conf.u32MaxPoolCnt = 1;
    conf.astCommPool[0] = {720 * 576 * 2, 4, ""};
    EXPECT_EQ(SAMPLE_COMM_SYS_Init(nullptr), HI_FAILURE);
    ASSERT_EQ(SAMPLE_COMM_SYS_Init(&conf), HI_SUCCESS);  // the fixture's system was already up
    VB_BLK blk = HI_MPI_VB_GetBlock(VB_INVALID_POOLID, 720 * 576, nullptr);
    EXPECT_NE(blk, VB_INVALID_HANDLE);
    EXPECT_EQ(HI_MPI_VB_GetBlock(VB_INVALID_POOLID, 1920 * 1080, nullptr), VB_INVALID_HANDLE);  // old pools gone
    SAMPLE_COMM_SYS_Exit();

    struct Row {
        VO_INTF_SYNC_E sync;
        HI_S32 rc;
        HI_U32 w, h, f;
    } rows[] = {{VO_OUTPUT_1080P60, HI_SUCCESS, 1920, 1080, 60},
                {VO_OUTPUT_3840x2160_60, HI_SUCCESS, 3840, 2160, 60},
                {VO_OUTPUT_1080I50, HI_SUCCESS, 1920, 1080, 25},
                {VO_OUTPUT_640x480_60, HI_FAILURE, 0, 0, 0},
                {VO_OUTPUT_2560x1600_60, HI_FAILURE, 0, 0, 0},
                {VO_OUTPUT_USER, HI_FAILURE, 0, 0, 0}};
    for (const Row& r : rows) {
        HI_U32 w = 0, h = 0, f = 0;
        EXPECT_EQ(SAMPLE_COMM_VO_GetWH(r.sync, &w, &h, &f), r.rc) << r.sync;
        if (r.rc == HI_SUCCESS) {
            EXPECT_EQ(std::make_tuple(w, h, f), std::make_tuple(r.w, r.h, r.f)) << r.sync;
        }
    }
}

}  // namespace

namespace {

TEST_F(SysVbTest, WritingPastTheEndOfABlockFaultsAtOnce) {
    // Forked, not run again from the start: a child that started over would
    // make a temporary root of its own and die before removing it.
    GTEST_FLAG_SET(death_test_style, "fast");
    VB_POOL pool = HI_MPI_VB_CreatePool(8192, 1, nullptr);
    VB_BLK blk = HI_MPI_VB_GetBlock(pool, 0, nullptr);
    auto* p = static_cast<volatile uint8_t*>(HI_MPI_SYS_Mmap(HI_MPI_VB_Handle2PhysAddr(blk), 8192));
    ASSERT_NE(p, nullptr);
    p[8191] = 1;
    EXPECT_DEATH(p[8192] = 1, "");
}

}  // namespace
