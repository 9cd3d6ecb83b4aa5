// The video loop on the software platform: the frame-clock id taken from
// the frame-stamp registers that the capture fills, carried through the
// main encoder into byte 7 of the stream packets, frames dropped after an
// unusable stamp, and the marks drawn into what the encoder gets.

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "frame_stamps.h"
#include "settings/global.h"
#include "media/himpp_master.h"
#include "media/hi35xx_comm_fun.h"
#include "interface_names.h"
#include "mpp_core.h"
#include "media/osd_title.h"
#include "settings_fixture.h"
#include "sim_registers.h"
#include "stream_probe.h"
#include "stream/stream_push.h"
#include "testing/temp_root.h"
#include "testing/udp_peer.h"
#include "stream/ucast_list.h"
#include "testing/run_tool.h"
#include "media/media_state.h"
#include "stream/stream_state.h"

using box::testing::UdpPeer;

namespace {

constexpr unsigned kPort = 46300;
const char kGroup[] = "239.1.2.4";

class CaptureLoopTest : public box::testing::BoxTest {
protected:
    void SetUp() override {
        box::SetInterfaceName("eth0", "lo");
        mpp::ResetPlatform();
        platform::ClearRegisters();
        ostrel_testing::StartSettings(root_,
                                      std::string("kChn0_SnapEnable=0\nkChn0_M_McastEnable=1\nkChn0_M_McastIp=") +
                                          kGroup + "\nkChn0_M_McastPort=" + std::to_string(kPort) +
                                          "\nkChn0_M_McastNum=1\nkChn0_M_Gop=1\n",
                                      "KTPB2301fd_100_V1");
        ResetUcastList();
        g_params.ttl = 1;
        g_stream.mcast_ship[0] = 1;
    }
    void TearDown() override {
        Stop();
        platform::SetFrameStampHook(nullptr);
        mpp::ResetPlatform();
    }

    // With `userPicture` the capture keeps showing the no-signal picture.
    void Bring(bool userPicture = false) {
        himpp_.reset(new HimppMaster);
        InitHisiSysterm(*himpp_);
        if (!userPicture) himpp_->DisableUserPic();
    }
    void Start(unsigned stream = 0, bool userPicture = false) {
        Bring(userPicture);
        Run(stream);
    }
    // The video and push threads over a pipeline already brought up.
    void Run(unsigned stream = 0) {
        g_media.pthread_running_viget = g_media.pthread_running_loop = true;
        g_media.l_startloop.store(true);
        video_ = std::thread([this] { himpp_->StartVideoGet(); });
        push_ = std::thread([this, stream] { himpp_->StartPushVenc(stream); });
    }
    void Stop() {
        g_media.pthread_running_viget = g_media.pthread_running_loop = false;
        if (video_.joinable()) video_.join();
        if (push_.joinable()) push_.join();
        himpp_.reset();
    }

    // The frame-clock ids (byte 7) of the first packet of each unit that
    // arrives until `enough` says so or 60 s pass.
    template <class Enough>
    std::vector<int> Ids(UdpPeer& group, Enough enough) {
        std::vector<int> ids;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::string d;
        while (!enough(ids) && std::chrono::steady_clock::now() < deadline) {
            if (!group.Recv(&d, 1000)) continue;
            if (d.size() > 16 && d[5] == 0 && d[6] == 0) ids.push_back(static_cast<uint8_t>(d[7]));
        }
        return ids;
    }

    // The units arriving on the group from the first key frame on, written
    // to a file under the root until `units` are complete; the file's host
    // path, or "" when they do not come within 60 s.
    std::string RecordUnits(UdpPeer& group, const std::string& name, int units) {
        const std::string file = root_.Host("/" + name);
        FILE* out = fopen(file.c_str(), "wb");
        if (out == nullptr) return "";
        std::string d;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int complete = 0;
        bool started = false;
        while (complete < units && std::chrono::steady_clock::now() < deadline) {
            if (!group.Recv(&d, 1000) || d.size() <= 16) continue;
            started = started || (d[8] & 1);
            if (!started) continue;
            fwrite(d.data() + 16, 1, d.size() - 16, out);
            if (d[5] == 0 && d[6] == 0) ++complete;
        }
        fclose(out);
        return complete >= units ? file : "";
    }

    std::unique_ptr<HimppMaster> himpp_;
    std::thread video_, push_;
};

}  // namespace

TEST_F(CaptureLoopTest, IdsComeFromTheStampsAndAnUnusableStampDropsFrames) {
    // Stamps n mod 60 for the n-th frame; frame 40 unusable, 41 to 44
    // unstamped; from the 80th on every stamp is 30.
    platform::SetFrameStampHook([](uint32_t n) {
        if (n == 40) return 0xFF;
        if (n >= 41 && n <= 44) return -1;
        return n >= 80 ? 30 : static_cast<int>(n % 60);
    });
    g_media.vi_flag = 1;
    UdpPeer group(kPort, kGroup);
    group.SetReceiveBuffer(8 << 20);
    Start();
    // Until the constant stamps have come through five times in a row.
    std::vector<int> ids = Ids(group, [](const std::vector<int>& got) {
        if (got.size() < 5) return false;
        for (size_t i = got.size() - 5; i < got.size(); ++i)
            if (got[i] != (30 + 63) % 60) return false;
        return true;
    });
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(ids.back(), 33) << "(stamp + 63) mod 60";
    std::set<int> seen(ids.begin(), ids.end());
    for (int id = 43; id <= 47; ++id)
        EXPECT_EQ(seen.count(id), 0u) << "id " << id << ": the unusable frame and the unstamped ones after it";
    bool before = false, after = false;
    for (int id = 23; id <= 42; ++id) before = before || seen.count(id);
    for (int id = 48; id < 60; ++id) after = after || seen.count(id);
    EXPECT_TRUE(before) << "stamped frames before the gap";
    EXPECT_TRUE(after) << "stamped frames after the gap are used again";
}

TEST_F(CaptureLoopTest, WithoutInputEveryFrameCarriesTheClockId) {
    g_media.vi_flag = 0;
    g_media.glFrameID = 41;
    UdpPeer group(kPort, kGroup);
    Start();
    std::vector<int> ids = Ids(group, [](const std::vector<int>& got) { return got.size() >= 5; });
    ASSERT_GE(ids.size(), 5u);
    for (int id : ids) EXPECT_EQ(id, 41);
}

TEST_F(CaptureLoopTest, MarksAreMergedWhileMarkingIsOn) {
    g_media.vi_flag = 0;
    Bring();
    // A black mark square at (100, 100) over the test picture's white bar,
    // drawn in the mark frames before the video loop starts (the mark server
    // runs from earlier on): the loop's start must not wipe it.
    HI35xx_PaddingYUV420FrameYUV(&g_media.st0Frame, 100, 100, 128, 128, 0x808010);
    HI35xx_PaddingYUV420FrameYUV(&g_media.st1Frame, 100, 100, 128, 128, 0x808010);
    g_media.start_mark_flag = 1;
    Run();
    UdpPeer group(kPort, kGroup);
    // The main stream's units decoded: the square is in the picture.
    const std::string file = RecordUnits(group, "marks.h264", 10);
    g_media.start_mark_flag = 0;
    ASSERT_FALSE(file.empty());
    const std::string cmd = "ffmpeg -v error -f h264 -i " + file +
                            " -frames:v 1 -vf crop=64:64:132:132,format=gray -f rawvideo - 2>/dev/null";
    const std::string luma = box::testing::RunShell(cmd, 0, box::testing::ToolStderr::kPassed).output;
    ASSERT_EQ(luma.size(), 64u * 64u);
    double sum = 0;
    for (unsigned char c : luma) sum += c;
    EXPECT_LT(sum / luma.size(), 50.0) << "the black mark";
}

TEST_F(CaptureLoopTest, H265SubStreamUnitsReassembleIntoPlayableVideo) {
    ostrel_testing::StartSettings(root_,
                                  std::string("kChn0_SnapEnable=0\nkChn0_S0_VENC_Type=265\nkChn0_S0_McastEnable=1\n"
                                              "kChn0_S0_McastIp=") +
                                      kGroup + "\nkChn0_S0_McastPort=" + std::to_string(kPort) +
                                      "\nkChn0_S0_McastNum=1\nkChn0_S0_Gop=5\n",
                                  "KTPB2301fd_100_V1");
    g_stream.mcast_ship[1] = 1;
    g_media.vi_flag = 0;
    UdpPeer group(kPort, kGroup);
    group.SetReceiveBuffer(8 << 20);
    Start(1);
    const std::string file = root_.Host("/sub.hevc");
    FILE* out = fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::string d;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int units = 0;
    bool started = false;
    while (units < 12 && std::chrono::steady_clock::now() < deadline) {
        if (!group.Recv(&d, 1000) || d.size() <= 16) continue;
        EXPECT_EQ(d[8] & 2, 2) << "H.265";
        EXPECT_EQ(d[14], 1) << "encoder channel of the first sub stream";
        started = started || (d[8] & 1);
        if (!started) continue;
        fwrite(d.data() + 16, 1, d.size() - 16, out);
        if (d[5] == 0 && d[6] == 0) ++units;
    }
    fclose(out);
    ASSERT_GE(units, 12);
    const std::string cmd = "ffprobe -v error -f hevc -show_entries stream=codec_name,width,height -of csv=p=0 " + file;
    const std::string probe = box::testing::RunShell(cmd, 0, box::testing::ToolStderr::kPassed).output;
    EXPECT_EQ(probe.substr(0, probe.find('\n') + 1), "hevc,960,540\n");
}

TEST_F(CaptureLoopTest, ConfiguredGopComesBackAfterFourKeyFramesWithAnInput) {
    Bring();
    struct Row {
        int viFlag;
        int keyRun;
        int gop;
    };
    const Row rows[] = {{1, 3, 1}, {0, 4, 1}, {0, 9, 1}, {1, 4, 25}};
    for (const Row& r : rows) {
        ASSERT_EQ(HI35xx_COMM_VENC_SetRcAttr(0, 1), 0);
        g_media.vi_flag = r.viFlag;
        RestoreGop(0, 25, r.keyRun);
        int gop = 0;
        ASSERT_EQ(HI35xx_COMM_VENC_GetRcAttr(0, &gop), 0);
        EXPECT_EQ(gop, r.gop) << "input " << r.viFlag << ", key frames in a row " << r.keyRun;
    }
}

TEST_F(CaptureLoopTest, NoSignalPictureReachesTheStreamInColour) {
    // A red raw picture: 1080 luma rows, then 540 rows of V,U pairs.
    root_.WriteFile("/home/input/picture.yuv", "");
    ASSERT_EQ(system(("ffmpeg -v error -y -f lavfi -i color=c=red:s=1920x1080 -frames:v 1 -pix_fmt nv21 -f rawvideo " +
                      root_.Host("/home/input/picture.yuv") + " >/dev/null 2>&1")
                         .c_str()),
              0);
    ostrel_testing::StartSettings(root_,
                                  std::string("kBGMode=1\nkChn0_SnapEnable=0\nkChn0_M_McastEnable=1\nkChn0_M_McastIp=") +
                                      kGroup + "\nkChn0_M_McastPort=" + std::to_string(kPort) +
                                      "\nkChn0_M_McastNum=1\nkChn0_M_Gop=1\n",
                                  "KTPB2301fd_100_V1");
    g_media.vi_flag = 0;
    UdpPeer group(kPort, kGroup);
    group.SetReceiveBuffer(8 << 20);
    Start(0, true);
    // Areas over the whole picture: every one is red, not grey. The first
    // pictures may still be the plain colour while the file is read in, so
    // a busy machine gets several key frames to show the picture.
    auto red = [](const std::string& yuv, std::string* why) {
        for (int y : {10, 540, 1070})
            for (int x : {10, 960, 1910}) {
                const size_t at = static_cast<size_t>(y) * 1920 + static_cast<size_t>(x);
                const int cr = static_cast<uint8_t>(yuv[2 * 1920 * 1080 + at]);
                const int cb = static_cast<uint8_t>(yuv[1920 * 1080 + at]);
                if (cr <= 200 || cb >= 110) {
                    *why = "Cr " + std::to_string(cr) + ", Cb " + std::to_string(cb) + " at " + std::to_string(x) +
                           "," + std::to_string(y);
                    return false;
                }
            }
        return true;
    };
    std::string why = "no picture decoded";
    bool shown = false;
    for (int attempt = 0; attempt < 20 && !shown; ++attempt) {
        const std::string file = RecordUnits(group, "nosignal.h264", 1);
        ASSERT_FALSE(file.empty());
        const std::string yuv = ostrel_testing::Yuv444("-f h264 -i " + file, 0, 0, 1920, 1080);
        if (yuv.size() != 1920u * 1080u * 3u) continue;
        shown = red(yuv, &why);
    }
    EXPECT_TRUE(shown) << why;
}

// A red title on the no-signal colour: in the main stream at its place, and
// in the first sub stream scaled with the picture.
TEST_F(CaptureLoopTest, TitleShowsInTheMainAndSubStreams) {
    ASSERT_TRUE(ostrel_testing::InstallTitleFont(root_)) << "a CJK font from Debian (fonts-wqy-zenhei)";
    struct Row {
        unsigned stream;
        const char* keys;
        int x, y, w, h;  // where the title lies in that stream
        int otherX, otherY;  // a place of the same size without it
    };
    const Row rows[] = {
        {0, "kChn0_M_McastEnable=1\nkChn0_M_McastIp=%s\nkChn0_M_McastPort=%u\nkChn0_M_McastNum=1\nkChn0_M_Gop=1\n",
         200, 200, 700, 130, 200, 600},
        {1, "kChn0_S0_McastEnable=1\nkChn0_S0_McastIp=%s\nkChn0_S0_McastPort=%u\nkChn0_S0_McastNum=1\nkChn0_S0_Gop=1\n",
         100, 100, 350, 65, 100, 300},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.stream);
        char keys[512];
        snprintf(keys, sizeof keys, r.keys, kGroup, kPort);
        ostrel_testing::StartSettings(root_,
                                      std::string("kBGMode=0\nkChn0_SnapEnable=0\nkChn0_Osd_Enable=1\n"
                                                  "kChn0_Osd_Name=OSD TEST\nkChn0_Osd_Size=120\n"
                                                  "kChn0_Osd_Color=#FF0000\nkChn0_Osd_X=200\nkChn0_Osd_Y=200\n") +
                                          keys,
                                      "KTPB2301fd_100_V1");
        g_stream.mcast_ship[r.stream] = 1;
        g_media.osd_chng = 1;
        g_media.vi_flag = 0;
        UdpPeer group(kPort, kGroup);
        group.SetReceiveBuffer(8 << 20);
        Start(r.stream, true);
        const std::string file = RecordUnits(group, "title" + std::to_string(r.stream) + ".h264", 4);
        Stop();
        mpp::ResetPlatform();
        ASSERT_FALSE(file.empty());
        const std::string in = "-f h264 -i " + file;
        const int title = ostrel_testing::RedPixels(ostrel_testing::Yuv444(in, r.x, r.y, r.w, r.h));
        EXPECT_GT(title, r.w * r.h / 20) << "the title's strokes";
        EXPECT_EQ(ostrel_testing::RedPixels(ostrel_testing::Yuv444(in, r.otherX, r.otherY, r.w, r.h)), 0);
    }
}
