// The mark and line drawing server on its UDP port: commands as a viewer
// sends them, the overlay frames it draws into, and its replies.

#include "media/vgs_line_server.h"

#include <arpa/inet.h>

#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "settings/global.h"
#include "media/hi35xx_comm_fun.h"
#include "mpp_core.h"
#include "mpp_pixels.h"
#include "sample_comm.h"
#include "testing/temp_root.h"
#include "testing/udp_peer.h"
#include "media/media_state.h"
#include "shell/shell_state.h"

namespace {

using box::testing::UdpPeer;

const uint32_t kRed = 0xFF0000;

TEST(MarkMapping, FromTheViewerSpaceOntoTheCaptureRectangle) {
    struct Row {
        unsigned rx, ry, rw, rh;
        int x, y, w, h;
        int X, Y, W, H;
    } rows[] = {
        {0, 0, 1920, 1080, 100, 101, 50, 51, 100, 100, 50, 50},
        {0, 0, 1920, 1080, 201, 51, 0, 0, 200, 50, 0, 0},
        {0, 0, 3840, 2160, 100, 101, 50, 51, 200, 202, 100, 102},
        {0, 0, 3840, 2160, 201, 51, 1, 1, 402, 102, 2, 2},
        {100, 50, 1280, 720, 960, 540, 960, 540, 740, 410, 640, 360},
        // Outside numbers are taken into the space first.
        {0, 0, 1920, 1080, -40, 5000, 9999, 9999, 0, 1080, 1920, 0},
        {0, 0, 3840, 2160, 1900, 1000, 500, 500, 3800, 2000, 40, 160},
        {0, 0, 3840, 2160, 2147483647, -2147483647, 2147483647, 2147483647, 3840, 0, 0, 2160},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.x << "," << r.y << " " << r.w << "x" << r.h << " on " << r.rw << "x"
                                          << r.rh);
        g_params.viParam.vi_rect_x = r.rx;
        g_params.viParam.vi_rect_y = r.ry;
        g_params.viParam.vi_rect_width = r.rw;
        g_params.viParam.vi_rect_height = r.rh;
        MarkPoint p = MapMarkPoint(r.x, r.y);
        MarkPoint s = MapMarkSize(r.x, r.y, r.w, r.h);
        EXPECT_EQ(p.x, r.X);
        EXPECT_EQ(p.y, r.Y);
        EXPECT_EQ(s.x, r.W);
        EXPECT_EQ(s.y, r.H);
    }
}

class MarkServerTest : public box::testing::BoxTest {
protected:
    void SetUp() override {
        mpp::ResetPlatform();
        ResetOstrelState();
        VB_CONF_S conf;
        memset(&conf, 0, sizeof(conf));
        conf.u32MaxPoolCnt = 16;
        ASSERT_EQ(SAMPLE_COMM_SYS_Init(&conf), 0);
        ASSERT_EQ(HI35xx_VB_PoolInit(3840, 2160, 7), 0);
        // As the media bring-up does before any thread starts.
        PrepareMarkFrames(3840, 2160);
        SetCapture(1920, 1080);
        g_media.g_vgsline_running = true;
        server_ = std::thread([] {
            static unsigned port = kVgsLinePort;
            VGSLineServerProc(&port);
        });
        // The server answers once it runs.
        std::string reply;
        for (int i = 0; i < 100 && reply.empty(); ++i) {
            viewer_.SendTo("127.0.0.1", kVgsLinePort, Query("GetMark"));
            viewer_.Recv(&reply, 200);
        }
        ASSERT_EQ(reply, "{GetMark;0,0}");
        // Answers to the earlier tries come in too: all before the test.
        while (viewer_.Recv(&reply, 1000)) {
        }
    }
    void TearDown() override {
        g_media.g_vgsline_running = false;
        if (server_.joinable()) server_.join();
        HI35xx_VB_PoolDestroy();
        mpp::ResetPlatform();
        g_media.start_mark_flag = 0;
    }

    static void SetCapture(unsigned w, unsigned h) {
        g_params.viParam.vi_rect_x = 0;
        g_params.viParam.vi_rect_y = 0;
        g_params.viParam.vi_rect_width = w;
        g_params.viParam.vi_rect_height = h;
    }
    std::string Query(const char* name) const {
        return std::string("{") + name + ";127.0.0.1," + std::to_string(viewer_.port()) + "}";
    }
    // Sends the commands, then waits for the answer to a GetMark behind
    // them: the server handles datagrams in order.
    std::string Send(std::initializer_list<std::string> commands) {
        for (const std::string& c : commands) viewer_.SendTo("127.0.0.1", kVgsLinePort, c);
        viewer_.SendTo("127.0.0.1", kVgsLinePort, Query("GetMark"));
        std::string reply;
        viewer_.Recv(&reply, 20000);
        return reply;
    }
    // Read as the video loop reads them: under the lock the server draws
    // with.
    static uint8_t Luma(const VIDEO_FRAME_INFO_S& f, int x, int y) {
        std::lock_guard<std::mutex> reading(MarkFramesLock());
        return static_cast<const uint8_t*>(f.stVFrame.pVirAddr[0])[y * f.stVFrame.u32Stride[0] + x];
    }

    UdpPeer viewer_;
    std::thread server_;
};

TEST_F(MarkServerTest, LinesLandInBothFramesAtTheMappedPoints) {
    const uint8_t red = mpp::RgbWordToYuv(kRed).y;
    struct Row {
        unsigned w, h;
        int x0, y0, x1, y1;  // the mapped ends
    } rows[] = {{1920, 1080, 100, 100, 200, 50}, {3840, 2160, 200, 202, 402, 102}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.w);
        SetCapture(r.w, r.h);
        ASSERT_EQ(Send({"{StartPt;1;100,101,2," + std::to_string(kRed) + "}", "{ToPt;1;201,51}"}), "{GetMark;0,0}");
        for (const VIDEO_FRAME_INFO_S* f : {&g_media.st0Frame, &g_media.st1Frame}) {
            EXPECT_EQ(Luma(*f, r.x0, r.y0), red);
            EXPECT_EQ(Luma(*f, r.x1, r.y1), red);
            EXPECT_EQ(Luma(*f, (r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2), red);
        }
        EXPECT_EQ(Luma(g_media.st0Frame, r.x0, r.y0 + 40), 0);
        EXPECT_EQ(Luma(g_media.st1Frame, r.x0, r.y0 + 40), 255);
    }
}

TEST_F(MarkServerTest, SessionLevelsAndIds) {
    EXPECT_EQ(Send({"{StartMark;5,3}"}), "{GetMark;5,3}");
    EXPECT_EQ(g_media.start_mark_flag, 1);
    EXPECT_EQ(Send({"{StartMark;4,9}"}), "{GetMark;5,3}");
    // An id below the session's draws nothing.
    EXPECT_EQ(Send({"{StartPt;3;0,0,2," + std::to_string(kRed) + "}", "{ToPt;2;500,0}"}), "{GetMark;5,3}");
    EXPECT_EQ(Luma(g_media.st0Frame, 100, 0), 0);
    EXPECT_EQ(Send({"{ToPt;3;500,0}"}), "{GetMark;5,3}");
    EXPECT_NE(Luma(g_media.st0Frame, 100, 0), 0);
    EXPECT_EQ(Send({"{EndMark}"}), "{GetMark;5,3}");
    EXPECT_EQ(Send({"{EndMark;4}"}), "{GetMark;5,3}");
    EXPECT_EQ(Send({"{StartMark;6,1}"}), "{GetMark;6,1}");
    EXPECT_EQ(Send({"{EndMark;6}"}), "{GetMark;0,0}");
    EXPECT_EQ(g_media.start_mark_flag, 0);
}

TEST_F(MarkServerTest, RepliesComeFromTheServerPortWithoutTerminator) {
    struct Row {
        unsigned w, h;
        const char* expected;
    } rows[] = {{1920, 1080, "{GetVISize;0;1920,1080}"}, {3840, 2160, "{GetVISize;0;3840,2160}"}};
    for (const Row& r : rows) {
        SetCapture(r.w, r.h);
        viewer_.SendTo("127.0.0.1", kVgsLinePort, "{GetVISize;0;127.0.0.1," + std::to_string(viewer_.port()) + "}");
        std::string reply;
        sockaddr_in from{};
        ASSERT_TRUE(viewer_.Recv(&reply, &from, 20000));
        EXPECT_EQ(reply, r.expected);
        EXPECT_EQ(ntohs(from.sin_port), kVgsLinePort);
    }
    // Too few items or values: no reply.
    for (const char* bad : {"{GetVISize;127.0.0.1,5}", "{GetMark;127.0.0.1}", "{GetVISize;0;127.0.0.1}"}) {
        viewer_.SendTo("127.0.0.1", kVgsLinePort, bad);
    }
    EXPECT_EQ(Send({}), "{GetMark;0,0}");
    std::string extra;
    EXPECT_FALSE(viewer_.Recv(&extra, 300)) << extra;
}

TEST_F(MarkServerTest, ClearingARectangleAndEverything) {
    const std::string pen = "{StartPt;0;0,500,4," + std::to_string(kRed) + "}";
    ASSERT_EQ(Send({pen, "{ToPt;0;1900,500}", "{ToFrame;0;100,100,400,200}"}), "{GetMark;0,0}");
    ASSERT_NE(Luma(g_media.st0Frame, 1000, 500), 0);
    ASSERT_NE(Luma(g_media.st0Frame, 300, 100), 0);
    // ToClear over part of the line: the colour frame black, the mask white.
    ASSERT_EQ(Send({"{ToClear;0;800,400,400,200}"}), "{GetMark;0,0}");
    EXPECT_EQ(Luma(g_media.st0Frame, 1000, 500), 0);
    EXPECT_EQ(Luma(g_media.st1Frame, 1000, 500), 255);
    EXPECT_NE(Luma(g_media.st0Frame, 1300, 500), 0);
    EXPECT_NE(Luma(g_media.st0Frame, 300, 100), 0);
    ASSERT_EQ(Send({"{ClearMark;0}"}), "{GetMark;0,0}");
    for (int x : {300, 1300, 3839}) {
        EXPECT_EQ(Luma(g_media.st0Frame, x, 500), 0);
        EXPECT_EQ(Luma(g_media.st1Frame, x, 500), 255);
        EXPECT_EQ(Luma(g_media.st0Frame, x, 100), 0);
    }
}

TEST_F(MarkServerTest, MalformedDatagramsDrawNothing) {
    const std::string longCommand = "{ToPt;0;" + std::string(130, '1') + "}";
    ASSERT_EQ(Send({"{StartPt;0;0,500,4," + std::to_string(kRed) + "}", "abc", "{ToP", longCommand, "{ToPt;0;500}",
                    "{ToFrame;0;1,2,3}", "{Nothing;0;500,500}", "ToPt;0;1900,500"}),
              "{GetMark;0,0}");
    for (int x : {10, 300, 1000, 1900}) EXPECT_EQ(Luma(g_media.st0Frame, x, 500), 0) << x;
    // A drawing that the engine refuses (thickness 0) is reported and the
    // server goes on.
    ASSERT_EQ(Send({"{StartPt;0;0,500,0," + std::to_string(kRed) + "}", "{ToPt;0;1900,500}"}), "{GetMark;0,0}");
    EXPECT_EQ(Luma(g_media.st0Frame, 1000, 500), 0);
}

}  // namespace
