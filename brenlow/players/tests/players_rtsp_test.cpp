// RTSP signals from a real server (GStreamer's RTSP server on loopback):
// opened on a decoder channel, decoded, closed; audio decoded to the output.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "box_clock.h"
#include "shell/global.h"
#include "testing/gst_rtsp_server.h"
#include "compositor/hi_lowlatency.h"
#include "players/player_rtsp.h"
#include "tests/players_fixture.h"
#include "players/signalsource.h"
#include "players/signalsource_engine.h"

using namespace players_test;

namespace {

using box::testing::GstRtspServer;


class RtspTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        g_compositor.Reset();
        for (int i = 0; i < 16; ++i) g_shell.gSignalPri[i] = i;
        g_shell.gbAoEnAdjust = 0;
        g_shell.gbAudioLoop = 0;
        g_shell.gbAudioMixRun = 0;
        ASSERT_TRUE(server_.Start("18554"));
    }
    GstRtspServer server_;
};

TEST_F(RtspTest, SignalIsDecodedOnItsChannelAndStopsOnClose) {
    CreateDecoder(1, 320, 240, VIDEO_MODE_FRAME);
    SignalSource s(1);
    s.protocol_ = "rtsp";
    ASSERT_EQ(1, s.PlayNetStream("rtsp://127.0.0.1:18554/h264", "rtsp"));
    s.url_ = "rtsp://127.0.0.1:18554/h264";
    s.b_video_ = 1;
    EXPECT_EQ(0, s.b_closed_);
    int pictures = 0;
    std::vector<HI_U64> stamps;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (pictures < 15 && std::chrono::steady_clock::now() < deadline) {
        VIDEO_FRAME_INFO_S f;
        if (HI_MPI_VDEC_GetImage(1, &f, 200) == HI_SUCCESS) {
            EXPECT_EQ(320u, f.stVFrame.u32Width);
            EXPECT_EQ(240u, f.stVFrame.u32Height);
            stamps.push_back(f.stVFrame.u64pts);
            HI_MPI_VDEC_ReleaseImage(1, &f);
            ++pictures;
        }
    }
    EXPECT_GE(pictures, 15);
    ASSERT_FALSE(stamps.empty());
    EXPECT_EQ(25u, stamps.back() >> 16);
    EXPECT_EQ(1, s.CloseNetStream(""));
    // The session thread has ended: what it measured can be read.
    EXPECT_EQ(25, s.fps_) << "40 ms between time stamps";
    EXPECT_EQ(25, g_shell.gStreamFrameRate[1]);
    EXPECT_EQ(1, s.b_closed_);
    EXPECT_TRUE(s.url_.empty());
    VDEC_CHN_STAT_S st{};
    HI_MPI_VDEC_Query(1, &st);
    EXPECT_EQ(HI_FALSE, st.bStartRecvStream);
}

TEST_F(RtspTest, NoFrameArrivesAfterClose) {
    Recorder rec;
    {
        player_rtsp player;
        ASSERT_EQ(0, player.open("rtsp://127.0.0.1:18554/h264", 7, &rec));
        ASSERT_TRUE(rec.WaitFor(10, 15000));
        player.close();
        EXPECT_TRUE(player.closed());
        size_t n = rec.size();
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        EXPECT_EQ(n, rec.size());
        for (const Frame& f : rec.frames()) {
            EXPECT_EQ(7u, f.wnd) << "the id given at open";
            EXPECT_EQ(VIDEO_H264, f.type);
        }
        // Opened again and dropped while open: disposal closes the session.
        ASSERT_EQ(0, player.open("rtsp://127.0.0.1:18554/h264", 7, &rec));
        ASSERT_TRUE(rec.WaitFor(n + 3, 15000));
    }
    size_t n = rec.size();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(n, rec.size());
    // A URL the library refuses is reported, and the source does not count as playing.
    SignalSource s(2);
    EXPECT_EQ(0, s.PlayNetStream(nullptr, "rtsp"));
    EXPECT_EQ(1, s.b_closed_);
}

TEST_F(RtspTest, AudioTracksAreDecodedToTheOutput) {
    struct Row {
        const char* path;
        unsigned piece;
        int split;
    } rows[] = {{"/h264aac", 4096, 1}, {"/h264pcma", 320, 0}};
    for (const Row& r : rows) {
        std::mutex mu;
        std::vector<std::pair<unsigned, int>> pieces;
        ss_engine::SetAudioSendHook([&](int, const void*, unsigned len, uint64_t, int split, int) {
            std::lock_guard<std::mutex> lock(mu);
            pieces.emplace_back(len, split);
            return 0;
        });
        {
            SignalSource s(static_cast<unsigned>(-1));  // audio of the signal only
            s.b_audio_ = 1;
            ASSERT_EQ(1, s.PlayNetStream((std::string("rtsp://127.0.0.1:18554") + r.path).c_str(), "rtsp"));
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
            for (;;) {
                {
                    std::lock_guard<std::mutex> lock(mu);
                    if (pieces.size() >= 10) break;
                }
                if (std::chrono::steady_clock::now() > deadline) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            s.CloseNetStream("");
            AUDIO_INFO_S info = s.GetAudioInfo();
            EXPECT_EQ(1, info.status);
            EXPECT_EQ(r.piece == 4096 ? 48000 : 8000, info.sample);
        }
        ss_engine::SetAudioSendHook(nullptr);
        ASSERT_GE(pieces.size(), 10u) << r.path;
        for (size_t i = 2; i < pieces.size(); ++i) {
            EXPECT_EQ(r.piece, pieces[i].first) << r.path;
            EXPECT_EQ(r.split, pieces[i].second) << r.path;
        }
    }
}

TEST_F(RtspTest, RelayLoopShowsTheStreamThroughItsOwnStreamPackets) {
    // The source relays its RTSP frames as stream packets to a group and
    // decodes the copy its stream-packet player receives back, as the other
    // boxes of the wall do.
    CreateDecoder(0, 320, 240, VIDEO_MODE_FRAME);
    SignalSource s(0);
    std::strcpy(s.ts_protocol_, "udp");
    std::strcpy(s.ts_ip_, "224.168.2.90");
    s.ts_port_ = 5660;
    ASSERT_EQ(1, s.InitTransmit());
    s.b_video_ = 1;
    char loop[100];
    snprintf(loop, sizeof loop, "%s://%s:%d@%ld", s.ts_protocol_, s.ts_ip_, static_cast<int>(s.ts_port_),
             static_cast<long>(s.ts_length_));
    ASSERT_EQ(1, s.PlayNetStream(loop, "multicast"));
    s.b_loop_ = 1;
    s.loop_url_ = loop;
    ASSERT_EQ(1, s.PlayNetStream("rtsp://127.0.0.1:18554/h264", "rtsp"));
    int pictures = 0;
    HI_U64 last = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (pictures < 15 && std::chrono::steady_clock::now() < deadline) {
        VIDEO_FRAME_INFO_S f;
        if (HI_MPI_VDEC_GetImage(0, &f, 200) == HI_SUCCESS) {
            last = f.stVFrame.u64pts;
            HI_MPI_VDEC_ReleaseImage(0, &f);
            ++pictures;
        }
    }
    EXPECT_GE(pictures, 15);
    EXPECT_EQ(25u, last >> 16) << "the relayed rate comes back in the stamp";
    EXPECT_EQ(1, s.CloseNetStream("rtsp"));
    // The relaying session thread has ended.
    EXPECT_GT(s.ts_video_cnt_, 15);
    EXPECT_EQ(1, s.DeleteTransmit());
    EXPECT_TRUE(s.loop_url_.empty());
    // And the loop's own player, which measured the rate it shows.
    EXPECT_EQ(1, s.CloseNetStream("multicast"));
    s.b_loop_ = 0;
    EXPECT_EQ(25, g_shell.gStreamFrameRate[0]);
}

}  // namespace
