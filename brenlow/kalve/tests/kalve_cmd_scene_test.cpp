// Scenes of the video wall: saved, listed, deleted and locked through the
// dispatcher with replies by UDP on loopback; scenes.map as the seat reads
// it; scenes called back onto the wall; and scene polling on the display's
// stepped vertical sync, with its steps caught by a multicast receiver.

#include "kalve/tests/kalve_cmd_fixture.h"

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "box_clock.h"
#include "devices.h"
#include "players/signalsource.h"

namespace kalve_test {
namespace {

const char* const kWall = "{SetVideoWall;3;1920,1080;0,0,1920,1080}";
const char* const kMap = "/data/server_data/scenes.map";
const char* const kPolling = "/data/server_data/scenes.polling";
const char* const kPause = "/data/server_data/spol.pause";

// Two layouts of the wall; nobody serves their streams, which is all the
// window map needs.
const std::string kLayoutA =
    "{SetWindows;3;a,rtsp://127.0.0.1:9/a,0,0,960,540;b,rtsp://127.0.0.1:9/b,960,0,960,540}";
const std::string kAudioA = "{SetAudios;3;0|rtsp://127.0.0.1:9/a}";
const std::string kLayoutB = "{SetWindows;3;c,rtsp://127.0.0.1:9/c,0,0,1920,1080}";

class SceneTest : public KalveCmdTest {
protected:
    void SetUp() override {
        KalveCmdTest::SetUp();
        g_shell.gMCtrllProtocol = 1;
    }
    void TearDown() override { box::SetClock(nullptr); }

    std::unique_ptr<CommandMap_KALVe> Box(const char* wall = kWall) {
        std::unique_ptr<CommandMap_KALVe> map(new CommandMap_KALVe());
        Send(*map, wall);
        return map;
    }

    // The reply to one query, sent back to the query's sender.
    std::string Ask(CommandMap_KALVe& map, const std::string& text, int timeoutMs = 2000) {
        Listener sender;
        From("127.0.0.1", sender.port());
        Send(map, text);
        return sender.Receive(timeoutMs);
    }

    std::string MapFile() { return root_.ReadFile(kMap); }
};

TEST_F(SceneTest, ScenesAreSavedListedReplacedAndDeleted) {
    auto map = Box();
    // No layout yet: the scene holds the empty commands of the own wall.
    EXPECT_EQ(Send(*map, "{SaveScene;3;1,Meeting}"), 1);
    EXPECT_EQ(MapFile(), "1 | Meeting | {SetWindows;3} | {SetAudios;3}\n\n");
    EXPECT_EQ(Ask(*map, "{GetScenes;3}"), "{GetScenes;3;1,Meeting,{SetWindows;3},{SetAudios;3}}");

    Send(*map, kLayoutA);
    Send(*map, kAudioA);
    Send(*map, "{SaveScene;3;2,Two up}");
    Send(*map, "{SaveScene;3;0,First}");
    // An existing key: name and layout replaced, its place kept.
    Send(*map, "{SaveScene;3;1,Board}");
    const std::string line = " | " + kLayoutA + " | " + kAudioA + "\n";
    EXPECT_EQ(MapFile(), "0 | First" + line + "1 | Board" + line + "2 | Two up" + line + "\n");

    EXPECT_EQ(Ask(*map, "{GetSceneNames;3}"), "{GetSceneNames;3;0,First;1,Board;2,Two up}");
    const std::string scene2 = "2,Two up," + kLayoutA + "," + kAudioA;
    EXPECT_EQ(Ask(*map, "{GetScene;3;2}"), "{GetScene;3;" + scene2 + "}");
    EXPECT_EQ(Ask(*map, "{GetScene;3;9}"), "{GetScene;3;9}");
    // A reply address as the extra item takes the reply instead of the sender.
    Listener elsewhere;
    EXPECT_EQ(Ask(*map, "{GetScene;3;2;127.0.0.1," + std::to_string(elsewhere.port()) + "}", 200), "<none>");
    EXPECT_EQ(elsewhere.Receive(), "{GetScene;3;" + scene2 + "}");

    const std::string before = MapFile();
    ClearLog(*map);
    struct Case {
        const char* text;
        int result;
    };
    const Case ignored[] = {
        {"{SaveScene;4;7,Other wall}", 1},
        {"{DeleteScene;4;1}", 1},
        {"{ClearScenes;4}", 1},
        {"{SaveScene;3;7,x,y}", 1},  // three values: nothing, not even a message
        {"{SaveScene;3;7}", 0},      // no comma: a format error
    };
    for (const Case& c : ignored) EXPECT_EQ(Send(*map, c.text), c.result) << c.text;
    EXPECT_EQ(Ask(*map, "{GetScenes;4}", 200), "<none>");
    Flush(*map);
    EXPECT_EQ(Count("KALVe CMD Format Error!"), 1u);
    EXPECT_EQ(MapFile(), before);

    // An unknown key is reported; the others are still removed.
    Send(*map, "{DeleteScene;3;a,2,0}");
    Flush(*map);
    EXPECT_TRUE(log_.Contains("The scene(a) was not found"));
    EXPECT_EQ(MapFile(), "1 | Board" + line + "\n");
    EXPECT_EQ(Ask(*map, "{GetSceneNames;3}"), "{GetSceneNames;3;1,Board}");

    Send(*map, "{ClearScenes;3}");
    EXPECT_EQ(MapFile(), "\n");
    EXPECT_EQ(Ask(*map, "{GetScenes;3}"), "{GetScenes;3}");
    EXPECT_EQ(Ask(*map, "{GetSceneNames;3}"), "{GetSceneNames;3}");
}

TEST_F(SceneTest, ALockOfNSecondsRefusesEditsForNPlus30) {
    box::FakeClock clock;
    box::SetClock(&clock);
    auto map = Box();
    EXPECT_EQ(Ask(*map, "{GetSceneState;3}"), "{GetSceneState;3;0}");

    Send(*map, "{SetSceneState;3;5}");
    EXPECT_EQ(Ask(*map, "{GetSceneState;3}"), "{GetSceneState;3;5}");
    clock.Advance(2000);
    EXPECT_EQ(Ask(*map, "{GetSceneState;3}"), "{GetSceneState;3;3}");
    clock.Advance(3000);
    EXPECT_EQ(Ask(*map, "{GetSceneState;3}"), "{GetSceneState;3;0}");

    ClearLog(*map);
    clock.Advance(29000);  // 34 s after the lock
    Send(*map, "{SaveScene;3;1,Late}");
    Flush(*map);
    EXPECT_EQ(Count("Operate Error!"), 1u);
    EXPECT_TRUE(map->Scenes().empty());
    EXPECT_FALSE(root_.Exists(kMap) && MapFile() != "\n");
    clock.Advance(1000);  // 35 s
    Send(*map, "{SaveScene;3;1,Late}");
    EXPECT_EQ(map->Scenes().count("1"), 1u);

    // A text that is no number clears the lock at once.
    Send(*map, "{SetSceneState;3;20}");
    Send(*map, "{SetSceneState;3;soon}");
    Send(*map, "{SaveScene;3;2,Now}");
    EXPECT_EQ(map->Scenes().count("2"), 1u);

    // A lock of 0 still holds for 30 s, against every edit.
    Send(*map, "{SetSceneState;3;0}");
    ClearLog(*map);
    Send(*map, "{ClearScenes;3}");
    Send(*map, "{DeleteScene;3;1}");
    Send(*map, "{SaveScene;3;3,Three}");
    Flush(*map);
    EXPECT_EQ(Count("Operate Error!"), 3u);
    EXPECT_EQ(map->Scenes().size(), 2u);
    clock.Advance(30000);
    Send(*map, "{ClearScenes;3}");
    EXPECT_TRUE(map->Scenes().empty());
    EXPECT_EQ(MapFile(), "\n");
}

TEST_F(SceneTest, TheMapKeepsTheOwnWallsScenesAtStart) {
    root_.WriteFile("/data/server_data/config_videowall.kalve", std::string(kWall) + "\n");
    const std::string half = "3 | Half | " + kLayoutB + " | ";
    root_.WriteFile(kMap,
                    "1 | Own | {SetWindows;3} | {SetAudios;3}\n"
                    "2 | Other wall | {SetWindows;4} | {SetAudios;4}\n" +
                        half + "{SetAudios;4}\n"
                        "not a scene\n"
                        "1 | Later duplicate | {SetWindows;3} | {SetAudios;3}\n"
                        "4 | No audio | {SetWindows;3} | \n"
                        "5 | Three fields | {SetWindows;3}\n"
                        "\n");
    const std::string kept = "1 | Own | {SetWindows;3} | {SetAudios;3}\n" + half + "\n4 | No audio | {SetWindows;3} | \n\n";
    {
        CommandMap_KALVe map;
        Flush(map);
        EXPECT_EQ(Count("KALVe CMD Format Error!"), 2u);
        EXPECT_EQ(MapFile(), kept);
        auto scenes = map.Scenes();
        ASSERT_EQ(scenes.size(), 3u);
        EXPECT_EQ(scenes["1"].name, "Own");
        EXPECT_EQ(scenes["3"].windows, kLayoutB);
        EXPECT_EQ(scenes["3"].audios, "");

        // A scene without audio replays its windows only.
        ClearLog(map);
        Send(map, "{CallScene;3;3}");
        Flush(map);
        EXPECT_TRUE(log_.Contains("Scene-cmd1: " + kLayoutB));
        EXPECT_EQ(Count("Scene-cmd2"), 0u);
        EXPECT_EQ(map.WindowsText(), kLayoutB);
    }
    // Written with an empty audio field, the scene reads back as it was.
    {
        CommandMap_KALVe map;
        EXPECT_EQ(map.Scenes().size(), 3u);
        EXPECT_EQ(MapFile(), kept);
    }
    // An empty map is rewritten as a single line feed; a missing one is
    // not created.
    root_.WriteFile(kMap, "");
    { CommandMap_KALVe map; }
    EXPECT_EQ(MapFile(), "\n");
    ASSERT_EQ(unlink(root_.Host(kMap).c_str()), 0);
    { CommandMap_KALVe map; }
    EXPECT_FALSE(root_.Exists(kMap));
}

TEST_F(SceneTest, KeysNamesAndLayoutsThatWouldBreakTheMapAreRefused) {
    auto map = Box();
    Send(*map, kLayoutA);
    Send(*map, "{SaveScene;3;1,Good}");
    const std::string before = MapFile();

    const std::string key64(64, 'k');
    const std::vector<std::string> refused = {
        "{SaveScene;3;\"a\nb\",Name}",
        "{SaveScene;3;\"a\rb\",Name}",
        "{SaveScene;3;k,\"Name\nInjected | {SetWindows;3} | {SetAudios;3}\"}",
        "{SaveScene;3;k,\"x | y\"}",
        "{SaveScene;3;\"k | 9\",Name}",
        "{SaveScene;3;k,\"Name |\"}",
        "{SaveScene;3;\"k |\",Name}",
        "{SaveScene;3;" + key64 + "k,Name}",
        "{SaveScene;3;k," + std::string(129, 'n') + "}",
    };
    for (const std::string& text : refused) {
        Send(*map, text);
        EXPECT_EQ(MapFile(), before) << text;
        EXPECT_EQ(map->Scenes().size(), 1u) << text;
    }
    // The longest key and name fit; a bar inside a field does no harm.
    Send(*map, "{SaveScene;3;" + key64 + "," + std::string(128, 'n') + "}");
    Send(*map, "{SaveScene;3;2|3,A|B}");
    EXPECT_EQ(map->Scenes().size(), 3u);

    // A layout whose URL holds the separator cannot be kept as a scene.
    const std::string stored = MapFile();
    Send(*map, "{SetWindows;3;a,\"rtsp://127.0.0.1:9/a | b\",0,0,100,100}");
    ASSERT_NE(map->WindowsText().find(" | "), std::string::npos);
    Send(*map, "{SaveScene;3;4,Broken}");
    EXPECT_EQ(MapFile(), stored);

    // Nor can a polling list with a line break reach its file.
    Send(*map, "{SetScenesPolling;3;1;1,2}");
    const std::string polling = root_.ReadFile(kPolling);
    EXPECT_EQ(Send(*map, "{SetScenesPolling;3;1;\"1\n{ClearScenes;3}\",2}"), 0);
    EXPECT_EQ(root_.ReadFile(kPolling), polling);
    Send(*map, "{SetScenesPolling;3;0}");
    map.reset();

    // What survived reads back whole.
    CommandMap_KALVe again;
    EXPECT_EQ(again.Scenes().size(), 3u);
    EXPECT_EQ(MapFile(), stored);
}

TEST_F(SceneTest, TheMapIsReplacedWholeAndAFailedWriteKeepsTheOldFile) {
    auto map = Box();
    Send(*map, "{SaveScene;3;1,One}");
    // A second name for the old file: a rewrite in place would change it.
    const std::string old = root_.Host("/data/server_data/old.map");
    ASSERT_EQ(link(root_.Host(kMap).c_str(), old.c_str()), 0);
    Send(*map, "{SaveScene;3;2,Two}");
    EXPECT_EQ(root_.ReadFile("/data/server_data/old.map"), "1 | One | {SetWindows;3} | {SetAudios;3}\n\n");
    EXPECT_EQ(MapFile(),
              "1 | One | {SetWindows;3} | {SetAudios;3}\n2 | Two | {SetWindows;3} | {SetAudios;3}\n\n");
    EXPECT_FALSE(root_.Exists("/data/server_data/scenes.map.tmp"));

    // The file cannot be written: the table goes on, the old file stays.
    const std::string written = MapFile();
    ASSERT_EQ(mkdir(root_.Host("/data/server_data/scenes.map.tmp").c_str(), 0755), 0);
    ClearLog(*map);
    Send(*map, "{SaveScene;3;3,Three}");
    Flush(*map);
    EXPECT_TRUE(log_.Contains("Write Error!(/data/server_data/scenes.map)"));
    EXPECT_EQ(MapFile(), written);
    EXPECT_EQ(map->Scenes().size(), 3u);
}

TEST_F(SceneTest, CallingASceneShowsItsLayoutAsSetWindowsWould) {
    auto map = Box();
    Send(*map, kLayoutA);
    Send(*map, kAudioA);
    Send(*map, "{SaveScene;3;a,Two up}");
    Send(*map, "{SetAudios;3}");
    Send(*map, kLayoutB);
    Send(*map, "{SaveScene;3;b,Full}");
    ASSERT_EQ(map->wndinfomap_.size(), 1u);

    map->b_wndchanged_ = false;
    EXPECT_EQ(Send(*map, "{CallScene;3;a}"), 1);
    EXPECT_TRUE(map->b_wndchanged_);
    EXPECT_EQ(map->WindowsText(), kLayoutA);
    EXPECT_EQ(map->AudiosText(), kAudioA);
    ASSERT_EQ(map->wndinfomap_.size(), 2u);
    EXPECT_EQ(map->wndinfomap_.at(0).strUrl, "rtsp://127.0.0.1:9/a");
    EXPECT_EQ(map->wndinfomap_.at(1).strUrl, "rtsp://127.0.0.1:9/b");
    EXPECT_EQ(map->wndinfomap_.at(1).stRect.s32X, 960);
    unsigned withAudio = 0;
    for (const auto& s : map->Signals())
        if (s.second->b_audio_) {
            ++withAudio;
            EXPECT_EQ(s.second->url_, "rtsp://127.0.0.1:9/a");
        }
    EXPECT_EQ(withAudio, 1u);

    map->b_wndchanged_ = false;
    Send(*map, "{CallScene;3;b}");
    EXPECT_TRUE(map->b_wndchanged_);
    ASSERT_EQ(map->wndinfomap_.size(), 1u);
    EXPECT_EQ(map->wndinfomap_.at(0).strUrl, "rtsp://127.0.0.1:9/c");
    // Saved with no audio set, the scene's empty audio command clears it.
    EXPECT_EQ(map->Scenes()["b"].audios, "{SetAudios;3}");
    EXPECT_EQ(map->AudiosText(), "");
    for (const auto& s : map->Signals()) EXPECT_FALSE(s.second->b_audio_);

    // Unknown scene or another wall: the wall stays as it is.
    ClearLog(*map);
    map->b_wndchanged_ = false;
    Send(*map, "{CallScene;3;zz}");
    Send(*map, "{CallScene;4;a}");
    Flush(*map);
    EXPECT_TRUE(log_.Contains("The scene(zz) was not found"));
    EXPECT_FALSE(map->b_wndchanged_);
    EXPECT_EQ(map->WindowsText(), kLayoutB);
}

TEST_F(SceneTest, ASeatBoxTellsItsSeatAboutOtherWallsScenes) {
    auto map = Box("{SetVideoWall;100;1920,1080;0,0,1920,1080}");
    Listener seat(41237);
    Send(*map, "{SaveScene;7;1,x}");
    EXPECT_EQ(seat.Receive(), "Scene:7");
    Send(*map, "{DeleteScene;8;1}");
    EXPECT_EQ(seat.Receive(), "Scene:8");
    Send(*map, "{CallScene;5;1}");
    EXPECT_EQ(seat.Receive(), "Panel:5");
    Send(*map, "{ClearScenes;9}");
    EXPECT_EQ(seat.Receive(200), "<none>");
    EXPECT_TRUE(map->Scenes().empty());
    // A refusing lock on the own wall is told too.
    Send(*map, "{SetSceneState;100;5}");
    Send(*map, "{SaveScene;100;1,x}");
    EXPECT_EQ(seat.Receive(), "Scene:100");
    EXPECT_TRUE(map->Scenes().empty());
}

// ---- polling on the stepped display sync ----

class PollingTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        platform::SetVsyncManual(true);
    }
    void TearDown() override {
        platform::SetVsyncManual(false);
        SceneTest::TearDown();
    }

    // A box with the scenes a and b (and their layouts) stored.
    std::unique_ptr<CommandMap_KALVe> BoxWithScenes() {
        auto map = Box();
        Send(*map, kLayoutA);
        Send(*map, "{SaveScene;3;a,Two up}");
        Send(*map, kLayoutB);
        Send(*map, "{SaveScene;3;b,Full}");
        return map;
    }

    // One sync, and the polling thread done with it (or ended).
    bool Step(const CommandMap_KALVe& map) {
        unsigned seen = map.ScenesPollingReads();
        platform::StepVsync(platform::VsyncLine::kDisplay);
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (map.ScenesPollingReads() == seen && map.ScenesPollingAlive()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }
    bool Steps(const CommandMap_KALVe& map, int n) {
        for (int i = 0; i < n; ++i)
            if (!Step(map)) return false;
        return true;
    }
    // The first record the thread gets once it has opened the device.
    bool FirstStep(const CommandMap_KALVe& map) {
        for (int i = 0; i < 50; ++i) {
            unsigned seen = map.ScenesPollingReads();
            platform::StepVsync(platform::VsyncLine::kDisplay);
            auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
            while (std::chrono::steady_clock::now() < end) {
                if (map.ScenesPollingReads() != seen) return true;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
        return false;
    }
    // Syncs until the device's next frame-number-0 record, that one included.
    static int ToFrameZero() { return static_cast<int>((60 - platform::VsyncCount(platform::VsyncLine::kDisplay) % 60) % 60) + 1; }

    // Steps n syncs and expects the step datagram with the last one only.
    void ExpectStepAfter(const CommandMap_KALVe& map, Listener& wall, int n, const std::string& text) {
        ASSERT_TRUE(Steps(map, n - 1));
        EXPECT_EQ(wall.Receive(30), "<none>") << "early, expecting " << text;
        ASSERT_TRUE(Step(map));
        EXPECT_EQ(wall.Receive(), text);
    }
    bool WaitEnded(const CommandMap_KALVe& map) {
        for (int i = 0; i < 500 && map.ScenesPollingAlive(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return !map.ScenesPollingAlive();
    }
};

TEST_F(PollingTest, ScenesAreCalledInTurnOnTheFrameClock) {
    auto map = BoxWithScenes();
    Listener wall(41234, "224.168.1.1");
    EXPECT_EQ(Send(*map, "{SetScenesPolling;3;1;a,b}"), 1);
    EXPECT_EQ(root_.ReadFile(kPolling), "{SetScenesPolling;3;1;a,b}\n");
    EXPECT_TRUE(map->ScenesPollingAlive());

    // The first scene at the first record, each next one a count later:
    // a count is one frame-number-0 record, once every 60 syncs.
    ASSERT_TRUE(FirstStep(*map));
    EXPECT_EQ(wall.Receive(), "{CallScene;3;a}");
    ExpectStepAfter(*map, wall, ToFrameZero(), "{CallScene;3;b}");
    ExpectStepAfter(*map, wall, 60, "{CallScene;3;a}");

    // The step a box receives calls the scene onto its wall.
    Send(*map, "{CallScene;3;a}");
    EXPECT_EQ(map->WindowsText(), kLayoutA);
    EXPECT_EQ(map->wndinfomap_.size(), 2u);

    // Held: no step however long; let go: the next one period + 1 counts on.
    Send(*map, "{PauseScenesPolling;3;1}");
    EXPECT_TRUE(map->ScenesPollingPaused());
    EXPECT_EQ(root_.ReadFile(kPause), "{PauseScenesPolling;3;1}\n");
    ASSERT_TRUE(Steps(*map, 150));
    EXPECT_EQ(wall.Receive(30), "<none>");
    Send(*map, "{PauseScenesPolling;3;0}");
    ExpectStepAfter(*map, wall, ToFrameZero() + 60, "{CallScene;3;b}");

    // Another value leaves the hold as it is, and is still written.
    Send(*map, "{PauseScenesPolling;3;2}");
    EXPECT_FALSE(map->ScenesPollingPaused());
    EXPECT_EQ(root_.ReadFile(kPause), "{PauseScenesPolling;3;2}\n");

    // A second start is refused; the running list goes on, the file holds
    // the new command for the next start.
    ClearLog(*map);
    Send(*map, "{SetScenesPolling;3;2;b,a}");
    Flush(*map);
    EXPECT_TRUE(log_.Contains("Scene polling has been started. If it is repeated, close the current polling first"));
    EXPECT_EQ(root_.ReadFile(kPolling), "{SetScenesPolling;3;2;b,a}\n");
    ExpectStepAfter(*map, wall, ToFrameZero(), "{CallScene;3;a}");

    // Period 0 stops it, and lifts the hold in its file.
    Send(*map, "{PauseScenesPolling;3;1}");
    Send(*map, "{SetScenesPolling;3;0}");
    EXPECT_FALSE(map->ScenesPollingAlive());
    EXPECT_FALSE(map->ScenesPollingPaused());
    EXPECT_EQ(root_.ReadFile(kPause), "{PauseScenesPolling;3;0}\n");
    EXPECT_EQ(root_.ReadFile(kPolling), "{SetScenesPolling;3;0}\n");
    platform::StepVsync(platform::VsyncLine::kDisplay, 120);
    EXPECT_EQ(wall.Receive(50), "<none>");
}

// A display that has stopped delivers no sync at all: the command that
// stops polling still returns, since the thread blocked on the device looks
// at its run flag by itself.
TEST_F(PollingTest, StoppingNeverWaitsForASyncThatDoesNotCome) {
    auto map = BoxWithScenes();
    Send(*map, "{SetScenesPolling;3;1;a,b}");
    ASSERT_TRUE(FirstStep(*map));  // the thread is at the device
    const unsigned reads = map->ScenesPollingReads();
    int result = -1;
    ASSERT_TRUE(SendReturnsWithin(map, "{SetScenesPolling;3;0}", 30000, &result))
        << "stopping polling waits for a sync that never comes";
    EXPECT_EQ(result, 1);
    EXPECT_FALSE(map->ScenesPollingAlive());
    EXPECT_EQ(map->ScenesPollingReads(), reads);
}

TEST_F(PollingTest, PollingEndsWhenFewerThanTwoScenesAreCalled) {
    auto map = BoxWithScenes();
    Listener wall(41234, "224.168.1.1");
    // Only a is stored: it is called once, and the pass ends the thread.
    Send(*map, "{SetScenesPolling;3;1;a,zz}");
    ASSERT_TRUE(FirstStep(*map));
    EXPECT_EQ(wall.Receive(), "{CallScene;3;a}");
    ASSERT_TRUE(Steps(*map, ToFrameZero()));
    EXPECT_TRUE(WaitEnded(*map));
    EXPECT_EQ(wall.Receive(30), "<none>");

    // The handle stays until a stop; then polling starts again.
    ClearLog(*map);
    Send(*map, "{SetScenesPolling;3;1;a,b}");
    Flush(*map);
    EXPECT_TRUE(log_.Contains("Scene polling has been started."));
    Send(*map, "{SetScenesPolling;3;0}");
    Send(*map, "{SetScenesPolling;3;-3;a,b}");
    EXPECT_TRUE(WaitEnded(*map));
    Send(*map, "{SetScenesPolling;3;0}");

    // A single key is refused, yet kept in the file.
    ClearLog(*map);
    EXPECT_EQ(Send(*map, "{SetScenesPolling;3;1;a}"), 0);
    Flush(*map);
    EXPECT_EQ(Count("KALVe CMD Format Error!"), 1u);
    EXPECT_EQ(root_.ReadFile(kPolling), "{SetScenesPolling;3;1;a}\n");
    EXPECT_FALSE(map->ScenesPollingAlive());

    // Another wall, or the JSON dialect in charge: no polling.
    Send(*map, "{SetScenesPolling;4;1;a,b}");
    EXPECT_EQ(root_.ReadFile(kPolling), "{SetScenesPolling;3;1;a}\n");
    g_shell.gMCtrllProtocol = 0;
    ClearLog(*map);
    Send(*map, "{SetScenesPolling;3;1;a,b}");
    Flush(*map);
    EXPECT_TRUE(log_.Contains("Scene polling has been started."));
    EXPECT_FALSE(map->ScenesPollingAlive());
}

TEST_F(PollingTest, HoldAndPollingComeBackAtStart) {
    {
        auto map = BoxWithScenes();
        Send(*map, "{PauseScenesPolling;3;1}");
        Send(*map, "{SetScenesPolling;3;1;b,a}");
        ASSERT_TRUE(map->ScenesPollingAlive());
    }
    CommandMap_KALVe map;
    EXPECT_TRUE(map.ScenesPollingPaused());
    EXPECT_FALSE(map.ScenesPollingAlive());
    Listener wall(41234, "224.168.1.1");
    map.LoadInitialMediaKALVe();
    EXPECT_TRUE(map.ScenesPollingAlive());
    ASSERT_TRUE(FirstStep(map));
    ASSERT_TRUE(Steps(map, 130));
    EXPECT_EQ(wall.Receive(30), "<none>");
    Send(map, "{PauseScenesPolling;3;0}");
    ExpectStepAfter(map, wall, ToFrameZero() + 60, "{CallScene;3;b}");
}

}  // namespace
}  // namespace kalve_test
