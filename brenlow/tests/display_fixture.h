#pragma once

// Test fixture of the display path: a w x h monitor on the software
// platform's output, the low-latency display loop run on a thread of its
// own, and VPSS groups standing in for the windows' scalers.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "tests/comp_platform_fixture.h"
#include "compositor/hi_lowlatency.h"
#include "compositor/hi_lowlatency_draw.h"
#include "compositor/hi_lowlatency_window.h"
#include "mpi_vo.h"
#include "mpi_vpss.h"
#include "singleton.h"
#include "shell/display_hooks.h"
#include "shell/software_config.h"

namespace display_test {

template <typename Pred>
bool WaitUntil(Pred pred, int ms = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class DisplayLoopTest : public comp_test::PlatformTest {
protected:
    DisplayLoopTest(HI_U32 w, HI_U32 h) : w_(w), h_(h) {}

    void SetUp() override {
        g_shell.Reset();
        g_compositor.Reset();
        PlatformTest::SetUp();
        g_shell.gVoSize = {w_, h_};
        g_shell.gSyncCompensation = 0;
        ASSERT_EQ(0, HI35xx_VB_PoolInit(w_ + 64, h_, 12));
        VO_PUB_ATTR_S pub{};
        pub.enIntfType = VO_INTF_HDMI;
        pub.enIntfSync = VO_OUTPUT_1080P60;
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VO_SetPubAttr(0, &pub));
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VO_Enable(0));
        VO_VIDEO_LAYER_ATTR_S layer{};
        layer.stDispRect = {0, 0, w_, h_};
        layer.stImageSize = {w_, h_};
        layer.u32DispFrmRt = 60;
        layer.enPixFormat = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VO_SetVideoLayerAttr(0, &layer));
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VO_EnableVideoLayer(0));
        auto config = Singleton<SoftwareConfig>::instance();
        config->SetConfig(SoftwareConfig::kTickModule, std::string("master"));
        config->SetConfig(SoftwareConfig::kNoSignalColor, std::string("0x0000FF"));
        config->SetConfig(SoftwareConfig::kBaseMapModel, std::string("pure"));
        config->SetConfig(SoftwareConfig::kBackgroundColour, std::string("0x00FF00"));
        config->SetConfig(SoftwareConfig::kSyncCntDown, std::string("0"));
        config->SetConfig(SoftwareConfig::kEnBootLogo, std::string("0"));
        config->SetConfig(SoftwareConfig::kEnLoopOut, std::string("0"));
        config->SetConfig(SoftwareConfig::kOsdDebug, std::string("0"));
    }
    void TearDown() override {
        Stop();
        PlatformTest::TearDown();
    }
    void MakeGroup(int layer, HI_U32 w, HI_U32 h) {
        ASSERT_NO_FATAL_FAILURE(comp_test::StartLayerScaler(layer, w, h));
        ASSERT_EQ(0, SetVPSSWindow(kLayerGrpBase + layer, RECT_S{0, 0, w, h}, RECT_S{0, 0, w, h}, 16, 16));
    }
    void Start() {
        InstallDisplayLoopHooks();
        loop_ = std::thread([this] { result_ = RunLowLatencyShow(); });
        running_ = true;
        ASSERT_TRUE(WaitUntil([] { return LowLatencyStarted(); }));
    }
    void Stop() {
        if (!running_) return;
        g_compositor.is_finishthd = 1;
        loop_.join();
        running_ = false;
        EXPECT_TRUE(WaitUntil([] { return LowLatencyLiveFeeders() == 0; }));
        g_compositor.is_finishthd = 0;
    }
    void Sync() {
        uint64_t before = LowLatencyFrameCount();
        platform::StepVsync(platform::VsyncLine::kDisplay, 1);
        ASSERT_TRUE(WaitUntil([&] { return LowLatencyFrameCount() > before; }));
    }
    uint8_t Shown(int x, int y) { return comp_test::Y(g_compositor.stVoFrmInfo[VO_FRAME_DISPLAY], x, y); }

    HI_U32 w_;
    HI_U32 h_;
    std::thread loop_;
    bool running_ = false;
    int result_ = 0;
};

}  // namespace display_test
