// The processor's main job, program and all: a test acting as the front end
// puts {SetVideoWall} and {SetWindows} on brenlow's command queue, a stream
// comes from the box's own RTSP server on loopback, and the stand-in
// monitor shows this box's part of the wall. The layout is saved a few
// seconds later and comes back when the program starts again.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "tests/brenlow_process_harness.h"
#include "tests/monitor_screen.h"
#include "librtsp.h"
#include "test_media.h"
#include "shell/recv_message.h"
#include "tests/udp_peer.h"
#include "kalve/tests/rtsp_pusher.h"
#include "testing/program_process.h"
#include "testing/temp_root.h"

namespace {

constexpr short kPort = 8554;
const char kBoard[] = "{\"board\":\"KTPB2301fd_100_V3\"}\n";
const char kProcVersion[] = "Linux version 3.18.20 (b@h) (gcc version 4.9.4 (Vendor_v500_20180120) ) #1 SMP\n";


// brenlow under a root of its own, its output collected (the common harness).
class Brenlow : public box::testing::ProgramProcess {
public:
    explicit Brenlow(const std::string& root) : ProgramProcess("brenlow/brenlow", root, {"d"}) {}
    // The sanitizer build takes seconds to start and to open streams, a
    // loaded machine several times that.
    bool WaitFor(const std::string& needle, int timeoutMs = 30000) { return WaitForOutput(needle, timeoutMs); }
    // True when the program ended by itself after SIGTERM.
    bool Stop() { return StopWith(SIGTERM) >= 0; }
};

class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        stream_.reset(new brenlow_test::HalfBrightStream(kPort));
        ASSERT_TRUE(stream_->ok());
    }
    void TearDown() override { stream_.reset(); }

    static void Prepare(const box::testing::TempRoot& root) {
        root.WriteFile("/version/hardware_info", kBoard);
        root.WriteFile("/proc/version", kProcVersion);
        root.WriteFile("/dev/watchdog", "");
    }
    static void Queue(const box::testing::TempRoot& root, const std::string& text, int32_t port = 41234) {
        brenlow_test::QueueCommand(root.path(), text, port);
    }
    static void RemoveQueue(const box::testing::TempRoot& root) {
        int id = msgget(ftok(root.path().c_str(), 'a'), 0);
        if (id >= 0) msgctl(id, IPC_RMID, nullptr);
    }

    std::unique_ptr<brenlow_test::HalfBrightStream> stream_;
};

const std::string kLayout =
    "{SetWindows;3;cam,rtsp://127.0.0.1:8554/0,0,0,3840,1080;pc,rtsp://127.0.0.1:8554/0,200,100,800,600}";

TEST_F(ProcessTest, EachBoxOfTheWallShowsItsHalfAndComesBackAfterARestart) {
    box::testing::TempRoot right;
    Prepare(right);
    {
        Brenlow brenlow(right.path());
        ASSERT_TRUE(brenlow.WaitFor("KALVe Version: 2.0.3")) << brenlow.output();
        Queue(right, "{SetVideoWall;3;3840,1080;1920,0,1920,1080}");
        Queue(right, kLayout);
        ASSERT_TRUE(brenlow.WaitFor("[Layer:0]")) << brenlow.output();
        double got = 0;
        // The right box shows the right (bright) half of the wide window,
        // and nothing of the small window on the left.
        EXPECT_TRUE(brenlow_test::MonitorShows(right, 0, 0, 1920, 1080, 200, &got)) << got;
        // Saved 2 to 4 s after the layout; a loaded machine gets up to 30 s.
        const auto saveDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (right.ReadFile("/data/media.kalve").empty() && std::chrono::steady_clock::now() < saveDeadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(right.ReadFile("/data/media.kalve"), kLayout + "\n");
        // Its streams open, the program still ends in order.
        EXPECT_TRUE(brenlow.Stop()) << brenlow.output();
    }
    RemoveQueue(right);
    {
        // Started again, the box comes back with its wall and layout.
        Brenlow brenlow(right.path());
        ASSERT_TRUE(brenlow.WaitFor("NEW | VdChn[0]: rtsp://127.0.0.1:8554/0")) << brenlow.output();
        double got = 0;
        EXPECT_TRUE(brenlow_test::MonitorShows(right, 0, 0, 1920, 1080, 200, &got)) << got;
    }
    RemoveQueue(right);

    box::testing::TempRoot left;
    Prepare(left);
    {
        Brenlow brenlow(left.path());
        ASSERT_TRUE(brenlow.WaitFor("KALVe Version: 2.0.3")) << brenlow.output();
        Queue(left, "{SetVideoWall;3;3840,1080;0,0,1920,1080}");
        Queue(left, kLayout);
        ASSERT_TRUE(brenlow.WaitFor("[Layer:1]")) << brenlow.output();
        double got = 0;
        // The left half of the wide window is dark; the small window on top
        // shows the whole picture, dark on its left and bright on its right.
        EXPECT_TRUE(brenlow_test::MonitorShows(left, 1200, 700, 600, 300, 40, &got)) << got;
        EXPECT_TRUE(brenlow_test::MonitorShows(left, 620, 120, 360, 560, 200, &got)) << got;
        EXPECT_TRUE(brenlow_test::MonitorShows(left, 220, 120, 360, 560, 40, &got)) << got;

        // The front end asks for the layout and gets it back by UDP.
        brenlow_test::UdpPeer front;
        ASSERT_TRUE(front.bound());
        Queue(left, "{GetWindows;3}", front.port());
        EXPECT_EQ(front.Receive(5000), "{GetWindows" + kLayout.substr(11));
    }
    RemoveQueue(left);
}

}  // namespace
