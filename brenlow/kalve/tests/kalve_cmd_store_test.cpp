// The KALVe media layout store: media.kalve written once, 2 to 4 s after a
// burst of changes, SaveMedia, the single-command files and the replay of
// all of them by the next dispatcher.

#include "kalve/tests/kalve_cmd_fixture.h"

#include <chrono>
#include <thread>

#include "box_clock.h"

namespace kalve_test {
namespace {

const char* const kWall = "{SetVideoWall;3;3840,1080;1920,0,1920,1080}";
const char* const kLayout = "{SetWindows;3;a,rtsp://127.0.0.1:9/a,0,0,3840,1080;b,rtsp://127.0.0.1:9/b,2000,100,400,300}";

class StoreTest : public KalveCmdTest {
protected:
    void TearDown() override { box::SetClock(nullptr); }

    // Moves the fake clock on and waits until the autosave thread has
    // looked at the new time.
    void Advance(const CommandMap_KALVe& map, box::FakeClock& clock, int ms) {
        clock.Advance(ms);
        unsigned seen = map.AutosaveLooks();
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (map.AutosaveLooks() < seen + 2 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
};

TEST_F(StoreTest, ABurstIsSavedOnceTwoToFourSecondsAfterItsLastChange) {
    box::FakeClock clock;
    box::SetClock(&clock);
    {
        CommandMap_KALVe map;
        Send(map, kWall);
        int64_t last = 0;
        for (int i = 0; i < 3; ++i) {
            Send(map, kLayout);
            last = clock.NowMs();
            Advance(map, clock, 1000);
        }
        int64_t savedAt = -1;
        for (int step = 0; step < 20 && savedAt < 0; ++step) {
            if (root_.Exists("/data/media.kalve")) savedAt = clock.NowMs();
            else Advance(map, clock, 250);
        }
        ASSERT_GE(savedAt, 0) << "media.kalve never written";
        EXPECT_GE(savedAt - last, 2000);
        EXPECT_LE(savedAt - last, 4000);
        EXPECT_EQ(root_.ReadFile("/data/media.kalve"), std::string(kLayout) + "\n");

        // Quiet periods write nothing more.
        for (int i = 0; i < 5; ++i) Advance(map, clock, 1000);
        Flush(map);
        EXPECT_EQ(Count("save media.kalve config succeed"), 1u);
    }
}

TEST_F(StoreTest, SaveMediaWritesAtOnceForTheOwnWallOnly) {
    CommandMap_KALVe map;
    Send(map, kWall);
    Send(map, kLayout);
    Send(map, "{SetAudios;3;0|rtsp://127.0.0.1:9/a}");
    Send(map, "{SaveMedia;4}");
    EXPECT_FALSE(root_.Exists("/data/media.kalve"));
    Send(map, "{SaveMedia;3}");
    EXPECT_EQ(root_.ReadFile("/data/media.kalve"),
              std::string(kLayout) + "\n{SetAudios;3;0|rtsp://127.0.0.1:9/a}\n");
    // The wall identity has a file of its own, written as split.
    EXPECT_EQ(root_.ReadFile("/data/server_data/config_videowall.kalve"), std::string(kWall) + "\n");
    Send(map, "{SetVideoWall;\"3\";1,2;0,0,1920,1080}");
    EXPECT_EQ(root_.ReadFile("/data/server_data/config_videowall.kalve"), "{SetVideoWall;3;1,2;0,0,1920,1080}\n");
}

TEST_F(StoreTest, ARestartedDispatcherComesBackWithTheLayout) {
    WndInfoMap before;
    {
        CommandMap_KALVe map;
        Send(map, kWall);
        Send(map, kLayout);
        Send(map, "{SaveMedia;3}");
        before = map.wndinfomap_;
    }
    // CR LF line ends and a line of an unknown header do not stop the replay.
    std::string media = root_.ReadFile("/data/media.kalve");
    root_.WriteFile("/data/media.kalve", "{Bogus;1}\r\n" + media.substr(0, media.size() - 1) + "\r\n");

    CommandMap_KALVe map;
    EXPECT_EQ(map.WallId(), "3");
    EXPECT_EQ(map.OwnRect().s32X, 1920);
    EXPECT_TRUE(map.wndinfomap_.empty());
    EXPECT_EQ(map.LoadInitialMediaKALVe(), 1);
    EXPECT_EQ(map.WindowsText(), kLayout);
    EXPECT_TRUE(SameWndInfoMap(map.wndinfomap_, before));
    EXPECT_EQ(map.wndinfomap_.size(), 2u);
    Flush(map);
    EXPECT_TRUE(log_.Contains("(Bogus)Invalid KALVe CMD Header!"));
}

}  // namespace
}  // namespace kalve_test
