// The encoder program's audio and snapshots as real clients see them: the
// RTSP audio decoded by ffmpeg back to the input's tone (AAC and G.711
// A-law), and a snapshot request on the snapshot port answered with a JPEG
// that ffprobe reads.

#include <signal.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "box_clock.h"
#include "testing/program_process.h"
#include "testing/run_tool.h"
#include "testing/temp_root.h"
#include "testing/udp_peer.h"

namespace {

const int kStartMs = 60000;
const char* const kRunning = "venc=2, maxfd=";
// The software platform's input tone.
const double kToneHz = 1000;

std::string Shell(const std::string& cmd) {
    return box::testing::RunShell(cmd, 0).output;
}

// Frequency of a mono 16-bit tone from its rising zero crossings, leaving
// out the first half second (decoder start).
double ToneHz(const std::string& pcm, int rate) {
    const size_t n = pcm.size() / 2;
    if (n == 0) return 0;
    std::vector<short> s(n);
    memcpy(s.data(), pcm.data(), n * 2);
    const size_t from = static_cast<size_t>(rate / 2);
    if (n <= from + static_cast<size_t>(rate / 2)) return 0;
    size_t first = 0, last = 0;
    int crossings = 0;
    for (size_t i = from + 1; i < n; ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            if (crossings == 0) first = i;
            last = i;
            ++crossings;
        }
    }
    if (crossings < 2) return 0;
    return (crossings - 1) * static_cast<double>(rate) / static_cast<double>(last - first);
}

class AudioSnapProcessTest : public box::testing::BoxTest {
protected:
    void SetUp() override {
        root_.WriteFile("/version/hardware_info", "{\"board\":\"KTPB2301fd_100_V1\"}");
    }
    // The audio of stream 0 decoded to mono 48 kHz, with ffprobe's view.
    std::string Decode(std::string* probe, std::string* log) {
        const std::string url = "rtsp://127.0.0.1:554/0";
        *probe = Shell("timeout 120 ffprobe -v error -rw_timeout 30000000 -analyzeduration 30000000 "
                     "-probesize 100000000 -show_entries stream=codec_name,sample_rate -of compact '" + url + "'");
        root_.WriteFile("/audio.raw", "");
        *log = Shell("timeout 120 ffmpeg -v error -y -rtsp_transport tcp -i '" + url +
            "' -map 0:a -t 4 -f s16le -ac 1 -ar 48000 " + root_.Host("/audio.raw"));
        return root_.ReadFile("/audio.raw");
    }
};

TEST_F(AudioSnapProcessTest, AacAndG711DecodeToTheInputTone) {
    struct Row {
        const char* venc;
        const char* codec;
    } rows[] = {
        {"kChn0_AiCoderFormat=0\n", "codec_name=aac|sample_rate=48000"},
        {"kChn0_AiCoderFormat=1\n", "codec_name=pcm_alaw|sample_rate=48000"},
    };
    for (const Row& r : rows) {
        root_.WriteFile("/data/venc.ini", r.venc);
        box::testing::ProgramProcess ostrel("ostrel/ostrel", root_.path());
        ASSERT_TRUE(ostrel.WaitForOutput(kRunning, kStartMs)) << ostrel.output();
        std::string probe, log;
        const std::string pcm = Decode(&probe, &log);
        EXPECT_NE(probe.find(r.codec), std::string::npos) << probe;
        EXPECT_NEAR(ToneHz(pcm, 48000), kToneHz, 20) << r.venc << " " << pcm.size() << " bytes " << log;
        EXPECT_EQ(ostrel.StopWith(SIGTERM, 30000), 0);
    }
}

TEST_F(AudioSnapProcessTest, SnapshotRequestAnsweredWithAJpeg) {
    box::testing::ProgramProcess ostrel("ostrel/ostrel", root_.path());
    ASSERT_TRUE(ostrel.WaitForOutput(kRunning, kStartMs)) << ostrel.output();
    box::testing::UdpPeer peer;
    peer.SetReceiveBuffer(4 << 20);
    std::map<unsigned, std::string> pieces;
    unsigned count = 0;
    const int64_t end = box::SystemClock().NowMs() + 60000;
    // Ask until a whole picture came back.
    while (box::SystemClock().NowMs() < end && (count == 0 || pieces.size() < count)) {
        if (pieces.empty()) peer.SendTo("127.0.0.1", 54321, "JPEG:");
        std::string d;
        if (!peer.Recv(&d, 1000) || d.size() < 8) continue;
        unsigned n = 0, index = 0;
        memcpy(&n, d.data(), 4);
        memcpy(&index, d.data() + 4, 4);
        if (count != 0 && n != count) pieces.clear();
        count = n;
        pieces[index] = d.substr(8);
    }
    ASSERT_EQ(pieces.size(), count);
    std::string jpeg;
    for (auto& p : pieces) jpeg += p.second;
    ASSERT_GE(jpeg.size(), 4u);
    EXPECT_EQ(static_cast<unsigned char>(jpeg[jpeg.size() - 2]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(jpeg[jpeg.size() - 1]), 0xD9);
    root_.WriteFile("/snap.jpg", jpeg);
    const std::string probe = Shell("ffprobe -v error -show_entries stream=codec_name,width,height -of compact " +
                                  root_.Host("/snap.jpg"));
    EXPECT_NE(probe.find("codec_name=mjpeg|width=320|height=180"), std::string::npos) << probe;
    EXPECT_EQ(ostrel.StopWith(SIGTERM, 30000), 0);
}

// Audio goes to the first two streams only: the third one's session has its
// audio track, and no audio ever comes on it while its video does.
TEST_F(AudioSnapProcessTest, ThirdStreamGetsNoAudio) {
    root_.WriteFile("/data/venc.ini", "kChn0_S1_VENC_En=1\n");
    box::testing::ProgramProcess ostrel("ostrel/ostrel", root_.path());
    ASSERT_TRUE(ostrel.WaitForOutput(kRunning, kStartMs)) << ostrel.output();
    struct Row {
        const char* name;
        bool audio;
    } rows[] = {{"/0", true}, {"/2", false}};
    for (const Row& r : rows) {
        const std::string packets =
            Shell("timeout 120 ffprobe -v error -rtsp_transport tcp -rw_timeout 30000000 -read_intervals %+6 "
                  "-show_entries packet=codec_type -of csv=p=0 'rtsp://127.0.0.1:554" + std::string(r.name) + "'");
        size_t video = 0, audio = 0;
        for (size_t at = packets.find("video"); at != std::string::npos; at = packets.find("video", at + 1)) ++video;
        for (size_t at = packets.find("audio"); at != std::string::npos; at = packets.find("audio", at + 1)) ++audio;
        EXPECT_GT(video, 0u) << r.name << packets.substr(0, 400);
        EXPECT_EQ(audio > 0, r.audio) << r.name << ": " << audio << " audio packets";
    }
    EXPECT_EQ(ostrel.StopWith(SIGTERM, 30000), 0);
}

}  // namespace

