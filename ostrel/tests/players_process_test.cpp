// The encoder's streams in the players people use: mpv (FFmpeg's own RTSP
// client underneath) plays every stream, three at once, and ffprobe finds
// no stream sending pictures faster than it declares and audio exactly
// where it is announced.

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stream_probe.h"
#include "testing/skip_unless.h"
#include "testing/program_process.h"
#include "testing/temp_root.h"

namespace {

const int kStartMs = 60000;
const char* const kRunning = "venc=2, maxfd=";

using ostrel_testing::Run;

bool Installed(const std::string& tool) { return system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0; }

#define REQUIRE_TOOL(tool) BOX_SKIP_UNLESS(Installed(tool)) << tool << " is not installed"

std::string Url(int stream) { return "rtsp://127.0.0.1:554/" + std::to_string(stream); }

// mpv plays a few seconds of the stream as fast as they come and prints its
// position on every status line.
std::string PlayWithMpv(int stream) {
    return Run("timeout 60 mpv --no-config --vo=null --ao=null --untimed --length=5 --msg-level=all=warn,statusline=status "
               "--term-status-msg='pos=${=time-pos}\\n' " +
               Url(stream));
}

double LastPosition(const std::string& mpv) {
    double last = -1;
    std::regex pos("pos=([0-9]+(\\.[0-9]+)?)");
    for (auto it = std::sregex_iterator(mpv.begin(), mpv.end(), pos); it != std::sregex_iterator(); ++it)
        last = std::max(last, std::stod((*it)[1].str()));
    return last;
}

// The frame rate the stream's parameter sets declare, as ffprobe reports it.
double DeclaredRate(int stream) {
    // On a starved machine a probe can end before the description came;
    // the stream is asked again rather than taken for one without a rate.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::string out = Run("timeout 60 ffprobe -v error -rtsp_transport tcp -select_streams v "
                              "-show_entries stream=r_frame_rate -of csv=p=0 " +
                              Url(stream));
        unsigned num = 0, den = 0;
        if (sscanf(out.c_str(), "%u/%u", &num, &den) == 2 && den != 0) return static_cast<double>(num) / den;
    }
    return -1;
}

// Pictures per second as they arrive: the video packets' times over a few
// seconds of the stream.
double DeliveredRate(int stream) {
    std::string out = Run("timeout 60 ffprobe -v error -rtsp_transport tcp -select_streams v -read_intervals %+5 "
                          "-show_entries packet=pts_time -of csv=p=0 " +
                          Url(stream));
    std::vector<double> times;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && (isdigit(static_cast<unsigned char>(line[0])) != 0)) times.push_back(std::stod(line));
    std::sort(times.begin(), times.end());
    if (times.size() < 10 || times.back() <= times.front()) return -1;
    return (times.size() - 1) / (times.back() - times.front());
}

// "video=N audio=M" packets read in four seconds; a type the description
// does not announce is absent.
std::string PacketsByType(int stream) {
    return Run("timeout 60 ffprobe -v error -rtsp_transport tcp -read_intervals %+4 -count_packets "
               "-show_entries stream=codec_type,nb_read_packets -of compact=p=0:nk=0 " +
               Url(stream));
}

int PacketsOf(const std::string& counts, const std::string& type) {
    std::smatch m;
    if (!std::regex_search(counts, m, std::regex("codec_type=" + type + "\\|nb_read_packets=([0-9]+)"))) return -1;
    return std::stoi(m[1].str());
}

class PlayersProcessTest : public box::testing::BoxTest {
protected:
    void SetUp() override {
        root_.WriteFile("/version/hardware_info", "{\"board\":\"KTPB2301fd_100_V1\"}");
        // Small pictures, so that a sanitizer build on a busy machine still
        // encodes every picture the capture gives.
        root_.WriteFile("/data/venc.ini",
                        "kChn0_M_VENC_W=640\nkChn0_M_VENC_H=360\nkChn0_M_VENC_SAME_INPUT=0\n"
                        "kChn0_S0_VENC_W=480\nkChn0_S0_VENC_H=270\nkChn0_S0_VENC_SAME_INPUT=0\n"
                        "kChn0_S1_VENC_W=320\nkChn0_S1_VENC_H=180\nkChn0_S1_VENC_SAME_INPUT=0\n");
    }
};

TEST_F(PlayersProcessTest, MpvPlaysEveryStreamThreeAtOnce) {
    REQUIRE_TOOL("mpv");
    box::testing::ProgramProcess ostrel("ostrel/ostrel", root_.path());
    ASSERT_TRUE(ostrel.WaitForOutput(kRunning, kStartMs)) << ostrel.output();

    std::vector<std::future<std::string>> players;
    for (int stream = 0; stream < 3; ++stream) players.push_back(std::async(std::launch::async, PlayWithMpv, stream));
    for (int stream = 0; stream < 3; ++stream) {
        const std::string out = players[stream].get();
        // A track announced and never sent holds the player at its start.
        EXPECT_GT(LastPosition(out), 2.0) << "/" << stream << " does not play:\n" << out;
        EXPECT_EQ(out.find("Invalid video timestamp"), std::string::npos) << "/" << stream << ":\n" << out;
    }
}

TEST_F(PlayersProcessTest, DeclaredRateAndAudioTracksMatchWhatIsSent) {
    REQUIRE_TOOL("ffprobe");
    box::testing::ProgramProcess ostrel("ostrel/ostrel", root_.path());
    ASSERT_TRUE(ostrel.WaitForOutput(kRunning, kStartMs)) << ostrel.output();

    // The audio goes to the main and the first sub stream only.
    const bool audio[3] = {true, true, false};
    for (int stream = 0; stream < 3; ++stream) {
        const std::string counts = PacketsByType(stream);
        EXPECT_GT(PacketsOf(counts, "video"), 0) << "/" << stream << ": " << counts;
        if (audio[stream]) {
            EXPECT_GT(PacketsOf(counts, "audio"), 0) << "/" << stream << ": " << counts;
        } else {
            EXPECT_EQ(counts.find("codec_type=audio"), std::string::npos) << "/" << stream << ": " << counts;
        }
    }
    for (int stream = 0; stream < 3; ++stream) {
        // A player shows the pictures at the declared rate: pictures that
        // come faster pile up behind it. A starved machine may deliver
        // fewer than declared, which is its speed, not the stream's timing;
        // the margin is a busy machine's uneven pace, far below a rate
        // declared at half the pictures' pace. The encoder declares the
        // pace it measured: one measured while the machine was starved is
        // declared again once the pace is back, so the stream is asked a
        // few times before its rate counts as wrong.
        double delivered = 0, declared = 0;
        for (int attempt = 0; attempt < 4; ++attempt) {
            delivered = DeliveredRate(stream);
            declared = DeclaredRate(stream);
            ASSERT_GT(delivered, 0) << "/" << stream;
            ASSERT_GT(declared, 0) << "/" << stream;
            if (delivered <= declared * 1.5) break;
        }
        EXPECT_LE(delivered, declared * 1.5) << "/" << stream << " declares " << declared;
    }
}

}  // namespace
