// Whole roads through the command queue. The subtitle relay: KALVe
// commands on the real queue, the JSON array the relay sends to the box's
// own command port taken by a test standing in for the front end and put
// back on the queue, and the JSON dialect storing the subtitle settings (in
// this process, since the receiver makes the process-wide dispatchers). The
// encoder connection: the brenlow program itself under a sandbox root, a
// test encoder that is told where to send and whose stream then fills the
// monitor.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "box_root.h"
#include "tests/brenlow_process_harness.h"
#include "encode/encode_packets.h"
#include "kalve/tests/kalve_connect_fixture.h"
#include "test_media.h"
#include "udp_socket.h"
#include "json/commandmap.h"
#include "kalve/commandmap_kalve.h"
#include "common_fun.h"
#include "shell/global.h"
#include "interface_names.h"
#include "tests/json_cmd_fixture.h"
#include "tests/queue_receiver_fixture.h"
#include "shell/recv_message.h"
#include "singleton.h"
#include "shell/software_config.h"
#include "testing/temp_root.h"

namespace {

using Cfg = SoftwareConfig;
using json_test::UdpPeer;
using json_test::WaitUntil;

std::string Ack(const std::string& function) { return "{\"Type\":\"ACK\",\"Function\":\"" + function + "\",\"Value\":0}"; }

class SubtitleQueueTest : public brenlow_test::QueueReceiverTest {
protected:
    void SetUp() override {
        EnterRootAndMakeQueue();
        if (HasFatalFailure()) return;
        box::MakeBoxDirs("/data");
        box::SetInterfaceName("eth0", "lo");
        g_shell.gSysEthUser = "eth0";
        g_shell.gOsdMaxHeight = 300;
        g_shell.gMCtrllProtocol = 1;  // KALVe, the box's default
        StartReceiver();
    }
};

TEST_F(SubtitleQueueTest, RelayedSubtitleComesBackThroughTheQueueAndIsStored) {
    UdpPeer commandPort(41234);
    UdpPeer sender;
    std::shared_ptr<Cfg> cfg = Singleton<Cfg>::instance();
    ASSERT_TRUE(cfg->SetConfig(Cfg::kEnTitleOSD, std::string("0")));

    Send(sender.port(), "{SetVideoWall;3;7680,2160;1920,0,1920,1080}");
    Send(sender.port(), "{SubtitleOsd;3;100,500,200;1,#00FF00,5,right}");
    std::string relay;
    ASSERT_TRUE(commandPort.Recv(&relay, 5000)) << "the relay sent nothing to the own command port";
    EXPECT_EQ(relay.front(), '[');

    Send(sender.port(), relay);
    std::vector<std::string> replies;
    std::string reply;
    while (sender.Recv(&reply, 5000)) {
        replies.push_back(reply);
        if (reply == Ack("ctrlSubtitleOSD")) break;
    }
    EXPECT_EQ(replies, (std::vector<std::string>{Ack("setAdvancedConfig"), Ack("setSubtitleOSD"),
                                                 Ack("ctrlSubtitleOSD")}));
    EXPECT_EQ(cfg->GetConfig(Cfg::kEnTitleOSD), "1");
    EXPECT_EQ(cfg->GetConfig(Cfg::kVideoWallID), "3");
    EXPECT_EQ(cfg->GetConfig(Cfg::kOSDTotalLength), "7680");
    EXPECT_EQ(cfg->GetConfig(Cfg::kOsdPosX), "1920");
    EXPECT_EQ(cfg->GetConfig(Cfg::kOsdPosY), "500");
    EXPECT_EQ(cfg->GetConfig(Cfg::kOsdHigh), "200");
    EXPECT_EQ(cfg->GetConfig(Cfg::kOSDBGTransparent), "1");
    EXPECT_EQ(cfg->GetConfig(Cfg::kOsdBGColor), "0x00FF00");
    EXPECT_EQ(cfg->GetConfig(Cfg::kOsdMoveCycle), "5");
    EXPECT_EQ(cfg->GetConfig(Cfg::kOsdMoveDirection), "right");
    EXPECT_EQ(cfg->GetConfig(Cfg::kOsdEnable), "1");
    EXPECT_EQ(cfg->GetConfig(Cfg::kOsdMoveEnable), "1");
    EXPECT_EQ(cfg->GetConfig(Cfg::kOsdTextXstart), "100");
    const std::string ini = root_.ReadFile(cfg->SoftwareFilePath());
    EXPECT_NE(ini.find("kOsdBGColor=0x00FF00\n"), std::string::npos) << ini;

    // Switched off: the defaults go the same way.
    Send(sender.port(), "{SubtitleOsd;3}");
    ASSERT_TRUE(commandPort.Recv(&relay, 5000));
    Send(sender.port(), relay);
    replies.clear();
    while (sender.Recv(&reply, 5000)) {
        replies.push_back(reply);
        if (reply == Ack("ctrlSubtitleOSD")) break;
    }
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(cfg->GetConfig(Cfg::kOsdEnable), "0");
    EXPECT_EQ(cfg->GetConfig(Cfg::kOsdMoveEnable), "0");
    EXPECT_EQ(cfg->GetConfig(Cfg::kOsdBGColor), "0x000000");
    EXPECT_EQ(cfg->GetConfig(Cfg::kOsdMoveDirection), "left");
}

// ---- the encoder connection, program and all ----

class ConnectProcessTest : public brenlow_test::BrenlowRootTest {
protected:
    void Queue(const std::string& text, int32_t port = 41234) { brenlow_test::QueueCommand(root_.path(), text, port); }

    // Mean luma of a rectangle of the monitor's picture (1920 x 1080), or -1.
    double ScreenMean(int x, int y, int w, int h) {
        std::string png = root_.Host("/.box/monitor0.png");
        unlink(png.c_str());
        root_.WriteFile("/.box/monitor0.request", "");
        for (int i = 0; i < 200 && access(png.c_str(), F_OK) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::string raw = root_.Host("/screen.gray");
        rtsptest::ToolResult r = rtsptest::RunTool(
            {"ffmpeg", "-y", "-loglevel", "error", "-i", png, "-f", "rawvideo", "-pix_fmt", "gray", raw}, 20000);
        rtsptest::Bytes luma;
        if (r.status != 0 || !rtsptest::ReadFile(raw, luma) || luma.size() != 1920u * 1080u) return -1;
        double sum = 0;
        for (int yy = y; yy < y + h; ++yy)
            for (int xx = x; xx < x + w; ++xx) sum += luma[static_cast<size_t>(yy) * 1920 + xx];
        return sum / (static_cast<double>(w) * h);
    }
    // Waits (bounded) until the rectangle's mean luma is near want.
    bool ScreenShows(int x, int y, int w, int h, double want, double* got) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            *got = ScreenMean(x, y, w, h);
            if (*got > want - 25 && *got < want + 25) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return false;
    }
};

TEST_F(ConnectProcessTest, ConnectedEncoderIsToldWhereToSendAndFillsTheScreen) {
    // Left half dark, right half bright.
    std::string file = root_.Host("/v.h264");
    rtsptest::ToolResult made = rtsptest::RunTool(
        {"ffmpeg", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
         "color=c=black:s=320x240:r=25,format=yuv420p,geq=lum='if(lt(X,160),40,200)':cb=128:cr=128", "-t", "2",
         "-c:v", "libx264", "-g", "25", "-bf", "0", "-f", "h264", file},
        60000);
    ASSERT_EQ(made.status, 0) << made.output;
    rtsptest::Bytes stream;
    ASSERT_TRUE(rtsptest::ReadFile(file, stream));
    std::vector<rtsptest::Bytes> units = rtsptest::SplitAccessUnits(stream, false);
    ASSERT_GE(units.size(), 25u);
    root_.WriteFile("/data/net.ini", "kEth0Ip=127.0.1.100\n");

    connect_test::Peer encoder("127.0.0.50", 12345);
    connect_test::Peer kestrow("127.0.0.1", 41236);
    brenlow_test::BrenlowProcess brenlow(root_.path(), {"d"});
    ASSERT_TRUE(brenlow.started());
    ASSERT_TRUE(brenlow.WaitForOutput("KALVe Version: 2.0.3", 30000)) << brenlow.output();
    Queue("{Connect;127.0.0.50}");
    EXPECT_EQ(encoder.ReceiveAll(2000), connect_test::SetupTexts("127.0.1.100", 31424)) << brenlow.output();
    EXPECT_EQ(kestrow.ReceiveAll(), (std::vector<std::string>{"relation&0,0,127.0.1.100",
                                                              "details&127.0.1.100#0,0,127.0.0.50"}));

    // The encoder does as it was told, until the screen shows its picture.
    std::atomic<bool> stop{false};
    std::thread sender([&] {
        UDPSocket udp;
        udp.CreateUDPClient("127.0.0.1", 31424, false, false);
        StreamPacketInfo info{0, 0, 0, 25, 320, 240, 'V'};
        for (unsigned i = 0; !stop && i < 2000; ++i) {
            const rtsptest::Bytes& u = units[i % units.size()];
            info.frameCounter = static_cast<uint8_t>(i);
            info.frameId = static_cast<uint8_t>(i * 2 % 60);
            info.flags = StreamPacketFlags(u.data(), u.size(), PT_H264);
            SendStreamPackets(&udp, "127.0.0.1", 31424, u.data(), u.size(), info);
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    });
    double got = 0;
    EXPECT_TRUE(ScreenShows(0, 0, 900, 1080, 40, &got)) << got;
    EXPECT_TRUE(ScreenShows(1020, 0, 900, 1080, 200, &got)) << got;
    stop = true;
    sender.join();

    // Disconnected: the wall is cleared and kestrow told.
    Queue("{Connect}");
    EXPECT_EQ(kestrow.ReceiveAll(2000), std::vector<std::string>{"details&127.0.1.100#0,0,0.0.0.0"});
    // A terminating signal ends the program in order, with its status 1.
    EXPECT_EQ(brenlow.StopWith(SIGTERM), 1) << brenlow.output();
}

}  // namespace
