// The window set end to end with a real stream: the box's own RTSP server
// serves an H.264 stream made by ffmpeg on loopback, a SetWindows opens it
// into a decoder channel of the software platform, and window edits move
// the window while the same stream keeps decoding.

#include <atomic>
#include <chrono>
#include <thread>

#include "kalve/KALVe.h"
#include "kalve/commandmap_kalve.h"
#include "librtsp.h"
#include "test_media.h"
#include "tests/players_fixture.h"
#include "kalve/tests/rtsp_pusher.h"

namespace {

constexpr short kPort = 8554;
const std::string kUrl = "rtsp://127.0.0.1:8554/0";

using brenlow_test::Pusher;

class StreamTest : public players_test::PlatformTest {
protected:
    unsigned Received(int chn) {
        VDEC_CHN_STAT_S stat{};
        HI_MPI_VDEC_Query(chn, &stat);
        return stat.u32RecvStreamFrames;
    }
    bool WaitForMoreFrames(int chn, unsigned than, int timeoutMs = 8000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            if (Received(chn) > than) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    int Send(CommandMap_KALVe& map, const std::string& text) {
        KALVe codec;
        std::vector<std::string> items = codec.GetKALVeItems(text);
        return items.empty() ? -1 : map.ProcessCmd(items[0], items);
    }
};

TEST_F(StreamTest, AWindowOfTheWallPlaysALiveStreamAndEditsKeepIt) {
    std::string file = root_.path() + "/v.h264";
    ASSERT_TRUE(rtsptest::MakeVideo(file, false, 2, 25));
    rtsptest::Bytes stream;
    ASSERT_TRUE(rtsptest::ReadFile(file, stream));
    std::vector<rtsptest::Bytes> units = rtsptest::SplitAccessUnits(stream, false);
    ASSERT_GE(units.size(), 25u);

    ASSERT_EQ(crtsps_start(kPort, nullptr, nullptr), 0);
    // The server numbers its types its own way (1 is H.264).
    int slot = crtsps_openstream(static_cast<video_type>(1), AUDIO_NULL, "/0", nullptr);
    ASSERT_GE(slot, 0);
    {
        Pusher pusher(slot, units);
        CreateDecoder(0, 320, 240, VIDEO_MODE_FRAME);
        {
            CommandMap_KALVe map;
            Send(map, "{SetVideoWall;3;3840,1080;1920,0,1920,1080}");
            Send(map, "{SetWindows;3;cam," + kUrl + ",0,0,3840,1080}");
            ASSERT_EQ(map.wndinfomap_.size(), 1u);
            EXPECT_EQ(map.wndinfomap_.at(0).stCrop.s32X, 960);
            ASSERT_TRUE(WaitForMoreFrames(0, 0)) << "no frame of the stream reached decoder channel 0";
            SignalSource* source = map.Signals().at(0);
            VIDEO_FRAME_INFO_S f;
            ASSERT_EQ(HI_MPI_VDEC_GetImage(0, &f, 30000), HI_SUCCESS);
            EXPECT_EQ(f.stVFrame.u32Width, 320u);
            HI_MPI_VDEC_ReleaseImage(0, &f);

            // Moved and cropped: the same source, and the stream runs on.
            Send(map, "{ResizeWindows;3;0,1920,0,1920,1080}");
            Send(map, "{RecropWindows;3;0,0,0,960,540}");
            EXPECT_EQ(map.Signals().at(0), source);
            EXPECT_EQ(source->url_, kUrl);
            EXPECT_EQ(map.wndinfomap_.at(0).stRect.u32Width, 1920u);
            EXPECT_EQ(map.wndinfomap_.at(0).stCrop.u32Width, 960u);
            unsigned before = Received(0);
            EXPECT_TRUE(WaitForMoreFrames(0, before, 30000));

            // The wall cleared: the stream stops.
            Send(map, "{SetWindows;3}");
            VDEC_CHN_STAT_S stat{};
            HI_MPI_VDEC_Query(0, &stat);
            EXPECT_EQ(stat.bStartRecvStream, HI_FALSE);
        }
    }
    crtsps_stop();
}

}  // namespace
