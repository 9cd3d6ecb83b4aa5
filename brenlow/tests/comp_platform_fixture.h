#pragma once

// A fresh software media platform per test, with the compositor's private
// frame buffers, and pixel access to semi-planar 4:2:0 frames.

#include <gtest/gtest.h>

#include <cstdint>

#include "devices.h"
#include "shell/global.h"
#include "compositor/hi_lowlatency.h"
#include "media/hi_lowlatency_frame.h"
#include "mpi_sys.h"
#include "mpi_vpss.h"
#include "mpi_vb.h"
#include "mpp_core.h"
#include "testing/temp_root.h"
#include "testing/media_platform.h"

namespace comp_test {

inline uint8_t* Luma(const VIDEO_FRAME_INFO_S& f, int x, int y) {
    return static_cast<uint8_t*>(mpp::PhysToVirt(f.stVFrame.u32PhyAddr[0] + f.stVFrame.u32Stride[0] * y + x, 1));
}
inline uint8_t* Chroma(const VIDEO_FRAME_INFO_S& f, int x, int y) {  // the V byte of the pair
    return static_cast<uint8_t*>(
        mpp::PhysToVirt(f.stVFrame.u32PhyAddr[1] + f.stVFrame.u32Stride[1] * (y / 2) + (x & ~1), 2));
}
inline uint8_t Y(const VIDEO_FRAME_INFO_S& f, int x, int y) { return *Luma(f, x, y); }
inline uint8_t V(const VIDEO_FRAME_INFO_S& f, int x, int y) { return Chroma(f, x, y)[0]; }
inline uint8_t U(const VIDEO_FRAME_INFO_S& f, int x, int y) { return Chroma(f, x, y)[1]; }

// Writes a position pattern (luma from x and y, chroma from the pair's x)
// over w x h from the frame's top-left.
inline void Pattern(const VIDEO_FRAME_INFO_S& f, int w, int h, int seed) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            *Luma(f, x, y) = static_cast<uint8_t>(x * 3 + y * 7 + seed);
            uint8_t* c = Chroma(f, x, y);
            c[0] = static_cast<uint8_t>(x / 2 + seed);
            c[1] = static_cast<uint8_t>(y / 2 + seed);
        }
}
inline uint8_t PatternY(int x, int y, int seed) { return static_cast<uint8_t>(x * 3 + y * 7 + seed); }

inline void Fill(const VIDEO_FRAME_INFO_S& f, int x0, int y0, int w, int h, uint8_t y, uint8_t u, uint8_t v) {
    for (int yy = y0; yy < y0 + h; ++yy)
        for (int xx = x0; xx < x0 + w; ++xx) {
            *Luma(f, xx, yy) = y;
            uint8_t* c = Chroma(f, xx, yy);
            c[0] = v;
            c[1] = u;
        }
}

// Starts the scaler group of display layer `layer` (group 10 + layer), its
// one channel delivering w x h pictures, eight deep. Callers wrap it in
// ASSERT_NO_FATAL_FAILURE.
inline void StartLayerScaler(int layer, HI_U32 w, HI_U32 h) {
    VPSS_GRP grp = kLayerGrpBase + layer;
    VPSS_GRP_ATTR_S attr{};
    attr.u32MaxW = 1920;
    attr.u32MaxH = 1080;
    attr.enPixFmt = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VPSS_CreateGrp(grp, &attr));
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VPSS_EnableChn(grp, 0));
    VPSS_CHN_MODE_S mode{};
    mode.enChnMode = VPSS_CHN_MODE_USER;
    mode.u32Width = w;
    mode.u32Height = h;
    mode.enPixelFormat = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VPSS_SetChnMode(grp, 0, &mode));
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VPSS_SetDepth(grp, 0, 8));
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VPSS_StartGrp(grp));
}

class PlatformTest : public box::testing::BoxTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::testing::StartMediaPlatform({{{platform::testing::kFullPictureBlock, 4}}}));
        platform::SetVsyncManual(true);
        savedOsdW_ = g_shell.gOsdMaxWidth;
        savedOsdH_ = g_shell.gOsdMaxHeight;
        g_shell.gOsdMaxWidth = 256;
        g_shell.gOsdMaxHeight = 64;
    }
    void TearDown() override {
        HI35xx_VB_PoolDestroy();
        mpp::ResetPlatform();
        platform::testing::StopMediaPlatform();
        platform::SetVsyncManual(false);
        g_shell.gOsdMaxWidth = savedOsdW_;
        g_shell.gOsdMaxHeight = savedOsdH_;
    }

    int savedOsdW_ = 0;
    int savedOsdH_ = 0;
};

}  // namespace comp_test
