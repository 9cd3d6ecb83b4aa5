// The built brenlow program in encode mode, JSON dialect: setVenc and
// setVencMuticast put on its command queue change what ffprobe plays on
// "/0" and where the stream packets go, and answer by UDP.

#include <sys/ipc.h>
#include <sys/msg.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/brenlow_process_harness.h"
#include "tests/json_cmd_fixture.h"
#include "shell/recv_message.h"
#include "test_media.h"

namespace {

using brenlow_test::BrenlowProcess;
using Clock = std::chrono::steady_clock;

class JsonVencProcessTest : public brenlow_test::BrenlowRootTest {
protected:
    void Queue(const std::string& text, int32_t port) { brenlow_test::QueueCommand(root_.path(), text, port); }
};

// ffprobe's "codec,width,height" of "/0", tried until it shows `expect`
// or the time is up (the stream may be between a close and a reopen).
std::string ProbeMain(const std::string& expect, int timeoutMs = 60000) {
    std::string out;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out.find(expect) == std::string::npos && Clock::now() < deadline) {
        out = rtsptest::RunTool({"ffprobe", "-v", "error", "-analyzeduration", "1000000", "-rtsp_transport", "tcp",
                                 "-show_entries", "stream=codec_name,width,height", "-of", "csv=p=0",
                                 "rtsp://127.0.0.1:554/0"},
                                15000)
                  .output;
    }
    return out;
}

TEST_F(JsonVencProcessTest, SetVencReconfiguresTheStreamThatFfprobePlays) {
    root_.WriteFile("/data/software.ini",
                    "kMCtrlProtocol=JSON\nkEnEncode=1\nkSysTTL=1\nkChn0_M_VENC_SAME_INPUT=0\n"
                    "kChn0_M_VENC_W=640\nkChn0_M_VENC_H=360\nkChn0_M_VENC_Type=H264\n");
    BrenlowProcess brenlow(root_.path(), {"i"});
    ASSERT_TRUE(brenlow.started());
    ASSERT_TRUE(brenlow.WaitForOutput("himpp venc module init succeed!", 30000)) << brenlow.output();
    std::string probe = ProbeMain("h264,640,360");
    ASSERT_NE(probe.find("h264,640,360"), std::string::npos) << probe;

    json_test::UdpPeer peer;
    Queue("{\"Type\":\"Config\",\"Function\":\"setVenc\",\"Value\":{\"name\":\"main\",\"venc_w\":320,"
          "\"venc_h\":180,\"venc_type\":\"H265\",\"venc_quality\":5}}",
          peer.port());
    std::string reply;
    ASSERT_TRUE(peer.Recv(&reply, 30000)) << brenlow.output();
    EXPECT_EQ(reply, "{\"Type\":\"ACK\",\"Function\":\"setVenc\",\"Value\":0}");
    probe = ProbeMain("hevc,320,180");
    EXPECT_NE(probe.find("hevc,320,180"), std::string::npos) << probe;
    const std::string saved = root_.ReadFile("/data/software.ini");
    EXPECT_NE(saved.find("kChn0_M_VENC_W=320\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("kChn0_M_VENC_Type=H265\n"), std::string::npos);
    EXPECT_NE(saved.find("kChn0_M_StreamQuality=0\n"), std::string::npos) << "quality 5 was refused";

    // The main stream's packets go where setVencMuticast says.
    json_test::UdpPeer rx;
    Queue("{\"Type\":\"Config\",\"Function\":\"setVencMuticast\",\"Value\":{\"name\":\"main\",\"mcast_enable\":1,"
          "\"mcast_ip\":\"127.0.0.1\",\"mcast_port\":" +
              std::to_string(rx.port()) + "}}",
          peer.port());
    ASSERT_TRUE(peer.Recv(&reply, 30000));
    EXPECT_EQ(reply, "{\"Type\":\"ACK\",\"Function\":\"setVencMuticast\",\"Value\":0}");
    std::string packet;
    bool seen = false;
    const auto deadline = Clock::now() + std::chrono::seconds(15);
    while (!seen && Clock::now() < deadline) {
        if (!rx.Recv(&packet, 500) || packet.size() < 16) continue;
        const auto* p = reinterpret_cast<const unsigned char*>(packet.data());
        seen = p[0] == 'V' && p[1] == 'N' && (p[10] | p[11] << 8) == 320 && (p[12] | p[13] << 8) == 180;
    }
    EXPECT_TRUE(seen) << "stream packets of the reconfigured main stream";

    EXPECT_EQ(brenlow.StopWith(SIGTERM, 20000), 1) << brenlow.output();
}

}  // namespace
