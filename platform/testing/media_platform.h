#pragma once

// The media stand-in brought up as a program's start-up brings it up: a
// fresh platform, the common video buffer pools, then the system. Fixtures
// of every area that draws, captures, encodes or decodes start from here, so
// a change to how the platform starts is made once.

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "hi_comm_sys.h"
#include "hi_comm_vb.h"
#include "mpi_sys.h"
#include "mpi_vb.h"
#include "mpp_core.h"

namespace platform::testing {

struct CommonPool {
    HI_U32 blockSize;
    HI_U32 blockCount;
};

// A picture of the largest input, 4:2:0: the pool most fixtures need.
constexpr HI_U32 kFullPictureBlock = 1920 * 1088 * 3 / 2;

struct MediaPlatformConf {
    std::vector<CommonPool> pools;
    HI_U32 maxPoolCount = 0;  // 0: as many as `pools`
    HI_U32 sysAlign = 0;      // 0: the system keeps its default alignment
};

// Resets the stand-in and starts it; call under ASSERT_TRUE from SetUp.
inline ::testing::AssertionResult StartMediaPlatform(const MediaPlatformConf& c) {
    mpp::ResetPlatform();
    VB_CONF_S conf;
    std::memset(&conf, 0, sizeof conf);
    if (c.pools.size() > sizeof conf.astCommPool / sizeof conf.astCommPool[0])
        return ::testing::AssertionFailure() << c.pools.size() << " common pools is more than the platform has";
    conf.u32MaxPoolCnt = c.maxPoolCount != 0 ? c.maxPoolCount : static_cast<HI_U32>(c.pools.size());
    for (size_t i = 0; i < c.pools.size(); ++i) {
        conf.astCommPool[i].u32BlkSize = c.pools[i].blockSize;
        conf.astCommPool[i].u32BlkCnt = c.pools[i].blockCount;
    }
    if (HI_S32 r = HI_MPI_VB_SetConf(&conf); r != HI_SUCCESS)
        return ::testing::AssertionFailure() << "HI_MPI_VB_SetConf: " << std::hex << r;
    if (HI_S32 r = HI_MPI_VB_Init(); r != HI_SUCCESS)
        return ::testing::AssertionFailure() << "HI_MPI_VB_Init: " << std::hex << r;
    if (c.sysAlign != 0) {
        MPP_SYS_CONF_S sys;
        std::memset(&sys, 0, sizeof sys);
        sys.u32AlignWidth = c.sysAlign;
        if (HI_S32 r = HI_MPI_SYS_SetConf(&sys); r != HI_SUCCESS)
            return ::testing::AssertionFailure() << "HI_MPI_SYS_SetConf: " << std::hex << r;
    }
    if (HI_S32 r = HI_MPI_SYS_Init(); r != HI_SUCCESS)
        return ::testing::AssertionFailure() << "HI_MPI_SYS_Init: " << std::hex << r;
    return ::testing::AssertionSuccess();
}

// The system, then the pools, as a program's exit takes them down.
inline void StopMediaPlatform() {
    HI_MPI_SYS_Exit();
    HI_MPI_VB_Exit();
}

}  // namespace platform::testing
