// Encoder connection, stream relays and the subtitle relay of the KALVe
// dialect, through the dispatcher and UDP on loopback: test sockets stand in
// for the encoders' command port, kestrow and the box's own command port;
// streams come from stream packets sent here or from the box's own RTSP
// server fed with media made by ffmpeg.

#include "kalve/tests/kalve_cmd_fixture.h"
#include "kalve/tests/kalve_connect_fixture.h"

#include <unistd.h>

#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "command_runner.h"
#include "encode/encode_packets.h"
#include "librtsp.h"
#include "test_media.h"
#include "mpi_sys.h"
#include "mpi_vb.h"
#include "mpi_vdec.h"
#include "mpp_core.h"
#include "kalve/tests/rtsp_pusher.h"
#include "players/signalsource.h"
#include "singleton.h"
#include "shell/software_config.h"
#include "udp_socket.h"
#include "testing/media_platform.h"

namespace kalve_test {
namespace {

constexpr const char* kOwn = "127.0.1.100";
constexpr int kOwnPort = 31424;  // 4 x (7500 + 256 x 1 + 100)
constexpr const char* kEncoder = "127.0.0.50";

using Bytes = std::vector<uint8_t>;
using connect_test::Peer;
using connect_test::SetupTexts;
using connect_test::StopTexts;

// Whole video frames put back together from stream packets.
class Reassembler {
public:
    // The frame that the packet completed, if any.
    bool Add(const std::string& d, Bytes* frame) {
        if (d.size() < 16 || d[0] != 'V' || d[1] != 'N' || d[15] != 'V') return false;
        const uint8_t* p = reinterpret_cast<const uint8_t*>(d.data());
        unsigned counter = p[2];
        unsigned count = p[3] | (p[4] << 8);
        unsigned index = p[5] | (p[6] << 8);
        if (count == 0 || index >= count) return false;
        auto& parts = parts_[counter];
        if (parts.size() != count) parts.assign(count, Bytes());
        parts[index].assign(p + 16, p + d.size());
        key_[counter] = (p[8] & 1) != 0;
        for (const Bytes& b : parts)
            if (b.empty()) return false;
        frame->clear();
        for (const Bytes& b : parts) frame->insert(frame->end(), b.begin(), b.end());
        lastKey_ = key_[counter];
        parts_.erase(counter);
        return true;
    }
    bool lastKey() const { return lastKey_; }

private:
    std::map<unsigned, std::vector<Bytes>> parts_;
    std::map<unsigned, bool> key_;
    bool lastKey_ = false;
};

class ConnectTest : public KalveCmdTest {
protected:
    void SetUp() override {
        KalveCmdTest::SetUp();
        ASSERT_TRUE(platform::testing::StartMediaPlatform(
            {{{platform::testing::kFullPictureBlock, 12}, {352 * 288 * 3 / 2, 32}}, 4, 16}));
        g_shell.gbSendStream = 1;
        g_shell.gOsdMaxHeight = 300;
        SetOwn(kOwn);
        box::ClearCommandJournal();
    }
    void TearDown() override {
        mpp::ResetPlatform();
        KalveCmdTest::TearDown();
    }

    void SetOwn(const std::string& ip) {
        Singleton<SoftwareConfig>::instance()->SetConfig(SoftwareConfig::kEth0Ip, ip);
    }

    void CreateDecoder(int chn) {
        VDEC_CHN_ATTR_S d;
        std::memset(&d, 0, sizeof d);
        d.enType = PT_H264;
        d.u32BufSize = 320 * 240 * 3;
        d.u32PicWidth = 320;
        d.u32PicHeight = 240;
        d.stVdecVideoAttr = VDEC_ATTR_VIDEO_S{5, VIDEO_MODE_FRAME, HI_FALSE};
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VDEC_CreateChn(chn, &d));
    }
    unsigned Received(int chn) {
        VDEC_CHN_STAT_S stat{};
        HI_MPI_VDEC_Query(chn, &stat);
        return stat.u32RecvStreamFrames;
    }
    bool WaitForFrames(int chn, unsigned atLeast, int timeoutMs = 10000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            if (Received(chn) >= atLeast) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // 320x240 H.264 access units with 4-byte start codes, made by ffmpeg.
    std::vector<rtsptest::Bytes> Video() {
        std::string file = root_.path() + "/v.h264";
        if (!rtsptest::MakeVideo(file, false, 2, 25)) return {};
        rtsptest::Bytes stream;
        if (!rtsptest::ReadFile(file, stream)) return {};
        return rtsptest::SplitAccessUnits(stream, false);
    }

    // The stored window set, split.
    std::vector<std::string> StoredWindow(CommandMap_KALVe& map) {
        KALVe codec;
        std::vector<std::string> items = codec.GetKALVeItems(map.WindowsText());
        return items.size() > 2 ? codec.GetKALVeValues(items[2]) : std::vector<std::string>();
    }
};

// ---- encoder connection ----

TEST_F(ConnectTest, ConnectSetsUpTheEncoderAndTheWallShowsItsStreamPackets) {
    std::vector<rtsptest::Bytes> units = Video();
    ASSERT_GE(units.size(), 25u);
    CreateDecoder(0);
    Peer encoder(kEncoder, 12345);
    Peer stop("224.168.1.1", 12345);
    Peer kestrow("127.0.0.1", 41236);
    ASSERT_TRUE(encoder.bound() && stop.bound() && kestrow.bound());

    CommandMap_KALVe map;
    Send(map, "{SetVideoWall;3;3840,1080;1920,0,1920,1080}");
    EXPECT_EQ(Send(map, "{Connect;127.0.0.50}"), 1);

    EXPECT_EQ(map.WindowsText(), "{SetWindows;3;127.0.0.50,udp://127.0.0.50:31424,1920,0,1920,1080}");
    ASSERT_EQ(map.wndinfomap_.size(), 1u);
    const WND_INFO_S& w = map.wndinfomap_.at(0);
    EXPECT_EQ(w.strIp, kEncoder);
    EXPECT_EQ(w.strUrl, "udp://127.0.0.50:31424");
    EXPECT_EQ(w.stRect.s32X, 0);
    EXPECT_EQ(w.stRect.u32Width, 1920u);
    EXPECT_EQ(w.stRect.u32Height, 1080u);
    EXPECT_EQ(w.s32VdChn, 0);
    EXPECT_TRUE(map.b_wndchanged_);
    EXPECT_EQ(map.ConnectedEncoder(), "");

    EXPECT_EQ(encoder.ReceiveAll(), SetupTexts(kOwn, kOwnPort));
    EXPECT_EQ(stop.ReceiveAll(), StopTexts(kOwn));
    EXPECT_EQ(kestrow.ReceiveAll(),
              (std::vector<std::string>{"relation&0,0,127.0.1.100", "details&127.0.1.100#0,0,127.0.0.50"}));

    // The encoder sends its stream packets to this box's port.
    UDPSocket sender;
    ASSERT_GE(sender.CreateUDPClient("127.0.0.1", kOwnPort, false, false), 0);
    StreamPacketInfo info{0, 0, 0, 25, 320, 240, 'V'};
    for (size_t i = 0; i < 25; ++i) {
        info.frameCounter = static_cast<uint8_t>(i);
        info.frameId = static_cast<uint8_t>(i * 2 % 60);
        info.flags = StreamPacketFlags(units[i].data(), units[i].size(), PT_H264);
        SendStreamPackets(&sender, "127.0.0.1", kOwnPort, units[i].data(), units[i].size(), info);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(WaitForFrames(0, 5)) << "the encoder's stream did not reach the window's decoder";
}

TEST_F(ConnectTest, StreamPortFollowsTheOwnAddress) {
    struct Case {
        const char* own;
        int port;
    } cases[] = {{"127.0.1.100", 31424}, {"127.0.23.7", 33100}, {"127.0.0.0", 30000}, {"127.9.39.255", 40236}};
    for (const Case& c : cases) {
        SetOwn(c.own);
        Peer encoder(kEncoder, 12345);
        CommandMap_KALVe map;
        Send(map, "{Connect;127.0.0.50}");
        EXPECT_EQ(StoredWindow(map).at(1), "udp://127.0.0.50:" + std::to_string(c.port)) << c.own;
        EXPECT_EQ(encoder.ReceiveAll(200), SetupTexts(c.own, c.port)) << c.own;
    }
}

TEST_F(ConnectTest, ASecondEncoderTakesOverTheConnectionWindow) {
    Peer first(kEncoder, 12345);
    Peer second("127.0.0.51", 12345);
    Peer stop("224.168.1.1", 12345);
    CommandMap_KALVe map;
    Send(map, "{Connect;127.0.0.50}");
    const std::string layout = map.WindowsText();
    SignalSource* source = map.Signals().at(0);
    first.ReceiveAll(100);
    stop.ReceiveAll(100);

    Send(map, "{Connect;127.0.0.51}");
    // Same window, same stream player: only the sender changes.
    EXPECT_EQ(map.WindowsText(), layout);
    EXPECT_EQ(map.Signals().at(0), source);
    EXPECT_EQ(map.ConnectedEncoder(), kEncoder);
    EXPECT_EQ(second.ReceiveAll(), SetupTexts(kOwn, kOwnPort));
    EXPECT_EQ(stop.ReceiveAll(), StopTexts(kOwn));
    EXPECT_EQ(first.Receive(100), "<none>");

    // A connection window on a port of its own keeps that port.
    Send(map, "{SetWindows;-1;127.0.0.50,udp://127.0.0.50:40000,0,0,1920,1080}");
    Send(map, "{Connect;127.0.0.51}");
    EXPECT_EQ(second.ReceiveAll(), SetupTexts(kOwn, 40000));
    EXPECT_EQ(StoredWindow(map).at(1), "udp://127.0.0.50:40000");
}

TEST_F(ConnectTest, ALayoutShowingAnythingElseIsReplacedByTheConnection) {
    // Only a window of an encoder's stream packets to this box is reused:
    // any other layout would keep showing something else while the encoder
    // sends into a port nobody watches, or into another stream's port.
    const char* layouts[] = {
        "{SetWindows;-1;127.0.0.60,rtsp://127.0.0.60/0,0,0,1920,1080}",
        "{SetWindows;-1;cam,udp://224.168.2.9:5000,0,0,1920,1080}",
        "{SetWindows;-1;127.0.0.60,udp://224.168.2.9:5000,0,0,1920,1080}",
        "{SetWindows;-1;127.0.0.60,udp://127.0.0.61:5000,0,0,1920,1080}",
        "{SetWindows;-1;127.0.0.60,udp://127.0.0.60:x,0,0,1920,1080}",
    };
    for (const char* layout : layouts) {
        Peer encoder(kEncoder, 12345);
        CommandMap_KALVe map;
        Send(map, layout);
        Send(map, "{Connect;127.0.0.50}");
        EXPECT_EQ(map.WindowsText(), "{SetWindows;-1;127.0.0.50,udp://127.0.0.50:31424,0,0,1920,1080}") << layout;
        EXPECT_EQ(encoder.ReceiveAll(200), SetupTexts(kOwn, kOwnPort)) << layout;
    }
}

TEST_F(ConnectTest, DisconnectClearsTheWallAndTellsKestrow) {
    Peer encoder(kEncoder, 12345);
    Peer stop("224.168.1.1", 12345);
    Peer kestrow("127.0.0.1", 41236);
    CommandMap_KALVe map;
    Send(map, "{Connect;127.0.0.50}");
    encoder.ReceiveAll(100);
    stop.ReceiveAll(100);
    kestrow.ReceiveAll(100);

    EXPECT_EQ(Send(map, "{Connect}"), 1);
    EXPECT_EQ(map.WindowsText(), "{SetWindows;-1}");
    EXPECT_TRUE(map.wndinfomap_.empty());
    EXPECT_TRUE(map.Signals().empty());
    EXPECT_EQ(map.ConnectedEncoder(), kEncoder);
    EXPECT_EQ(stop.ReceiveAll(), StopTexts(kOwn));
    EXPECT_EQ(kestrow.ReceiveAll(), std::vector<std::string>{"details&127.0.1.100#0,0,0.0.0.0"});
    EXPECT_EQ(encoder.Receive(100), "<none>");

    // The RTSP form says the same without the stop sequence.
    Send(map, "{ConnectRtsp;127.0.0.60}");
    kestrow.ReceiveAll(100);
    EXPECT_EQ(Send(map, "{ConnectRtsp}"), 1);
    EXPECT_EQ(map.WindowsText(), "{SetWindows;-1}");
    EXPECT_EQ(kestrow.ReceiveAll(), std::vector<std::string>{"details&127.0.1.100#0,0,0.0.0.0"});
    EXPECT_EQ(stop.Receive(100), "<none>");
}

TEST_F(ConnectTest, ConnectRtspShowsTheEncodersRtspStream) {
    std::vector<rtsptest::Bytes> units = Video();
    ASSERT_GE(units.size(), 25u);
    ASSERT_EQ(crtsps_start(554, nullptr, nullptr), 0);
    int slot = crtsps_openstream(static_cast<video_type>(1), AUDIO_NULL, "/0", nullptr);
    ASSERT_GE(slot, 0);
    {
        brenlow_test::Pusher pusher(slot, units);
        CreateDecoder(0);
        Peer kestrow("127.0.0.1", 41236);
        Peer stop("224.168.1.1", 12345);
        CommandMap_KALVe map;
        Send(map, "{SetVideoWall;3;3840,1080;1920,0,1920,1080}");
        // Whatever was shown before gives way.
        Send(map, "{SetWindows;3;127.0.0.50,udp://127.0.0.50:31424,0,0,3840,1080}");
        EXPECT_EQ(Send(map, "{ConnectRtsp;127.0.0.1}"), 1);
        EXPECT_EQ(map.WindowsText(), "{SetWindows;3;127.0.0.1,rtsp://127.0.0.1/0,1920,0,1920,1080}");
        ASSERT_EQ(map.wndinfomap_.size(), 1u);
        EXPECT_EQ(map.wndinfomap_.at(0).strUrl, "rtsp://127.0.0.1/0");
        EXPECT_EQ(kestrow.ReceiveAll(),
                  (std::vector<std::string>{"relation&0,0,127.0.1.100", "details&127.0.1.100#0,0,127.0.0.1"}));
        EXPECT_EQ(stop.Receive(100), "<none>");
        int chn = map.wndinfomap_.at(0).s32VdChn;
        EXPECT_TRUE(WaitForFrames(chn, 3)) << "no frame of the RTSP stream reached the decoder";
        Send(map, "{ConnectRtsp}");
    }
    crtsps_stop();
}

TEST_F(ConnectTest, BadConnectionsAreRefusedAndNothingIsSent) {
    Peer encoder(kEncoder, 12345);
    Peer stop("224.168.1.1", 12345);
    Peer kestrow("127.0.0.1", 41236);
    CommandMap_KALVe map;
    Send(map, "{SetWindows;-1;cam,rtsp://127.0.0.9/1,0,0,1920,1080}");
    const std::string layout = map.WindowsText();
    const char* texts[] = {
        "{Connect;127.0.0.50;127.0.0.51}",
        "{ConnectRtsp;127.0.0.50;x}",
        "{Connect;127.0.0}",
        "{Connect;127.0.0.256}",
        "{Connect; }",
        "{Connect;\"127.0.0.50;{SetVideoWall;9;1,1;0,0,1,1}\"}",
        "{Connect;127.0.0.50,1}",
        "{ConnectRtsp;127.0.0.1:554/evil}",
        "{ConnectRtsp;\"127.0.0.1/0,0,0,1,1;x,rtsp://h/0\"}",
        "{ConnectRtsp;127.000000000000000000000000000000000000000.0.1}",
    };
    for (const char* text : texts) {
        ClearLog(map);
        EXPECT_EQ(Send(map, text), 1) << text;
        EXPECT_EQ(map.WindowsText(), layout) << text;
        EXPECT_EQ(map.WallId(), "-1") << text;
    }
    Flush(map);
    EXPECT_EQ(encoder.Receive(200), "<none>");
    EXPECT_EQ(stop.Receive(50), "<none>");
    EXPECT_EQ(kestrow.Receive(50), "<none>");

    ClearLog(map);
    Send(map, "{Connect;a;b}");
    Flush(map);
    EXPECT_EQ(Count("KALVe CMD Format Error!"), 1u);

    // An own address that is none cannot be put into the encoder's set-up.
    for (const char* own : {"", "127.0.1.100\",\"x\":\"1", "box"}) {
        SetOwn(own);
        Send(map, "{Connect;127.0.0.50}");
        EXPECT_EQ(map.WindowsText(), layout) << own;
        EXPECT_EQ(encoder.Receive(100), "<none>") << own;
        EXPECT_EQ(stop.Receive(50), "<none>") << own;
    }
}

// ---- stream relay set ----

class TransmitTest : public ConnectTest {
protected:
    void SetUp() override {
        ConnectTest::SetUp();
        units_ = Video();
        ASSERT_GE(units_.size(), 25u);
        ASSERT_EQ(crtsps_start(554, nullptr, nullptr), 0);
        slot_ = crtsps_openstream(static_cast<video_type>(1), AUDIO_NULL, "/0", nullptr);
        ASSERT_GE(slot_, 0);
        pusher_.reset(new brenlow_test::Pusher(slot_, units_));
    }
    void TearDown() override {
        pusher_.reset();
        crtsps_stop();
        ConnectTest::TearDown();
    }

    // Relayed frames received by the peer, each checked against the
    // pushed access units; the number of frames that matched one.
    int RelayedFrames(Peer& peer, int want, int timeoutMs = 10000) {
        std::set<Bytes> pushed;
        for (const rtsptest::Bytes& u : units_) pushed.insert(Bytes(u.begin(), u.end()));
        Reassembler r;
        int matched = 0;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (matched < want && std::chrono::steady_clock::now() < end) {
            std::string d = peer.Receive(200);
            if (d == "<none>") continue;
            Bytes frame;
            if (!r.Add(d, &frame)) continue;
            EXPECT_TRUE(pushed.count(frame)) << "a relayed frame of " << frame.size() << " bytes is no pushed unit";
            ++matched;
        }
        return matched;
    }

    std::vector<rtsptest::Bytes> units_;
    int slot_ = -1;
    std::unique_ptr<brenlow_test::Pusher> pusher_;
};

TEST_F(TransmitTest, RelaysForwardTheStreamByteExactAndFollowTheirDestination) {
    Peer first("127.0.0.1", 15000);
    Peer group("224.168.2.91", 15002);
    CommandMap_KALVe map;
    Listener sender;
    From("127.0.0.1", sender.port());

    const std::string set = "{SetTransmit;-1;rtsp://127.0.0.1/0,udp://127.0.0.1:15000}";
    EXPECT_EQ(Send(map, set), 1);
    ASSERT_EQ(map.TransmitSources().size(), 1u);
    SignalSource* source = map.TransmitSources()[0].get();
    EXPECT_EQ(source->url_, "rtsp://127.0.0.1/0");
    EXPECT_EQ(source->loop_url_, "udp://127.0.0.1:15000");
    EXPECT_EQ(source->protocol_, "rtsp");
    EXPECT_EQ(static_cast<int>(source->GetVdChn()), -100);
    EXPECT_EQ(map.TransmitText(), set);
    EXPECT_GE(RelayedFrames(first, 10), 10);

    // The same command again changes nothing.
    ClearLog(map);
    Send(map, set);
    ASSERT_EQ(map.TransmitSources().size(), 1u);
    EXPECT_EQ(map.TransmitSources()[0].get(), source);
    Flush(map);
    EXPECT_EQ(Count("create new one in the ts!"), 0u);
    EXPECT_EQ(Count("Close ("), 0u);

    // A new destination: the relay moves, the stream goes on.
    int before = source->ts_video_cnt_;
    Send(map, "{SetTransmit;-1;rtsp://127.0.0.1/0,udp://224.168.2.91:15002}");
    ASSERT_EQ(map.TransmitSources().size(), 1u);
    EXPECT_EQ(map.TransmitSources()[0].get(), source);
    EXPECT_EQ(source->loop_url_, "udp://224.168.2.91:15002");
    Flush(map);
    EXPECT_EQ(Count("Close (rtsp://127.0.0.1/0) Transmit (udp://127.0.0.1:15000)"), 1u);
    EXPECT_GE(RelayedFrames(group, 5), 5);
    EXPECT_GT(source->ts_video_cnt_, before) << "the counter runs on: the stream was not restarted";
    first.ReceiveAll(100);
    EXPECT_EQ(first.Receive(300), "<none>");

    EXPECT_EQ(Send(map, "{GetTransmit;-1}"), 1);
    EXPECT_EQ(sender.Receive(), "{GetTransmit;-1;rtsp://127.0.0.1/0,udp://224.168.2.91:15002}");

    // No longer named: the relay ends.
    Send(map, "{SetTransmit;-1;rtsp://127.0.0.1/9,udp://127.0.0.1:15000}");
    ASSERT_EQ(map.TransmitSources().size(), 1u);
    EXPECT_EQ(map.TransmitSources()[0]->url_, "rtsp://127.0.0.1/9");
    group.ReceiveAll(100);
    EXPECT_EQ(group.Receive(300), "<none>");

    Send(map, "{SetTransmit;-1}");
    EXPECT_TRUE(map.TransmitSources().empty());
    EXPECT_EQ(map.TransmitText(), "");
    Send(map, "{GetTransmit;-1}");
    EXPECT_EQ(sender.Receive(), "{GetTransmit;-1}");
}

TEST_F(TransmitTest, TheRelaySetIsStoredAndComesBackAtStart) {
    const std::string set = "{SetTransmit;-1;rtsp://127.0.0.1/0,udp://127.0.0.1:15010}";
    {
        CommandMap_KALVe map;
        Send(map, "{SetWindows;-1;cam,rtsp://127.0.0.9/1,0,0,1920,1080}");
        Send(map, set);
        Send(map, "{SaveMedia;-1}");
    }
    EXPECT_EQ(root_.ReadFile("/data/media.kalve"),
              "{SetWindows;-1;cam,rtsp://127.0.0.9/1,0,0,1920,1080}\n" + set + "\n");

    Peer relay("127.0.0.1", 15010);
    CommandMap_KALVe map;
    map.LoadInitialMediaKALVe();
    ASSERT_EQ(map.TransmitSources().size(), 1u);
    EXPECT_EQ(map.TransmitText(), set);
    EXPECT_GE(RelayedFrames(relay, 5), 5);

    // Cleared, the next save drops the line.
    Send(map, "{SetTransmit;-1}");
    Send(map, "{SaveMedia;-1}");
    EXPECT_EQ(root_.ReadFile("/data/media.kalve"), "{SetWindows;-1;cam,rtsp://127.0.0.9/1,0,0,1920,1080}\n");
}

TEST_F(ConnectTest, BadRelayPairsAreRefusedAndTheRestApplied) {
    CommandMap_KALVe map;
    // Another wall: nothing at all.
    Send(map, "{SetTransmit;7;rtsp://127.0.0.1/0,udp://127.0.0.1:15020}");
    EXPECT_TRUE(map.TransmitSources().empty());
    EXPECT_EQ(map.TransmitText(), "");

    const char* bad[] = {
        "rtsp://127.0.0.1/0,udp://127.0.0.1:15020,x",   // three values
        "rtsp://127.0.0.1/0,udp://127.0.0.1",            // no port
        "rtsp://127.0.0.1/0,udp://127.0.0.1:0",          // port 0
        "rtsp://127.0.0.1/0,udp://127.0.0.1:70000",      // beyond 65535
        "rtsp://127.0.0.1/0,udp://host.example:15020",   // no address
        "rtsp://127.0.0.1/0,udp://127.0.0.1.127.0.0.1.127.0.0.1:15020",  // longer than the field
        "rtsp://127.0.0.1/0,127.0.0.1:15020",            // no scheme
        "ftp://127.0.0.1/0,udp://127.0.0.1:15020",       // no player for it
        "\"rtsp://127.0.0.1/0\n{SetVideoWall;9;1,1;0,0,1,1}\",udp://127.0.0.1:15020",  // a line break
    };
    std::vector<std::string> pairs(std::begin(bad), std::end(bad));
    pairs.push_back("rtsp://127.0.0.1/" + std::string(300, 'a') + ",udp://127.0.0.1:15020");  // over-long source
    for (const std::string& pair : pairs) {
        ClearLog(map);
        Send(map, "{SetTransmit;-1;" + pair + ";rtsp://127.0.0.1/5,udp://127.0.0.1:15021}");
        Flush(map);
        EXPECT_EQ(Count("KALVe CMD Format Error!"), 1u) << pair;
        ASSERT_EQ(map.TransmitSources().size(), 1u) << pair;
        EXPECT_EQ(map.TransmitSources()[0]->url_, "rtsp://127.0.0.1/5") << pair;
        EXPECT_EQ(map.TransmitText(), "{SetTransmit;-1;rtsp://127.0.0.1/5,udp://127.0.0.1:15021}") << pair;
    }
    // Only bad pairs: nothing relays and nothing is stored.
    Send(map, "{SetTransmit;-1;rtsp://127.0.0.1/0,udp://127.0.0.1:0}");
    EXPECT_TRUE(map.TransmitSources().empty());
    EXPECT_EQ(map.TransmitText(), "");
}

// ---- subtitle relay ----

std::string SubtitleJson(bool transparent, const std::string& wall, int length, int posX, int posY, int high,
                         const std::string& color, int cycle, const std::string& direction, bool enable, int startX) {
    auto b = [](bool v) { return v ? std::string("true") : std::string("false"); };
    return "[{\"Type\":\"System\",\"Function\":\"setAdvancedConfig\",\"Value\":{\"en_title_osd\":true}},"
           "{\"Type\":\"OSD\",\"Function\":\"setSubtitleOSD\",\"Value\":{\"transparent\":" +
           b(transparent) + ",\"videowall_id\":\"" + wall + "\",\"total_length\":" + std::to_string(length) +
           ",\"pos_x\":" + std::to_string(posX) + ",\"pos_y\":" + std::to_string(posY) +
           ",\"osd_high\":" + std::to_string(high) + ",\"background_color\":\"" + color +
           "\",\"cycle\":" + std::to_string(cycle) + ",\"direction\":\"" + direction +
           "\"}},{\"Type\":\"OSD\",\"Function\":\"ctrlSubtitleOSD\",\"Value\":{\"enable\":" + b(enable) +
           ",\"text_x_start\":" + std::to_string(startX) + ",\"move\":" + b(cycle >= 1) + "}}]";
}

TEST_F(ConnectTest, SubtitleOsdSendsTheJsonCommandsToTheOwnCommandPort) {
    Peer port("127.0.0.1", 41234);
    ASSERT_TRUE(port.bound());
    // The subtitle pictures are linked beside the program, as on the box.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_EQ(chdir(root_.path().c_str()), 0);
    struct Back {
        const char* to;
        ~Back() { EXPECT_EQ(chdir(to), 0); }
    } back{cwd};
    ASSERT_TRUE(root_.WriteFile("/osd1.yuv", "an older picture"));
    CommandMap_KALVe map;
    Send(map, "{SetVideoWall;3;7680,2160;1920,0,1920,1080}");

    EXPECT_EQ(Send(map, "{SubtitleOsd;3}"), 1);
    EXPECT_EQ(port.Receive(), SubtitleJson(false, "3", 7680, 1920, 0, 0, "#000000", 0, "left", false, 0));
    // Links made by the program itself, not shell text: what is stored
    // under the storage folder is what the display loop reads.
    EXPECT_TRUE(box::ReadCommandJournal().empty());
    for (const char* name : {"osd1.yuv", "osd2.yuv"}) {
        ASSERT_TRUE(root_.WriteFile(std::string("/data/server_data/storage/") + name, std::string("picture ") + name));
        EXPECT_EQ(root_.ReadFile(std::string("/") + name), std::string("picture ") + name);
    }

    struct Case {
        const char* text;
        std::string json;
        const char* warning;
    } cases[] = {
        {"{SubtitleOsd;3;100,1000,200;0,#FF0000,5,right}",
         SubtitleJson(false, "3", 7680, 1920, 0, 200, "#FF0000", 5, "right", true, 100), "\"osd_start_y\" overflow"},
        {"{SubtitleOsd;3;100,800,200;1,#00FF00,0,left}",
         SubtitleJson(true, "3", 7680, 1920, 800, 200, "#00FF00", 0, "left", true, 100), nullptr},
        {"{SubtitleOsd;3;8000,0,100;0,#000000,1,left}",
         SubtitleJson(false, "3", 7680, 1920, 0, 100, "#000000", 1, "left", true, 0), "\"osd_start_x\" overflow"},
        {"{SubtitleOsd;3;7680,780,400;0,#000000,0,left}",
         SubtitleJson(false, "3", 7680, 1920, 780, 300, "#000000", 0, "left", true, 7680), "\"osd_high\" overflow"},
        {"{SubtitleOsd;3;0,0,-5;0,#000000,0,left}",
         SubtitleJson(false, "3", 7680, 1920, 0, 300, "#000000", 0, "left", true, 0), "\"osd_high\" overflow"},
        {"{SubtitleOsd;3;0,0,10;0,red,0,left}",
         SubtitleJson(false, "3", 7680, 1920, 0, 10, "#000000", 0, "left", true, 0), "\"background_color\" overflow"},
        {"{SubtitleOsd;3;0,0,10;0,#000000,0,up}",
         SubtitleJson(false, "3", 7680, 1920, 0, 10, "#000000", 0, "left", true, 0), "\"direction\" overflow"},
    };
    for (const Case& c : cases) {
        ClearLog(map);
        EXPECT_EQ(Send(map, c.text), 1) << c.text;
        EXPECT_EQ(port.Receive(), c.json) << c.text;
        Flush(map);
        if (c.warning) {
            EXPECT_EQ(Count(c.warning), 1u) << c.text;
        }
    }
}

TEST_F(ConnectTest, BadSubtitleCommandsAreRefusedAndNothingIsSent) {
    Peer port("127.0.0.1", 41234);
    CommandMap_KALVe map;
    Send(map, "{SetVideoWall;3;7680,2160;1920,0,1920,1080}");
    box::ClearCommandJournal();
    const char* refused[] = {
        "{SubtitleOsd;3;1,2;0,#000000,0,left}",
        "{SubtitleOsd;3;1,2,3;0,#000000,0}",
        "{SubtitleOsd;3;1,2,3}",
        "{SubtitleOsd;3;1,2,3;0,#000000,0,left;x}",
        "{SubtitleOsd;3;123;0,#000000,0,left}",
    };
    for (const char* text : refused) {
        ClearLog(map);
        EXPECT_EQ(Send(map, text), 0) << text;
        Flush(map);
        EXPECT_EQ(Count("KALVe CMD Format Error!"), 1u) << text;
    }
    // Another wall: nothing, and no error either.
    EXPECT_EQ(Send(map, "{SubtitleOsd;4;1,2,3;0,#000000,0,left}"), 1);
    EXPECT_EQ(port.Receive(200), "<none>");
    EXPECT_TRUE(box::ReadCommandJournal().empty());
}

}  // namespace
}  // namespace kalve_test
