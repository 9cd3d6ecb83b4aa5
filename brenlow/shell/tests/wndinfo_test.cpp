#include "shell/wndinfo.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "shell/global.h"

namespace {

WND_INFO_S Window(int vdchn, int x) {
    WND_INFO_S wnd;
    wnd.s32VdChn = vdchn;
    wnd.strUrl = "rtsp://10.0.0.1/" + std::to_string(vdchn);
    wnd.stCrop = {0, 0, 1920, 1080};
    wnd.stRect = {x, 0, 960, 540};
    return wnd;
}

class WndInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        CopyWndInfoMap(WndInfoMap());
        g_shell.is_newcmd = 0;
    }
};

TEST_F(WndInfoTest, DefaultRecordIsEmpty) {
    WND_INFO_S wnd;
    EXPECT_EQ(wnd.pSource, nullptr);
    EXPECT_EQ(wnd.s32Layer, 0);
    EXPECT_EQ(wnd.s32VdChn, 0);
    EXPECT_TRUE(wnd.strIp.empty());
    EXPECT_TRUE(wnd.strUrl.empty());
    EXPECT_EQ(wnd.stCrop.u32Width, 0u);
    EXPECT_EQ(wnd.stRect.s32X, 0);
}

TEST_F(WndInfoTest, ReceiverCopiesOnlyWhenAskedAndDisplayLoopTakesOnce) {
    std::atomic<bool> jsonFlag{false};
    std::atomic<bool> kalveFlag{false};
    WndInfoMap map{{3, Window(1, 0)}};

    // Nothing changed: nothing handed over.
    EXPECT_FALSE(HandOverWndInfoMap(kalveFlag, WndInfoMap(), true));
    EXPECT_EQ(g_shell.is_newcmd, 0);

    // A JSON change while the box speaks KALVe raises the flag, not a copy.
    jsonFlag = true;
    EXPECT_TRUE(HandOverWndInfoMap(jsonFlag, map, false));
    EXPECT_EQ(g_shell.is_newcmd, 1);
    WndInfoMap taken;
    ASSERT_TRUE(TakeWndInfoMap(jsonFlag, kalveFlag, &taken));
    EXPECT_TRUE(taken.empty());
    EXPECT_FALSE(jsonFlag);
    EXPECT_EQ(g_shell.is_newcmd, 0);
    EXPECT_FALSE(TakeWndInfoMap(jsonFlag, kalveFlag, &taken));

    kalveFlag = true;
    EXPECT_TRUE(HandOverWndInfoMap(kalveFlag, map, true));
    ASSERT_TRUE(TakeWndInfoMap(jsonFlag, kalveFlag, &taken));
    EXPECT_TRUE(SameWndInfoMap(taken, map));
    EXPECT_EQ(taken[3].strUrl, "rtsp://10.0.0.1/1");
}

// The display loop clears the flag of a change made by the next message's
// handler while it takes the previous layout; the receiver must still hand
// the new map over.
TEST_F(WndInfoTest, ChangeWhoseFlagTheDisplayLoopClearedIsNotLost) {
    std::atomic<bool> jsonFlag{false};
    std::atomic<bool> kalveFlag{false};
    WndInfoMap first{{0, Window(0, 0)}};
    kalveFlag = true;
    ASSERT_TRUE(HandOverWndInfoMap(kalveFlag, first, true));

    WndInfoMap second = first;
    second[1] = Window(1, 960);
    kalveFlag = true;  // the handler of the next message
    WndInfoMap taken;
    ASSERT_TRUE(TakeWndInfoMap(jsonFlag, kalveFlag, &taken));  // display loop takes `first`
    EXPECT_TRUE(SameWndInfoMap(taken, first));
    EXPECT_FALSE(kalveFlag);

    EXPECT_TRUE(HandOverWndInfoMap(kalveFlag, second, true));
    ASSERT_TRUE(TakeWndInfoMap(jsonFlag, kalveFlag, &taken));
    EXPECT_TRUE(SameWndInfoMap(taken, second));
}

TEST_F(WndInfoTest, RacingReceiverAndDisplayLoopLoseNoChange) {
    const int kChanges = 5000;
    std::atomic<bool> jsonFlag{false};
    std::atomic<bool> kalveFlag{false};
    std::atomic<bool> receiverDone{false};
    std::atomic<bool> torn{false};
    std::atomic<bool> backwards{false};
    int lastSeen = -1;

    std::thread display([&] {
        WndInfoMap taken;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (TakeWndInfoMap(jsonFlag, kalveFlag, &taken) && !taken.empty()) {
                int a = taken[0].s32VdChn;
                // Both windows are written by one change: a copy never mixes two.
                if (taken[1].s32VdChn != a) torn = true;
                if (a < lastSeen) backwards = true;
                lastSeen = a;
            }
            if (receiverDone && lastSeen == kChanges - 1) return;
            std::this_thread::yield();
        }
    });

    WndInfoMap dispatcherMap;
    for (int i = 0; i < kChanges; ++i) {
        dispatcherMap[0] = Window(i, 0);
        dispatcherMap[1] = Window(i, 960);
        kalveFlag = true;
        HandOverWndInfoMap(kalveFlag, dispatcherMap, true);
        if (i % 64 == 0) std::this_thread::yield();
    }
    receiverDone = true;
    display.join();

    EXPECT_EQ(lastSeen, kChanges - 1);
    EXPECT_FALSE(torn);
    EXPECT_FALSE(backwards);
}

}  // namespace
