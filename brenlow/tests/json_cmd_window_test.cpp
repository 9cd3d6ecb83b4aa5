// setSignalList and setWindowList with a real RTSP server on loopback: the
// window shows the stream on the stand-in monitor, and closeWindowList and
// closeSignalList take it away again.

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "commandmap.h"
#include "comp_platform_fixture.h"
#include "hi_lowlatency.h"
#include "hi_lowlatency_draw.h"
#include "hi_lowlatency_window.h"
#include "interface_names.h"
#include "json_cmd_fixture.h"
#include "mpi_vdec.h"
#include "mpi_vo.h"
#include "mpi_vpss.h"
#include "signalsource.h"
#include "singleton.h"
#include "software_config.h"
#include "wndinfo.h"

using namespace comp_test;
using json_test::Message;
using json_test::WaitUntil;

namespace {

constexpr HI_U32 W = 640, H = 360;
const uint8_t kGreenY = 149;  // the background 0x00FF00

// GStreamer's RTSP server with the client library's test mounts (/h264:
// 320x240 at 25 fps, a moving ball on black).
class GstRtspServer {
public:
    bool Start(const std::string& port, const std::string& frames) {
        const char* dir = getenv("BOX_TEST_SOURCE_DIR");
        std::string script = std::string(dir ? dir : "brenlow") + "/../libpelmora/tests/rtsp_test_server.py";
        int pipefd[2];
        if (pipe(pipefd) < 0) return false;
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            dup2(pipefd[1], 1);
            close(pipefd[0]);
            close(pipefd[1]);
            execl("/usr/bin/python3", "python3", script.c_str(), port.c_str(), "none", frames.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(pipefd[1]);
        out_ = pipefd[0];
        std::string seen;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline && seen.find("READY") == std::string::npos) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 200) > 0) {
                char buf[256];
                ssize_t n = read(out_, buf, sizeof buf);
                if (n <= 0) break;
                seen.append(buf, static_cast<size_t>(n));
            }
        }
        return seen.find("READY") != std::string::npos;
    }
    ~GstRtspServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

class JsonWindowTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        box::SetInterfaceName("eth0", "lo");
        gSysEthUser = "eth0";
        gMCtrllProtocol = 0;
        gVoSize = {W, H};
        gSyncCompensation = 0;
        gCmdLock = 0;
        gbEnKvmMode = 0;
        gb_master = 0;
        gbBk_on = 0;
        is_finishthd = 0;
        isUpdateBasemap = 1;
        gbLowLatency = 1;
        gbSendStream = 1;
        gbAoEnAdjust = 0;
        gbAudioMixRun = 0;
        for (int i = 0; i < 16; ++i) {
            gSignalPri[i] = i;
            gdVdecPicNum[i] = 0.0;
        }
        ASSERT_EQ(0, HI35xx_VB_PoolInit(W + 64, H, 12));
        VO_PUB_ATTR_S pub{};
        pub.enIntfType = VO_INTF_HDMI;
        pub.enIntfSync = VO_OUTPUT_1080P60;
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VO_SetPubAttr(0, &pub));
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VO_Enable(0));
        VO_VIDEO_LAYER_ATTR_S layer{};
        layer.stDispRect = {0, 0, W, H};
        layer.stImageSize = {W, H};
        layer.u32DispFrmRt = 60;
        layer.enPixFormat = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VO_SetVideoLayerAttr(0, &layer));
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VO_EnableVideoLayer(0));
        auto config = Singleton<SoftwareConfig>::instance();
        config->SetConfig(SoftwareConfig::kTickModule, std::string("master"));
        config->SetConfig(SoftwareConfig::kNoSignalColor, std::string("0x0000FF"));
        config->SetConfig(SoftwareConfig::kBaseMapModel, std::string("pure"));
        config->SetConfig(SoftwareConfig::kBackgroundColour, std::string("0x00FF00"));
        config->SetConfig(SoftwareConfig::kSyncCntDown, std::string("0"));
        config->SetConfig(SoftwareConfig::kEnBootLogo, std::string("0"));
        config->SetConfig(SoftwareConfig::kEnLoopOut, std::string("0"));
        config->SetConfig(SoftwareConfig::kOsdDebug, std::string("0"));
        cmd_ = Singleton<CommandMap>::instance();
    }
    void TearDown() override {
        Stop();
        PlatformTest::TearDown();
    }
    void MakeGroup(int layer, HI_U32 w, HI_U32 h) {
        VPSS_GRP grp = kLayerGrpBase + layer;
        VPSS_GRP_ATTR_S attr{};
        attr.u32MaxW = 1920;
        attr.u32MaxH = 1080;
        attr.enPixFmt = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VPSS_CreateGrp(grp, &attr));
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VPSS_EnableChn(grp, 0));
        VPSS_CHN_MODE_S mode{};
        mode.enChnMode = VPSS_CHN_MODE_USER;
        mode.u32Width = w;
        mode.u32Height = h;
        mode.enPixelFormat = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VPSS_SetChnMode(grp, 0, &mode));
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VPSS_SetDepth(grp, 0, 8));
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VPSS_StartGrp(grp));
        ASSERT_EQ(0, SetVPSSWindow(grp, RECT_S{0, 0, w, h}, RECT_S{0, 0, w, h}, 16, 16));
    }
    void Start() {
        loop_ = std::thread([this] { result_ = RunLowLatencyShow(); });
        running_ = true;
        ASSERT_TRUE(WaitUntil([] { return LowLatencyStarted(); }));
    }
    void Stop() {
        if (!running_) return;
        is_finishthd = 1;
        loop_.join();
        running_ = false;
        EXPECT_TRUE(WaitUntil([] { return LowLatencyLiveFeeders() == 0; }));
        is_finishthd = 0;
    }
    void Sync() {
        uint64_t before = LowLatencyFrameCount();
        platform::StepVsync(platform::VsyncLine::kDisplay, 1);
        ASSERT_TRUE(WaitUntil([&] { return LowLatencyFrameCount() > before; }));
    }
    // Output frames until the pixel satisfies pred, at most ms of real time.
    template <typename Pred>
    bool ShowsWithin(Pred pred, int ms) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            Sync();
            if (pred()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // What the receiver does after a message.
    void Command(const std::string& text) {
        Message(*cmd_, text);
        HandOverWndInfoMap(cmd_->b_wndchanged_, cmd_->wndinfomap_, true);
    }
    uint8_t Shown(int x, int y) { return Y(stVoFrmInfo[VO_FRAME_DISPLAY], x, y); }

    std::shared_ptr<CommandMap> cmd_;
    std::thread loop_;
    bool running_ = false;
    int result_ = 0;
    GstRtspServer server_;
};

TEST_F(JsonWindowTest, RtspSignalShowsInItsWindowUntilClosed) {
    ASSERT_TRUE(server_.Start("18556", "750"));
    VDEC_CHN_ATTR_S attr{};
    attr.enType = PT_H264;
    attr.u32BufSize = 1920 * 1080 * 3;
    attr.u32PicWidth = 320;
    attr.u32PicHeight = 240;
    attr.stVdecVideoAttr = VDEC_ATTR_VIDEO_S{5, VIDEO_MODE_FRAME, HI_FALSE};
    ASSERT_EQ(HI_SUCCESS, HI_MPI_VDEC_CreateChn(0, &attr));
    gVdecChnMax = 1;
    MakeGroup(0, 320, 240);
    Start();
    Sync();
    EXPECT_EQ(kGreenY, Shown(110, 60));

    Command("{\"Type\":\"Video\",\"Function\":\"setSignalList\",\"Value\":[{\"id\":0,"
            "\"url\":\"rtsp://127.0.0.1:18556/h264\",\"protocol\":\"rtsp\"}]}");
    Command("{\"Type\":\"Video\",\"Function\":\"setWindowList\",\"Value\":[{\"signal_id\":0,\"vochn\":0,"
            "\"size\":{\"x\":100,\"y\":50,\"w\":320,\"h\":240,\"pri\":0},"
            "\"crop\":{\"x\":0,\"y\":0,\"w\":1920,\"h\":1080}}]}");
    ASSERT_EQ(cmd_->Signals().count(0), 1u);
    EXPECT_EQ(cmd_->Signals().at(0)->GetVoChnVector().count(0u), 1u);

    // The ball pattern is black around the ball: the window's corner turns
    // dark while the background around it stays green.
    EXPECT_TRUE(ShowsWithin([&] { return Shown(104, 54) < 40; }, 15000)) << int(Shown(104, 54));
    EXPECT_EQ(kGreenY, Shown(99, 54));
    EXPECT_EQ(kGreenY, Shown(421, 54));

    Command("{\"Type\":\"Video\",\"Function\":\"closeWindowList\",\"Value\":[0]}");
    EXPECT_TRUE(cmd_->wndinfomap_.empty());
    EXPECT_TRUE(ShowsWithin([&] { return Shown(104, 54) == kGreenY; }, 5000)) << int(Shown(104, 54));
    EXPECT_TRUE(cmd_->Signals().at(0)->GetVoChnVector().empty());

    Command("{\"Type\":\"Video\",\"Function\":\"closeSignalList\",\"Value\":[0]}");
    EXPECT_EQ(cmd_->Signals().count(0), 0u);
    VDEC_CHN_STAT_S st{};
    HI_MPI_VDEC_Query(0, &st);
    EXPECT_EQ(HI_FALSE, st.bStartRecvStream);
    Stop();
}

}  // namespace
