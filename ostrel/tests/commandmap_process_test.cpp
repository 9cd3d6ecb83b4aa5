// The encoder program under a temporary root, commanded through its real
// command queue: what a client of its streams sees after commands that
// rebuild them, and the audio level reports a command asks for.

#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "command_queue.h"
#include "testing/program_process.h"
#include "testing/run_tool.h"
#include "testing/temp_root.h"
#include "testing/udp_peer.h"

namespace {

const int kStartMs = 120000;
const char* const kRunning = "maxfd=";

std::string Shell(const std::string& cmd) {
    return box::testing::RunShell(cmd, 0).output;
}

// What ffprobe sees of a stream; a starved machine encodes slowly, so it
// is given long.
std::string Probe(const std::string& url) {
    return Shell("timeout 120 ffprobe -v error -rtsp_transport tcp -rw_timeout 30000000 -analyzeduration 30000000 "
                 "-probesize 100000000 -show_entries stream=codec_name,width,height,sample_rate -of compact '" +
                 url + "'");
}

// Whether one line of the probe holds every one of `parts` (ffprobe
// versions differ in whether they print the fields a stream does not have).
bool LineHolds(const std::string& probe, const std::vector<std::string>& parts) {
    size_t start = 0;
    while (start < probe.size()) {
        size_t end = probe.find('\n', start);
        if (end == std::string::npos) end = probe.size();
        const std::string line = probe.substr(start, end - start);
        bool all = true;
        for (const std::string& part : parts) all = all && line.find(part) != std::string::npos;
        if (all) return true;
        start = end + 1;
    }
    return false;
}

// Probes until one stream of the session shows all of `parts` (the streams
// are reopened by the command, and a client may come in between).
bool ProbeUntil(const std::string& url, const std::vector<std::string>& parts, std::string* last) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while (std::chrono::steady_clock::now() < end) {
        *last = Probe(url);
        if (LineHolds(*last, parts)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return false;
}

class CommandProcessTest : public box::testing::BoxTest {
protected:
    void Start() {
        root_.WriteFile("/version/hardware_info", "{\"board\":\"KTPB2301fd_100_V1\"}");
        root_.WriteFile("/data/venc.ini", "kChn0_S1_VENC_En=0\nkChn0_S0_VENC_SAME_INPUT=0\n");
        program_.reset(new box::testing::ProgramProcess("ostrel/ostrel", root_.path(), {},
                                                        {{"BOX_IF_ETH0", "lo"}}));
        ASSERT_TRUE(program_->WaitForOutput(kRunning, kStartMs)) << program_->output();
        const key_t key = ftok(root_.path().c_str(), 'a');
        for (int i = 0; i < 2000 && queue_ < 0; ++i) {
            queue_ = msgget(key, 0);
            if (queue_ < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_GE(queue_, 0);
    }
    void TearDown() override {
        if (program_) {
            EXPECT_EQ(program_->StopWith(SIGTERM, 60000), 0) << program_->output();
        }
    }
    std::string Command(const std::string& function, const std::string& value) {
        const std::string text = "{\"Type\":\"Video\",\"Function\":\"" + function + "\",\"Value\":" + value + "}";
        EXPECT_EQ(PutQueuedCommand(queue_, "127.0.0.1", front_.port(), text.c_str(), text.size()), 0);
        const std::string reply = front_.Receive(60000);
        // Where each of the program's threads stands when a reply does not
        // come: a wait that never ends shows in its stack.
        if (reply == "<none>")
            ADD_FAILURE() << "no reply to " << function << "; the program's threads:\n"
                          << Shell("timeout 120 gdb -p " + std::to_string(program_->pid()) +
                                   " -batch -ex 'thread apply all bt' </dev/null");
        return reply;
    }
    static std::string Ack(const std::string& function) {
        return "{\"Type\":\"ACK\",\"Function\":\"" + function + "\",\"Value\":0}";
    }

    std::unique_ptr<box::testing::ProgramProcess> program_;
    box::testing::UdpPeer front_;
    int queue_ = -1;
};

TEST_F(CommandProcessTest, RebuiltStreamsShowTheirNewSizesAndCoding) {
    Start();
    ASSERT_EQ(Command("setVenc", R"({"channel":"chn0","name":"sub0","venc_w":640,"venc_h":360})"), Ack("setVenc"))
        << program_->output();
    std::string probe;
    EXPECT_TRUE(ProbeUntil("rtsp://127.0.0.1:554/1", {"codec_name=h264|", "|width=640|height=360"}, &probe)) << probe;

    ASSERT_EQ(Command("setAudio", R"({"ai_codformat":1,"ai_sprate":8000})"), Ack("setAudio"));
    EXPECT_TRUE(ProbeUntil("rtsp://127.0.0.1:554/0", {"codec_name=pcm_alaw|", "sample_rate=8000"}, &probe)) << probe;
    // The video went on through the audio rebuild.
    EXPECT_NE(probe.find("codec_name=h264"), std::string::npos) << probe;
}

TEST_F(CommandProcessTest, AudioLevelReportsGoWhereAndWhenAsked) {
    Start();
    box::testing::UdpPeer reports;
    ASSERT_EQ(Command("AudioReadBack", R"({"rback_enable":1,"rback_ip":"127.0.0.1","rback_port":)" +
                                           std::to_string(reports.port()) + R"(,"reply_time":500})"),
              Ack("AudioReadBack"));
    std::string report;
    ASSERT_TRUE(reports.Recv(&report, 30000));
    EXPECT_EQ(report.compare(0, 11, "{GetAoData;"), 0) << report;
    EXPECT_EQ(report.back(), '}');
    // They keep coming.
    ASSERT_TRUE(reports.Recv(&report, 30000));

    ASSERT_EQ(Command("AudioReadBack", R"({"rback_enable":0})"), Ack("AudioReadBack"));
    // Switched off: at most the one report that was on its way when the
    // command ran still arrives.
    reports.Drain();
    int late = 0;
    while (late < 5 && reports.Recv(&report, 5000)) ++late;
    EXPECT_LE(late, 1);
}

}  // namespace
