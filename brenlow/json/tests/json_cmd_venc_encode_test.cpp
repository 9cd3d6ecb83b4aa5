// setVenc, setVencMuticast and setSnap against the running encode mode on
// the software platform: ffprobe plays the rebuilt RTSP streams, stream
// packets and JPEG datagrams arrive where the commands send them, and bad
// values reach neither the settings nor the encoders.

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "box_clock.h"
#include "devices.h"
#include "elog.h"
#include "shell/global.h"
#include "tests/encode_test_helpers.h"
#include "media/himpp_master.h"
#include "json/tests/json_cmd_venc_fixture.h"
#include "mpi_venc.h"
#include "mpp_core.h"
#include "shell/recv_snap.h"
#include "sim_registers.h"
#include "test_media.h"

using venc_test::C;
using venc_test::VencCommandTest;
using Bytes = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;
using encode_test::Info;
using encode_test::Le16;
using encode_test::Le32;
using encode_test::QuickClock;

namespace {

// A datagram to the snapshot-control port.
void SnapRequest(const std::string& text) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(kSnapCtrlPort));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    close(fd);
}

// The engine of the process, brought up once in encode mode with the main
// stream at 640 x 360, the sub stream at 320 x 180 and the JPEG preview at
// 320 x 180; taken down when the tests end.
class EncodeEngine : public ::testing::Environment {
public:
    void SetUp() override {
        if (getenv("VENC_TEST_LOG")) {
            elog_init();
            elog_set_filter_lvl(ELOG_LVL_DEBUG);
            elog_start();
        }
        box::SetClock(&clock_);
        mpp::ResetPlatform();
        platform::ClearRegisters();
        platform::SetVsyncManual(false);
        g_shell.gVdecChnMax = 4;
        g_shell.gVoChnMax = 16;
        g_shell.gbForceOutput = 1;
        g_shell.gbEnKvmMode = 0;
        g_shell.gbEnEncodeMode = 1;
        g_shell.gbEnUVCMode = 0;
        g_shell.gbRtspPWEnable = 0;
        g_shell.gMltTTL = 1;
        g_shell.gDispFrmRt = 30;
        root_.reset(new box::testing::TempRoot());
        root_->WriteFile("/proc/uptime", "3600.00 100.00\n");
        engine_ = Singleton<HimppMaster>::instance();
        engine_->SetHardwareInfo("KTPB2301fd_100_V1");
        SIZE_S size{};
        int rate = 0;
        engine_->InitHimpp(&size, &rate, 12, SIZE_S{3840, 2160}, g_shell.gVdecChnMax, 42, 3);
        ASSERT_EQ(engine_->AllModuleInit(6, 6, 48000, 1, 0, 1, 2, 0x000000, 0x006020), 0);
        engine_->SetVencStreamParam(0, Info(96, 640, 360, 30));
        engine_->SetVencStreamParam(1, Info(96, 320, 180, 15));
        engine_->SetVencStreamParam(2, Info(96, 320, 180, 10));
        ASSERT_EQ(engine_->SnapInit(3, Info(26, 320, 180, 15)), 0);
        ASSERT_EQ(engine_->VencModuleInit(), 0);
        ASSERT_EQ(engine_->StartVenc(), 0);
        // The snapshot-control receiver owns the socket snapshots go out on.
        g_shell.l_snaprunning = true;
        ASSERT_EQ(pthread_create(&snapReceiver_, nullptr, recvMessageProc_Snap, nullptr), 0);
        receiverStarted_ = true;
    }
    void TearDown() override {
        if (receiverStarted_) {
            g_shell.l_snaprunning = false;
            SnapRequest("SNAP:END");
            pthread_join(snapReceiver_, nullptr);
        }
        engine_->vencRun = 0;
        g_shell.gbSnapRun = 0;
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (engine_->EncodeThreadsRunning() > 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(engine_->EncodeThreadsRunning(), 0);
        platform::SetVsyncManual(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        engine_->Teardown();
        engine_.reset();
        mpp::ResetPlatform();
        box::SetClock(nullptr);
        root_.reset();
    }

private:
    QuickClock clock_;
    pthread_t snapReceiver_{};
    bool receiverStarted_ = false;
    std::unique_ptr<box::testing::TempRoot> root_;
    std::shared_ptr<HimppMaster> engine_;
};

[[maybe_unused]] ::testing::Environment* const kEngine = ::testing::AddGlobalTestEnvironment(new EncodeEngine);

// ffprobe's "codec,width,height" of a stream of the engine's RTSP server;
// a few tries, as a reopened stream needs a key frame first, and a starved
// encoder may bring it late.
std::string ProbeRtsp(int slot, const std::string& expect) {
    std::string out;
    for (int attempt = 0; attempt < 4 && out.find(expect) == std::string::npos; ++attempt) {
        out = rtsptest::RunTool({"ffprobe", "-v", "error", "-analyzeduration", "1000000", "-rtsp_transport", "tcp",
                                 "-show_entries",
                                 "stream=codec_name,width,height", "-of", "csv=p=0",
                                 "rtsp://127.0.0.1:554/" + std::to_string(slot)},
                                30000)
                  .output;
    }
    return out;
}

// Width and height of the first stream packet that arrives, or {0, 0}.
std::pair<int, int> PacketSize(json_test::UdpPeer& rx, int timeoutMs = 5000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string d;
    while (Clock::now() < deadline) {
        if (!rx.Recv(&d, 200) || d.size() < 16) continue;
        const Bytes p(d.begin(), d.end());
        if (p[0] != 'V' || p[1] != 'N' || p[15] != 'V') continue;
        return {Le16(p, 10), Le16(p, 12)};
    }
    return {0, 0};
}

// One whole picture from snapshot datagrams ({count, index} + data).
Bytes ReceivePicture(json_test::UdpPeer& rx, int timeoutMs = 5000) {
    encode_test::PictureAssembler assembler;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string d;
    Bytes pic;
    while (Clock::now() < deadline) {
        if (!rx.Recv(&d, 200)) continue;
        if (assembler.Add(Bytes(d.begin(), d.end()), &pic)) return pic;
    }
    return {};
}

// Width and height from a JPEG's start-of-frame segment.
std::pair<int, int> JpegSize(const Bytes& jpeg) {
    size_t i = 2;
    while (i + 9 < jpeg.size()) {
        if (jpeg[i] != 0xFF) return {0, 0};
        const unsigned char marker = jpeg[i + 1];
        const size_t len = static_cast<size_t>(jpeg[i + 2] << 8 | jpeg[i + 3]);
        if (marker >= 0xC0 && marker <= 0xC2)
            return {jpeg[i + 7] << 8 | jpeg[i + 8], jpeg[i + 5] << 8 | jpeg[i + 6]};
        i += 2 + len;
    }
    return {0, 0};
}

// One display snapshot the way the snapshot-control receiver takes it:
// grab a picture into channel 4, wait until it is encoded, send it.
Bytes Snapshot(json_test::UdpPeer& server, int timeoutMs = 3000) {
    SnapRequest("SNAP:GET_ONE");
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    VENC_CHN_STAT_S stat{};
    while ((HI_MPI_VENC_Query(4, &stat) != HI_SUCCESS || stat.u32CurPacks == 0) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    SnapRequest("SNAP:SEND");
    return ReceivePicture(server, timeoutMs);
}

std::pair<unsigned, unsigned> EncoderSize(int chn) {
    VENC_CHN_ATTR_S attr{};
    HI_MPI_VENC_GetChnAttr(chn, &attr);
    const VENC_ATTR_H264_S& v =
        attr.stVeAttr.enType == PT_H265 ? attr.stVeAttr.stAttrH265e : attr.stVeAttr.stAttrH264e;
    return {v.u32PicWidth, v.u32PicHeight};
}

class VencEncodeTest : public VencCommandTest {
protected:
    void SetUp() override {
        VencCommandTest::SetUp();
        g_shell.gbEnEncodeMode = 1;
        g_shell.gbEnUVCMode = 0;
        engine_ = Singleton<HimppMaster>::instance();
    }
    std::shared_ptr<HimppMaster> engine_;
};

}  // namespace

TEST_F(VencEncodeTest, SetVencRebuildsTheStreamThatFfprobePlays) {
    ASSERT_NE(ProbeRtsp(0, "h264,640,360").find("h264,640,360"), std::string::npos);

    Run("setVenc", "{\"name\":\"main\",\"venc_w\":320,\"venc_h\":180,\"gop\":20,\"venc_quality\":1}");
    EXPECT_EQ(Reply(), Ack("setVenc"));
    VENC_INFO_S rec = engine_->GetVencStreamParam(0);
    EXPECT_EQ(rec.s32DstWidth, 320);
    EXPECT_EQ(rec.s32DstHeight, 180);
    EXPECT_EQ(rec.s32Gop, 20);
    EXPECT_EQ(rec.s32BitRate, 11000);
    EXPECT_EQ(EncoderSize(0), std::make_pair(320u, 180u));
    EXPECT_EQ(Saved("kChn0_M_VENC_W"), "320");
    EXPECT_EQ(Saved("kChn0_M_Gop"), "20");
    EXPECT_EQ(Saved("kChn0_M_StreamQuality"), "1");
    EXPECT_EQ(Saved("kUVC_M_BitRate"), "11000");
    EXPECT_EQ(Saved("kUVC_M_VENC_W"), "320");
    std::string probe = ProbeRtsp(0, "h264,320,180");
    EXPECT_NE(probe.find("h264,320,180"), std::string::npos) << probe;

    // H.265 written in lower case: payload 265, RTSP video type 2.
    Run("setVenc", "{\"name\":\"main\",\"venc_type\":\"h.265\"}");
    EXPECT_EQ(Reply(), Ack("setVenc"));
    EXPECT_EQ(engine_->GetVencStreamParam(0).s32PayloadType, 265);
    ASSERT_TRUE(engine_->rtspServer);
    EXPECT_EQ(engine_->rtspServer->videoType[0], 2);
    EXPECT_GE(engine_->rtspServer->streamHandle[0], 0);
    EXPECT_EQ(Setting(C::kUVC_M_VENC_Type), "265");
    probe = ProbeRtsp(0, "hevc,320,180");
    EXPECT_NE(probe.find("hevc,320,180"), std::string::npos) << probe;

    // An unknown codec name is stored as received and encodes H.264.
    Run("setVenc", "{\"name\":\"main\",\"venc_type\":\"VP9\",\"venc_w\":640,\"venc_h\":360}");
    EXPECT_EQ(Reply(), Ack("setVenc"));
    EXPECT_EQ(Setting(C::kChn0_M_VENC_Type), "VP9");
    EXPECT_EQ(engine_->GetVencStreamParam(0).s32PayloadType, 96);
    EXPECT_EQ(engine_->rtspServer->videoType[0], 1);
    probe = ProbeRtsp(0, "h264,640,360");
    EXPECT_NE(probe.find("h264,640,360"), std::string::npos) << probe;

    // The sub stream: "/1" follows, "/0" is untouched.
    Run("setVenc", "{\"name\":\"sub0-stream\",\"venc_w\":480,\"venc_h\":270}");
    EXPECT_EQ(Reply(), Ack("setVenc"));
    EXPECT_EQ(Setting(C::kChn0_S0_VENC_W), "480");
    EXPECT_EQ(Setting(C::kUVC_S0_VENC_H), "270");
    probe = ProbeRtsp(1, "h264,480,270");
    EXPECT_NE(probe.find("h264,480,270"), std::string::npos) << probe;
    EXPECT_EQ(engine_->GetVencStreamParam(0).s32DstWidth, 640);
}

TEST_F(VencEncodeTest, BadStreamValuesReachNeitherSettingsNorEncoder) {
    const VENC_INFO_S before = engine_->GetVencStreamParam(0);
    const std::pair<unsigned, unsigned> size = EncoderSize(0);
    const std::string type = Setting(C::kChn0_M_VENC_Type);
    const char* const bad[] = {
        "\"venc_w\":2000",          "\"venc_w\":319",           "\"venc_h\":1081",
        "\"venc_h\":-180",          "\"venc_w\":640.5",         "\"venc_w\":\"640\"",
        "\"venc_dstframerate\":0",  "\"venc_dstframerate\":61", "\"venc_same_as_input\":2",
        "\"gop\":0",                "\"gop\":1e12",             "\"venc_quality\":3",
        "\"venc_quality\":-1",      "\"venc_type\":\"MJPEG\"",  "\"venc_type\":\"jpeg\"",
        "\"venc_type\":\"H264-with-a-much-too-long-name\"",     "\"venc_type\":264",
        "\"venc_type\":\"\"",
    };
    for (const char* key : bad) {
        SCOPED_TRACE(key);
        Run("setVenc", std::string("{\"name\":\"main\",") + key + "}");
        EXPECT_EQ(Reply(), Ack("setVenc"));
        const VENC_INFO_S rec = engine_->GetVencStreamParam(0);
        EXPECT_EQ(memcmp(&rec, &before, sizeof(rec)), 0);
        EXPECT_EQ(EncoderSize(0), size);
    }
    EXPECT_EQ(Setting(C::kChn0_M_VENC_W), "1920");
    EXPECT_EQ(Setting(C::kChn0_M_VENC_H), "1080");
    EXPECT_EQ(Setting(C::kChn0_M_DstFrmRate), "30");
    EXPECT_EQ(Setting(C::kChn0_M_Gop), "10");
    EXPECT_EQ(Setting(C::kChn0_M_StreamQuality), "0");
    EXPECT_EQ(Setting(C::kChn0_M_VENC_Type), type);
    // The camera copies come from the record, whatever was given.
    EXPECT_EQ(Setting(C::kUVC_M_VENC_W), std::to_string(before.s32DstWidth));
    EXPECT_EQ(Setting(C::kUVC_M_BitRate), std::to_string(before.s32BitRate));
}

TEST_F(VencEncodeTest, MulticastTargetsMoveTheStreamPackets) {
    json_test::UdpPeer first;
    json_test::UdpPeer group(47310, "239.5.5.5");
    ASSERT_TRUE(group.joined());
    Run("setVencMuticast", "{\"name\":\"main\",\"mcast_enable\":1,\"mcast_ip\":\"127.0.0.1\",\"mcast_port\":" +
                               std::to_string(first.port()) + "}");
    EXPECT_EQ(Reply(), Ack("setVencMuticast"));
    const VENC_INFO_S main = engine_->GetVencStreamParam(0);
    EXPECT_EQ(PacketSize(first), std::make_pair(main.s32DstWidth, main.s32DstHeight));
    EXPECT_EQ(Saved("kChn0_M_McastPort"), std::to_string(first.port()));
    EXPECT_EQ(Saved("kUVC_M_McastIpAddr"), "127.0.0.1");

    // To a group: the address alone changes, the port... and the packets
    // stop at the first receiver.
    Run("setVencMuticast", "{\"name\":\"main\",\"mcast_ip\":\"239.5.5.5\",\"mcast_port\":47310}");
    EXPECT_EQ(Reply(), Ack("setVencMuticast"));
    EXPECT_EQ(PacketSize(group), std::make_pair(main.s32DstWidth, main.s32DstHeight));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    first.Drain();
    std::string d;
    EXPECT_FALSE(first.Recv(&d, 500)) << "nothing more to the old destination";

    // The sub stream has a destination of its own.
    json_test::UdpPeer sub;
    Run("setVencMuticast", "{\"name\":\"sub0\",\"mcast_enable\":1,\"mcast_ip\":\"127.0.0.1\",\"mcast_port\":" +
                               std::to_string(sub.port()) + "}");
    EXPECT_EQ(Reply(), Ack("setVencMuticast"));
    const VENC_INFO_S subInfo = engine_->GetVencStreamParam(1);
    EXPECT_EQ(PacketSize(sub), std::make_pair(subInfo.s32DstWidth, subInfo.s32DstHeight));

    // A bad address keeps the stream where it was; disabling stops it.
    Run("setVencMuticast", "{\"name\":\"main\",\"mcast_ip\":\"239.5.5.5.5\"}");
    EXPECT_EQ(Reply(), Ack("setVencMuticast"));
    group.Drain();
    EXPECT_NE(PacketSize(group).first, 0);
    Run("setVencMuticast", "{\"name\":\"main\",\"mcast_enable\":0}");
    Run("setVencMuticast", "{\"name\":\"sub0\",\"mcast_enable\":0}");
    EXPECT_EQ(Reply(), Ack("setVencMuticast"));
    EXPECT_EQ(Reply(), Ack("setVencMuticast"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    group.Drain();
    EXPECT_FALSE(group.Recv(&d, 500));
    EXPECT_EQ(Setting(C::kChn0_M_McastIp), "239.5.5.5");
}

TEST_F(VencEncodeTest, PreviewDestinationAndSizeChangeTheJpegDatagrams) {
    json_test::UdpPeer rx;
    Run("setVencMuticast", "{\"name\":\"snap\",\"mcast_enable\":1,\"mcast_ip\":\"127.0.0.1\",\"mcast_port\":" +
                               std::to_string(rx.port()) + ",\"mcast_freq\":10}");
    EXPECT_EQ(Reply(), Ack("setVencMuticast"));
    EXPECT_EQ(g_shell.gEnCodeSnapFreq, 10);
    EXPECT_EQ(Saved("kChn0_Snap_McastFreq"), "10");
    EXPECT_EQ(Saved("kUVC_SnapFrmRate"), "10");
    EXPECT_EQ(engine_->GetVencMcastStreamParam(VENC_MCAST_SNAP).s32Freq, 10);
    Bytes pic = ReceivePicture(rx);
    ASSERT_GT(pic.size(), 4u);
    EXPECT_EQ(JpegSize(pic), std::make_pair(320, 180));

    Run("setVenc", "{\"name\":\"snap\",\"snap_w\":640,\"snap_h\":360,\"snap_quality\":80}");
    EXPECT_EQ(Reply(), Ack("setVenc"));
    EXPECT_EQ(Saved("kChn0_Snap_W"), "640");
    EXPECT_EQ(Saved("kUVC_SnapHeight"), "360");
    EXPECT_EQ(Saved("kChn0_Snap_Quality"), "80");
    EXPECT_EQ(Saved("kUVC_SnapQuality"), "80");
    std::pair<int, int> seen{0, 0};
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (seen != std::make_pair(640, 360) && Clock::now() < deadline) seen = JpegSize(ReceivePicture(rx, 1000));
    EXPECT_EQ(seen, std::make_pair(640, 360));

    // Out of range: neither stored nor applied.
    Run("setVenc", "{\"name\":\"snap\",\"snap_w\":2000,\"snap_h\":100,\"snap_quality\":0}");
    EXPECT_EQ(Reply(), Ack("setVenc"));
    EXPECT_EQ(Setting(C::kChn0_Snap_W), "640");
    EXPECT_EQ(Setting(C::kChn0_Snap_Quality), "80");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    rx.Drain();
    EXPECT_EQ(JpegSize(ReceivePicture(rx)), std::make_pair(640, 360));

    Run("setVencMuticast", "{\"name\":\"snap\",\"mcast_enable\":0}");
    EXPECT_EQ(Reply(), Ack("setVencMuticast"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    rx.Drain();
    EXPECT_TRUE(ReceivePicture(rx, 800).empty());
}

TEST_F(VencEncodeTest, SetSnapRebuildsTheDisplaySnapshotChannel) {
    json_test::UdpPeer server;
    const std::string target =
        "\"server_ip\":\"127.0.0.1\",\"server_port\":" + std::to_string(server.port());
    Run("setSnap", "{\"enable\":true,\"type\":\"JPEG\"," + target +
                       ",\"frame_rate\":60,\"snap_pic_width\":640,\"snap_pic_height\":360,\"snap_pic_quality\":50}");
    EXPECT_EQ(Reply(5000), Ack("setSnap"));
    VENC_INFO_S rec = engine_->GetVencStreamParam(4);
    EXPECT_EQ(rec.s32PayloadType, 26);
    EXPECT_EQ(rec.s32BitRate, 10000);
    EXPECT_EQ(rec.s32DstWidth, 640);
    EXPECT_EQ(rec.s32DstFrmRate, 30) << "never above the display's rate";
    EXPECT_STREQ(g_shell.gSnapSvrIp, "127.0.0.1");
    EXPECT_EQ(g_shell.gSnapSvrPort, server.port());
    ASSERT_TRUE(json_test::WaitUntil([&] { return engine_->SnapThreadsRunning() == 1 && g_shell.gbSnapRun == 1; }));

    EXPECT_EQ(JpegSize(Snapshot(server)), std::make_pair(640, 360));

    // Paused: the encoded picture is not sent; resumed: it is.
    Run("setSnap", "{\"pause\":true}");
    EXPECT_TRUE(Snapshot(server, 800).empty());
    Run("setSnap", "{\"pause\":false}");
    EXPECT_EQ(Reply(300), "");
    EXPECT_EQ(JpegSize(Snapshot(server)), std::make_pair(640, 360));

    // Enabled again: the channel is rebuilt at the new size, still by one
    // sender.
    Run("setSnap", "{\"enable\":true,\"snap_pic_width\":320,\"snap_pic_height\":180}");
    EXPECT_EQ(Reply(5000), Ack("setSnap"));
    EXPECT_EQ(engine_->GetVencStreamParam(4).s32DstWidth, 320);
    ASSERT_TRUE(json_test::WaitUntil([&] { return g_shell.gbSnapRun == 1; }));
    EXPECT_EQ(engine_->SnapThreadsRunning(), 1);
    server.Drain();
    EXPECT_EQ(JpegSize(Snapshot(server)), std::make_pair(320, 180));

    Run("setSnap", "{\"enable\":false}");
    EXPECT_EQ(Reply(5000), Ack("setSnap"));
    EXPECT_EQ(engine_->SnapThreadsRunning(), 0);
    EXPECT_EQ(Saved("kSnapEnable"), "0");
    EXPECT_TRUE(Snapshot(server, 800).empty());
    g_shell.gbSnapGet = 0;
    g_shell.gbSnapSend = 0;
}
