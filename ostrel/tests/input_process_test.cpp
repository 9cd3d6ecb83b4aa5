// The encoder program following its HDMI input: the simulated receiver
// played from outside the program (box-hdmi-input), the pipeline and RTSP
// sessions rebuilt for the new format while a client plays, and the
// picture going from the no-signal background to the live input.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "stream_probe.h"
#include "testing/program_process.h"
#include "testing/temp_root.h"

namespace {

const int kStartMs = 60000;
const char* const kRunning = "venc=2, maxfd=";

using ostrel_testing::Luma4x4;
using ostrel_testing::Numbers;
using ostrel_testing::Probe;

int Spread(const std::vector<int>& v) {
    int lo = 255, hi = 0;
    for (int x : v) {
        lo = std::min(lo, x);
        hi = std::max(hi, x);
    }
    return v.empty() ? 0 : hi - lo;
}

class InputProcessTest : public box::testing::BoxTest {
protected:
    // The tool with the box's root, as a script outside the program runs it.
    int HdmiInput(const std::string& args) {
        const std::string tool = std::string(getenv("BOX_BUILD_DIR")) + "/platform/box-hdmi-input";
        return system((tool + " --root " + root_.path() + " " + args + " >/dev/null 2>&1").c_str());
    }
};

TEST_F(InputProcessTest, HdmiSourcePlayedFromOutsideRebuildsWhileAClientPlays) {
    root_.WriteFile("/version/hardware_info", "{\"board\":\"KTPB2301fd_100_V1\"}");
    box::testing::ProgramProcess ostrel("ostrel/ostrel", root_.path());
    ASSERT_TRUE(ostrel.WaitForOutput(kRunning, kStartMs)) << ostrel.output();
    EXPECT_FALSE(root_.Exists("/tmp/vi0"));

    // No input reported yet: the no-signal background, one colour.
    std::vector<int> before = Numbers(Luma4x4("-rtsp_transport tcp -i rtsp://127.0.0.1:554/0"));
    ASSERT_EQ(before.size(), 16u);
    EXPECT_LT(Spread(before), 12);

    // A client plays the main stream when the format changes.
    std::thread player([] {
        ostrel_testing::Run("timeout 30 ffmpeg -v error -rtsp_transport tcp -i rtsp://127.0.0.1:554/0 -f null -");
    });
    std::this_thread::sleep_for(std::chrono::seconds(2));

    // Until the program listens, the tool finds no receiver; then one record.
    bool sent = false;
    for (int i = 0; i < 300 && !sent; ++i) {
        sent = HdmiInput("1280 720 60") == 0;
        if (!sent) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(sent);
    ASSERT_TRUE(ostrel.WaitForOutput(
        "#############IT66021FN message:width:1280 height:720 frameRate:60 scanMode:0 audioSampleRate:48000", 30000))
        << ostrel.output();
    for (int i = 0; i < 300 && root_.ReadFile("/tmp/vi0") != "VI0:1280*720@60P\n"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(root_.ReadFile("/tmp/vi0"), "VI0:1280*720@60P\n");
    player.join();

    // A client reconnecting finds the sessions again, at the new size, with
    // the live input.
    std::string probe;
    for (int i = 0; i < 5 && probe.find("width=1280|height=720") == std::string::npos; ++i)
        probe = Probe("rtsp://127.0.0.1:554/0");
    EXPECT_NE(probe.find("codec_name=h264|width=1280|height=720"), std::string::npos) << probe;
    std::vector<int> after = Numbers(Luma4x4("-rtsp_transport tcp -i rtsp://127.0.0.1:554/0"));
    ASSERT_EQ(after.size(), 16u);
    EXPECT_GT(Spread(after), 40);
    EXPECT_NE(root_.ReadFile("/data/venc.ini").find("kChn0_SrcFrmRate=60"), std::string::npos);

    // The source unplugged: the background again after the second record.
    ASSERT_EQ(HdmiInput("none"), 0);
    ASSERT_EQ(HdmiInput("none"), 0);
    for (int i = 0; i < 300 && root_.ReadFile("/tmp/vi0") != "VI0:0@0"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(root_.ReadFile("/tmp/vi0"), "VI0:0@0");

    size_t mark = ostrel.Mark();
    EXPECT_EQ(ostrel.StopWith(SIGTERM, 30000), 0) << ostrel.output().substr(mark);
}

}  // namespace
