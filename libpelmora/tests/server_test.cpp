// The shared library against a real RTSP server (GStreamer's, driven by
// common/testing) on loopback; what it delivers is checked with ffprobe
// and ffmpeg.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "libpelmora.h"
#include "test_support.h"
#include "testing/gst_rtsp_server.h"
#include "testing/skip_unless.h"
#include "testing/temp_root.h"

using namespace pelmora_test;

namespace {

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Whether a NAL unit (no start code) is the first slice of a picture; `irap`
// tells whether that picture is one a decoder can start from.
bool FirstSlice(const std::vector<unsigned char>& nal, int video_type, bool* irap) {
    if (video_type == VIDEO_H264) {
        int type = nal.empty() ? 0 : nal[0] & 0x1f;
        *irap = type == 5;
        return type >= 1 && type <= 5 && nal.size() > 1 && (nal[1] & 0x80);
    }
    if (video_type == VIDEO_H265) {
        int type = nal.empty() ? 63 : (nal[0] >> 1) & 0x3f;
        *irap = type >= 16 && type <= 23;
        return type <= 31 && nal.size() > 2 && (nal[2] & 0x80);
    }
    return false;
}

size_t Pictures(const std::vector<Frame>& frames, int video_type) {
    size_t n = 0;
    for (const Frame& f : frames)
        for (const auto& nal : SplitAnnexB(f.data)) {
            bool irap = false;
            if (FirstSlice(nal, video_type, &irap)) ++n;
        }
    return n;
}

// The callbacks split by connection. Times start again at 0 with every
// set-up, so a connection begins where the time steps back, or with a
// picture to start from at a time no later than the last one of the
// connection before (a connection cut after its first picture and the next
// one both begin at 0). Audio (video_type 0) splits on the time alone.
std::vector<std::vector<Frame>> Sessions(const std::vector<Frame>& all, int video_type) {
    std::vector<std::vector<Frame>> out;
    bool irap_seen = false;
    unsigned long long last_irap = 0;
    for (const Frame& f : all) {
        bool starts_irap = false;
        for (const auto& nal : SplitAnnexB(f.data)) {
            bool irap = false;
            if (FirstSlice(nal, video_type, &irap) && irap) starts_irap = true;
        }
        if (out.empty() || f.ts < out.back().back().ts) {
            out.emplace_back();
            irap_seen = false;
        } else if (starts_irap && irap_seen && f.ts <= last_irap) {
            // The parameter sets and the like just before that picture, at
            // its time, are the new connection's.
            std::vector<Frame> lead;
            while (!out.back().empty() && out.back().back().ts == f.ts && Pictures({out.back().back()}, video_type) == 0) {
                lead.insert(lead.begin(), out.back().back());
                out.back().pop_back();
            }
            out.emplace_back(std::move(lead));
            irap_seen = false;
        }
        if (starts_irap) {
            irap_seen = true;
            last_irap = f.ts;
        }
        out.back().push_back(f);
    }
    return out;
}

const std::vector<Frame>& Longest(const std::vector<std::vector<Frame>>& sessions) {
    static const std::vector<Frame> kNone;
    const std::vector<Frame>* best = &kNone;
    for (const auto& s : sessions)
        if (s.size() > best->size()) best = &s;
    return *best;
}

std::map<std::string, std::string> Probe(const std::string& file, const std::vector<std::string>& pre = {}) {
    std::vector<std::string> argv = {"/usr/bin/ffprobe", "-v", "error"};
    argv.insert(argv.end(), pre.begin(), pre.end());
    for (const char* a : {"-count_frames", "-show_entries", "stream=codec_name,width,height,nb_read_frames,sample_rate,channels",
                          "-of", "default=nw=1"})
        argv.push_back(a);
    argv.push_back(file);
    std::map<std::string, std::string> values;
    box::testing::ToolResult probe = box::testing::RunTool(argv, 0, box::testing::ToolStderr::kPassed);
    if (probe.status != 0) return values;
    const std::string& out = probe.output;
    size_t pos = 0;
    while (pos < out.size()) {
        size_t end = out.find('\n', pos);
        std::string line = out.substr(pos, end - pos);
        size_t eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return values;
}

void WriteAll(const std::string& path, const std::vector<Frame>& frames, bool adts = false) {
    std::ofstream f(path, std::ios::binary);
    for (const Frame& fr : frames) {
        if (adts) {
            static const int rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
            int idx = 0;
            while (idx < 12 && rates[idx] != fr.a) ++idx;
            unsigned len = unsigned(fr.data.size()) + 7;
            unsigned char h[7] = {0xff, 0xf1, (unsigned char)((1 << 6) | (idx << 2) | (fr.b >> 2)),
                                  (unsigned char)(((fr.b & 3) << 6) | (len >> 11)), (unsigned char)(len >> 3),
                                  (unsigned char)(((len & 7) << 5) | 0x1f), 0xfc};
            f.write(reinterpret_cast<const char*>(h), 7);
        }
        f.write(reinterpret_cast<const char*>(fr.data.data()), std::streamsize(fr.data.size()));
    }
}

struct Case {
    const char* name;
    const char* auth;  // which server
    const char* path;
    int video_type;
    int audio_type;  // 0: none
    int rate, channels;
    // User information as written in the URL (servers with authentication
    // know admin / s3cret and op@desk / pa:ss@wo=rd).
    const char* userinfo = "admin:s3cret@";
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RealServerTest : public ::testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite() {
        if (!ToolExists("/usr/bin/python3") || !ToolExists("/usr/bin/ffprobe") || !ToolExists("/usr/bin/ffmpeg")) return;
        if (!box::testing::GstRtspServer::Available()) return;
        servers_ = new std::map<std::string, box::testing::GstRtspServer>();
        available_ = (*servers_)["none"].Start("18600", "none") && (*servers_)["digest"].Start("18601", "digest") &&
                     (*servers_)["basic"].Start("18602", "basic");
    }
    static void TearDownTestSuite() {
        delete servers_;
        servers_ = nullptr;
    }
    static std::map<std::string, box::testing::GstRtspServer>* servers_;
    static bool available_;
    box::testing::TempRoot root_;
};
std::map<std::string, box::testing::GstRtspServer>* RealServerTest::servers_ = nullptr;
bool RealServerTest::available_ = false;

TEST_P(RealServerTest, DeliversWholeDecodableStreams) {
    BOX_SKIP_UNLESS(servers_) << "python3 with GstRtspServer, ffprobe or ffmpeg is not installed";
    ASSERT_TRUE(available_) << "the RTSP test server did not start";
    const Case& c = GetParam();
    std::string auth = c.auth;
    std::string port = auth == "none" ? "18600" : auth == "digest" ? "18601" : "18602";
    std::string user = auth == "none" ? "" : c.userinfo;
    std::string url = "rtsp://" + user + "127.0.0.1:" + port + c.path;

    Recorder rec;
    libpelmora_i* session = new_libpelmora();
    ASSERT_EQ(session->open_rtsp(url.c_str(), 77, &rec), 0);
    // 50 pictures at 25 per second. After the end of the stream the session
    // reconnects and the server plays it again from time 0. On a starved
    // machine the server may stall for more than half a second: the session
    // then rightly starts again, and a later connection plays the whole
    // stream. The deadline is for such a machine, where the server also takes
    // many seconds to set its encoder up.
    const size_t kPictures = 50;
    int64_t deadline = NowMs() + 60000;
    size_t last = 0;
    int64_t last_change = NowMs();
    std::vector<Frame> video;
    while (video.empty() && NowMs() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::vector<Frame> all = rec.video();
        bool quiet = false;
        if (all.size() != last) {
            last = all.size();
            last_change = NowMs();
        } else {
            quiet = last > 0 && NowMs() - last_change > 3000;
        }
        // A connection is over once the next one began, or nothing came for a while.
        std::vector<std::vector<Frame>> sessions = Sessions(all, c.video_type);
        for (size_t i = 0; i < sessions.size() && video.empty(); ++i)
            if ((i + 1 < sessions.size() || quiet) && Pictures(sessions[i], c.video_type) >= kPictures)
                video = sessions[i];
        // A quiet connection short of the stream is a server starved for
        // seconds (it encodes while it serves): wait on for the rest or the
        // next connection, up to the deadline.
    }
    session->close_rtsp();
    delete_libpelmora(session);

    if (video.empty()) video = Longest(Sessions(rec.video(), c.video_type));
    ASSERT_FALSE(video.empty());
    for (const Frame& f : video) {
        EXPECT_EQ(f.type, c.video_type);
        EXPECT_EQ(f.a, 320);
        EXPECT_EQ(f.b, 240);
        EXPECT_EQ(f.id, 77u);
        ASSERT_GE(f.data.size(), 5u);
        EXPECT_EQ(std::vector<unsigned char>(f.data.begin(), f.data.begin() + 4), kSc);
    }
    std::string vfile = root_.Host(c.video_type == VIDEO_H264 ? "/video.h264" : "/video.h265");
    WriteAll(vfile, video);
    auto probed = Probe(vfile);
    EXPECT_EQ(probed["codec_name"], c.video_type == VIDEO_H264 ? "h264" : "hevc");
    EXPECT_EQ(probed["width"], "320");
    EXPECT_EQ(probed["height"], "240");
    EXPECT_EQ(probed["nb_read_frames"], std::to_string(kPictures));

    if (!c.audio_type) return;
    // Audio of the connection that brought the most of it.
    std::vector<Frame> audio = Longest(Sessions(rec.audio(), 0));
    ASSERT_GT(audio.size(), 10u);
    for (const Frame& f : audio) {
        EXPECT_EQ(f.type, c.audio_type);
        EXPECT_EQ(f.a, c.rate);
        EXPECT_EQ(f.b, c.channels);
    }
    if (c.audio_type == AUDIO_AAC) {
        std::string afile = root_.Host("/audio.aac");
        WriteAll(afile, audio, true);
        auto a = Probe(afile);
        EXPECT_EQ(a["codec_name"], "aac");
        EXPECT_EQ(a["sample_rate"], "48000");
        EXPECT_EQ(a["nb_read_frames"], std::to_string(audio.size()));
        return;
    }
    // G.711: decode as A-law and check the level of the test tone (0.8 of
    // full scale); mu-law bytes taken for A-law would not come out as it.
    std::string afile = root_.Host("/audio.alaw");
    std::string pcm = root_.Host("/audio.s16");
    WriteAll(afile, audio);
    ASSERT_EQ(box::testing::RunTool({"/usr/bin/ffmpeg", "-v", "error", "-f", "alaw", "-ar", "8000", "-ac", "1", "-i",
                                     afile, "-f", "s16le", "-y", pcm},
                                    0, box::testing::ToolStderr::kPassed)
                  .status,
              0);
    std::ifstream in(pcm, std::ios::binary);
    std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(raw.size(), 8000u);
    double sum = 0;
    size_t n = raw.size() / 2;
    for (size_t i = 0; i < n; ++i) {
        int16_t s;
        memcpy(&s, &raw[i * 2], 2);
        sum += double(s) * s;
    }
    double rms = std::sqrt(sum / double(n));
    EXPECT_NEAR(rms, 0.8 * 32767 / std::sqrt(2.0), 2000.0);
}

const Case kCases[] = {
    {"H264", "none", "/h264", VIDEO_H264, 0, 0, 0},
    {"H265", "none", "/h265", VIDEO_H265, 0, 0, 0},
    {"H264_AAC", "none", "/h264aac", VIDEO_H264, AUDIO_AAC, 48000, 2},
    {"H264_PCMA", "none", "/h264pcma", VIDEO_H264, AUDIO_PCMA, 8000, 1},
    {"H264_PCMU", "none", "/h264pcmu", VIDEO_H264, AUDIO_PCMA, 8000, 1},
    {"Digest_H264", "digest", "/h264", VIDEO_H264, 0, 0, 0},
    {"Digest_H265", "digest", "/h265", VIDEO_H265, 0, 0, 0},
    {"Digest_H264_AAC", "digest", "/h264aac", VIDEO_H264, AUDIO_AAC, 48000, 2},
    {"Digest_H264_PCMA", "digest", "/h264pcma", VIDEO_H264, AUDIO_PCMA, 8000, 1},
    {"Basic_H264", "basic", "/h264", VIDEO_H264, 0, 0, 0},
    {"Digest_EncodedCredentials", "digest", "/h264", VIDEO_H264, 0, 0, 0, "op%40desk:pa%3Ass%40wo%3Drd@"},
    {"Basic_EncodedCredentials", "basic", "/h264", VIDEO_H264, 0, 0, 0, "op%40desk:pa%3ass%40wo%3drd@"},
};

INSTANTIATE_TEST_SUITE_P(Mounts, RealServerTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
