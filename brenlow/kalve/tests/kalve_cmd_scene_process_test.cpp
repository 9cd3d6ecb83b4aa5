// Scenes with the program itself: brenlow started under a sandbox root
// brings its scene polling back, multicasts its steps on the display's own
// 60 Hz frame clock, and answers scene commands put on its command queue
// by a test acting as the front end.

#include <sys/ipc.h>
#include <sys/msg.h>

#include <chrono>
#include <cstring>

#include <gtest/gtest.h>

#include "tests/brenlow_process_harness.h"
#include "kalve/tests/kalve_cmd_fixture.h"
#include "shell/recv_message.h"

namespace {

using brenlow_test::BrenlowProcess;
using kalve_test::Listener;

class SceneProcessTest : public brenlow_test::BrenlowRootTest {
protected:
    // One message on the program's command queue, as the front end puts it.
    void Queue(const std::string& text, int32_t port) { brenlow_test::QueueCommand(root_.path(), text, port); }
};

TEST_F(SceneProcessTest, PollingComesBackAtStartAndScenesAnswerThroughTheQueue) {
    root_.WriteFile("/data/server_data/config_videowall.kalve", "{SetVideoWall;3;1920,1080;0,0,1920,1080}\n");
    root_.WriteFile("/data/server_data/scenes.map",
                    "a | Left | {SetWindows;3} | {SetAudios;3}\n"
                    "b | Right | {SetWindows;3} | {SetAudios;3}\n"
                    "x | Elsewhere | {SetWindows;4} | {SetAudios;4}\n\n");
    root_.WriteFile("/data/server_data/scenes.polling", "{SetScenesPolling;3;1;a,b}\n");
    Listener wall(41234, "224.168.1.1");

    BrenlowProcess brenlow(root_.path(), {"d"});
    ASSERT_TRUE(brenlow.started());
    ASSERT_EQ(wall.Receive(20000), "{CallScene;3;a}") << brenlow.output();
    // b at the next frame-number-0 record, a again one count (60 frames,
    // one second at 60 Hz) after it.
    // Bounds are loose: a sanitizer build on a busy machine keeps its
    // syncs only roughly in time, but never calls the next scene at once.
    ASSERT_EQ(wall.Receive(10000), "{CallScene;3;b}");
    auto b = std::chrono::steady_clock::now();
    ASSERT_EQ(wall.Receive(10000), "{CallScene;3;a}");
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - b).count();
    EXPECT_GE(ms, 500);
    EXPECT_LE(ms, 8000);
    // The other wall's scene was dropped from the file at start.
    EXPECT_EQ(root_.ReadFile("/data/server_data/scenes.map"),
              "a | Left | {SetWindows;3} | {SetAudios;3}\nb | Right | {SetWindows;3} | {SetAudios;3}\n\n");

    Listener front;
    Queue("{SaveScene;3;c,Both}", front.port());
    Queue("{GetSceneNames;3}", front.port());
    EXPECT_EQ(front.Receive(10000), "{GetSceneNames;3;a,Left;b,Right;c,Both}") << brenlow.output();
    // The step a box receives back through its queue calls the scene.
    Queue("{CallScene;3;c}", front.port());
    EXPECT_TRUE(brenlow.WaitForOutput("Scene-cmd1: {SetWindows;3}")) << brenlow.output();

    Queue("{SetScenesPolling;3;0}", front.port());
    Queue("{GetScene;3;c}", front.port());
    EXPECT_EQ(front.Receive(10000), "{GetScene;3;c,Both,{SetWindows;3},{SetAudios;3}}");
    // Stopped: no step for well over a count.
    for (std::string got = wall.Receive(100); got != "<none>"; got = wall.Receive(100)) {
    }
    EXPECT_EQ(wall.Receive(1500), "<none>");
    EXPECT_EQ(root_.ReadFile("/data/server_data/scenes.polling"), "{SetScenesPolling;3;0}\n");
    EXPECT_EQ(brenlow.StopWith(SIGTERM), 1) << brenlow.output();  // a signalled end
}

}  // namespace
