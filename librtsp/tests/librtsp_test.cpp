#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Base64.h"
#include "box_clock.h"
#include "raw_client.h"
#include "test_media.h"
#include "VideoLiveServerMediaSubsession.h"
#include "librtsp.h"
#include "librtsp_state.h"
#include "RTSPServer.h"
#include "ServerMediaSession.h"
#include "H264VideoLiveServerMediaSubsession.h"

using namespace rtsptest;
using Clock = std::chrono::steady_clock;

namespace {

constexpr short kPort = 8554;
const std::string kBase = "rtsp://127.0.0.1:8554/";

// Media made once for the whole suite.
struct Media {
    TempFolder folder;
    std::vector<Bytes> h264, h265, aac, alaw;
    Bytes h264Stream;
    bool ok = false;
};

Media& TheMedia() {
    // Made on first use, removed with its folder when the suite ends.
    static Media media;
    static const bool made = [] {
        Media& m = media;
        std::string v4 = m.folder.File("v.h264"), v5 = m.folder.File("v.h265"), a = m.folder.File("a.aac"),
                    g = m.folder.File("a.alaw");
        Bytes b;
        m.ok = MakeVideo(v4, false, 2, 25) && MakeVideo(v5, true, 2, 25) && MakeAac(a, 2) && MakeAlaw(g, 2);
        if (m.ok && ReadFile(v4, b)) {
            m.h264Stream = b;
            m.h264 = SplitAccessUnits(b, false);
        }
        if (m.ok && ReadFile(v5, b)) m.h265 = SplitAccessUnits(b, true);
        if (m.ok && ReadFile(a, b)) m.aac = SplitAdtsFrames(b);
        if (m.ok && ReadFile(g, b)) {
            for (size_t i = 0; i + 960 <= b.size(); i += 960) m.alaw.emplace_back(b.begin() + i, b.begin() + i + 960);
        }
        return true;
    }();
    (void)made;
    return media;
}

// Pushes a stream's frames at real rate (video 25 fps, AAC 1024 samples,
// A-law 20 ms chunks at 48 kHz), looping, until stopped.
class Pusher {
public:
    Pusher(int slot, const std::vector<Bytes>* video, const std::vector<Bytes>* audio, double audioFrameMs)
        : slot_(slot), video_(video), audio_(audio), audioFrameMs_(audioFrameMs) {
        thread_ = std::thread([this] { Run(); });
    }
    ~Pusher() { Stop(); }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    int64_t maxPushUs() const { return maxPushUs_; }
    unsigned videoPushed() const { return videoPushed_; }

private:
    void Run() {
        auto start = Clock::now();
        size_t vi = 0, ai = 0;
        double nextVideoMs = 0, nextAudioMs = 0;
        while (!stop_) {
            double nowMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            if (video_ && nowMs >= nextVideoMs) {
                Bytes& au = const_cast<Bytes&>((*video_)[vi % video_->size()]);
                auto t0 = Clock::now();
                crtsps_pushvideo(slot_, au.data(), static_cast<int>(au.size()), false, static_cast<unsigned>(nextVideoMs), false);
                int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count();
                if (us > maxPushUs_) maxPushUs_ = us;
                ++vi;
                ++videoPushed_;
                nextVideoMs += 40;
            }
            if (audio_ && nowMs >= nextAudioMs) {
                Bytes& f = const_cast<Bytes&>((*audio_)[ai % audio_->size()]);
                crtsps_pushaudio(slot_, f.data(), static_cast<int>(f.size()), static_cast<unsigned>(nextAudioMs));
                ++ai;
                nextAudioMs += audioFrameMs_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    int slot_;
    const std::vector<Bytes>* video_;
    const std::vector<Bytes>* audio_;
    double audioFrameMs_;
    std::atomic<bool> stop_{false};
    std::atomic<int64_t> maxPushUs_{0};
    std::atomic<unsigned> videoPushed_{0};
    std::thread thread_;
};

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(TheMedia().ok) << "ffmpeg could not make the test media";
        ASSERT_EQ(crtsps_start(kPort, user_, password_), 0);
    }
    void TearDown() override { crtsps_stop(); }

    char* user_ = nullptr;
    char* password_ = nullptr;
};

bool Contains(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

}  // namespace

namespace {

// ffprobe over the given transport finds both tracks of stream "0".
void ExpectProbeSeesH264AndAac(const std::string& transport) {
    ToolResult r = RunTool({"ffprobe", "-v", "error", "-rtsp_transport", transport, "-show_entries",
                            "stream=codec_name,sample_rate,width", "-of", "compact", kBase + "0"},
                           25000);
    EXPECT_EQ(r.status, 0) << transport << ": " << r.output;
    EXPECT_TRUE(Contains(r.output, "codec_name=h264")) << transport << ": " << r.output;
    EXPECT_TRUE(Contains(r.output, "codec_name=aac")) << transport << ": " << r.output;
}

}  // namespace

TEST_F(ServerTest, FfprobeSeesH264AndAac) {
    rtsp_audio_param params{1, 48000};
    int slot = crtsps_openstream(VIDEO_H264, AUDIO_AAC, "/0", &params);
    ASSERT_EQ(slot, 0);
    Media& m = TheMedia();
    Pusher pusher(slot, &m.h264, &m.aac, 1024.0 / 48.0);
    ExpectProbeSeesH264AndAac("udp");
}

namespace {

// An H.264 access unit: the stream's SPS and PPS and one IDR slice of the
// given size whose bytes can never form a start code.
Bytes MakeAccessUnit(const std::vector<Bytes>& realAUs, bool h265, unsigned sliceSize, std::vector<Bytes>* paramSets) {
    Bytes au;
    std::vector<Bytes> nals = SplitNalUnits(realAUs.at(0));
    for (const Bytes& nal : nals) {
        int type = h265 ? (nal[0] >> 1) & 0x3F : nal[0] & 0x1F;
        bool param = h265 ? (type >= 32 && type <= 34) : (type == 7 || type == 8);
        if (!param) continue;
        if (paramSets) paramSets->push_back(nal);
        au.insert(au.end(), {0, 0, 0, 1});
        au.insert(au.end(), nal.begin(), nal.end());
    }
    au.insert(au.end(), {0, 0, 0, 1});
    Bytes slice(sliceSize, 0x55);
    if (h265) {
        slice[0] = 19 << 1;  // IDR_W_RADL
        slice[1] = 1;
    } else {
        slice[0] = 0x65;
    }
    au.insert(au.end(), slice.begin(), slice.end());
    return au;
}

uint32_t RtpTimestamp(const Bytes& p) { return (p[4] << 24) | (p[5] << 16) | (p[6] << 8) | p[7]; }
bool RtpMarker(const Bytes& p) { return (p[1] & 0x80) != 0; }
uint16_t RtpSeq(const Bytes& p) { return static_cast<uint16_t>((p[2] << 8) | p[3]); }

// Keeps pushing one access unit until stopped, so that a DESCRIBE finds the
// parameter sets.
class RepeatPusher {
public:
    RepeatPusher(int slot, const Bytes& au) : au_(au) {
        thread_ = std::thread([this, slot] {
            unsigned pts = 0;
            while (!stop_) {
                crtsps_pushvideo(slot, au_.data(), static_cast<int>(au_.size()), false, pts, false);
                pts += 40;
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
            }
        });
    }
    ~RepeatPusher() { Stop(); }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

private:
    Bytes au_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// SETUP (interleaved) and PLAY of track 1 of a stream; returns the session id.
std::string PlayOverTcp(RawRtspClient& c, const std::string& stream) {
    std::string d = c.Request("DESCRIBE", kBase + stream, "Accept: application/sdp\r\n");
    if (d.find("200 OK") == std::string::npos) return "";
    std::string s = c.Request("SETUP", kBase + stream + "/track1", "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n");
    std::string id = SessionId(s);
    if (id.empty()) return "";
    std::string p = c.Request("PLAY", kBase + stream + "/", "Session: " + id + "\r\nRange: npt=0.000-\r\n");
    return p.find("200 OK") == std::string::npos ? "" : id;
}

}  // namespace

TEST_F(ServerTest, ServerTextsAndKeepAlive) {
    rtsp_audio_param params{1, 48000};
    int slot = crtsps_openstream(VIDEO_H264, AUDIO_AAC, "/0", &params);
    ASSERT_EQ(slot, 0);
    RepeatPusher pusher(slot, MakeAccessUnit(TheMedia().h264, false, 500, nullptr));
    RawRtspClient c(kPort);
    ASSERT_TRUE(c.connected());

    std::string options = c.Request("OPTIONS", kBase + "0");
    EXPECT_TRUE(Contains(options, "RTSP/1.0 200 OK\r\nCSeq: 1\r\n")) << options;
    EXPECT_TRUE(Contains(options, "Public: OPTIONS, DESCRIBE, SETUP, TEARDOWN, PLAY\r\n")) << options;

    EXPECT_TRUE(Contains(c.Request("OPTIONS", kBase + "0", "Session: 12345678\r\n"), "454 Session Not Found"));
    EXPECT_TRUE(Contains(c.Request("DESCRIBE", kBase + "nosuch"), "404 Stream Not Found"));
    std::string reg = c.Request("REGISTER", kBase + "0");
    EXPECT_TRUE(Contains(reg, "405 Method Not Allowed")) << reg;
    EXPECT_TRUE(Contains(reg, "Allow: OPTIONS, DESCRIBE, SETUP, TEARDOWN, PLAY")) << reg;

    std::string sdp = c.Request("DESCRIBE", kBase + "0", "Accept: application/sdp\r\n");
    for (const char* line : {"Content-Base: rtsp://127.0.0.1:8554/0/\r\n", "Content-Type: application/sdp\r\n",
                             "s=RTSPServer\r\n", "i=0\r\n", "m=video 0 RTP/AVP 96\r\n", "a=rtpmap:96 H264/90000\r\n",
                             "packetization-mode=1;profile-level-id=", "sprop-parameter-sets=", "a=control:track1\r\n",
                             "m=audio 0 RTP/AVP 97\r\n", "a=rtpmap:97 MPEG4-GENERIC/48000/2\r\n",
                             "mode=AAC-hbr;sizelength=13;indexlength=3;indexdeltalength=3;config=1190\r\n",
                             "a=control:track2\r\n"}) {
        EXPECT_TRUE(Contains(sdp, line)) << line << "\n" << sdp;
    }

    std::string setup = c.Request("SETUP", kBase + "0/track1", "Transport: RTP/AVP;unicast;client_port=40000-40001\r\n");
    EXPECT_TRUE(Contains(setup, "Transport: RTP/AVP;unicast;destination=127.0.0.1;source=127.0.0.1;client_port=40000-40001;server_port=6970-6971\r\n")) << setup;
    EXPECT_TRUE(Contains(setup, ";timeout=65\r\n")) << setup;
    std::string id = SessionId(setup);
    ASSERT_EQ(id.size(), 8u);

    // GET_PARAMETER is never answered (named session, unknown session or "*");
    // an OPTIONS sent in the same write is.
    ASSERT_TRUE(c.SendRaw("GET_PARAMETER " + kBase + "0 RTSP/1.0\r\nCSeq: 50\r\nSession: " + id + "\r\n\r\n" +
                          "GET_PARAMETER * RTSP/1.0\r\nCSeq: 51\r\nSession: DEADBEEF\r\n\r\n" +
                          "OPTIONS " + kBase + "0 RTSP/1.0\r\nCSeq: 52\r\n\r\n"));
    std::string reply = c.ReadResponse(3000);
    EXPECT_TRUE(Contains(reply, "CSeq: 52\r\n")) << reply;
    EXPECT_EQ(c.ReadResponse(300), "");

    EXPECT_TRUE(Contains(c.Request("TEARDOWN", kBase + "0/", "Session: " + id + "\r\n"), "200 OK"));
    EXPECT_TRUE(Contains(c.Request("PLAY", kBase + "0/", "Session: " + id + "\r\n"), "454 Session Not Found"));
}

TEST_F(ServerTest, PacketisesPushedH264AccessUnitsAsTheRfcSays) {
    int slot = crtsps_openstream(VIDEO_H264, AUDIO_NULL, "/2", nullptr);
    ASSERT_GE(slot, 0);
    std::vector<Bytes> params;
    Bytes au2000 = MakeAccessUnit(TheMedia().h264, false, 2000, &params);
    ASSERT_EQ(params.size(), 2u);
    RepeatPusher pusher(slot, au2000);
    RawRtspClient c(kPort);
    ASSERT_FALSE(PlayOverTcp(c, "2").empty());
    pusher.Stop();
    c.Drain(200);

    struct Row {
        unsigned sliceSize;
        unsigned pts;
        bool givenPts;
        std::vector<unsigned> sizes;  // RTP payload sizes after the parameter sets
    };
    const Row rows[] = {
        {2000, 1000, true, {1444, 559}},
        {3000, 1234, true, {1444, 1444, 117}},
        {1444, 2000, true, {1444}},
        {100, 3000, false, {100}},
    };
    uint16_t expectedSeq = 0;
    bool haveSeq = false;
    uint32_t basedTs = 0;
    for (const Row& row : rows) {
        Bytes au = MakeAccessUnit(TheMedia().h264, false, row.sliceSize, nullptr);
        ASSERT_EQ(crtsps_pushvideo(slot, au.data(), static_cast<int>(au.size()), false, row.pts, row.givenPts), 0);
        std::vector<Bytes> got;
        RawRtspClient::Packet p;
        while (got.size() < 2 + row.sizes.size() && c.ReadPacket(p, 2000)) {
            if (p.channel == 0) got.push_back(p.data);
        }
        ASSERT_EQ(got.size(), 2 + row.sizes.size()) << "slice " << row.sliceSize;
        for (size_t i = 0; i < got.size(); ++i) {
            const Bytes& pkt = got[i];
            if (haveSeq) {
                EXPECT_EQ(RtpSeq(pkt), expectedSeq);
            }
            expectedSeq = static_cast<uint16_t>(RtpSeq(pkt) + 1);
            haveSeq = true;
            EXPECT_EQ(pkt[1] & 0x7F, 96);
            EXPECT_EQ(RtpMarker(pkt), i + 1 == got.size()) << "packet " << i;
            if (row.givenPts) {
                EXPECT_EQ(RtpTimestamp(pkt), 90u * row.pts);
            } else {
                basedTs = RtpTimestamp(got[0]);
            }
            EXPECT_EQ(RtpTimestamp(pkt), RtpTimestamp(got[0]));
        }
        EXPECT_EQ(Bytes(got[0].begin() + 12, got[0].end()), params[0]);
        EXPECT_EQ(Bytes(got[1].begin() + 12, got[1].end()), params[1]);
        for (size_t f = 0; f < row.sizes.size(); ++f) {
            const Bytes& pkt = got[2 + f];
            EXPECT_EQ(pkt.size() - 12, row.sizes[f]) << "slice " << row.sliceSize << " fragment " << f;
            if (row.sizes.size() > 1) {
                EXPECT_EQ(pkt[12], (0x65 & 0xE0) | 28);
                unsigned char expectHeader = 0x05 | (f == 0 ? 0x80 : 0) | (f + 1 == row.sizes.size() ? 0x40 : 0);
                EXPECT_EQ(pkt[13], expectHeader) << "fragment " << f;
            } else {
                EXPECT_EQ(pkt[12], 0x65);
            }
        }
    }
    // Without the raw flag the sink's own base is added.
    EXPECT_NE(basedTs, 90u * 3000);
}

// A pusher stamps frames with its clock in milliseconds as it takes them:
// frames taken in one burst share a time, and a player refuses a frame that
// is not later than the one before. Each gets a later time; a clock set
// far back is followed.
TEST_F(ServerTest, EveryPushedFrameIsLaterThanTheOneBefore) {
    int slot = crtsps_openstream(VIDEO_H264, AUDIO_NULL, "/5", nullptr);
    ASSERT_GE(slot, 0);
    Bytes warm = MakeAccessUnit(TheMedia().h264, false, 100, nullptr);
    RepeatPusher warmup(slot, warm);
    RawRtspClient c(kPort);
    ASSERT_FALSE(PlayOverTcp(c, "5").empty());
    warmup.Stop();
    c.Drain(200);

    struct Row {
        unsigned pushed;
        unsigned sent;  // the RTP time's milliseconds
    };
    const Row rows[] = {
        {60000, 60000}, {60000, 60001}, {60000, 60002}, {59999, 60003},
        {60040, 60040}, {60040, 60041}, {30000, 30000}, {30017, 30017},
    };
    for (const Row& row : rows) {
        Bytes au = MakeAccessUnit(TheMedia().h264, false, 100, nullptr);
        ASSERT_EQ(crtsps_pushvideo(slot, au.data(), static_cast<int>(au.size()), false, row.pushed, true), 0);
        RawRtspClient::Packet p;
        bool marked = false;
        while (!marked && c.ReadPacket(p, 2000)) {
            if (p.channel != 0 || p.data.size() < 12 || !RtpMarker(p.data)) continue;
            marked = true;
            EXPECT_EQ(RtpTimestamp(p.data), 90u * row.sent) << "pushed at " << row.pushed;
        }
        ASSERT_TRUE(marked) << "pushed at " << row.pushed;
    }
    // A stream opened again in the slot starts afresh.
    ASSERT_EQ(crtsps_closestream(slot), 0);
    int again = crtsps_openstream(VIDEO_H264, AUDIO_NULL, "/5", nullptr);
    EXPECT_EQ(again, slot);
    crtsps_closestream(again);
}

TEST_F(ServerTest, PacketisesPushedH265WithFragmentationUnits) {
    int slot = crtsps_openstream(VIDEO_H265, AUDIO_NULL, "/5", nullptr);
    ASSERT_GE(slot, 0);
    std::vector<Bytes> params;
    Bytes au = MakeAccessUnit(TheMedia().h265, true, 2000, &params);
    ASSERT_EQ(params.size(), 3u);
    RepeatPusher pusher(slot, au);
    RawRtspClient c(kPort);
    ASSERT_FALSE(PlayOverTcp(c, "5").empty());
    pusher.Stop();
    c.Drain(200);
    ASSERT_EQ(crtsps_pushvideo(slot, au.data(), static_cast<int>(au.size()), false, 500, true), 0);
    std::vector<Bytes> got;
    RawRtspClient::Packet p;
    while (got.size() < 5 && c.ReadPacket(p, 2000)) {
        if (p.channel == 0) got.push_back(p.data);
    }
    ASSERT_EQ(got.size(), 5u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Bytes(got[i].begin() + 12, got[i].end()), params[i]);
    // Two fragments: payload header of type 49, FU header with the NAL type.
    EXPECT_EQ(got[3].size() - 12, 1444u);
    EXPECT_EQ(got[4].size() - 12, 2000u - 2 - 1441 + 3);
    EXPECT_EQ((got[3][12] >> 1) & 0x3F, 49);
    EXPECT_EQ(got[3][14], 0x80 | 19);
    EXPECT_EQ(got[4][14], 0x40 | 19);
    EXPECT_FALSE(RtpMarker(got[3]));
    EXPECT_TRUE(RtpMarker(got[4]));
    EXPECT_EQ(RtpTimestamp(got[4]), 45000u);
}

TEST_F(ServerTest, SenderReportsFollowThePushedClock) {
    int slot = crtsps_openstream(VIDEO_H264, AUDIO_NULL, "/4", nullptr);
    ASSERT_GE(slot, 0);
    Bytes au = MakeAccessUnit(TheMedia().h264, false, 300, nullptr);
    RepeatPusher warmup(slot, au);
    RawRtspClient c(kPort);
    ASSERT_FALSE(PlayOverTcp(c, "4").empty());
    warmup.Stop();

    // Raw pushed times far from any wall-clock base.
    std::atomic<bool> stop{false};
    std::atomic<unsigned> lastPts{0};
    std::atomic<int64_t> lastPushUs{0};
    std::thread pusher([&] {
        unsigned pts = 7000000;
        while (!stop) {
            crtsps_pushvideo(slot, au.data(), static_cast<int>(au.size()), false, pts, true);
            lastPts = pts;
            lastPushUs = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
            pts += 40;
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    });
    RawRtspClient::Packet p;
    bool gotSR = false;
    bool gotData = false;
    uint32_t lastDataTs = 0;
    auto deadline = Clock::now() + std::chrono::seconds(8);
    while (!gotSR && Clock::now() < deadline && c.ReadPacket(p, 1000)) {
        if (p.channel == 0 && p.data.size() >= 12) {
            lastDataTs = RtpTimestamp(p.data);
            gotData = true;
            continue;
        }
        if (p.channel != 1 || p.data.size() < 28 || p.data[1] != 200 || !gotData) continue;
        gotSR = true;
        uint32_t srTs = (p.data[16] << 24) | (p.data[17] << 16) | (p.data[18] << 8) | p.data[19];
        // The report's RTP time is the last pushed time moved on by the time
        // that passed since that push: no earlier than the data sent before
        // it, no later than the pushed clock now. A slow reader only widens
        // that window by the time it really took; a report on a clock of its
        // own would miss it by far.
        int64_t nowUs = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
        double latest = 90.0 * lastPts + 0.09 * static_cast<double>(nowUs - lastPushUs);
        EXPECT_GE(static_cast<double>(srTs), static_cast<double>(lastDataTs) - 90.0 * 60)
            << "SR RTP time must sit on the data packets' clock";
        EXPECT_LE(static_cast<double>(srTs), latest + 90.0 * 60) << "SR RTP time must sit on the data packets' clock";
    }
    stop = true;
    pusher.join();
    EXPECT_TRUE(gotSR);
}

namespace {

bool IsParamSet(const Bytes& nal, bool h265) {
    if (nal.empty()) return false;
    int type = h265 ? (nal[0] >> 1) & 0x3F : nal[0] & 0x1F;
    return h265 ? (type >= 32 && type <= 34) : (type == 7 || type == 8);
}

// Every unit received must be the next one pushed (the client may join at
// any point and may repeat the parameter sets it took from the SDP), and
// enough of them must have come.
bool SameUnitsFrom(const std::vector<Bytes>& pushed, const std::vector<Bytes>& got, size_t first, size_t k,
                   bool skipParamSets, bool h265, std::string* why) {
    size_t matched = 1;
    for (size_t g = first + 1; g < got.size(); ++g) {
        const Bytes& unit = got[g];
        if (skipParamSets && IsParamSet(unit, h265)) continue;
        do {
            k = (k + 1) % pushed.size();
        } while (skipParamSets && IsParamSet(pushed[k], h265));
        if (pushed[k] != unit) {
            *why = "unit " + std::to_string(matched) + " differs (size " + std::to_string(unit.size()) + ", expected " +
                   std::to_string(pushed[k].size()) + ")";
            for (size_t b = 0; b < unit.size() && b < pushed[k].size(); ++b) {
                if (unit[b] != pushed[k][b]) {
                    *why += " first difference at byte " + std::to_string(b);
                    break;
                }
            }
            bool inPushed = false;
            for (const Bytes& p : pushed) inPushed = inPushed || p == unit;
            *why += inPushed ? " (the unit was pushed elsewhere)" : " (never pushed)";
            char hex[64];
            snprintf(hex, sizeof hex, " last byte %02x; next got size %zu, next pushed size %zu", unit.back(),
                     g + 1 < got.size() ? got[g + 1].size() : 0, pushed[(k + 1) % pushed.size()].size());
            *why += hex;
            return false;
        }
        ++matched;
    }
    if (matched < 20) {
        *why = "only " + std::to_string(matched) + " units";
        return false;
    }
    return true;
}

// Every unit received must be the next one pushed (the client may join at
// any point and may repeat the parameter sets it took from the SDP), and
// enough of them must have come.
bool SameUnits(const std::vector<Bytes>& pushed, const std::vector<Bytes>& gotAll, bool skipParamSets, bool h265,
               std::string* why) {
    // The client pads the last unit it writes when it stops: leave it out.
    std::vector<Bytes> got(gotAll.begin(), gotAll.empty() ? gotAll.end() : gotAll.end() - 1);
    size_t first = 0;
    while (first < got.size() && skipParamSets && IsParamSet(got[first], h265)) ++first;
    if (first == got.size()) {
        *why = "nothing received";
        return false;
    }
    *why = "first unit not among the pushed ones";
    // The first unit may occur more than once in the pushed sequence.
    for (size_t i = 0; i < pushed.size(); ++i) {
        if (pushed[i] == got[first] && SameUnitsFrom(pushed, got, first, i, skipParamSets, h265, why)) return true;
    }
    return false;
}

bool SameNalUnits(const std::vector<Bytes>& pushedAUs, const Bytes& received, bool h265, std::string* why) {
    std::vector<Bytes> pushed;
    for (const Bytes& au : pushedAUs)
        for (Bytes& n : SplitNalUnits(au)) pushed.push_back(n);
    return SameUnits(pushed, SplitNalUnits(received), true, h265, why);
}

// ADTS payloads without their headers (the client writes headers of its own).
std::vector<Bytes> AdtsPayloads(const std::vector<Bytes>& frames) {
    std::vector<Bytes> out;
    for (const Bytes& f : frames) {
        unsigned header = (f[1] & 1) ? 7 : 9;
        out.emplace_back(f.begin() + header, f.end());
    }
    return out;
}

}  // namespace

TEST_F(ServerTest, RealClientsPlayBothStreams) {
    Media& m = TheMedia();
    rtsp_audio_param params{1, 48000};
    int s0 = crtsps_openstream(VIDEO_H264, AUDIO_AAC, "/0", &params);
    int s1 = crtsps_openstream(VIDEO_H265, AUDIO_G711A, "/1", &params);
    ASSERT_EQ(s0, 0);
    ASSERT_EQ(s1, 1);
    Pusher p0(s0, &m.h264, &m.aac, 1024.0 / 48.0);
    Pusher p1(s1, &m.h265, &m.alaw, 20.0);

    // Byte-exact access units over interleaved TCP.
    std::string out = m.folder.File("out.h264");
    ToolResult copy = RunTool({"ffmpeg", "-y", "-loglevel", "error", "-rtsp_transport", "tcp", "-i", kBase + "0", "-map",
                               "0:v", "-c", "copy", "-t", "2", "-f", "h264", out},
                              25000);
    EXPECT_EQ(copy.status, 0) << copy.output;
    Bytes received;
    ASSERT_TRUE(ReadFile(out, received));
    std::string why;
    EXPECT_TRUE(SameNalUnits(m.h264, received, false, &why)) << why;

    // The same for H.265 and for the AAC access units.
    std::string out5 = m.folder.File("out.h265"), outA = m.folder.File("out.aac");
    ToolResult copy5 = RunTool({"ffmpeg", "-y", "-loglevel", "error", "-rtsp_transport", "tcp", "-i", kBase + "1", "-map",
                                "0:v", "-c", "copy", "-t", "2", "-f", "hevc", out5},
                               25000);
    EXPECT_EQ(copy5.status, 0) << copy5.output;
    ASSERT_TRUE(ReadFile(out5, received));
    EXPECT_TRUE(SameNalUnits(m.h265, received, true, &why)) << why;
    ToolResult copyA = RunTool({"ffmpeg", "-y", "-loglevel", "error", "-rtsp_transport", "tcp", "-i", kBase + "0", "-map",
                                "0:a", "-c", "copy", "-t", "2", "-f", "adts", outA},
                               25000);
    EXPECT_EQ(copyA.status, 0) << copyA.output;
    ASSERT_TRUE(ReadFile(outA, received));
    EXPECT_TRUE(SameUnits(AdtsPayloads(m.aac), AdtsPayloads(SplitAdtsFrames(received)), false, false, &why)) << why;

    // Decoding over UDP, both tracks of the H.265 + PCMA stream.
    ToolResult udp = RunTool({"ffmpeg", "-y", "-rtsp_transport", "udp", "-i", kBase + "1", "-t", "2", "-f", "null", "-"},
                             25000);
    EXPECT_EQ(udp.status, 0) << udp.output;
    EXPECT_TRUE(Contains(udp.output, "Video: hevc")) << udp.output;
    EXPECT_TRUE(Contains(udp.output, "Audio: pcm_alaw, 48000 Hz, mono")) << udp.output;

    ToolResult probe = RunTool({"ffprobe", "-v", "error", "-rtsp_transport", "tcp", "-show_entries",
                                "stream=codec_name,sample_rate,width,height", "-of", "compact", kBase + "1"},
                               20000);
    EXPECT_TRUE(Contains(probe.output, "codec_name=hevc|width=320|height=240")) << probe.output;

    // GStreamer's client, over TCP and over UDP.
    for (const char* proto : {"tcp", "udp"}) {
        ToolResult g0 = RunTool({"gst-launch-1.0", "-q", "rtspsrc", "location=" + kBase + "0", std::string("protocols=") + proto,
                                 kGstTeardownTimeout, "!", "rtph264depay", "!", "h264parse", "!", "fakesink", "num-buffers=25"},
                                25000);
        EXPECT_EQ(g0.status, 0) << proto << " " << g0.output;
        ToolResult g1 = RunTool({"gst-launch-1.0", "-q", "rtspsrc", "location=" + kBase + "1", std::string("protocols=") + proto,
                                 kGstTeardownTimeout, "!", "rtph265depay", "!", "h265parse", "!", "fakesink", "num-buffers=25"},
                                25000);
        EXPECT_EQ(g1.status, 0) << proto << " " << g1.output;
    }
}

class AuthServerTest : public ServerTest {
protected:
    void SetUp() override {
        user_ = const_cast<char*>("admin");
        password_ = const_cast<char*>("s3cret");
        ServerTest::SetUp();
    }
};

TEST_F(AuthServerTest, DigestAuthenticationGuardsDescribe) {
    int slot = crtsps_openstream(VIDEO_H264, AUDIO_NULL, "/0", nullptr);
    ASSERT_EQ(slot, 0);
    Pusher pusher(slot, &TheMedia().h264, nullptr, 0);

    RawRtspClient c(kPort);
    std::string challenge = c.Request("DESCRIBE", kBase + "0");
    EXPECT_TRUE(Contains(challenge, "RTSP/1.0 401 Unauthorized\r\n")) << challenge;
    EXPECT_TRUE(Contains(challenge, "WWW-Authenticate: Digest realm=\"RTSPServer\", nonce=\"")) << challenge;
    EXPECT_TRUE(Contains(c.Request("OPTIONS", kBase + "0"), "200 OK"));  // OPTIONS needs none

    ToolResult wrong = RunTool({"ffprobe", "-v", "error", kBase.substr(0, 7) + "admin:wrong@" + kBase.substr(7) + "0"}, 15000);
    EXPECT_NE(wrong.status, 0);
    EXPECT_TRUE(Contains(wrong.output, "401")) << wrong.output;

    ToolResult right = RunTool({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of", "compact",
                                kBase.substr(0, 7) + "admin:s3cret@" + kBase.substr(7) + "0"},
                               15000);
    EXPECT_EQ(right.status, 0) << right.output;
    EXPECT_TRUE(Contains(right.output, "codec_name=h264")) << right.output;
}

TEST_F(ServerTest, StalledTcpClientNeitherBlocksThePusherNorTheOthers) {
    int slot = crtsps_openstream(VIDEO_H264, AUDIO_NULL, "/3", nullptr);
    ASSERT_GE(slot, 0);
    // About 16 Mbit/s of 80 kB access units.
    Bytes au = MakeAccessUnit(TheMedia().h264, false, 80000, nullptr);
    RepeatPusher warmup(slot, au);
    RawRtspClient stalled(kPort, 4096);
    RawRtspClient good(kPort);
    ASSERT_FALSE(PlayOverTcp(stalled, "3").empty());
    ASSERT_FALSE(PlayOverTcp(good, "3").empty());
    // A UDP client too.
    int udp = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in ua{};
    ua.sin_family = AF_INET;
    ua.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ua.sin_port = htons(41000);
    ASSERT_EQ(bind(udp, reinterpret_cast<sockaddr*>(&ua), sizeof ua), 0);
    int big = 8 << 20;
    setsockopt(udp, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    RawRtspClient udpControl(kPort);
    ASSERT_TRUE(Contains(udpControl.Request("DESCRIBE", kBase + "3"), "200 OK"));
    std::string us = udpControl.Request("SETUP", kBase + "3/track1", "Transport: RTP/AVP;unicast;client_port=41000-41001\r\n");
    ASSERT_TRUE(Contains(udpControl.Request("PLAY", kBase + "3/", "Session: " + SessionId(us) + "\r\n"), "200 OK"));
    warmup.Stop();

    // The stalled client never reads again; the others do, while 75 frames
    // are pushed at 25 per second.
    std::atomic<bool> stop{false};
    std::atomic<unsigned> goodMarkers{0}, udpMarkers{0};
    std::thread reader([&] {
        RawRtspClient::Packet p;
        while (!stop) {
            if (good.ReadPacket(p, 100) && p.channel == 0 && RtpMarker(p.data)) ++goodMarkers;
        }
    });
    std::thread udpReader([&] {
        unsigned char buf[2000];
        while (!stop) {
            pollfd pf{udp, POLLIN, 0};
            if (poll(&pf, 1, 100) <= 0) continue;
            ssize_t n = recv(udp, buf, sizeof buf, 0);
            if (n >= 12 && (buf[1] & 0x80)) ++udpMarkers;
        }
    });
    int64_t maxPushUs = 0;
    const unsigned kFrames = 75;
    for (unsigned i = 0; i < kFrames; ++i) {
        auto t0 = Clock::now();
        ASSERT_EQ(crtsps_pushvideo(slot, au.data(), static_cast<int>(au.size()), false, i * 40, false), 0);
        int64_t pushUs = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count();
        maxPushUs = std::max(maxPushUs, pushUs);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
    reader.join();
    udpReader.join();
    close(udp);
    // A push that waited on the stalled connection would sit there until its
    // send buffer drained, i.e. for good; the bound only leaves room for a
    // busy machine's scheduling, which has kept a push off the CPU >100 ms.
    EXPECT_LT(maxPushUs, 1000000) << "a push waited on the stalled connection";
    // Loaded machines may make the readers themselves late; the point is
    // that they keep receiving while the stalled one gets nothing.
    EXPECT_GE(goodMarkers.load(), kFrames * 3 / 4);
    EXPECT_GE(udpMarkers.load(), kFrames / 2);

    // The stalled connection's stream is still parseable once it reads again:
    // whole '$' packets only, whatever was dropped.
    RawRtspClient::Packet p;
    unsigned seen = 0;
    while (stalled.ReadPacket(p, 300)) {
        ASSERT_TRUE(p.channel == 0 || p.channel == 1);
        ASSERT_GE(p.data.size(), 12u);
        ASSERT_EQ(p.data[0] & 0xC0, 0x80);
        ++seen;
    }
    EXPECT_GT(seen, 0u);
    EXPECT_TRUE(Contains(stalled.Request("OPTIONS", kBase + "3"), "200 OK"));
}

TEST_F(ServerTest, StreamSlotsOpenCloseAndRefusals) {
    Bytes au = MakeAccessUnit(TheMedia().h264, false, 100, nullptr);
    unsigned char adts[7] = {0xFF, 0xF1, 0x4C, 0x80, 0x00, 0xFF, 0xFC};

    EXPECT_EQ(crtsps_openstream(static_cast<video_type>(3), AUDIO_NULL, "/9", nullptr), -1);
    EXPECT_EQ(crtsps_openstream(VIDEO_H264, static_cast<audio_type>(5), "/9", nullptr), -1);
    int slots[12];
    for (int i = 0; i < 12; ++i) {
        slots[i] = crtsps_openstream(VIDEO_H264, i == 0 ? AUDIO_NULL : AUDIO_AAC, ("/" + std::to_string(i)).c_str(), nullptr);
        EXPECT_EQ(slots[i], i);
    }
    EXPECT_EQ(crtsps_openstream(VIDEO_H264, AUDIO_NULL, "/12", nullptr), -1);

    EXPECT_EQ(crtsps_pushvideo(12, au.data(), static_cast<int>(au.size()), false, 0, false), -1);
    EXPECT_EQ(crtsps_pushvideo(-1, au.data(), static_cast<int>(au.size()), false, 0, false), -1);
    EXPECT_EQ(crtsps_pushaudio(0, adts, 7, 0), -1);  // opened without audio
    EXPECT_EQ(crtsps_pushaudio(1, adts, 7, 0), 0);
    EXPECT_EQ(crtsps_pushvideo(0, au.data(), static_cast<int>(au.size()), false, 0, false), 0);
    EXPECT_EQ(crtsps_pushvideo(0, nullptr, 0, false, 0, false), 0);

    // "3" replaces "/3" in place; closing twice fails the second time.
    EXPECT_EQ(crtsps_openstream(VIDEO_H265, AUDIO_NULL, "3", nullptr), 3);
    EXPECT_EQ(crtsps_closestream(3), 0);
    EXPECT_EQ(crtsps_closestream(3), -1);
    EXPECT_EQ(crtsps_closestream(12), -1);
    EXPECT_EQ(crtsps_closestream(-1), -1);
    EXPECT_EQ(crtsps_pushvideo(3, au.data(), static_cast<int>(au.size()), false, 0, false), -1);

    // Close then reopen a name a client is playing: the new stream is served.
    Pusher pusher(5, &TheMedia().h264, nullptr, 0);
    BackgroundTool client({"ffmpeg", "-loglevel", "error", "-rtsp_transport", "tcp", "-i", kBase + "5", "-t", "20",
                           "-f", "null", "-"},
                          TheMedia().folder.File("o1.txt"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    pusher.Stop();
    EXPECT_EQ(crtsps_closestream(5), 0);
    EXPECT_EQ(crtsps_openstream(VIDEO_H264, AUDIO_NULL, "/5", nullptr), 3);  // lowest empty slot
    Pusher again(3, &TheMedia().h264, nullptr, 0);
    ToolResult probe = RunTool({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of", "compact", kBase + "5"}, 15000);
    EXPECT_TRUE(Contains(probe.output, "codec_name=h264")) << probe.output;
    again.Stop();

    EXPECT_EQ(crtsps_stop(), 0);
    EXPECT_EQ(crtsps_openstream(VIDEO_H264, AUDIO_NULL, "/0", nullptr), -1);
    EXPECT_EQ(crtsps_closestream(0), -1);
    EXPECT_EQ(crtsps_pushvideo(0, au.data(), static_cast<int>(au.size()), false, 0, false), -1);
    EXPECT_EQ(crtsps_pushaudio(1, adts, 7, 0), -1);
}

TEST_F(ServerTest, StopWhileClientsPlay) {
    Media& m = TheMedia();
    rtsp_audio_param params{1, 48000};
    int s0 = crtsps_openstream(VIDEO_H264, AUDIO_AAC, "/0", &params);
    ASSERT_EQ(s0, 0);
    Pusher pusher(s0, &m.h264, &m.aac, 1024.0 / 48.0);
    BackgroundTool tcp({"ffmpeg", "-loglevel", "error", "-rtsp_transport", "tcp", "-i", kBase + "0", "-f", "null", "-"},
                       m.folder.File("o2.txt"));
    BackgroundTool udp({"ffmpeg", "-loglevel", "error", "-rtsp_transport", "udp", "-i", kBase + "0", "-f", "null", "-"},
                       m.folder.File("o3.txt"));
    RawRtspClient raw(kPort, 4096);
    ASSERT_FALSE(PlayOverTcp(raw, "0").empty());  // and never reads
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    auto t0 = Clock::now();
    EXPECT_EQ(crtsps_stop(), 0);
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(3));
    EXPECT_EQ(crtsps_pushvideo(s0, m.h264[0].data(), static_cast<int>(m.h264[0].size()), false, 0, false), -1);
    pusher.Stop();
    // The server can be started again on the same port at once.
    ASSERT_EQ(crtsps_start(kPort, nullptr, nullptr), 0);
    RawRtspClient c(kPort);
    EXPECT_TRUE(Contains(c.Request("OPTIONS", kBase + "0"), "200 OK"));
}

TEST_F(ServerTest, DescribeDoesNotWaitForeverForParameterSets) {
    VideoLiveServerMediaSubsession::setAuxSDPLineWaitMs(500);
    int slot = crtsps_openstream(VIDEO_H264, AUDIO_NULL, "/7", nullptr);
    ASSERT_GE(slot, 0);
    RawRtspClient c(kPort);
    auto t0 = Clock::now();
    std::string sdp = c.Request("DESCRIBE", kBase + "7");
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(2));
    EXPECT_TRUE(Contains(sdp, "200 OK")) << sdp;
    EXPECT_TRUE(Contains(sdp, "a=rtpmap:96 H264/90000")) << sdp;
    EXPECT_FALSE(Contains(sdp, "sprop-parameter-sets")) << sdp;

    // Once frames flow, the next description carries them.
    RepeatPusher pusher(slot, MakeAccessUnit(TheMedia().h264, false, 300, nullptr));
    std::string later = c.Request("DESCRIBE", kBase + "7");
    EXPECT_TRUE(Contains(later, "sprop-parameter-sets=")) << later;
    pusher.Stop();
    VideoLiveServerMediaSubsession::setAuxSDPLineWaitMs(5000);
}

// The encoder's revision retires a stream through the server's event loop
// (its own open/close file); the framework offers what that needs.
namespace {

// What the revision's crtsps_openstream does: the session knows its server.
int OpenOwnedStream(const char* name) {
    LockLibrary();
    ServerMediaSession* sms = ServerMediaSession::createNew(*env, rtspServer, name, name, "RTSPServer", false, nullptr);
    sms->addSubsession(H264VideoLiveServerMediaSubsession::createNew(*env, STREAM_VIDEO, true));
    int slot = -1;
    for (int i = 0; i < MAXSTREAMNUM && slot < 0; ++i) {
        if (pServerMediaSession[i] == nullptr) slot = i;
    }
    if (slot >= 0) {
        pServerMediaSession[slot] = sms;
        rtspServer->addServerMediaSession(sms);
    } else {
        Medium::close(sms);
    }
    UnlockLibrary();
    return slot;
}

}  // namespace

TEST_F(ServerTest, StreamRetiredThroughTheEventLoopEndsItsClients) {
    int slot = OpenOwnedStream("6");
    ASSERT_GE(slot, 0);
    Bytes au = MakeAccessUnit(TheMedia().h264, false, 300, nullptr);
    RepeatPusher pusher(slot, au);
    RawRtspClient c(kPort);
    std::string id = PlayOverTcp(c, "6");
    ASSERT_FALSE(id.empty());

    LockLibrary();
    rtspServer->deleteServerMediaSessionHandle(pServerMediaSession[slot]);
    pServerMediaSession[slot] = nullptr;
    UnlockLibrary();
    EXPECT_EQ(rtspServer->lookupServerMediaSession("6"), nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(Contains(c.Request("PLAY", kBase + "6/", "Session: " + id + "\r\n"), "454 Session Not Found"));
    pusher.Stop();

    // Reopened at once under the same name, it is served.
    int again = OpenOwnedStream("6");
    ASSERT_GE(again, 0);
    RepeatPusher pusher2(again, au);
    RawRtspClient c2(kPort);
    EXPECT_FALSE(PlayOverTcp(c2, "6").empty());
}

TEST_F(ServerTest, TunnelledOverHttpRealClientsPlay) {
    Media& m = TheMedia();
    rtsp_audio_param params{1, 48000};
    int slot = crtsps_openstream(VIDEO_H264, AUDIO_AAC, "/0", &params);
    ASSERT_EQ(slot, 0);
    Pusher pusher(slot, &m.h264, &m.aac, 1024.0 / 48.0);
    ExpectProbeSeesH264AndAac("http");

    // Access units arrive whole through the tunnel.
    std::string out = m.folder.File("tunnel.h264");
    ToolResult copy = RunTool({"ffmpeg", "-y", "-loglevel", "error", "-rtsp_transport", "http", "-i", kBase + "0", "-map",
                               "0:v", "-c", "copy", "-t", "2", "-f", "h264", out},
                              25000);
    EXPECT_EQ(copy.status, 0) << copy.output;
    Bytes received;
    ASSERT_TRUE(ReadFile(out, received));
    std::string why;
    EXPECT_TRUE(SameNalUnits(m.h264, received, false, &why)) << why;

    ToolResult gst = RunTool({"gst-launch-1.0", "-q", "rtspsrc", "location=rtsph://127.0.0.1:8554/0", kGstTeardownTimeout,
                              "!", "rtph264depay", "!", "h264parse", "!", "fakesink", "num-buffers=25"},
                             25000);
    EXPECT_EQ(gst.status, 0) << gst.output;
}

TEST_F(ServerTest, TunnelHalvesAndHttpRefusals) {
    int slot = crtsps_openstream(VIDEO_H264, AUDIO_NULL, "/0", nullptr);
    ASSERT_EQ(slot, 0);
    RepeatPusher pusher(slot, MakeAccessUnit(TheMedia().h264, false, 500, nullptr));

    auto get = std::make_unique<RawRtspClient>(kPort);
    ASSERT_TRUE(get->SendRaw("GET /0 HTTP/1.0\r\nx-sessioncookie: c00kie1\r\nAccept: application/x-rtsp-tunnelled\r\n\r\n"));
    std::string head = get->ReadResponse(5000);
    EXPECT_TRUE(Contains(head, "HTTP/1.1 200 OK\r\n")) << head;
    EXPECT_TRUE(Contains(head, "Content-Type: application/x-rtsp-tunnelled\r\n")) << head;

    // Requests go in base64 on the POST half, split anywhere, several at once;
    // answers come back plain on the GET half.
    RawRtspClient post(kPort);
    std::string requests = "OPTIONS " + kBase + "0 RTSP/1.0\r\nCSeq: 1\r\n\r\n" +
                           "GET_PARAMETER " + kBase + "0 RTSP/1.0\r\nCSeq: 2\r\n\r\n" +
                           "DESCRIBE " + kBase + "0 RTSP/1.0\r\nCSeq: 3\r\n\r\n";
    std::string text = base64Encode(reinterpret_cast<const unsigned char*>(requests.data()),
                                    static_cast<unsigned>(requests.size()));
    ASSERT_TRUE(post.SendRaw("POST /0 HTTP/1.0\r\nx-sessioncookie: c00kie1\r\nContent-Type: application/x-rtsp-tunnelled\r\n"
                             "Content-Length: 32767\r\n\r\n" + text.substr(0, 7)));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(post.SendRaw(text.substr(7)));
    std::string options = get->ReadResponse(5000);
    EXPECT_TRUE(Contains(options, "CSeq: 1\r\n")) << options;
    EXPECT_TRUE(Contains(options, "Public: OPTIONS, DESCRIBE, SETUP, TEARDOWN, PLAY")) << options;
    std::string describe = get->ReadResponse(5000);
    EXPECT_TRUE(Contains(describe, "CSeq: 3\r\n")) << describe;
    EXPECT_TRUE(Contains(describe, "m=video 0 RTP/AVP 96")) << describe;
    EXPECT_EQ(post.ReadResponse(300), "");  // the POST half is never answered

    // Interleaved media of a tunnelled session flows on the GET half.
    std::string setupReq = "SETUP " + kBase + "0/track1 RTSP/1.0\r\nCSeq: 4\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n";
    std::string enc = base64Encode(reinterpret_cast<const unsigned char*>(setupReq.data()), static_cast<unsigned>(setupReq.size()));
    ASSERT_TRUE(post.SendRaw(enc));
    std::string setup = get->ReadResponse(5000);
    std::string id = SessionId(setup);
    ASSERT_EQ(id.size(), 8u) << setup;
    std::string playReq = "PLAY " + kBase + "0/ RTSP/1.0\r\nCSeq: 5\r\nSession: " + id + "\r\n\r\n";
    enc = base64Encode(reinterpret_cast<const unsigned char*>(playReq.data()), static_cast<unsigned>(playReq.size()));
    ASSERT_TRUE(post.SendRaw(enc));
    EXPECT_TRUE(Contains(get->ReadResponse(5000), "200 OK"));
    RawRtspClient::Packet p;
    ASSERT_TRUE(get->ReadPacket(p, 5000));
    EXPECT_EQ(p.channel, 0u);

    // A POST naming no waiting GET, a second GET taking a used cookie, and
    // other HTTP requests are refused and closed.
    struct Case {
        const char* request;
        const char* status;
    } cases[] = {
        {"POST /0 HTTP/1.0\r\nx-sessioncookie: nosuch\r\n\r\n", "HTTP/1.1 404 Not Found\r\n"},
        {"GET /0 HTTP/1.0\r\nx-sessioncookie: c00kie1\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
        {"GET /0 HTTP/1.0\r\n\r\n", "HTTP/1.1 404 Not Found\r\n"},
        {"PUT /0 HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed\r\n"},
    };
    for (const Case& c : cases) {
        RawRtspClient other(kPort);
        ASSERT_TRUE(other.SendRaw(c.request));
        std::string reply = other.ReadResponse(5000);
        EXPECT_TRUE(Contains(reply, c.status)) << c.request << reply;
        char byte;
        pollfd pf{other.fd(), POLLIN, 0};
        bool closed = false;
        for (int i = 0; i < 100 && !closed; ++i) {
            if (poll(&pf, 1, 100) > 0) closed = recv(other.fd(), &byte, 1, 0) <= 0;
        }
        EXPECT_TRUE(closed) << c.request;
    }
    // The tunnel still works after all that.
    std::string o2 = "OPTIONS " + kBase + "0 RTSP/1.0\r\nCSeq: 6\r\n\r\n";
    ASSERT_TRUE(post.SendRaw(base64Encode(reinterpret_cast<const unsigned char*>(o2.data()), static_cast<unsigned>(o2.size()))));
    EXPECT_TRUE(Contains(get->ReadResponse(5000), "CSeq: 6\r\n"));

    // Closing the GET half ends the tunnel and its session.
    get = std::make_unique<RawRtspClient>(kPort);
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
        gone = Contains(get->Request("PLAY", kBase + "0/", "Session: " + id + "\r\n", 3000), "454 Session Not Found");
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(gone);
}

TEST_F(ServerTest, MulticastDeliveryToRealClients) {
    Media& m = TheMedia();
    rtsp_audio_param params{1, 48000};
    int slot = crtsps_openstream(VIDEO_H264, AUDIO_AAC, "/0", &params);
    ASSERT_EQ(slot, 0);
    Pusher pusher(slot, &m.h264, &m.aac, 1024.0 / 48.0);
    ExpectProbeSeesH264AndAac("udp_multicast");

    ToolResult gst = RunTool({"gst-launch-1.0", "-q", "rtspsrc", "location=" + kBase + "0", "protocols=udp-mcast",
                              kGstTeardownTimeout, "!", "rtph264depay", "!", "h264parse", "!", "fakesink", "num-buffers=25"},
                             25000);
    EXPECT_EQ(gst.status, 0) << gst.output;

    // Two multicast clients share the track's group and ports; a requested
    // destination or TTL is not taken.
    RawRtspClient a(kPort), b(kPort);
    ASSERT_TRUE(Contains(a.Request("DESCRIBE", kBase + "0"), "200 OK"));
    std::string ta = a.Request("SETUP", kBase + "0/track1", "Transport: RTP/AVP;multicast;destination=239.9.9.9;ttl=1\r\n");
    std::string tb = b.Request("SETUP", kBase + "0/track1", "Transport: RTP/AVP;multicast\r\n");
    auto transport = [](const std::string& r) {
        size_t at = r.find("Transport: ");
        return at == std::string::npos ? std::string() : r.substr(at, r.find("\r\n", at) - at);
    };
    EXPECT_TRUE(Contains(transport(ta), "Transport: RTP/AVP;multicast;destination=232.")) << ta;
    EXPECT_FALSE(Contains(ta, "239.9.9.9")) << ta;
    EXPECT_TRUE(Contains(ta, ";ttl=255")) << ta;
    EXPECT_EQ(transport(ta), transport(tb));
}

TEST_F(ServerTest, SetupDestinationNamingAnotherHostIsIgnored) {
    int slot = crtsps_openstream(VIDEO_H264, AUDIO_NULL, "/0", nullptr);
    ASSERT_EQ(slot, 0);
    RepeatPusher pusher(slot, MakeAccessUnit(TheMedia().h264, false, 500, nullptr));
    int udp = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in ua{};
    ua.sin_family = AF_INET;
    ua.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ua.sin_port = htons(41010);
    ASSERT_EQ(bind(udp, reinterpret_cast<sockaddr*>(&ua), sizeof ua), 0);
    RawRtspClient c(kPort);
    ASSERT_TRUE(Contains(c.Request("DESCRIBE", kBase + "0"), "200 OK"));
    std::string s = c.Request("SETUP", kBase + "0/track1",
                              "Transport: RTP/AVP;unicast;destination=10.20.30.40;client_port=41010-41011\r\n");
    EXPECT_TRUE(Contains(s, "destination=127.0.0.1;")) << s;
    EXPECT_FALSE(Contains(s, "10.20.30.40")) << s;
    ASSERT_TRUE(Contains(c.Request("PLAY", kBase + "0/", "Session: " + SessionId(s) + "\r\n"), "200 OK"));
    // The media comes to the asking client.
    pollfd pf{udp, POLLIN, 0};
    EXPECT_GT(poll(&pf, 1, 10000), 0);
    close(udp);
}

namespace {

// Moves the clock of the server's timers, which starts where the real one is.
class ScopedServerClock {
public:
    ScopedServerClock() : clock_(box::SystemClock().NowMs()) { box::SetClock(&clock_); }
    ~ScopedServerClock() { box::SetClock(nullptr); }
    void Advance(int64_t ms) { clock_.Advance(ms); }

private:
    box::FakeClock clock_;
};

bool ClosedByPeer(int fd, int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char buf[4096];
    while (Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return true;
    }
    return false;
}

}  // namespace

// Pushes run in their own thread while clients come and go: a client that
// leaves takes its sink down in the server's thread, and no push may reach
// that sink once its teardown has begun.
TEST_F(ServerTest, ClientsLeavingWhilePushesRunLeaveTheServerWhole) {
    int slot = crtsps_openstream(VIDEO_H264, AUDIO_NULL, "/0", nullptr);
    ASSERT_EQ(slot, 0);
    Bytes au = MakeAccessUnit(TheMedia().h264, false, 500, nullptr);
    std::atomic<bool> stop{false};
    std::thread pusher([&] {
        unsigned pts = 0;
        while (!stop) {
            crtsps_pushvideo(slot, au.data(), static_cast<int>(au.size()), false, pts, false);
            pts += 40;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (int round = 0; round < 20; ++round) {
        RawRtspClient c(kPort);
        ASSERT_FALSE(PlayOverTcp(c, "0").empty()) << round;
        RawRtspClient::Packet packet;
        EXPECT_TRUE(c.ReadPacket(packet, 10000)) << round;
        // The connection closes with its session still playing.
    }
    RawRtspClient last(kPort);
    EXPECT_FALSE(PlayOverTcp(last, "0").empty());
    RawRtspClient::Packet packet;
    EXPECT_TRUE(last.ReadPacket(packet, 10000));
    stop = true;
    pusher.join();
}

TEST_F(ServerTest, SessionsAndConnectionsTimeOutOnTheServerClock) {
    int slot = crtsps_openstream(VIDEO_H264, AUDIO_NULL, "/0", nullptr);
    ASSERT_EQ(slot, 0);
    RepeatPusher pusher(slot, MakeAccessUnit(TheMedia().h264, false, 500, nullptr));

    // A sets up a UDP session and then stays silent; B never asks anything;
    // K keeps A's session alive by naming it.
    RawRtspClient a(kPort), b(kPort), k(kPort);
    ASSERT_TRUE(Contains(a.Request("DESCRIBE", kBase + "0"), "200 OK"));
    std::string s = a.Request("SETUP", kBase + "0/track1", "Transport: RTP/AVP;unicast;client_port=41020-41021\r\n");
    std::string id = SessionId(s);
    ASSERT_EQ(id.size(), 8u) << s;
    ASSERT_TRUE(Contains(a.Request("PLAY", kBase + "0/", "Session: " + id + "\r\n"), "200 OK"));
    // From here on the server's timers run on a clock the test moves (the
    // description above needed the real one: it polls for parameter sets).
    ScopedServerClock clock;
    for (int i = 0; i < 3; ++i) {
        clock.Advance(40000);
        // GET_PARAMETER gets no answer; the OPTIONS behind it shows the
        // session is still there.
        ASSERT_TRUE(k.SendRaw("GET_PARAMETER " + kBase + "0 RTSP/1.0\r\nCSeq: 90\r\nSession: " + id + "\r\n\r\n"));
        EXPECT_TRUE(Contains(k.Request("OPTIONS", kBase + "0", "Session: " + id + "\r\n"), "200 OK")) << i;
    }
    // 120 s on: B, with no session, was closed; A, whose session lives, was not.
    EXPECT_TRUE(ClosedByPeer(b.fd(), 10000));
    EXPECT_FALSE(ClosedByPeer(a.fd(), 300));

    // Without keep-alives the session is reclaimed after 65 s, and then A
    // is an idle connection without a session.
    // (Any request naming the session would keep it alive: two plain
    // requests answered after the clock moved show that the loop has run
    // the timers that were due.)
    clock.Advance(66000);
    EXPECT_TRUE(Contains(k.Request("OPTIONS", kBase + "0"), "200 OK"));
    EXPECT_TRUE(Contains(k.Request("OPTIONS", kBase + "0"), "200 OK"));
    EXPECT_TRUE(Contains(k.Request("OPTIONS", kBase + "0", "Session: " + id + "\r\n"), "454 Session Not Found"));
    clock.Advance(66000);
    EXPECT_TRUE(ClosedByPeer(a.fd(), 10000));
    pusher.Stop();
}

namespace {

// A UDP port on loopback that collects the datagrams sent to it.
class DatagramReceiver {
public:
    DatagramReceiver() {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        int big = 8 << 20;
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port_ = ntohs(a.sin_port);
    }
    ~DatagramReceiver() { close(fd_); }
    uint16_t port() const { return port_; }

    // Collects datagrams until `bytes` have come or `timeoutMs` passed.
    std::vector<Bytes> Collect(size_t bytes, int timeoutMs) {
        std::vector<Bytes> got;
        size_t total = 0;
        auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        unsigned char buf[65536];
        while (total < bytes && Clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) continue;
            got.emplace_back(buf, buf + n);
            total += static_cast<size_t>(n);
        }
        return got;
    }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// A port nobody holds right now, for a tool that binds it itself.
uint16_t FreeUdpPort() {
    DatagramReceiver probe;
    return probe.port();
}

// Length of the longest run of whole pushed frames, in push order from some
// frame on and wrapping round, that `received` starts with (0: none). The
// bytes after that run must be the start of the next frame.
size_t WholeFramesRun(const std::vector<Bytes>& frames, const Bytes& received, std::string* why) {
    size_t best = 0;
    for (size_t k = 0; k < frames.size(); ++k) {
        size_t at = 0, i = k;
        for (;;) {
            const Bytes& f = frames[i % frames.size()];
            size_t n = std::min(f.size(), received.size() - at);
            if (!std::equal(f.begin(), f.begin() + static_cast<long>(n), received.begin() + static_cast<long>(at))) break;
            if (n < f.size()) {
                at = received.size();  // a cut-off last frame still matches
                break;
            }
            at += n;
            ++i;
            if (at == received.size()) break;
        }
        if (at == received.size()) {
            // Everything matched; count only the whole frames.
            size_t whole = 0;
            for (size_t j = k, pos = 0; pos + frames[j % frames.size()].size() <= received.size(); ++j) {
                pos += frames[j % frames.size()].size();
                whole = pos;
            }
            return whole;
        }
        best = std::max(best, at);
    }
    *why = "the received bytes are not the pushed frames in order (first " + std::to_string(best) + " of " +
           std::to_string(received.size()) + " bytes matched)";
    return 0;
}

struct RawCase {
    const char* name;
    video_type video;
    audio_type audio;
    const char* track;
    const char* format;  // ffprobe's name for the elementary stream
    const char* codec;
    bool isVideo;
};

}  // namespace

// A client asking for raw UDP gets the stream's own bytes: every datagram
// without an RTP header, each push starting a datagram of its own, and the
// bytes in order exactly as pushed, so that ffprobe decodes what arrived.
TEST_F(ServerTest, RawUdpCarriesTheElementaryStream) {
    Media& m = TheMedia();
    const RawCase cases[] = {
        {"h264", VIDEO_H264, AUDIO_AAC, "track1", "h264", "h264", true},
        {"h265", VIDEO_H265, AUDIO_G711A, "track1", "hevc", "hevc", true},
        {"aac", VIDEO_H264, AUDIO_AAC, "track2", "aac", "aac", false},
        {"alaw", VIDEO_H265, AUDIO_G711A, "track2", "alaw", "pcm_alaw", false},
    };
    for (const RawCase& c : cases) {
        SCOPED_TRACE(c.name);
        rtsp_audio_param params{1, 48000};
        int slot = crtsps_openstream(c.video, c.audio, "/0", &params);
        ASSERT_EQ(slot, 0);
        const std::vector<Bytes>& video = c.video == VIDEO_H264 ? m.h264 : m.h265;
        const std::vector<Bytes>& audio = c.audio == AUDIO_AAC ? m.aac : m.alaw;
        const std::vector<Bytes>& frames = c.isVideo ? video : audio;
        Pusher pusher(slot, &video, &audio, c.audio == AUDIO_AAC ? 1024.0 / 48.0 : 20.0);

        DatagramReceiver rx;
        ASSERT_NE(rx.port(), 0);
        RawRtspClient client(kPort);
        ASSERT_TRUE(Contains(client.Request("DESCRIBE", kBase + "0"), "200 OK"));
        std::string port = std::to_string(rx.port());
        std::string s = client.Request("SETUP", kBase + "0/" + c.track, "Transport: RAW/RAW/UDP;unicast;client_port=" + port + "\r\n");
        ASSERT_TRUE(Contains(s, "RTSP/1.0 200 OK\r\n")) << s;
        EXPECT_TRUE(Contains(s, "Transport: RAW/RAW/UDP;unicast;destination=127.0.0.1;source=127.0.0.1;client_port=" +
                                    port + ";server_port="))
            << s;
        ASSERT_TRUE(Contains(client.Request("PLAY", kBase + "0/", "Session: " + SessionId(s) + "\r\n"), "200 OK"));

        // One round of the looped media's length: key frames are in there.
        size_t loop = 0;
        for (const Bytes& f : frames) loop += f.size();
        std::vector<Bytes> got = rx.Collect(loop, 30000);
        Bytes all;
        for (const Bytes& d : got) {
            EXPECT_LE(d.size(), 1450u);
            all.insert(all.end(), d.begin(), d.end());
        }
        ASSERT_GE(all.size(), loop) << "raw datagrams stopped coming";
        if (c.isVideo) {
            ASSERT_TRUE(all.size() >= 4 && all[0] == 0 && all[1] == 0 && all[2] == 0 && all[3] == 1);
        } else if (c.audio == AUDIO_AAC) {
            ASSERT_TRUE(all[0] == 0xFF && (all[1] & 0xF0) == 0xF0);  // ADTS, not an RTP header
        }
        std::string why;
        size_t whole = WholeFramesRun(frames, all, &why);
        ASSERT_GT(whole, 0u) << why;

        std::string file = m.folder.File(std::string("raw.") + c.name);
        {
            std::ofstream out(file, std::ios::binary);
            out.write(reinterpret_cast<const char*>(all.data()), static_cast<std::streamsize>(whole));
        }
        std::vector<std::string> probe = {"ffprobe", "-v", "error", "-f", c.format};
        if (c.audio == AUDIO_G711A && !c.isVideo) probe.insert(probe.end(), {"-sample_rate", "48000", "-ch_layout", "mono"});
        probe.insert(probe.end(), {"-count_frames", "-show_entries", "stream=codec_name,width,nb_read_frames", "-of",
                                   "compact", file});
        ToolResult r = RunTool(probe, 25000);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(Contains(r.output, std::string("codec_name=") + c.codec)) << r.output;
        if (c.isVideo) {
            EXPECT_TRUE(Contains(r.output, "width=320")) << r.output;
        }
        EXPECT_FALSE(Contains(r.output, "nb_read_frames=0")) << r.output;

        EXPECT_TRUE(Contains(client.Request("TEARDOWN", kBase + "0/", "Session: " + SessionId(s) + "\r\n"), "200 OK"));
        pusher.Stop();
        EXPECT_EQ(crtsps_closestream(slot), 0);
    }
}

// ffmpeg reading an H.264 elementary stream straight off a UDP port is the
// client such a stream is for; RTP clients of the same track keep getting
// RTP beside it, and a raw client never gets RTP.
TEST_F(ServerTest, RawUdpBesideRtpClientsAndReadByFfmpeg) {
    Media& m = TheMedia();
    int slot = crtsps_openstream(VIDEO_H264, AUDIO_NULL, "/0", nullptr);
    ASSERT_EQ(slot, 0);
    Pusher pusher(slot, &m.h264, nullptr, 0);

    DatagramReceiver rtp, raw;
    RawRtspClient rtpClient(kPort), rawClient(kPort);
    ASSERT_TRUE(Contains(rtpClient.Request("DESCRIBE", kBase + "0"), "200 OK"));
    std::string rp = std::to_string(rtp.port());
    std::string rs = rtpClient.Request("SETUP", kBase + "0/track1",
                                       "Transport: RTP/AVP;unicast;client_port=" + rp + "-" + std::to_string(rtp.port() + 1) + "\r\n");
    ASSERT_TRUE(Contains(rtpClient.Request("PLAY", kBase + "0/", "Session: " + SessionId(rs) + "\r\n"), "200 OK")) << rs;
    // A second port named by a raw client is not used.
    std::string ws = rawClient.Request("SETUP", kBase + "0/track1",
                                       "Transport: MP2T/H2221/UDP;unicast;client_port=" + std::to_string(raw.port()) + "-9\r\n");
    EXPECT_TRUE(Contains(ws, "Transport: MP2T/H2221/UDP;unicast;destination=127.0.0.1;source=127.0.0.1;client_port=" +
                                 std::to_string(raw.port()) + ";server_port="))
        << ws;
    ASSERT_TRUE(Contains(rawClient.Request("PLAY", kBase + "0/", "Session: " + SessionId(ws) + "\r\n"), "200 OK"));

    std::vector<Bytes> rtpGot = rtp.Collect(20000, 20000), rawGot = raw.Collect(20000, 20000);
    ASSERT_FALSE(rtpGot.empty());
    ASSERT_FALSE(rawGot.empty());
    for (const Bytes& d : rtpGot) ASSERT_TRUE(d.size() > 12 && (d[0] & 0xC0) == 0x80);
    Bytes all;
    for (const Bytes& d : rawGot) all.insert(all.end(), d.begin(), d.end());
    std::string why;
    EXPECT_GT(WholeFramesRun(m.h264, all, &why), 0u) << why;

    // ffmpeg listens on a port of its own and decodes what comes there.
    uint16_t port = FreeUdpPort();
    std::string log = m.folder.File("ffmpeg-udp.log");
    BackgroundTool ffmpeg({"ffmpeg", "-nostdin", "-loglevel", "info", "-f", "h264", "-i",
                           "udp://127.0.0.1:" + std::to_string(port) + "?fifo_size=1000000&overrun_nonfatal=1",
                           "-frames:v", "30", "-f", "null", "-"},
                          log);
    RawRtspClient ffmpegControl(kPort);
    std::string fs = ffmpegControl.Request("SETUP", kBase + "0/track1",
                                           "Transport: RAW/RAW/UDP;unicast;client_port=" + std::to_string(port) + "\r\n");
    ASSERT_TRUE(Contains(ffmpegControl.Request("PLAY", kBase + "0/", "Session: " + SessionId(fs) + "\r\n"), "200 OK")) << fs;
    ToolResult r = ffmpeg.Finish(30000);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Contains(r.output, "Video: h264")) << r.output;
    EXPECT_TRUE(Contains(r.output, "320x240")) << r.output;
}

TEST_F(ServerTest, RawUdpRefusals) {
    int slot = crtsps_openstream(VIDEO_H264, AUDIO_NULL, "/0", nullptr);
    ASSERT_EQ(slot, 0);
    RepeatPusher pusher(slot, MakeAccessUnit(TheMedia().h264, false, 500, nullptr));
    const struct {
        const char* transport;
        const char* why;
    } refused[] = {
        {"RAW/RAW/UDP;unicast", "no port to send to"},
        {"RAW/RAW/UDP;unicast;client_port=0", "port 0"},
        {"RAW/RAW/UDP;multicast", "raw multicast is not offered"},
        {"RAW/RAW/UDP;multicast;client_port=41100", "raw multicast is not offered"},
        {"RTP/AVP;unicast;client_port=41100-0", "RTP without an RTCP port"},
    };
    RawRtspClient c(kPort);
    ASSERT_TRUE(Contains(c.Request("DESCRIBE", kBase + "0"), "200 OK"));
    for (const auto& r : refused) {
        std::string s = c.Request("SETUP", kBase + "0/track1", std::string("Transport: ") + r.transport + "\r\n");
        EXPECT_TRUE(Contains(s, "RTSP/1.0 461 Unsupported Transport\r\n")) << r.why << ": " << s;
    }
    // The connection is still good for a transport that is served.
    std::string ok = c.Request("SETUP", kBase + "0/track1", "Transport: RAW/RAW/UDP;unicast;client_port=41100\r\n");
    EXPECT_TRUE(Contains(ok, "RTSP/1.0 200 OK\r\n")) << ok;
}
