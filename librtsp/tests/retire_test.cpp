// The encoder's build of the push library: streams whose media sessions know
// their server, and closing a stream through the server's event loop, seen
// by real clients from Debian.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "librtsp.h"
#include "raw_client.h"
#include "test_media.h"

using namespace rtsptest;
using Clock = std::chrono::steady_clock;

namespace {

constexpr short kPort = 8556;
const std::string kBase = "rtsp://127.0.0.1:8556/";

struct Media {
    TempFolder folder;
    std::vector<Bytes> h264, aac;
    bool ok = false;
};

Media& TheMedia() {
    static Media media;
    static const bool made = [] {
        const std::string v = media.folder.File("v.h264"), a = media.folder.File("a.aac");
        Bytes b;
        media.ok = MakeVideo(v, false, 2, 25) && MakeAac(a, 2) && ReadFile(v, b);
        if (media.ok) media.h264 = SplitAccessUnits(b, false);
        if (media.ok && ReadFile(a, b)) media.aac = SplitAdtsFrames(b);
        media.ok = media.ok && !media.h264.empty() && !media.aac.empty();
        return true;
    }();
    (void)made;
    return media;
}

// Pushes video at 25 frames/s and AAC at 48 kHz into a slot, looping, until
// stopped; the slot can be changed while it runs.
class Pusher {
public:
    explicit Pusher(int slot) : slot_(slot) {
        thread_ = std::thread([this] {
            const Media& m = TheMedia();
            const auto start = Clock::now();
            size_t vi = 0, ai = 0;
            double nextVideo = 0, nextAudio = 0;
            while (!stop_) {
                const double now = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                if (now >= nextVideo) {
                    Bytes au = m.h264[vi++ % m.h264.size()];
                    crtsps_pushvideo(slot_, au.data(), static_cast<int>(au.size()), true,
                                     static_cast<unsigned>(nextVideo), false);
                    nextVideo += 40;
                }
                if (now >= nextAudio) {
                    Bytes f = m.aac[ai++ % m.aac.size()];
                    crtsps_pushaudio(slot_, f.data(), static_cast<int>(f.size()), static_cast<unsigned>(nextAudio));
                    nextAudio += 1024.0 / 48.0;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    ~Pusher() {
        stop_ = true;
        thread_.join();
    }
    void SetSlot(int slot) { slot_ = slot; }

private:
    std::atomic<int> slot_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

bool Contains(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// Whether ffmpeg's progress report (-progress) shows a decoded picture
// within `timeoutMs`: the player is then past its set-up and playing.
bool PlayedPictures(const std::string& progressFile, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        Bytes report;
        if (ReadFile(progressFile, report)) {
            const std::string text(report.begin(), report.end());
            for (size_t at = text.find("frame="); at != std::string::npos; at = text.find("frame=", at + 6))
                if ((at == 0 || text[at - 1] == '\n') && atoi(text.c_str() + at + 6) > 0) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (Clock::now() < deadline);
    return false;
}

class RetireTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(TheMedia().ok) << "ffmpeg could not make the test media";
        ASSERT_EQ(crtsps_start(kPort, nullptr, nullptr), 0);
    }
    void TearDown() override { crtsps_stop(); }

    rtsp_audio_param audio_{1, 48000};
};

}  // namespace

TEST_F(RetireTest, DescriptionNamesTheStreamAndItsTracks) {
    ASSERT_EQ(crtsps_openstream(VIDEO_H264, AUDIO_AAC, "/0", &audio_), 0);
    Pusher pusher(0);
    RawRtspClient c(kPort);
    const std::string sdp = c.Request("DESCRIBE", kBase + "0", "Accept: application/sdp\r\n");
    EXPECT_TRUE(Contains(sdp, "200 OK")) << sdp;
    EXPECT_TRUE(Contains(sdp, "s=RTSPServer\r\n")) << sdp;
    EXPECT_TRUE(Contains(sdp, "i=0\r\n")) << sdp;
    EXPECT_TRUE(Contains(sdp, "H264/90000")) << sdp;
    EXPECT_TRUE(Contains(sdp, "MPEG4-GENERIC/48000")) << sdp;
}

TEST_F(RetireTest, RefusedOpensAndClosesChangeNothing) {
    EXPECT_EQ(crtsps_openstream(static_cast<video_type>(3), AUDIO_NULL, "/9", nullptr), -1);
    EXPECT_EQ(crtsps_openstream(VIDEO_H264, static_cast<audio_type>(3), "/9", &audio_), -1);
    RawRtspClient c(kPort);
    EXPECT_TRUE(Contains(c.Request("DESCRIBE", kBase + "9"), "404")) << "nothing registered";
    for (int i = 0; i < MAXSTREAMNUM; ++i)
        EXPECT_EQ(crtsps_openstream(VIDEO_H264, AUDIO_NULL, ("/" + std::to_string(i)).c_str(), nullptr), i)
            << "the refusals used no slot";
    EXPECT_EQ(crtsps_openstream(VIDEO_H264, AUDIO_NULL, "/12", nullptr), -1) << "a thirteenth stream";
    EXPECT_EQ(crtsps_closestream(0), 0);
    EXPECT_EQ(crtsps_closestream(0), -1) << "closed twice";
    EXPECT_EQ(crtsps_closestream(12), -1);
    EXPECT_EQ(crtsps_closestream(-1), -1);
    EXPECT_TRUE(Contains(c.Request("DESCRIBE", kBase + "0"), "404")) << "the closed name is gone at once";
    EXPECT_TRUE(Contains(c.Request("DESCRIBE", kBase + "1"), "200 OK")) << "the others stay";
}

TEST_F(RetireTest, ClosingEndsPlayingClientsAndTheReopenedNameIsServed) {
    const Media& m = TheMedia();
    ASSERT_EQ(crtsps_openstream(VIDEO_H264, AUDIO_AAC, "/0", &audio_), 0);
    Pusher pusher(0);
    const std::string progress = m.folder.File("player.progress");
    BackgroundTool player({"ffmpeg", "-loglevel", "error", "-progress", progress, "-rtsp_transport", "tcp", "-i",
                           kBase + "0", "-t", "60", "-f", "null", "-"},
                          m.folder.File("player.txt"));
    ASSERT_TRUE(PlayedPictures(progress, 60000)) << "ffmpeg never played the stream";
    const auto closed = Clock::now();
    ASSERT_EQ(crtsps_closestream(0), 0);
    // The server ends the client's session and says BYE: ffmpeg finishes
    // long before the 60 s it asked for.
    ToolResult ended = player.Finish(30000);
    EXPECT_FALSE(ended.timedOut) << "the closed stream kept its client";
    printf("player ended %lld ms after the close\n",
           static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - closed).count()));

    // Reopened under the same name right away, it reaches every client kind.
    ASSERT_EQ(crtsps_openstream(VIDEO_H264, AUDIO_AAC, "/0", &audio_), 0) << "the lowest empty slot";
    pusher.SetSlot(0);
    ToolResult probe = RunTool({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of", "compact",
                                kBase + "0"},
                               25000);
    EXPECT_TRUE(Contains(probe.output, "codec_name=h264")) << probe.output;
    EXPECT_TRUE(Contains(probe.output, "codec_name=aac")) << probe.output;
    for (const char* transport : {"udp", "tcp"}) {
        ToolResult r = RunTool({"ffmpeg", "-loglevel", "error", "-rtsp_transport", transport, "-i", kBase + "0",
                                "-t", "1", "-f", "null", "-"},
                               30000);
        EXPECT_EQ(r.status, 0) << transport << ": " << r.output;
    }
    ToolResult gst = RunTool({"gst-launch-1.0", "-q", "rtspsrc", "location=" + kBase + "0", "protocols=tcp", kGstTeardownTimeout,
                              "!", "rtph264depay", "!", "h264parse", "!", "fakesink", "num-buffers=10"},
                             30000);
    EXPECT_EQ(gst.status, 0) << gst.output;
}

TEST_F(RetireTest, StopRightAfterACloseFreesTheRetiredStream) {
    // LeakSanitizer checks at the end of the suite that nothing of the
    // retired stream is left, whether or not its task ran before the stop.
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(crtsps_openstream(VIDEO_H264, AUDIO_AAC, "/0", &audio_), 0);
        RawRtspClient c(kPort);
        EXPECT_TRUE(Contains(c.Request("OPTIONS", kBase + "0"), "200 OK"));
        EXPECT_EQ(crtsps_closestream(0), 0);
        EXPECT_EQ(crtsps_stop(), 0);
        EXPECT_EQ(crtsps_closestream(0), -1) << "server stopped";
        ASSERT_EQ(crtsps_start(kPort, nullptr, nullptr), 0);
    }
}
