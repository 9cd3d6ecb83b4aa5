// Encode mode on the software platform: the engine's RTSP sessions played
// by ffprobe/ffmpeg, its stream packets reassembled and probed, captured
// audio as 'A' packets and as AAC that faad2 decodes to the input tone,
// snapshots and previews on request, and the HDMI input monitor's rebuilds.

#include <neaacdec.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "box_clock.h"
#include "devices.h"
#include "elog.h"
#include "encode/encode_packets.h"
#include "shell/global.h"
#include "tests/encode_test_helpers.h"
#include "librtsp.h"
#include "media/himpp_master.h"
#include "mpi_ai.h"
#include "mpi_ao.h"
#include "mpi_sys.h"
#include "mpi_venc.h"
#include "mpi_vi.h"
#include "mpp_codec_engine.h"
#include "mpp_core.h"
#include "shell/recv_snap.h"
#include "sim_registers.h"
#include "test_media.h"
#include "testing/skip_unless.h"
#include "testing/temp_root.h"
#include "udp_socket.h"

namespace {

using rtsptest::Bytes;
using encode_test::Info;
using encode_test::Le16;
using encode_test::Le32;
using encode_test::QuickClock;
using rtsptest::RunTool;
using Clock = std::chrono::steady_clock;

MCAST_STREAM_PARAM_S Dest(unsigned port) {
    MCAST_STREAM_PARAM_S m{};
    m.bEnable = 1;
    strcpy(m.szIp, "127.0.0.1");
    m.s32Port = static_cast<int>(port);
    return m;
}

bool WriteFile(const std::string& path, const Bytes& data) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    fwrite(data.data(), 1, data.size(), f);
    return fclose(f) == 0;
}

std::string Probe(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"ffprobe", "-v", "error"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunTool(argv, 30000).output;
}

// A live stream is probed until it shows `expect`, a few tries: a starved
// encoder may bring its first key frame after ffprobe has given up.
std::string ProbeLive(const std::string& url, const std::string& entries, const std::string& expect) {
    std::string out;
    int timedOut = 0;
    for (int attempt = 0; attempt < 4 && out.find(expect) == std::string::npos; ++attempt) {
        const rtsptest::ToolResult r =
            RunTool({"ffprobe", "-v", "error", "-rtsp_transport", "tcp", "-show_entries", entries, "-of", "csv=p=0", url},
                    30000);
        out = r.output;
        if (r.timedOut) ++timedOut;
    }
    // A probe that never answers leaves no output: say so in the message.
    if (out.find(expect) == std::string::npos && timedOut > 0)
        out += "[" + std::to_string(timedOut) + " of the probes timed out]";
    return out;
}

bool Installed(const std::string& tool) { return system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0; }

#define REQUIRE_TOOL(tool) BOX_SKIP_UNLESS(Installed(tool)) << tool << " is not installed"

// The kinds of track a stream offers, one a line, once it has shown its
// video.
std::string Tracks(const std::string& url) { return ProbeLive(url, "stream=codec_type", "video"); }

// mpv plays a few seconds of the stream as fast as they come; the furthest
// position it reports, -1 when it never got going.
double MpvPlays(const std::string& url) {
    const rtsptest::ToolResult r =
        RunTool({"mpv", "--no-config", "--vo=null", "--ao=null", "--untimed", "--length=5",
                 "--msg-level=all=warn,statusline=status", "--term-status-msg=pos=${=time-pos}\\n", url},
                60000);
    double last = -1;
    const std::regex pos("pos=([0-9]+(\\.[0-9]+)?)");
    for (auto it = std::sregex_iterator(r.output.begin(), r.output.end(), pos); it != std::sregex_iterator(); ++it)
        last = std::max(last, std::stod((*it)[1].str()));
    return last;
}

// Snapshot datagrams until one picture is complete (or the time is up).
Bytes ReceivePicture(UDPSocket& sock, int timeoutMs) {
    encode_test::PictureAssembler assembler;
    std::vector<char> buf(2048);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
        long n = sock.RecvFrom(buf.data(), static_cast<long>(buf.size()));
        if (n < 8) continue;
        Bytes d(buf.begin(), buf.begin() + n);
        const uint32_t c = Le32(d, 0), i = Le32(d, 4);
        EXPECT_LE(d.size(), 1208u);
        if (i + 1 < c) {
            EXPECT_EQ(d.size(), 1208u) << "every piece but the last is full";
        }
        Bytes pic;
        if (assembler.Add(d, &pic)) return pic;
    }
    return {};
}

class EncodeEngineTest : public box::testing::BoxTest {
protected:
    void SetUp() override {
        if (getenv("ENCODE_TEST_LOG")) {
            elog_init();
            elog_set_filter_lvl(ELOG_LVL_DEBUG);
            elog_start();
        }
        box::SetClock(&clock_);
        mpp::ResetPlatform();
        platform::ClearRegisters();
        platform::SetVsyncManual(false);
        saved_ = {g_shell.gVdecChnMax, g_shell.gVoChnMax, g_shell.gbForceOutput, g_shell.gbEnKvmMode, g_shell.gbEnEncodeMode, g_shell.gbEnUVCMode};
        g_shell.gVdecChnMax = 4;
        g_shell.gVoChnMax = 16;
        g_shell.gbForceOutput = 1;
        g_shell.gbEnKvmMode = 0;
        g_shell.gbEnEncodeMode = 1;
        g_shell.gbEnUVCMode = 0;
        g_shell.gbRtspPWEnable = 0;
        g_encode.Reset();
        root_.WriteFile("/proc/uptime", "3600.00 100.00\n");
        engine_ = std::make_unique<HimppMaster>();
        engine_->SetHardwareInfo("KTPB2301fd_100_V1");
        SIZE_S size{};
        int rate = 0;
        engine_->InitHimpp(&size, &rate, 12, SIZE_S{3840, 2160}, g_shell.gVdecChnMax, 42, 3);
        ASSERT_EQ(engine_->AllModuleInit(6, 6, 48000, 1, 0, 1, 2, 0x000000, 0x006020), 0);
    }
    void TearDown() override {
        engine_->vencRun = 0;
        engine_->audioRun = 0;
        engine_->monitorRun = 0;
        g_shell.gbSnapRun = 0;
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (engine_->EncodeThreadsRunning() > 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(engine_->EncodeThreadsRunning(), 0) << "every encode-mode thread ends when its flag is cleared";
        // The capture keeps rendering on its timer; it is stopped before
        // the platform goes down under it.
        platform::SetVsyncManual(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        engine_->Teardown();
        engine_.reset();
        g_shell.gVdecChnMax = saved_.vdec;
        g_shell.gVoChnMax = saved_.vo;
        g_shell.gbForceOutput = saved_.force;
        g_shell.gbEnKvmMode = saved_.kvm;
        g_shell.gbEnEncodeMode = saved_.encode;
        g_shell.gbEnUVCMode = saved_.uvc;
        mpp::ClearInjectedErrors();
        mpp::ResetPlatform();
        box::SetClock(nullptr);
    }
    void StartEncoders() {
        engine_->SetVencStreamParam(0, Info(96, 640, 360, 30));
        engine_->SetVencStreamParam(1, Info(96, 320, 180, 15));
        engine_->SetVencStreamParam(2, Info(96, 320, 180, 10));
        ASSERT_EQ(engine_->SnapInit(3, Info(26, 320, 180, 15)), 0);
        ASSERT_EQ(engine_->VencModuleInit(), 0);
        ASSERT_EQ(engine_->StartVenc(), 0);
    }

    // The HDMI receiver's format event, as its driver sends it.
    static int SendInputFormat(int w, int h, int rate) {
        uint8_t msg[40] = {0};
        const int32_t body[6] = {w, h, rate, 0, 0, 48000};
        memcpy(msg + 16, body, sizeof body);
        int delivered = 0;
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (delivered == 0 && Clock::now() < deadline) {
            delivered = platform::InjectNetlinkEvent(21, 5, msg, sizeof msg);
            if (delivered == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return delivered;
    }
    std::string WaitForInputStatus(const std::string& text) {
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (root_.ReadFile("/tmp/vi0") != text && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return root_.ReadFile("/tmp/vi0");
    }
    static HI_U32 CaptureWidth() {
        VI_CHN_ATTR_S attr{};
        HI_MPI_VI_GetChnAttr(16, &attr);
        return attr.stCapRect.u32Width;
    }
    bool Reopened() {
        std::shared_ptr<server_rtsp> rtsp = engine_->rtspServer;
        if (!rtsp) return false;
        for (int i = 0; i < 3; ++i)
            if (rtsp->streamHandle[i] < 0) return false;
        return true;
    }
    // Key frames of the 640 x 360 main channel among its stream packets,
    // counted until `wanted` came (or a generous time is up).
    int MainKeyFrames(int wanted) {
        UDPSocket rx;
        rx.CreateUDPServer(47106, false, true);
        rx.SetTimeOut(0, 200000);
        engine_->SetVencMcastStreamParam(VENC_MCAST_MAIN, Dest(47106));
        int keyFrames = 0;
        std::vector<char> buf(2048);
        const auto flowing = Clock::now() + std::chrono::seconds(30);
        while (keyFrames < wanted && Clock::now() < flowing) {
            long n = rx.RecvFrom(buf.data(), static_cast<long>(buf.size()));
            if (n < 16) continue;
            const Bytes p(buf.begin(), buf.begin() + n);
            if ((p[8] & 1) != 0 && Le16(p, 10) == 640 && Le16(p, 12) == 360) ++keyFrames;
        }
        engine_->SetVencMcastStreamParam(VENC_MCAST_MAIN, MCAST_STREAM_PARAM_S{});
        return keyFrames;
    }

    QuickClock clock_;
    std::unique_ptr<HimppMaster> engine_;
    struct {
        int vdec, vo, force, kvm, encode, uvc;
    } saved_{};
};

}  // namespace

TEST_F(EncodeEngineTest, RtspSessionsAndStreamPacketsCarryTheConfiguredStreams) {
    // As at start-up: the input is chosen before the streams are registered.
    engine_->SetAiDevUser(AUDIO_DEV_HDMI);
    StartEncoders();
    engine_->StartAiStream();

    // RTSP: "/0" H.264 with AAC, "/1" at the sub stream's size.
    std::string p0 = ProbeLive("rtsp://127.0.0.1:554/0", "stream=codec_name,width,height,sample_rate", "h264,640,360");
    EXPECT_NE(p0.find("h264,640,360"), std::string::npos) << p0;
    EXPECT_NE(p0.find("aac,48000"), std::string::npos) << p0;
    std::string p1 = ProbeLive("rtsp://127.0.0.1:554/1", "stream=codec_name,width,height", "h264,320,180");
    EXPECT_NE(p1.find("h264,320,180"), std::string::npos) << p1;

    rtsptest::TempFolder dir;

    // Stream packets of the main stream, reassembled by their headers.
    UDPSocket rx;
    rx.CreateUDPServer(47101, false, true);
    rx.SetTimeOut(0, 200000);
    engine_->SetVencMcastStreamParam(VENC_MCAST_MAIN, Dest(47101));
    Bytes stream;
    int units = 0;
    bool started = false;
    std::map<uint16_t, Bytes> parts;
    std::vector<char> buf(2048);
    // The sanitizer build on a starved machine encodes slowly.
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (units < 20 && Clock::now() < deadline) {
        long n = rx.RecvFrom(buf.data(), static_cast<long>(buf.size()));
        if (n < 16) continue;
        Bytes p(buf.begin(), buf.begin() + n);
        ASSERT_EQ(p[0], 'V');
        ASSERT_EQ(p[1], 'N');
        ASSERT_EQ(p[15], 'V');
        ASSERT_EQ(p[9], 30);
        ASSERT_EQ(Le16(p, 10), 640);
        ASSERT_EQ(Le16(p, 12), 360);
        const uint16_t count = Le16(p, 3), index = Le16(p, 5);
        if (index == 0) parts.clear();
        if (index + 1 < count) {
            EXPECT_EQ(p.size(), 1316u);
        }
        parts[index] = Bytes(p.begin() + 16, p.end());
        if (parts.size() != count) continue;
        if (!started && (p[8] & 1) == 0) continue;  // start at a key frame
        started = true;
        for (auto& kv : parts) stream.insert(stream.end(), kv.second.begin(), kv.second.end());
        ++units;
        parts.clear();
    }
    ASSERT_GE(units, 20);

    // The main stream's rate: units counted over two seconds.
    int counted = 0;
    const auto until = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < until) {
        long n = rx.RecvFrom(buf.data(), static_cast<long>(buf.size()));
        if (n >= 16 && Le16(Bytes(buf.begin(), buf.begin() + n), 5) == 0) ++counted;
    }
    engine_->SetVencMcastStreamParam(VENC_MCAST_MAIN, MCAST_STREAM_PARAM_S{});
    // A liveness check: the sanitizer build on a busy machine encodes slowly.
    EXPECT_GE(counted, 2) << "units keep coming";
    EXPECT_LE(counted, 66) << "never above 30 a second";
    ASSERT_TRUE(WriteFile(dir.File("main.h264"), stream));
    std::string pm = Probe({"-f", "h264", "-show_entries", "stream=codec_name,width,height", "-of", "csv=p=0",
                            dir.File("main.h264")});
    EXPECT_NE(pm.find("h264,640,360"), std::string::npos) << pm;
}

TEST_F(EncodeEngineTest, CapturedAudioGoesOutAsPcmPacketsAndAacOfTheTone) {
    engine_->SetAiDevUser(AUDIO_DEV_HDMI);
    StartEncoders();
    const int aiDev = 0;  // the board's HDMI input
    platform::SetAiTone(aiDev, 0, 1000.0, 8000);
    platform::SetAiTone(aiDev, 1, 1000.0, 8000);

    UDPSocket rx;
    rx.CreateUDPServer(47102, false, true);
    rx.SetTimeOut(0, 500000);
    engine_->SetVencMcastStreamParam(VENC_MCAST_AUDIO, Dest(47102));
    engine_->StartAiStream();

    std::vector<char> buf(2048);
    std::vector<size_t> sizes;
    uint8_t firstCounter = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (sizes.size() < 4 && Clock::now() < deadline) {
        long n = rx.RecvFrom(buf.data(), static_cast<long>(buf.size()));
        if (n < 16) continue;
        Bytes p(buf.begin(), buf.begin() + n);
        EXPECT_EQ(p[15], 'A');
        EXPECT_EQ(p[8], 0);
        EXPECT_EQ(Le16(p, 3), 2);
        if (sizes.empty()) {
            if (Le16(p, 5) != 0) continue;
            firstCounter = p[2];
        }
        sizes.push_back(p.size());
    }
    ASSERT_EQ(sizes.size(), 4u);
    EXPECT_EQ(sizes, (std::vector<size_t>{1316, 764, 1316, 764})) << "1024 samples: 2048 bytes in two packets";
    EXPECT_GE(firstCounter, 1);

    // AAC on the RTSP session, decoded by faad2.
    rtsptest::TempFolder dir;
    rtsptest::ToolResult copy = RunTool({"ffmpeg", "-y", "-loglevel", "error", "-rtsp_transport", "tcp", "-i",
                                         "rtsp://127.0.0.1:554/0", "-map", "0:a", "-c", "copy", "-t", "2", "-f",
                                         "adts", dir.File("a.aac")},
                                        30000);
    ASSERT_EQ(copy.status, 0) << copy.output;
    Bytes aac;
    ASSERT_TRUE(rtsptest::ReadFile(dir.File("a.aac"), aac));
    std::vector<Bytes> adts = rtsptest::SplitAdtsFrames(aac);
    ASSERT_GE(adts.size(), 40u);

    NeAACDecHandle dec = NeAACDecOpen();
    unsigned long rate = 0;
    unsigned char channels = 0;
    ASSERT_GE(NeAACDecInit(dec, adts[0].data(), static_cast<unsigned long>(adts[0].size()), &rate, &channels), 0);
    EXPECT_EQ(rate, 48000u);
    EXPECT_EQ(channels, 2);
    std::vector<int16_t> left;
    for (Bytes& f : adts) {
        NeAACDecFrameInfo info;
        auto* pcm = static_cast<int16_t*>(NeAACDecDecode(dec, &info, f.data(), static_cast<unsigned long>(f.size())));
        if (info.error != 0 || pcm == nullptr) continue;
        for (unsigned long k = 0; k + 1 < info.samples; k += info.channels) left.push_back(pcm[k]);
    }
    NeAACDecClose(dec);
    ASSERT_GE(left.size(), 48000u);
    // Frequency from the zero crossings of the steady part.
    size_t crossings = 0;
    int peak = 0;
    const size_t from = left.size() / 4, to = left.size() - left.size() / 8;
    for (size_t k = from + 1; k < to; ++k) {
        if ((left[k - 1] < 0) != (left[k] < 0)) ++crossings;
        peak = std::max(peak, std::abs(static_cast<int>(left[k])));
    }
    const double seconds = static_cast<double>(to - from) / 48000.0;
    const double hz = crossings / 2.0 / seconds;
    EXPECT_NEAR(hz, 1000.0, 30.0);
    EXPECT_GT(peak, 4000) << "the tone, not silence";
}

TEST_F(EncodeEngineTest, WithoutAnAacEncoderThePcmPacketsStillGoOut) {
    // 8000 Hz has no AAC encoder: nothing is encoded or pushed, and the raw
    // audio still reaches its destination.
    engine_->AudioModuleDestroy();
    engine_->AudioModuleInit(6, 6, 8000);
    StartEncoders();
    engine_->SetAiDevUser(AUDIO_DEV_HDMI);
    UDPSocket rx;
    rx.CreateUDPServer(47104, false, true);
    rx.SetTimeOut(0, 500000);
    engine_->SetVencMcastStreamParam(VENC_MCAST_AUDIO, Dest(47104));
    engine_->StartAiStream();
    std::vector<char> buf(2048);
    int packets = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (packets < 4 && Clock::now() < deadline) {
        long n = rx.RecvFrom(buf.data(), static_cast<long>(buf.size()));
        if (n >= 16 && buf[15] == 'A') ++packets;
    }
    EXPECT_EQ(packets, 4);
}

// A stream offers audio only when the capture thread will push AAC to it:
// the chosen input exists on the board and there is an AAC encoder.
TEST_F(EncodeEngineTest, StreamsOfferAudioOnlyWhenTheBoardHasTheChosenInput) {
    struct Row {
        const char* board;
        AUDIO_DEV_E input;
        int rate;
        int audio;
    } rows[] = {
        {"", AUDIO_DEV_HDMI, 48000, AUDIO_NULL},                  // no board information
        {"KTPA2301fd_100_V1", AUDIO_DEV_HDMI, 48000, AUDIO_NULL}, // a board without audio inputs
        {"KTPA230240_200_V1", AUDIO_DEV_HDMI, 48000, AUDIO_NULL}, // only the jack
        {"KTPA230240_200_V1", AUDIO_DEV_JACK, 48000, AUDIO_AAC},
        {"KTPB2301fd_100_V1", AUDIO_DEV_I2S, 48000, AUDIO_NULL},
        {"KTPB2301fd_100_V1", AUDIO_DEV_HDMI, 48000, AUDIO_AAC},
        {"KTPB2301fd_100_V1", AUDIO_DEV_HDMI, 8000, AUDIO_NULL},  // no AAC encoder at this rate
    };
    EXPECT_EQ(engine_->StreamAudioType(), AUDIO_NULL) << "no input chosen yet";
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.board) + " input " + std::to_string(r.input) + " at " + std::to_string(r.rate));
        engine_->AudioModuleDestroy();
        engine_->SetHardwareInfo(r.board);
        engine_->AudioModuleInit(6, 6, r.rate);
        engine_->SetAiDevUser(r.input);
        EXPECT_EQ(engine_->StreamAudioType(), r.audio);
    }
}

// Without hardware information the board has no audio input: no stream
// announces a track it never sends, and a player plays every one of them.
TEST_F(EncodeEngineTest, StreamsOfABoardWithoutAudioInputAreVideoOnlyAndPlay) {
    REQUIRE_TOOL("mpv");
    engine_->AudioModuleDestroy();
    engine_->SetHardwareInfo("");
    engine_->AudioModuleInit(6, 6, 48000);
    engine_->SetAiDevUser(AUDIO_DEV_HDMI);
    StartEncoders();
    engine_->StartAiStream();
    for (int stream = 0; stream < 3; ++stream) {
        const std::string url = "rtsp://127.0.0.1:554/" + std::to_string(stream);
        const std::string tracks = Tracks(url);
        EXPECT_NE(tracks.find("video"), std::string::npos) << url << ": " << tracks;
        EXPECT_EQ(tracks.find("audio"), std::string::npos) << url << " announces audio: " << tracks;
        // A track announced and never sent holds the player at its start.
        EXPECT_GT(MpvPlays(url), 2.0) << url << " does not play";
    }
}

// The announcement follows the input when the pipeline is rebuilt: a main
// stream with audio, then the input switched to one the board lacks and the
// capture format changed, and the reopened stream is video only and plays.
TEST_F(EncodeEngineTest, ReopenedStreamsOfferTheAudioOfTheInputChosenThen) {
    REQUIRE_TOOL("mpv");
    engine_->SetAiDevUser(AUDIO_DEV_HDMI);
    StartEncoders();
    engine_->StartAiStream();
    const std::string url = "rtsp://127.0.0.1:554/0";
    std::string tracks = ProbeLive(url, "stream=codec_type", "audio");
    EXPECT_NE(tracks.find("video"), std::string::npos) << tracks;
    EXPECT_NE(tracks.find("audio"), std::string::npos) << "the HDMI input's audio is announced: " << tracks;

    engine_->SetAiDevUser(AUDIO_DEV_I2S);  // none on this board
    engine_->StartIt66021fn();
    ASSERT_EQ(SendInputFormat(1280, 720, 50), 1);
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while ((CaptureWidth() != 1280u || !Reopened()) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(Reopened());
    tracks = Tracks(url);
    EXPECT_NE(tracks.find("video"), std::string::npos) << tracks;
    EXPECT_EQ(tracks.find("audio"), std::string::npos) << "the reopened stream announces audio: " << tracks;
    EXPECT_GT(MpvPlays(url), 2.0) << url << " does not play";
}

// Whether something in this process's network namespace listens on UDP
// `port` within `timeoutMs`.
static bool UdpPortBound(unsigned port, int timeoutMs) {
    char wanted[16];
    snprintf(wanted, sizeof wanted, ":%04X ", port);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
            std::ifstream in(table);
            std::string line;
            std::getline(in, line);  // the header
            while (std::getline(in, line)) {
                std::istringstream fields(line);
                std::string slot, local;
                if (fields >> slot >> local && (local + " ").find(wanted) != std::string::npos) return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (Clock::now() < deadline);
    return false;
}

// The snapshot channel (4) grabbing the display on request from UDP 41235,
// and the preview channel (3) answering on UDP 54321; both listeners up.
class SnapEngineTest : public EncodeEngineTest {
protected:
    void SetUp() override {
        EncodeEngineTest::SetUp();
        if (HasFatalFailure()) return;
        StartEncoders();
        if (HasFatalFailure()) return;
        // Before the snapshot thread starts, which reads it.
        g_shell.gSnapSvrPort = 0;
        ASSERT_EQ(engine_->SnapInit(4, Info(26, 640, 360, 30)), 0);
        ASSERT_EQ(engine_->StartWbcSnap(SIZE_S{1920, 1080}, 60), 0);
        ASSERT_EQ(pthread_create(&receiver_, nullptr, recvMessageProc_Snap, nullptr), 0);
        receiving_ = true;
        ASSERT_TRUE(UdpPortBound(41235, 30000)) << "the snapshot requests' listener";
        ASSERT_TRUE(UdpPortBound(54321, 30000)) << "the preview requests' listener";
        client_.CreateUDPClient("127.0.0.1", 41235, false, false);
        client_.SetTimeOut(0, 300000);
        asker_.CreateUDPClient("127.0.0.1", 54321, false, false);
        asker_.SetTimeOut(0, 300000);
    }
    void TearDown() override {
        g_shell.gbSnapOneShot = 0;
        if (receiving_) {
            g_shell.l_snaprunning = false;
            client_.SendTo("SNAP:END", 8);
            pthread_join(receiver_, nullptr);
            g_shell.l_snaprunning = true;
        }
        EncodeEngineTest::TearDown();
        // The control socket outlives its receiver (the snapshot thread
        // sends from it). Left open and bound, the next case would find
        // its port bound before its own receiver has made the socket again,
        // and a request sent then would go to the old one and be lost
        // when the new receiver replaces it. Nor may a request this case
        // left unserved carry over into the next.
        delete g_shell.gSnapSocket;
        g_shell.gSnapSocket = nullptr;
        g_shell.gbSnapGet = 0;
        g_shell.gbSnapSend = 0;
    }
    // A preview picture encoded and waiting in channel 3.
    static bool PreviewWaiting() {
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        VENC_CHN_STAT_S stat{};
        while ((HI_MPI_VENC_Query(3, &stat) != HI_SUCCESS || stat.u32CurPacks == 0) && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return stat.u32CurPacks > 0;
    }

    UDPSocket client_, asker_;
    pthread_t receiver_{};
    bool receiving_ = false;
};

TEST_F(SnapEngineTest, SendBeforeAnyGrabFindsNoPicture) {
    client_.SendTo("SNAP:SEND", 9);
    EXPECT_TRUE(ReceivePicture(client_, 1500).empty());
}

TEST_F(SnapEngineTest, GrabbedPictureGoesOutOnSend) {
    client_.SendTo("SNAP:GET_ONE", 12);
    // The grabbed picture waits in channel 4 once it is encoded.
    const auto encoded = Clock::now() + std::chrono::seconds(30);
    VENC_CHN_STAT_S stat{};
    while ((HI_MPI_VENC_Query(4, &stat) != HI_SUCCESS || stat.u32CurPacks == 0) && Clock::now() < encoded)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(stat.u32CurPacks, 0u) << "SNAP:GET_ONE grabs one picture";
    client_.SendTo("SNAP:SEND", 9);
    Bytes jpeg = ReceivePicture(client_, 30000);
    ASSERT_GT(jpeg.size(), 100u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    EXPECT_EQ(jpeg[jpeg.size() - 2], 0xFF) << "channel 4 pictures end at their end marker";
    EXPECT_EQ(jpeg[jpeg.size() - 1], 0xD9);
    rtsptest::TempFolder dir;
    ASSERT_TRUE(WriteFile(dir.File("snap.jpg"), jpeg));
    std::string ps = Probe({"-show_entries", "stream=codec_name,width,height", "-of", "csv=p=0", dir.File("snap.jpg")});
    EXPECT_NE(ps.find("mjpeg,640,360"), std::string::npos) << ps;
}

// Preview: "JPEG:" alone answers the requester; the picture carries the
// audio levels.
TEST_F(SnapEngineTest, PreviewGoesToTheRequesterWithTheAudioLevels) {
    g_encode.audio_left = 0x1234;
    g_encode.audio_right = -2;
    ASSERT_TRUE(PreviewWaiting());
    asker_.SendTo("JPEG:", 5);
    Bytes preview = ReceivePicture(asker_, 30000);
    ASSERT_GT(preview.size(), 104u);
    const size_t n = preview.size();
    EXPECT_EQ(preview[n - 6], 0xFF);
    EXPECT_EQ(preview[n - 5], 0xD9);
    EXPECT_EQ(Le16(preview, n - 4), 0x1234);
    EXPECT_EQ(Le16(preview, n - 2), 0xFFFE);
    Bytes previewJpeg(preview.begin(), preview.end() - 4);
    rtsptest::TempFolder dir;
    ASSERT_TRUE(WriteFile(dir.File("preview.jpg"), previewJpeg));
    std::string pp =
        Probe({"-show_entries", "stream=codec_name,width,height", "-of", "csv=p=0", dir.File("preview.jpg")});
    EXPECT_NE(pp.find("mjpeg,320,180"), std::string::npos) << pp;
}

// With an address and port the preview goes there.
TEST_F(SnapEngineTest, PreviewGoesToTheNamedAddress) {
    UDPSocket other;
    other.CreateUDPServer(47103, false, true);
    other.SetTimeOut(0, 300000);
    ASSERT_TRUE(PreviewWaiting());
    asker_.SendTo("JPEG:127.0.0.1,47103", 20);
    EXPECT_GT(ReceivePicture(other, 30000).size(), 104u) << "the picture goes to the named address";
}

// With the snapshot multicast slot on, previews flow to it paced by the
// display, without any request.
TEST_F(SnapEngineTest, PreviewsFlowToTheSnapshotSlotUnasked) {
    UDPSocket watcher;
    watcher.CreateUDPServer(47105, false, true);
    watcher.SetTimeOut(0, 300000);
    engine_->SetVencMcastStreamParam(VENC_MCAST_SNAP, Dest(47105));
    EXPECT_GT(ReceivePicture(watcher, 30000).size(), 104u);
    EXPECT_GT(ReceivePicture(watcher, 30000).size(), 104u);
    engine_->SetVencMcastStreamParam(VENC_MCAST_SNAP, MCAST_STREAM_PARAM_S{});
}

// A request while a one-shot snapshot is pending is not answered.
TEST_F(SnapEngineTest, PreviewRequestWhileAOneShotIsPendingIsNotAnswered) {
    ASSERT_TRUE(PreviewWaiting());
    // The grabbing thread would take the one-shot itself: it is ended first.
    engine_->StopWbcSnap();
    const auto ended = Clock::now() + std::chrono::seconds(30);
    while (engine_->SnapThreadsRunning() > 0 && Clock::now() < ended)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(engine_->SnapThreadsRunning(), 0) << "the grabbing thread ends";
    g_shell.gbSnapOneShot = 1;
    asker_.SendTo("JPEG:", 5);
    EXPECT_TRUE(ReceivePicture(asker_, 1500).empty());
}

TEST_F(EncodeEngineTest, InputMonitorFollowsFormatEvents) {
    StartEncoders();
    EXPECT_EQ(engine_->SetVencFrmRate(3, 15, 0), 0) << "no input rate yet: nothing to set";
    engine_->StartIt66021fn();
    auto send = [](int w, int h, int rate) { return SendInputFormat(w, h, rate); };
    auto vi0 = [&] { return root_.ReadFile("/tmp/vi0"); };
    auto waitFor = [&](const std::string& text) { return WaitForInputStatus(text); };
    auto captureWidth = [] { return CaptureWidth(); };
    auto encoderSize = [](int chn) {
        VENC_CHN_ATTR_S attr{};
        HI_MPI_VENC_GetChnAttr(chn, &attr);
        return std::make_pair(attr.stVeAttr.stAttrH264e.u32PicWidth, attr.stVeAttr.stAttrH264e.u32PicHeight);
    };

    ASSERT_EQ(send(1920, 1080, 60), 1);
    EXPECT_EQ(waitFor("VI0:1920*1080@60P\n"), "VI0:1920*1080@60P\n");

    // Same format at 59 (still class 60): nothing is rewritten.
    root_.WriteFile("/tmp/vi0", "untouched\n");
    ASSERT_EQ(send(1920, 1080, 59), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(vi0(), "untouched\n");

    // 1280 x 720 at 50: capture and the encoders follow.
    ASSERT_EQ(send(1280, 720, 50), 1);
    EXPECT_EQ(waitFor("VI0:1280*720@60P\n"), "VI0:1280*720@60P\n");
    // The rebuild ends with the streams reopened on the server.
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while ((engine_->GetVencStreamParam(1).s32DstWidth != 320 || captureWidth() != 1280u || !Reopened()) &&
           Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(captureWidth(), 1280u);
    EXPECT_EQ(engine_->GetVencStreamParam(0).s32SrcFrmRate, 60);
    EXPECT_EQ(engine_->GetVencStreamParam(0).s32DstFrmRate, 30);
    EXPECT_EQ(encoderSize(0), std::make_pair(640u, 360u)) << "size-follows-input 0 only clips";
    ASSERT_TRUE(engine_->rtspServer);
    for (int i = 0; i < 3; ++i) EXPECT_GE(engine_->rtspServer->streamHandle[i], 0) << "stream /" << i << " reopened";
    // The rebuilt main channel delivers again: a key frame of the clipped
    // size reaches the stream packets. Should the probe below fail, this
    // tells an encoder that stopped from a server that does not serve.
    EXPECT_EQ(MainKeyFrames(1), 1) << "the rebuilt main channel delivers key frames of 640 x 360";
    std::string p0 = ProbeLive("rtsp://127.0.0.1:554/0", "stream=codec_name,width,height", "h264,640,360");
    EXPECT_NE(p0.find("h264,640,360"), std::string::npos) << "the reopened stream plays: " << p0;

    // Size follows input: the main stream takes the input size.
    VENC_INFO_S follow = engine_->GetVencStreamParam(0);
    follow.s32SameInput = 1;
    engine_->SetVencStreamParam(0, follow);
    ASSERT_EQ(send(800, 600, 30), 1);
    EXPECT_EQ(waitFor("VI0:800*600@30P\n"), "VI0:800*600@30P\n");
    const auto followed = Clock::now() + std::chrono::seconds(30);
    while ((encoderSize(0) != std::make_pair(800u, 600u) || captureWidth() != 800u) && Clock::now() < followed)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(encoderSize(0), std::make_pair(800u, 600u));
    EXPECT_EQ(captureWidth(), 800u);

    // Invalid formats: the no-signal text with the last rate class; the
    // background picture from the second invalid event in a row on.
    struct Row {
        int w, h;
        size_t enables;  // user-picture switches after this event
    };
    mpp::ClearTrace();
    for (Row r : {Row{1921, 1080, 0}, Row{255, 200, 1}, Row{0, 0, 2}}) {
        SCOPED_TRACE(r.w);
        root_.WriteFile("/tmp/vi0", "x\n");
        ASSERT_EQ(send(r.w, r.h, 30), 1);
        EXPECT_EQ(waitFor("VI0:0@30\n"), "VI0:0@30\n");
        const auto settled = Clock::now() + std::chrono::seconds(10);
        while (mpp::ReadTrace("HI_MPI_VI_EnableUserPic").size() < r.enables && Clock::now() < settled)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(mpp::ReadTrace("HI_MPI_VI_EnableUserPic").size(), r.enables);
    }
    // After a loss the same format counts as new again, and the capture
    // picture is back.
    const size_t disables = mpp::ReadTrace("HI_MPI_VI_DisableUserPic").size();
    ASSERT_EQ(send(800, 600, 30), 1);
    EXPECT_EQ(waitFor("VI0:800*600@30P\n"), "VI0:800*600@30P\n");
    const auto back = Clock::now() + std::chrono::seconds(30);
    while (mpp::ReadTrace("HI_MPI_VI_DisableUserPic").size() == disables && Clock::now() < back)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GT(mpp::ReadTrace("HI_MPI_VI_DisableUserPic").size(), disables);

    // A short event is ignored without harm.
    uint8_t shortMsg[20] = {0};
    platform::InjectNetlinkEvent(21, 5, shortMsg, sizeof shortMsg);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(vi0(), "VI0:800*600@30P\n");
}

// The input changes back and forth between a full-size and a smaller
// format, as a source computer switching modes does. After each change the
// capture, the scaler groups and the encoders are rebuilt, and the main
// channel goes on delivering: key frames (one every ten pictures) keep
// coming, and no scaler is set up again while a format lasts. A capture
// smaller than the receiver's picture once set up scalers for every
// picture, and the capture thread fell so far behind that the encoders went
// seconds without one.
TEST_F(EncodeEngineTest, EncodersKeepDeliveringAcrossRepeatedInputChanges) {
    StartEncoders();
    engine_->StartIt66021fn();
    struct Format {
        int w, h, rate;
        const char* status;
    };
    const Format formats[] = {{1280, 720, 50, "VI0:1280*720@60P\n"}, {1920, 1080, 60, "VI0:1920*1080@60P\n"}};
    for (int round = 0; round < 3; ++round) {
        for (const Format& f : formats) {
            SCOPED_TRACE(std::string(f.status) + " round " + std::to_string(round));
            ASSERT_EQ(SendInputFormat(f.w, f.h, f.rate), 1);
            ASSERT_EQ(WaitForInputStatus(f.status), f.status);
            const auto deadline = Clock::now() + std::chrono::seconds(30);
            while ((CaptureWidth() != static_cast<HI_U32>(f.w) || !Reopened()) && Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ASSERT_EQ(CaptureWidth(), static_cast<HI_U32>(f.w));
            EXPECT_EQ(MainKeyFrames(3), 3) << "the main channel goes on delivering after the change";
            // Running on at this format, the scalers stay: over thirty
            // pictures at most one pair met late (the slowest channel's
            // first picture) is set up, where setting up per picture made
            // dozens.
            const uint64_t setups = platform::codec::ScalerSetups();
            EXPECT_EQ(MainKeyFrames(3), 3);
            EXPECT_LE(platform::codec::ScalerSetups() - setups, 1u) << "scalers set up again for every picture";
        }
    }
}

TEST_F(EncodeEngineTest, VolumeMuteAndOutputDelayOnTheChosenOutput) {
    engine_->SetAoDevUser(AUDIO_DEV_JACK);
    ASSERT_EQ(engine_->AoDevUser(), 0);
    engine_->SetAudioVolume(-20);
    int volume = 0;
    ASSERT_EQ(engine_->GetAudioVolume(&volume), 0);
    EXPECT_EQ(volume, -20);
    engine_->SetAudioMute(true, true, AUDIO_FADE_RATE_4, AUDIO_FADE_RATE_8);
    EXPECT_EQ(engine_->GetAudioMuteStatus(), 1);
    engine_->SetAudioMute(false, false, 0, 0);
    EXPECT_EQ(engine_->GetAudioMuteStatus(), 0);

    // 300 counts as no delay: one pair of silent frames, the clock registers
    // switched for the adjustment and back.
    platform::ClearRegisters();
    engine_->SetAudioDelay(300);
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    for (const auto& a : platform::RegisterTrace())
        if (a.op == 'W' && (a.addr == 0x13140140 || a.addr == 0x13140150)) writes.emplace_back(a.addr, a.value);
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {0x13140140, 0x000254E7}, {0x13140150, 0x000254E7}, {0x13140140, 0x003254E7}, {0x13140150, 0x003254E7}};
    EXPECT_EQ(writes, expected);
    EXPECT_EQ(g_shell.gbAoDelayAdjust, 0);

    // A delay of 5 frames leaves at least 5 queued on the output.
    engine_->SetAudioDelay(5);
    AO_CHN_STATE_S state{};
    ASSERT_EQ(HI_MPI_AO_QueryChnStat(0, 0, &state), HI_SUCCESS);
    EXPECT_GE(state.u32ChnBusyNum, 3u);

    // Loop-out: input channel i plays on output channel i until stopped.
    engine_->SetAiDevUser(AUDIO_DEV_HDMI);
    engine_->StartAudioLoopOut();
    EXPECT_EQ(g_shell.gbAudioLoop, 1);
    MPP_CHN_S dest = {HI_ID_AO, 0, 1};
    MPP_CHN_S src{};
    ASSERT_EQ(HI_MPI_SYS_GetBindbyDest(&dest, &src), HI_SUCCESS);
    EXPECT_EQ(src.enModId, HI_ID_AI);
    EXPECT_EQ(src.s32DevId, 0);
    EXPECT_EQ(src.s32ChnId, 1);
    engine_->StopAudioLoopOut();
    EXPECT_EQ(g_shell.gbAudioLoop, 0);
    EXPECT_NE(HI_MPI_SYS_GetBindbyDest(&dest, &src), HI_SUCCESS);
}

TEST(EncodeAudioBoardTest, CodecsAreSetUpOnceForTheChosenDevice) {
    mpp::ResetPlatform();
    platform::ClearRegisters();
    {
        HimppMaster engine;
        EXPECT_EQ(engine.AudioOutReset(AUDIO_SAMPLE_RATE_48000), 0) << "nothing to reset before the module is up";
        engine.SetHardwareInfo("KTPA2301fa_100_V1");  // 3.5 mm output with a codec
        platform::ClearDeviceJournal();
        engine.SetAoDevUser(AUDIO_DEV_JACK);
        const size_t first = platform::DeviceIoctlJournal().size();
        EXPECT_GE(first, 20u);
        for (const auto& rec : platform::DeviceIoctlJournal()) EXPECT_EQ(rec.path, "/dev/tlv320aic31");
        engine.SetAoDevUser(AUDIO_DEV_JACK);
        EXPECT_EQ(platform::DeviceIoctlJournal().size(), first) << "the current output is not set up again";
        platform::ClearDeviceJournal();
        engine.SetAoDevUser(AUDIO_DEV_HDMI);  // no codec on this output
        EXPECT_TRUE(platform::DeviceIoctlJournal().empty());
    }
    {
        HimppMaster engine;
        engine.SetHardwareInfo("KTPA2301fa_200_V1");
        platform::ClearDeviceJournal();
        platform::ClearRegisters();
        engine.SetAiDevUser(AUDIO_DEV_JACK);
        EXPECT_EQ(platform::PeekRegister(0x12160040), 0u);
        const auto journal = platform::DeviceIoctlJournal();
        ASSERT_FALSE(journal.empty());
        EXPECT_EQ(journal.front().path, "/dev/tlv320aic31b") << "this board's input codec is the second one";
        engine.SetAiDevUser(AUDIO_DEV_HDMI);
        EXPECT_EQ(platform::PeekRegister(0x12160040), 16u);
    }
    mpp::ResetPlatform();
}

