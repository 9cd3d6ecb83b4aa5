// The display commands in the running program: a test acting as the front
// end puts setBaseMap, setSubtitleOSD, ctrlSubtitleOSD and setVo on
// brenlow's command queue and reads the stand-in monitor. The base map and
// the subtitle change the screen at once; the new output timing reaches the
// display device when the program starts again.

#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/brenlow_process_harness.h"
#include "tests/json_cmd_fixture.h"
#include "test_media.h"
#include "shell/recv_message.h"

using brenlow_test::BrenlowProcess;
using json_test::UdpPeer;

namespace {

constexpr int kPicW = 200;  // the subtitle text picture: a solid white block
constexpr int kPicH = 60;

struct Rgb {
    double r = 0, g = 0, b = 0;
};

class DisplayProcessTest : public brenlow_test::BrenlowRootTest {
protected:
    void Queue(int port, const std::string& text) { brenlow_test::QueueCommand(root_.path(), text, port); }
    // One command as the front end sends it; its reply.
    std::string Command(UdpPeer& peer, const std::string& function, const std::string& value) {
        peer.Drain();
        Queue(peer.port(), "{\"Type\":\"System\",\"Function\":\"" + function + "\",\"Value\":" + value + "}");
        std::string reply;
        return peer.Recv(&reply, 10000) ? reply : std::string();
    }
    static std::string Ack(const std::string& function) {
        return "{\"Type\":\"ACK\",\"Function\":\"" + function + "\",\"Value\":0}";
    }
    void RemoveQueue() {
        int id = msgget(ftok(root_.path().c_str(), 'a'), 0);
        if (id >= 0) msgctl(id, IPC_RMID, nullptr);
    }

    // The monitor's picture: its size from the PNG header, its pixels as RGB.
    bool Screen() {
        const std::string png = root_.Host("/.box/monitor0.png");
        unlink(png.c_str());
        root_.WriteFile("/.box/monitor0.request", "");
        for (int i = 0; i < 250 && (access(png.c_str(), F_OK) != 0 || root_.Exists("/.box/monitor0.request")); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::string head = root_.ReadFile("/.box/monitor0.png");
        if (head.size() < 24) return false;
        auto be32 = [&](size_t at) {
            return (static_cast<unsigned>(static_cast<uint8_t>(head[at])) << 24) |
                   (static_cast<unsigned>(static_cast<uint8_t>(head[at + 1])) << 16) |
                   (static_cast<unsigned>(static_cast<uint8_t>(head[at + 2])) << 8) |
                   static_cast<unsigned>(static_cast<uint8_t>(head[at + 3]));
        };
        width_ = static_cast<int>(be32(16));
        height_ = static_cast<int>(be32(20));
        const std::string raw = root_.Host("/screen.rgb");
        rtsptest::ToolResult r = rtsptest::RunTool(
            {"ffmpeg", "-y", "-loglevel", "error", "-i", png, "-f", "rawvideo", "-pix_fmt", "rgb24", raw}, 20000);
        if (r.status != 0) return false;
        rtsptest::Bytes bytes;
        if (!rtsptest::ReadFile(raw, bytes) || bytes.size() != static_cast<size_t>(width_) * height_ * 3) return false;
        rgb_.assign(bytes.begin(), bytes.end());
        return true;
    }
    Rgb Mean(int x, int y, int w, int h) const {
        Rgb m;
        for (int yy = y; yy < y + h; ++yy)
            for (int xx = x; xx < x + w; ++xx) {
                const size_t at = (static_cast<size_t>(yy) * width_ + xx) * 3;
                m.r += rgb_[at];
                m.g += rgb_[at + 1];
                m.b += rgb_[at + 2];
            }
        const double n = static_cast<double>(w) * h;
        m.r /= n;
        m.g /= n;
        m.b /= n;
        return m;
    }
    static bool IsBlue(const Rgb& c) { return c.b > 180 && c.r < 60 && c.g < 60; }
    static bool IsRed(const Rgb& c) { return c.r > 180 && c.g < 60 && c.b < 60; }
    static bool IsWhite(const Rgb& c) { return c.r > 200 && c.g > 200 && c.b > 200; }

    // Takes pictures until `pred` holds (a few seconds at most).
    template <typename Pred>
    bool ScreenShows(Pred pred) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (Screen() && pred()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    }

    int width_ = 0;
    int height_ = 0;
    std::vector<uint8_t> rgb_;
};

TEST_F(DisplayProcessTest, BaseMapAndSubtitleAtOnceAndTheNewTimingAfterARestart) {
    // The title OSD is on in the settings; the subtitle's text picture is a
    // white block (luma 235, neutral chroma: never the transparent 0 0 0).
    root_.WriteFile("/data/software.ini", "kEnTitleOSD=1\n");
    std::string picture(static_cast<size_t>(kPicW) * kPicH, static_cast<char>(235));
    picture.append(static_cast<size_t>(kPicW) * kPicH / 2, static_cast<char>(128));
    root_.WriteFile("/osd1.yuv", picture);

    UdpPeer peer;
    {
        BrenlowProcess brenlow(root_.path(), {"d"});
        ASSERT_TRUE(brenlow.WaitForOutput("KALVe Version: 2.0.3", 20000)) << brenlow.output();

        EXPECT_EQ(Command(peer, "setBaseMap", "{\"model\":\"pure\",\"background_colour\":\"#0000FF\"}"),
                  Ack("setBaseMap"));
        ASSERT_TRUE(ScreenShows([&] { return IsBlue(Mean(900, 600, 200, 200)); })) << brenlow.output();
        EXPECT_EQ(width_, 1920);
        EXPECT_EQ(height_, 1080);

        // Stored only: the screen keeps its picture until ctrlSubtitleOSD.
        EXPECT_EQ(Command(peer, "setSubtitleOSD",
                          "{\"videowall_id\":\"1\",\"total_length\":1920,\"pos_x\":0,\"pos_y\":100,\"osd_high\":60,"
                          "\"transparent\":false,\"background_color\":\"#FF0000\",\"cycle\":0,\"direction\":\"left\"}"),
                  Ack("setSubtitleOSD"));
        ASSERT_TRUE(Screen());
        EXPECT_TRUE(IsBlue(Mean(20, 110, 400, 40)));

        EXPECT_EQ(Command(peer, "ctrlSubtitleOSD", "{\"enable\":true,\"move\":false,\"text_x_start\":600}"),
                  Ack("ctrlSubtitleOSD"));
        EXPECT_TRUE(ScreenShows([&] {
            return IsRed(Mean(20, 110, 400, 40)) && IsWhite(Mean(620, 110, 160, 40)) &&
                   IsRed(Mean(900, 110, 900, 40)) && IsBlue(Mean(20, 40, 400, 40)) &&
                   IsBlue(Mean(20, 200, 400, 40));
        })) << brenlow.output();

        EXPECT_EQ(Command(peer, "setVo", "{\"intfsync\":\"1280X1024_60\"}"), Ack("setVo"));
        // Taken at the next start only.
        ASSERT_TRUE(Screen());
        EXPECT_EQ(width_, 1920);
        EXPECT_NE(brenlow.StopWith(SIGTERM), -1);
    }
    RemoveQueue();
    EXPECT_NE(root_.ReadFile("/data/software.ini").find("kVoIntfSync=1280X1024_60\n"), std::string::npos);
    {
        BrenlowProcess brenlow(root_.path(), {"d"});
        ASSERT_TRUE(brenlow.WaitForOutput("KALVe Version: 2.0.3", 20000)) << brenlow.output();
        // The display device runs the new timing, with the stored base map
        // and subtitle.
        EXPECT_TRUE(ScreenShows([&] {
            return width_ == 1280 && height_ == 1024 && IsBlue(Mean(900, 600, 200, 200)) &&
                   IsRed(Mean(20, 110, 400, 40)) && IsWhite(Mean(620, 110, 160, 40));
        })) << width_ << "x" << height_ << "\n"
            << brenlow.output();
        EXPECT_NE(brenlow.StopWith(SIGTERM), -1);
    }
    RemoveQueue();
}

}  // namespace
