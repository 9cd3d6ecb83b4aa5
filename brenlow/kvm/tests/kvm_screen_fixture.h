#pragma once

// The seat box's screen on the software platform, stepped one output frame
// at a time by the suite: every area's state fresh, a w x h output, this
// box the clock master without decode channels, a seat of one box, and the
// seat's drawing frames full size as in KVM mode. Each suite binds and
// fills the frames it draws on; the state is fresh again after each test.

#include <gtest/gtest.h>

#include "tests/comp_platform_fixture.h"
#include "shell/global.h"
#include "compositor/hi_lowlatency.h"
#include "compositor/hi_lowlatency_draw.h"
#include "media/hi_lowlatency_frame.h"
#include "kvm/kvm.h"
#include "kvm/kvm_data.h"
#include "kvm/kvm_screen.h"
#include "kvm/kvm_seat.h"

namespace kvmtest {

class KvmScreenFixture : public comp_test::PlatformTest {
protected:
    // Call from SetUp, after PlatformTest::SetUp, inside
    // ASSERT_NO_FATAL_FAILURE.
    void StartScreen(HI_U32 w, HI_U32 h) {
        FreshState();
        g_shell.gVoSize = SIZE_S{w, h};
        g_shell.gb_master = 1;
        g_shell.gVdecChnMax = 0;
        KvmSeatSetForScreen(1, 1, false, false);
        g_shell.gOsdMaxWidth = 1920;
        g_shell.gOsdMaxHeight = 1080;
        ASSERT_EQ(0, HI35xx_VB_PoolInit(w + 64, h, 12));
        HI35xx_SetVFrmInfo(&g_compositor.stVoFrmInfo[0], 0, w + 64, h);
    }
    void TearDown() override {
        FreshState();
        PlatformTest::TearDown();
    }

private:
    static void FreshState() {
        g_shell.Reset();
        // The display loop's part that the seat's screen reads.
        g_compositor.Reset();
        g_seat.Reset();
    }
};

}  // namespace kvmtest
