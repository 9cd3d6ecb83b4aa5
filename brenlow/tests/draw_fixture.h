#pragma once

// Shared by the drawing tests: the compositor's frames bound on the software
// platform as the display loop binds them (a small 640 x 360 output), run in
// the test's own root as working folder, and pixel helpers.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "box_clock.h"
#include "shell/global.h"
#include "compositor/hi_lowlatency_draw.h"
#include "media/hi_lowlatency_frame.h"
#include "mpi_sys.h"
#include "mpi_vb.h"
#include "mpp_core.h"
#include "testing/temp_root.h"
#include "testing/run_tool.h"
#include "testing/media_platform.h"

namespace drawtest {

constexpr HI_U32 kW = 640;
constexpr HI_U32 kH = 360;

inline uint8_t* Luma(VIDEO_FRAME_INFO_S& f) { return static_cast<uint8_t*>(f.stVFrame.pVirAddr[0]); }
inline uint8_t* Chroma(VIDEO_FRAME_INFO_S& f) { return static_cast<uint8_t*>(f.stVFrame.pVirAddr[1]); }
inline uint8_t Y(VIDEO_FRAME_INFO_S& f, int x, int y) {
    return Luma(f)[static_cast<size_t>(y) * f.stVFrame.u32Stride[0] + x];
}
inline uint8_t V(VIDEO_FRAME_INFO_S& f, int x, int y) {
    return Chroma(f)[static_cast<size_t>(y / 2) * f.stVFrame.u32Stride[0] + (x & ~1)];
}
inline uint8_t U(VIDEO_FRAME_INFO_S& f, int x, int y) {
    return Chroma(f)[static_cast<size_t>(y / 2) * f.stVFrame.u32Stride[0] + (x & ~1) + 1];
}

// Every pixel of a frame gets a value from its position (and a salt), so
// any copied block shows where it came from.
inline void Pattern(VIDEO_FRAME_INFO_S& f, int salt) {
    const HI_U32 s = f.stVFrame.u32Stride[0];
    for (HI_U32 y = 0; y < f.stVFrame.u32Height; ++y)
        for (HI_U32 x = 0; x < s; ++x) Luma(f)[y * s + x] = static_cast<uint8_t>(x * 3 + y * 7 + salt);
    for (HI_U32 y = 0; y < f.stVFrame.u32Height / 2; ++y)
        for (HI_U32 x = 0; x < s; ++x) Chroma(f)[y * s + x] = static_cast<uint8_t>(x * 5 + y * 11 + salt + 1);
}

inline void Uniform(VIDEO_FRAME_INFO_S& f, uint8_t y, uint8_t u, uint8_t v) {
    const HI_U32 s = f.stVFrame.u32Stride[0];
    std::fill(Luma(f), Luma(f) + s * f.stVFrame.u32Height, y);
    for (HI_U32 i = 0; i < s * (f.stVFrame.u32Height / 2); i += 2) {
        Chroma(f)[i] = v;
        Chroma(f)[i + 1] = u;
    }
}

// Both planes of {sx, sy, w, h} of `src` equal those of `dst` at (dx, dy);
// y coordinates even.
inline ::testing::AssertionResult SameBlock(VIDEO_FRAME_INFO_S& dst, int dx, int dy, VIDEO_FRAME_INFO_S& src, int sx,
                                            int sy, int w, int h) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (Y(dst, dx + x, dy + y) != Y(src, sx + x, sy + y))
                return ::testing::AssertionFailure() << "luma differs at dst (" << dx + x << "," << dy + y << ")";
    for (int y = 0; y < h; y += 2)
        for (int x = 0; x < w; ++x)
            if (Chroma(dst)[static_cast<size_t>((dy + y) / 2) * dst.stVFrame.u32Stride[0] + dx + x] !=
                Chroma(src)[static_cast<size_t>((sy + y) / 2) * src.stVFrame.u32Stride[0] + sx + x])
                return ::testing::AssertionFailure() << "chroma differs at dst (" << dx + x << "," << dy + y << ")";
    return ::testing::AssertionSuccess();
}

inline std::string RunShell(const std::string& cmd) {
    return box::testing::RunShell(cmd, 0).output;
}

class DrawFixture : public box::testing::BoxTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::testing::StartMediaPlatform({{{platform::testing::kFullPictureBlock, 4}}}));
        savedVoSize_ = g_shell.gVoSize;
        savedOsd_[0] = g_shell.gOsdMaxWidth;
        savedOsd_[1] = g_shell.gOsdMaxHeight;
        g_shell.gVoSize = SIZE_S{kW, kH};
        g_shell.gOsdMaxWidth = 2048;
        g_shell.gOsdMaxHeight = 128;
        ASSERT_EQ(0, HI35xx_VB_PoolInit(kW + 64, kH, 12));
        // Bound as the display loop binds them.
        for (int i = 0; i <= 5; ++i) HI35xx_SetVFrmInfo(&g_compositor.stVoFrmInfo[i], i, kW + 64, kH);
        for (int i = 6; i <= 9; ++i) HI35xx_SetVFrmInfo(&g_compositor.stVoFrmInfo[i], i, g_shell.gOsdMaxWidth, g_shell.gOsdMaxHeight);
        HI35xx_SetVFrmInfo(&g_compositor.stVoFrmInfo[VO_FRAME_GLYPH], VO_FRAME_GLYPH, 1920, 1080);
        HI35xx_SetVFrmInfo(&g_compositor.stVoFrmInfo[VO_FRAME_SD], VO_FRAME_SD, 720, 576);
        char cwd[4096];
        ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
        cwd_ = cwd;
        ASSERT_EQ(0, chdir(root_.path().c_str()));
    }
    void TearDown() override {
        box::SetClock(nullptr);
        if (!cwd_.empty()) {
            EXPECT_EQ(0, chdir(cwd_.c_str()));
        }
        HI35xx_VB_PoolDestroy();
        mpp::ResetPlatform();
        platform::testing::StopMediaPlatform();
        g_shell.gVoSize = savedVoSize_;
        g_shell.gOsdMaxWidth = savedOsd_[0];
        g_shell.gOsdMaxHeight = savedOsd_[1];
    }
    VIDEO_FRAME_INFO_S& F(int i) { return g_compositor.stVoFrmInfo[i]; }

    SIZE_S savedVoSize_{};
    int savedOsd_[2] = {0, 0};
    std::string cwd_;
};

}  // namespace drawtest
