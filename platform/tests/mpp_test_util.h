#pragma once

#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "devices.h"
#include "mpi_sys.h"
#include "mpi_vb.h"
#include "mpp_core.h"
#include "testing/temp_root.h"

namespace mpptest {

// Each test starts from a clean platform with common pools ready and the
// vertical syncs stepped by hand.
class MppTest : public box::testing::BoxTest {
protected:
    void SetUp() override {
        mpp::ResetPlatform();
        platform::SetVsyncManual(true);
        VB_CONF_S conf;
        std::memset(&conf, 0, sizeof conf);
        conf.u32MaxPoolCnt = 4;
        conf.astCommPool[0] = {1920 * 1088 * 3 / 2, 24, ""};
        conf.astCommPool[1] = {256 * 256 * 2, 32, ""};
        ASSERT_EQ(HI_MPI_VB_SetConf(&conf), HI_SUCCESS);
        ASSERT_EQ(HI_MPI_VB_Init(), HI_SUCCESS);
        MPP_SYS_CONF_S sys{16};
        ASSERT_EQ(HI_MPI_SYS_SetConf(&sys), HI_SUCCESS);
        ASSERT_EQ(HI_MPI_SYS_Init(), HI_SUCCESS);
    }
    void TearDown() override { mpp::ResetPlatform(); }

    // A 4:2:0 picture from the common pools whose pixels come from fn(x, y)
    // -> {Y, V, U} (chroma sampled at even x, y).
    VIDEO_FRAME_INFO_S MakeFrame(HI_U32 w, HI_U32 h, const std::function<void(int, int, uint8_t*)>& fn) {
        VIDEO_FRAME_INFO_S f;
        EXPECT_NE(mpp::AllocFrame(VB_INVALID_POOLID, w, h, PIXEL_FORMAT_YUV_SEMIPLANAR_420, &f), VB_INVALID_HANDLE);
        Fill(f, fn);
        return f;
    }
    static void Fill(const VIDEO_FRAME_INFO_S& f, const std::function<void(int, int, uint8_t*)>& fn) {
        const VIDEO_FRAME_S& v = f.stVFrame;
        auto* y = static_cast<uint8_t*>(v.pVirAddr[0]);
        auto* c = static_cast<uint8_t*>(v.pVirAddr[1]);
        for (HI_U32 j = 0; j < v.u32Height; ++j)
            for (HI_U32 i = 0; i < v.u32Width; ++i) {
                uint8_t yvu[3];
                fn(static_cast<int>(i), static_cast<int>(j), yvu);
                y[j * v.u32Stride[0] + i] = yvu[0];
                if (i % 2 == 0 && j % 2 == 0) {
                    c[(j / 2) * v.u32Stride[1] + i] = yvu[1];
                    c[(j / 2) * v.u32Stride[1] + i + 1] = yvu[2];
                }
            }
    }
    static uint8_t Y(const VIDEO_FRAME_INFO_S& f, int x, int y) {
        return static_cast<uint8_t*>(f.stVFrame.pVirAddr[0])[y * f.stVFrame.u32Stride[0] + x];
    }
    static uint8_t V(const VIDEO_FRAME_INFO_S& f, int x, int y) {
        return static_cast<uint8_t*>(f.stVFrame.pVirAddr[1])[(y / 2) * f.stVFrame.u32Stride[1] + (x & ~1)];
    }
    static uint8_t U(const VIDEO_FRAME_INFO_S& f, int x, int y) {
        return static_cast<uint8_t*>(f.stVFrame.pVirAddr[1])[(y / 2) * f.stVFrame.u32Stride[1] + (x & ~1) + 1];
    }
};

inline std::function<void(int, int, uint8_t*)> Flat(uint8_t y, uint8_t v, uint8_t u) {
    return [=](int, int, uint8_t* p) {
        p[0] = y;
        p[1] = v;
        p[2] = u;
    };
}

}  // namespace mpptest
