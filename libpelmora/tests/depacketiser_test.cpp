// Depacketisers as tables of RTP packets in, callbacks out.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of live heap bytes (its header ships with clang only).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include "test_support.h"
#include "testing/skip_unless.h"
#include "testing/temp_root.h"
#include "tiny_rtpdec.h"

using namespace pelmora_test;
using Bytes = std::vector<unsigned char>;

namespace {

const Bytes kSps720 = {0x67, 0x42, 0xc0, 0x1f, 0xd9, 0x00, 0x50, 0x05, 0xbb, 0x01, 0x10, 0x00, 0x00,
                       0x03, 0x00, 0x10, 0x00, 0x00, 0x03, 0x03, 0x20, 0xf1, 0x83, 0x24, 0x80};
const Bytes kPps = {0x68, 0xce, 0x3c, 0x80};

std::string B64(const Bytes& b) {
    char* e = tiny_base64::base64_enc(reinterpret_cast<const char*>(b.data()), unsigned(b.size()));
    std::string s(e);
    delete[] e;
    return s;
}

std::string H264Sdp() {
    return "RTSP/1.0 200 OK\r\nCSeq: 2\r\n\r\nv=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
           "a=fmtp:96 packetization-mode=1;profile-level-id=42c01f;sprop-parameter-sets=" +
           B64(kSps720) + "," + B64(kPps) + "\r\na=control:stream=0\r\n";
}

// Feeds one packet (built with RtpOptions) to a depacketiser.
template <class Dec>
int Push(Dec& dec, const Bytes& payload, RtpOptions o) {
    Bytes frame = Interleaved(payload, o);
    rtp_package pkg(unsigned(frame.size()));
    std::copy(frame.begin(), frame.end(), pkg.get_data());
    if (pkg.load_data() < 0) return -100;
    return dec.pushrtp(pkg);
}

TEST(RtpPackage, HeaderWithCsrcExtensionAndPadding) {
    struct Row {
        int csrc, ext_words, padding;
    } rows[] = {{0, -1, 0}, {3, -1, 0}, {0, 2, 0}, {2, 1, 5}, {15, 0, 1}};
    Bytes payload = {0x41, 1, 2, 3, 4, 5};
    for (const Row& r : rows) {
        RtpOptions o;
        o.csrc = r.csrc;
        o.ext_words = r.ext_words;
        o.padding = r.padding;
        o.seq = 0x1234;
        o.ts = 0xdeadbeef;
        Bytes frame = Interleaved(payload, o);
        rtp_package pkg(unsigned(frame.size()));
        std::copy(frame.begin(), frame.end(), pkg.get_data());
        ASSERT_EQ(pkg.load_data(), 0);
        EXPECT_EQ(Bytes(pkg.getpayloaddata(), pkg.getpayloaddata() + pkg.getpayloadlen()), payload)
            << r.csrc << " " << r.ext_words << " " << r.padding;
        EXPECT_EQ(pkg.getseq(), 0x1234);
        EXPECT_EQ(pkg.gettimestamp(), 0xdeadbeefu);
        EXPECT_EQ(pkg.getpayloadtype(), 96);
    }
}

TEST(RtpPackage, RejectsHeadersLongerThanThePacket) {
    // Only the fixed header; 4 CSRCs claimed but absent; an extension running
    // off the end; padding larger than the payload.
    std::vector<Bytes> frames;
    frames.push_back(Interleaved({}, RtpOptions()));
    Bytes claims = Interleaved({1, 2, 3}, RtpOptions());
    claims[4] |= 0x04;
    frames.push_back(claims);
    RtpOptions ext;
    ext.ext_words = 0;
    Bytes longExt = Interleaved({}, ext);
    longExt[4 + 12 + 3] = 200;
    frames.push_back(longExt);
    Bytes pad = Interleaved({1, 2}, RtpOptions());
    pad[4] |= 0x20;
    pad.back() = 9;
    frames.push_back(pad);
    for (const Bytes& f : frames) {
        rtp_package pkg(unsigned(f.size()));
        std::copy(f.begin(), f.end(), pkg.get_data());
        EXPECT_EQ(pkg.load_data(), -1);
    }
}

TEST(H264Depacketiser, SdpGivesSizeAndParameterSets) {
    tiny_rtpdec_h264 dec;
    Recorder rec;
    ASSERT_EQ(dec.loadsdp(H264Sdp(), &rec, 7), 1);
    EXPECT_EQ(dec.getwidth(), 1280);
    EXPECT_EQ(dec.getheight(), 720);
    EXPECT_EQ(dec.gettrack(), "stream=0");
    EXPECT_EQ(dec.gettype(), 96);
    EXPECT_EQ(dec.param_sets(), Cat({kSc, kSps720, kSc, kPps}));

    tiny_rtpdec_h264 none;
    EXPECT_EQ(none.loadsdp("v=0\r\nm=audio 0 RTP/AVP 8\r\n", &rec, 0), 0);
    EXPECT_TRUE(none.param_sets().empty());
}

TEST(H264Depacketiser, PacketisationModes) {
    const Bytes slice = {0x41, 0x9a, 0x01, 0x02};
    const Bytes sei = {0x06, 0x05, 0x01};
    const Bytes idr = {0x65, 0x88, 0x84, 0x00, 0x33};
    struct Step {
        Bytes payload;
        int extra_seq;  // added to the running sequence number (simulates loss)
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<Bytes> expected;
    } cases[] = {
        {"single P slice", {{slice, 0}}, {Cat({kSc, slice})}},
        {"single SEI", {{sei, 0}}, {Cat({kSc, sei})}},
        {"single IDR gets parameter sets", {{idr, 0}}, {Cat({kSc, kSps720, kSc, kPps, kSc, idr})}},
        {"only the first slice of an IDR picture gets them",
         {{idr, 0}, {{0x65, 0x44, 0x01}, 0}, {{0x7c, 0x05 | 0x80, 0x22}, 0}, {{0x7c, 0x45, 0x23}, 0}},
         {Cat({kSc, kSps720, kSc, kPps, kSc, idr}), Cat({kSc, {0x65, 0x44, 0x01}}), Cat({kSc, {0x65, 0x22, 0x23}})}},
        {"STAP-A of SPS, PPS, SEI",
         {{Cat({{0x18, 0, (unsigned char)kSps720.size()}, kSps720, {0, 4}, kPps, {0, 3}, sei}), 0}},
         {Cat({kSc, kSps720, kSc, kPps, kSc, sei})}},
        {"FU-A of three fragments",
         {{{0x7c, 0x85, 0x88, 2}, 0}, {{0x7c, 0x05, 3, 4}, 0}, {{0x7c, 0x45, 5}, 0}},
         {Cat({kSc, kSps720, kSc, kPps, kSc, {0x65, 0x88, 2, 3, 4, 5}})}},
        {"FU-A with a lost middle fragment is dropped",
         {{{0x7c, 0x85, 1, 2}, 0}, {{0x7c, 0x45, 5}, 1}, {slice, 0}},
         {Cat({kSc, slice})}},
        {"FU-A with a lost end is not glued to the next unit",
         {{{0x5c, 0x81, 1, 2}, 0}, {{0x5c, 0x01, 3}, 0}, {{0x5c, 0x81, 7, 8}, 1}, {{0x5c, 0x41, 9}, 0}},
         {Cat({kSc, {0x41, 7, 8, 9}})}},
        {"FU-A end without start is dropped", {{{0x5c, 0x41, 9}, 0}}, {}},
        {"in-band SPS and PPS are kept for the next IDR",
         {{Bytes{0x67, 0x42, 0, 0x1e}, 0}, {Bytes{0x68, 0xaa}, 0}, {idr, 0}},
         {Cat({kSc, {0x67, 0x42, 0, 0x1e}, kSc, {0x68, 0xaa}, kSc, idr})}},
        {"FU-B is ignored", {{{0x1d, 0x85, 0, 1, 2}, 0}}, {}},
    };
    for (const Case& c : cases) {
        tiny_rtpdec_h264 dec;
        Recorder rec;
        ASSERT_EQ(dec.loadsdp(H264Sdp(), &rec, 3), 1);
        RtpOptions o;
        o.seq = 65530;  // runs across the sequence wrap
        for (const Step& s : c.steps) {
            o.seq = uint16_t(o.seq + s.extra_seq);
            EXPECT_EQ(Push(dec, s.payload, o), 0) << c.name;
            ++o.seq;
        }
        std::vector<Frame> got = rec.video();
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].data, c.expected[i]) << c.name;
            EXPECT_EQ(got[i].type, VIDEO_H264);
            EXPECT_EQ(got[i].a, 1280);
            EXPECT_EQ(got[i].b, 720);
            EXPECT_EQ(got[i].id, 3u);
        }
    }
}

TEST(H264Depacketiser, BrokenPacketsEndTheStream) {
    std::vector<Bytes> broken = {
        {0x02, 0x11},                    // data partition A
        {0x18, 0x00, 0x09, 0x41, 0x01},  // STAP-A size beyond the packet
        {0x18, 0x00, 0x02, 0x41, 0x01, 0x00},  // dangling size byte
    };
    for (const Bytes& b : broken) {
        tiny_rtpdec_h264 dec;
        Recorder rec;
        dec.loadsdp(H264Sdp(), &rec, 0);
        EXPECT_EQ(Push(dec, b, RtpOptions()), -1);
        EXPECT_EQ(rec.calls(), 0u);
    }
}

TEST(H264Depacketiser, PaddingIsRemoved) {
    tiny_rtpdec_h264 dec;
    Recorder rec;
    dec.loadsdp(H264Sdp(), &rec, 0);
    RtpOptions o;
    o.padding = 3;
    ASSERT_EQ(Push(dec, {0x41, 1, 2}, o), 0);
    ASSERT_EQ(rec.video().size(), 1u);
    EXPECT_EQ(rec.video()[0].data, Cat({kSc, {0x41, 1, 2}}));
}

TEST(FrameTime, StartsAtZeroStepsForwardAndSurvivesWrap) {
    struct Case {
        std::vector<uint32_t> rtp;
        std::vector<unsigned long long> ms;
    } cases[] = {
        {{9000, 12600}, {0, 40}},
        {{9000, 12600, 0}, {0, 40, 40}},                                    // backward step counts 0
        {{0xFFFFF000u, 0xFFFFF000u + 3600, 3600 - 0x1000 + 3600}, {0, 40, 80}},  // 32-bit wrap
        {{4294967000u, 4294967000u}, {0, 0}},
    };
    for (const Case& c : cases) {
        tiny_rtpdec_h264 dec;
        Recorder rec;
        dec.loadsdp(H264Sdp(), &rec, 0);
        RtpOptions o;
        for (uint32_t t : c.rtp) {
            o.ts = t;
            Push(dec, {0x41, 1}, o);
            ++o.seq;
        }
        std::vector<Frame> got = rec.video();
        ASSERT_EQ(got.size(), c.ms.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].ts, c.ms[i]) << i;
    }
}

// ---------------------------------------------------------------- H.265

const Bytes kVps = {0x40, 0x01, 0x0c, 0x01, 0xff, 0xff};
const Bytes kHSps = {0x42, 0x01, 0x01, 0x01, 0x60, 0x00, 0x00, 0x03, 0x00, 0x90, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03,
                     0x00, 0x78, 0xa0, 0x03, 0xc0, 0x80, 0x10, 0xe5, 0x96, 0x56, 0x69, 0x24, 0xca, 0xf0,
                     0x16, 0x80, 0x80, 0x00, 0x00, 0x03, 0x00, 0x80, 0x00, 0x00, 0x0c, 0x84};
const Bytes kHPps = {0x44, 0x01, 0xc1, 0x72};

std::string H265Sdp(const char* encoding = "H265") {
    return std::string("v=0\r\nm=video 0 RTP/AVP 97\r\na=rtpmap:97 ") + encoding +
           "/90000\r\na=fmtp:97 sprop-vps=" + B64(kVps) + ";sprop-sps=" + B64(kHSps) + ";sprop-pps=" +
           B64(kHPps) + "\r\na=control:stream=0\r\n";
}

std::string H265SdpFor(int pt) {
    std::string t = std::to_string(pt);
    return "v=0\r\nm=video 0 RTP/AVP " + t + "\r\na=rtpmap:" + t + " H265/90000\r\na=fmtp:" + t +
           " sprop-vps=" + B64(kVps) + ";sprop-sps=" + B64(kHSps) + ";sprop-pps=" + B64(kHPps) +
           "\r\na=control:stream=0\r\n";
}

TEST(H265Depacketiser, SdpGivesSizeAndParameterSets) {
    for (const char* enc : {"H265", "MP4V-ES"}) {
        tiny_rtpdec_h265 dec;
        Recorder rec;
        ASSERT_EQ(dec.loadsdp(H265Sdp(enc), &rec, 1), 1);
        EXPECT_EQ(dec.getwidth(), 1920);
        EXPECT_EQ(dec.getheight(), 1080);
        EXPECT_EQ(dec.gettype(), 97);
        EXPECT_EQ(dec.param_sets(), Cat({kSc, kVps, kSc, kHSps, kSc, kHPps}));
    }
    tiny_rtpdec_h265 dec;
    Recorder rec;
    EXPECT_EQ(dec.loadsdp("v=0\r\nm=audio 0 RTP/AVP 0\r\n", &rec, 0), 0);
}

TEST(H265Depacketiser, PacketisationModesAndNalTypes) {
    auto nal = [](int type, Bytes body) {
        Bytes n = {(unsigned char)(type << 1), 0x01};
        n.insert(n.end(), body.begin(), body.end());
        return n;
    };
    const Bytes ps = Cat({kSc, kVps, kSc, kHSps, kSc, kHPps});
    struct Step {
        Bytes payload;
        int extra_seq;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<Bytes> expected;
    } cases[] = {
        {"TRAIL_R", {{nal(1, {7}), 0}}, {Cat({kSc, nal(1, {7})})}},
        {"TRAIL_N is passed", {{nal(0, {7}), 0}}, {Cat({kSc, nal(0, {7})})}},
        {"RASL_N is passed", {{nal(8, {7}), 0}}, {Cat({kSc, nal(8, {7})})}},
        {"CRA gets the SDP parameter sets", {{nal(21, {0x87}), 0}}, {Cat({ps, kSc, nal(21, {0x87})})}},
        {"but not in front of its second slice", {{nal(21, {0x07}), 0}}, {Cat({kSc, nal(21, {0x07})})}},
        {"suffix SEI", {{nal(40, {7}), 0}}, {Cat({kSc, nal(40, {7})})}},
        {"reserved VCL type is dropped", {{nal(22, {7}), 0}}, {}},
        {"AUD is dropped", {{nal(35, {7}), 0}}, {}},
        {"in-band parameter sets replace the SDP's",
         {{kVps, 0}, {nal(19, {9}), 0}},
         {Cat({kSc, kVps}), Cat({kSc, nal(19, {9})})}},
        {"AP of VPS, SPS, PPS",
         {{Cat({{0x60, 0x01, 0, (unsigned char)kVps.size()}, kVps, {0, (unsigned char)kHSps.size()}, kHSps,
                {0, (unsigned char)kHPps.size()}, kHPps}),
           0}},
         {Cat({kSc, kVps, kSc, kHSps, kSc, kHPps})}},
        {"FU of an IDR_W_RADL slice",
         {{{0x62, 0x01, 0x93, 0x81, 2}, 0}, {{0x62, 0x01, 0x13, 3}, 0}, {{0x62, 0x01, 0x53, 4}, 0}},
         {Cat({ps, kSc, {0x26, 0x01, 0x81, 2, 3, 4}})}},
        {"FU with a lost end is dropped",
         {{{0x62, 0x01, 0x81, 1}, 0}, {{0x62, 0x01, 0x01, 2}, 0}, {{0x62, 0x01, 0x81, 5}, 1}, {{0x62, 0x01, 0x41, 6}, 0}},
         {Cat({kSc, {0x02, 0x01, 5, 6}})}},
    };
    for (const Case& c : cases) {
        tiny_rtpdec_h265 dec;
        Recorder rec;
        ASSERT_EQ(dec.loadsdp(H265Sdp(), &rec, 2), 1);
        RtpOptions o;
        o.pt = 97;
        for (const Step& s : c.steps) {
            o.seq = uint16_t(o.seq + s.extra_seq);
            EXPECT_EQ(Push(dec, s.payload, o), 0) << c.name;
            ++o.seq;
        }
        std::vector<Frame> got = rec.video();
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].data, c.expected[i]) << c.name;
            EXPECT_EQ(got[i].type, VIDEO_H265);
        }
    }
}

TEST(H265Depacketiser, BrokenPacketsEndTheStream) {
    std::vector<Bytes> broken = {
        {0x62, 0x01, 0x93},                  // FU without data
        {0x62, 0x01, 0xd3, 1},               // start and end together
        {0x60, 0x01, 0x00, 0x09, 0x40, 0x01},  // AP size beyond the packet
        {0x60, 0x01, 0x00, 0x00},            // AP unit of no bytes
    };
    for (const Bytes& b : broken) {
        tiny_rtpdec_h265 dec;
        Recorder rec;
        dec.loadsdp(H265Sdp(), &rec, 0);
        RtpOptions o;
        o.pt = 97;
        EXPECT_EQ(Push(dec, b, o), -1);
        EXPECT_EQ(rec.calls(), 0u);
    }
}

// ---------------------------------------------------------------- picture size

// Streams made by ffmpeg: the size that travels with every frame is the
// picture ffprobe shows, not the coded one (whole macroblocks or coding
// blocks), whether the size comes from the SDP or from the stream itself.
TEST(PictureSize, IsTheCroppedPictureOfFfmpegStreams) {
    BOX_SKIP_UNLESS(ToolExists("/usr/bin/ffmpeg") && ToolExists("/usr/bin/ffprobe")) << "ffmpeg or ffprobe is not installed";
    box::testing::TempRoot root;
    struct Row {
        const char* name;
        const char* size;
        const char* pix_fmt;
        bool h265;
        std::vector<std::string> extra;
        int width, height;
    } rows[] = {
        {"H.264 4:2:0", "1920x1080", "yuv420p", false, {}, 1920, 1080},
        {"H.264 4:2:0 coded as fields", "640x360", "yuv420p", false, {"-flags", "+ildct+ilme"}, 640, 360},
        {"H.264 4:2:2", "640x360", "yuv422p", false, {}, 640, 360},
        {"H.264 4:4:4", "640x360", "yuv444p", false, {}, 640, 360},
        {"H.264 cut on two sides", "318x178", "yuv420p", false, {}, 318, 178},
        {"H.265 4:2:0", "1920x1080", "yuv420p", true, {}, 1920, 1080},
        {"H.265 cut on two sides", "318x178", "yuv420p", true, {}, 318, 178},
    };
    for (const Row& r : rows) {
        std::string file = root.Host(std::string("/stream") + (r.h265 ? ".h265" : ".h264"));
        std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                         std::string("testsrc=size=") + r.size + ":rate=25", "-frames:v", "1",
                                         "-pix_fmt", r.pix_fmt, "-c:v", r.h265 ? "libx265" : "libx264",
                                         "-preset", "ultrafast"};
        if (r.h265) argv.insert(argv.end(), {"-x265-params", "log-level=error"});
        argv.insert(argv.end(), r.extra.begin(), r.extra.end());
        argv.push_back(file);
        ASSERT_EQ(box::testing::RunTool(argv, 0, box::testing::ToolStderr::kPassed).status, 0) << r.name;
        box::testing::ToolResult probe =
            box::testing::RunTool({"/usr/bin/ffprobe", "-v", "error", "-show_entries", "stream=width,height", "-of",
                                   "csv=p=0", file},
                                  0, box::testing::ToolStderr::kPassed);
        ASSERT_EQ(probe.status, 0);
        ASSERT_EQ(probe.output, std::to_string(r.width) + "," + std::to_string(r.height) + "\n") << r.name;

        std::ifstream in(file, std::ios::binary);
        Bytes stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Bytes vps, sps, pps;
        for (const Bytes& nal : SplitAnnexB(stream)) {
            int type = r.h265 ? (nal[0] >> 1) & 0x3f : nal[0] & 0x1f;
            if (type == (r.h265 ? 32 : -1)) vps = nal;
            if (type == (r.h265 ? 33 : 7)) sps = nal;
            if (type == (r.h265 ? 34 : 8)) pps = nal;
        }
        ASSERT_FALSE(sps.empty()) << r.name;
        const Bytes slice = r.h265 ? Bytes{0x02, 0x01, 0x80} : Bytes{0x41, 0x9a, 0x80};
        const std::string bare = std::string("v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 ") +
                                 (r.h265 ? "H265" : "H264") + "/90000\r\n";
        const std::string sdp = bare + (r.h265 ? "a=fmtp:96 sprop-vps=" + B64(vps) + ";sprop-sps=" + B64(sps) +
                                                     ";sprop-pps=" + B64(pps) + "\r\n"
                                               : "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=" + B64(sps) +
                                                     "," + B64(pps) + "\r\n");
        Recorder rec;
        // From the SDP, then from an SPS in the stream when the SDP has none.
        auto check = [&](auto& dec) {
            ASSERT_EQ(dec.loadsdp(sdp, &rec, 0), 1);
            EXPECT_EQ(dec.getwidth(), r.width) << r.name << " (SDP)";
            EXPECT_EQ(dec.getheight(), r.height) << r.name << " (SDP)";
            dec.loadsdp(bare, &rec, 0);
            RtpOptions o;
            Push(dec, sps, o);
            ++o.seq;
            Push(dec, slice, o);
        };
        tiny_rtpdec_h264 h264;
        tiny_rtpdec_h265 h265;
        if (r.h265)
            check(h265);
        else
            check(h264);
        std::vector<Frame> got = rec.video();
        ASSERT_FALSE(got.empty()) << r.name;
        EXPECT_EQ(got.back().a, r.width) << r.name << " (in-band)";
        EXPECT_EQ(got.back().b, r.height) << r.name << " (in-band)";
    }
}

// ---------------------------------------------------------------- hostile input

// Bytes on the heap right now, whoever holds them.
size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}

// Keeps only the sizes of what it is given, so that the test itself holds nothing.
class SizeRecorder final : public libpelmora_callback_i {
public:
    void on_video(int, int, int, void*, unsigned size, unsigned long long, unsigned) override {
        ++frames;
        largest = std::max<size_t>(largest, size);
    }
    void on_audio(int, int, int, void*, unsigned, unsigned long long, unsigned) override {}
    size_t frames = 0;
    size_t largest = 0;
};

// Fragmented units that never end, and then random fragments (start and end
// bits, unit types, sequence gaps and sizes all at random): the unit being
// assembled never grows past the largest frame, nothing bigger is delivered,
// and what the depacketiser holds stays bounded.
TEST(HostileInput, FragmentsNeverGrowAUnitPastTheLargestFrame) {
    for (bool h265 : {false, true}) {
        SizeRecorder rec;
        tiny_rtpdec_h264 h264;
        tiny_rtpdec_h265 hevc;
        if (h265)
            hevc.loadsdp(H265SdpFor(97), &rec, 0);
        else
            h264.loadsdp(H264Sdp(), &rec, 0);
        auto push = [&](const Bytes& payload, RtpOptions& o) {
            int r = h265 ? Push(hevc, payload, o) : Push(h264, payload, o);
            ++o.seq;
            return r;
        };
        auto fu = [&](bool start, bool end, int type, const Bytes& body) {
            Bytes p = h265 ? Bytes{0x62, 0x01, (unsigned char)((start ? 0x80 : 0) | (end ? 0x40 : 0) | type)}
                           : Bytes{0x7c, (unsigned char)((start ? 0x80 : 0) | (end ? 0x40 : 0) | type)};
            p.insert(p.end(), body.begin(), body.end());
            return p;
        };
        std::mt19937 rng(h265 ? 265 : 264);
        Bytes big(60000);
        for (auto& b : big) b = (unsigned char)rng();
        RtpOptions o;
        o.pt = h265 ? 97 : 96;
        const size_t before = HeapInUse();
        size_t peak = 0;
        // One unit that starts and never ends: 48 MB of fragments.
        push(fu(true, false, h265 ? 19 : 5, big), o);
        for (int i = 0; i < 800; ++i) {
            push(fu(false, false, h265 ? 19 : 5, big), o);
            if (i % 50 == 0) peak = std::max(peak, HeapInUse());
        }
        push(fu(false, true, h265 ? 19 : 5, {1, 2, 3}), o);
        // Random fragments.
        for (int i = 0; i < 6000; ++i) {
            unsigned r = unsigned(rng());
            Bytes body(big.begin(), big.begin() + long(r % 1400 + 1));
            Bytes p = fu((r >> 12) % 8 == 0, (r >> 15) % 16 == 0, int((r >> 19) % (h265 ? 64 : 32)), body);
            if ((r >> 25) % 64 == 0) o.seq = uint16_t(o.seq + 1 + (r >> 26) % 5);  // a loss
            if ((r >> 28) % 4 == 0) p[0] = (unsigned char)rng();                   // not even an FU
            push(p, o);
            if (i % 200 == 0) peak = std::max(peak, HeapInUse());
        }
        peak = std::max(peak, HeapInUse());
        EXPECT_LE((h265 ? hevc.held_bytes() : h264.held_bytes()), kMaxAccessUnit + 4096);
        EXPECT_LE(rec.largest, kMaxAccessUnit) << (h265 ? "H.265" : "H.264");
        EXPECT_LE(peak - std::min(peak, before), kMaxAccessUnit + 4 * 1024 * 1024) << (h265 ? "H.265" : "H.264");
        EXPECT_GT(rec.frames, 0u);
    }
}

// A stream that floods parameter sets (a few SPS, then a great many PPS; ids
// at random, some out of range; sizes up to a few kB) keeps one of each id,
// the newest, and puts each once in front of an IDR picture.
TEST(HostileInput, ParameterSetFloodsKeepOneCopyPerId) {
    SizeRecorder sizes;
    Recorder rec;
    tiny_rtpdec_h264 dec;
    dec.loadsdp(H264Sdp(), &sizes, 0);
    std::mt19937 rng(7);
    std::map<unsigned, Bytes> newest_pps;
    std::map<unsigned, Bytes> newest_sps;
    newest_sps[0] = kSps720;
    newest_pps[0] = kPps;
    RtpOptions o;
    const size_t before = HeapInUse();
    size_t peak = 0;
    for (int i = 0; i < 10000; ++i) {
        unsigned r = unsigned(rng());
        bool sps = i < 400 && r % 2 == 0;  // a few SPS first, then nothing but PPS
        unsigned id = sps ? (r >> 8) % 40 : (r >> 8) % 300;  // ids past 31 / 255 are not valid
        BitWriter w;
        if (sps)
            w.Put(0x67, 8).Put(66, 8).Put(0, 8).Put(30, 8).Ue(id).Ue(0).Ue(2).Ue(1).Put(0, 1).Ue(19).Ue(14).Put(1, 1);
        else
            w.Put(0x68, 8).Ue(id).Ue(0);
        Bytes set = w.bytes();
        set.resize(set.size() + (r >> 20) % 3000 + 1, (unsigned char)(0x55 + i));
        Push(dec, set, o);
        ++o.seq;
        if (sps && id <= 31) newest_sps[id] = set;
        if (!sps && id <= 255) newest_pps[id] = set;
        if (i % 500 == 0) peak = std::max(peak, HeapInUse());
    }
    peak = std::max(peak, HeapInUse());
    EXPECT_LE(peak - std::min(peak, before), size_t(4) * 1024 * 1024);
    // One SPS per id (32) and one PPS per id (256), each at most kMaxParamSet,
    // and their rendered copy.
    EXPECT_LE(dec.held_bytes(), 2 * (32 + 256) * (kMaxParamSet + 4));

    Bytes expected;
    for (const auto& kv : newest_sps) expected = Cat({expected, kSc, kv.second});
    for (const auto& kv : newest_pps) expected = Cat({expected, kSc, kv.second});
    EXPECT_TRUE(dec.param_sets() == expected) << dec.param_sets().size() << " bytes held, " << expected.size()
                                              << " expected";
    const Bytes idr = {0x65, 0x88, 0x84, 0x00, 0x33};
    dec.loadsdp(H264Sdp(), &rec, 0);
    o.seq = 0;
    for (int i = 0; i < 3; ++i) {
        Push(dec, Bytes{0x68, 0xce, 0x3c, 0x80}, o);  // kPps again and again
        ++o.seq;
    }
    Push(dec, idr, o);
    ASSERT_EQ(rec.video().size(), 1u);
    EXPECT_EQ(rec.video()[0].data, Cat({kSc, kSps720, kSc, kPps, kSc, idr}));
}

// An H.265 SDP that lists its sets over and over keeps the newest VPS, SPS
// and PPS of each id (PPS ids past 63 are refused), in that order.
TEST(HostileInput, H265SdpSetsAreKeptOncePerId) {
    auto pps = [](unsigned id, unsigned char tag) {
        BitWriter w;
        w.Put(0x44, 8).Put(0x01, 8).Ue(id).Put(tag, 8).Put(1, 1);
        return w.bytes();
    };
    std::string sdp = "v=0\r\nm=video 0 RTP/AVP 97\r\na=rtpmap:97 H265/90000\r\n";
    std::map<unsigned, Bytes> newest;
    for (unsigned i = 0; i < 700; ++i) {
        Bytes p = pps(i % 70, (unsigned char)(i / 70 + 1));
        sdp += "a=fmtp:97 sprop-vps=" + B64(kVps) + ";sprop-sps=" + B64(kHSps) + ";sprop-pps=" + B64(p) + "\r\n";
        if (i % 70 < 64) newest[i % 70] = p;
    }
    tiny_rtpdec_h265 dec;
    Recorder rec;
    ASSERT_EQ(dec.loadsdp(sdp, &rec, 0), 1);
    Bytes expected = Cat({kSc, kVps, kSc, kHSps});
    for (const auto& kv : newest) expected = Cat({expected, kSc, kv.second});
    EXPECT_TRUE(dec.param_sets() == expected) << dec.param_sets().size() << " bytes held, " << expected.size()
                                              << " expected";
    EXPECT_EQ(dec.getwidth(), 1920);
}

// ---------------------------------------------------------------- audio

TEST(G711Depacketiser, SdpRatesAndChannels) {
    struct Row {
        std::string sdp;
        int accepted, rate, channels;
        bool ulaw;
    } rows[] = {
        {"m=audio 0 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\na=control:a\r\n", 1, 8000, 1, false},
        {"m=audio 0 RTP/AVP 97\r\na=rtpmap:97 PCMA/16000/2\r\n", 1, 16000, 2, false},
        {"m=audio 0 RTP/AVP 8\r\n", 1, 8000, 1, false},
        {"m=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n", 1, 8000, 1, true},
        {"m=audio 0 RTP/AVP 96\r\na=rtpmap:96 MPEG4-GENERIC/44100/2\r\n", 0, 0, 0, false},
    };
    for (const Row& r : rows) {
        tiny_rtpdec_pcma dec;
        Recorder rec;
        EXPECT_EQ(dec.loadsdp(r.sdp, &rec, 0), r.accepted) << r.sdp;
        if (!r.accepted) continue;
        EXPECT_EQ(dec.getsamples(), r.rate);
        EXPECT_EQ(dec.getchannels(), r.channels);
        EXPECT_EQ(dec.is_ulaw(), r.ulaw);
    }
}

int AlawToLinear(unsigned char a) {
    a ^= 0x55;
    int t = (a & 0x0f) << 4;
    int seg = (a & 0x70) >> 4;
    if (seg == 0)
        t += 8;
    else
        t = (t + 0x108) << (seg - 1);
    return (a & 0x80) ? t : -t;
}

int UlawToLinear(unsigned char u) {
    u = (unsigned char)~u;
    int t = (((u & 0x0f) << 3) + 0x84) << ((u & 0x70) >> 4);
    return (u & 0x80) ? (0x84 - t) : (t - 0x84);
}

TEST(G711Depacketiser, PcmaPassesThroughAndPcmuBecomesAlaw) {
    Bytes payload;
    for (int i = 0; i < 256; ++i) payload.push_back((unsigned char)i);

    tiny_rtpdec_pcma alaw;
    Recorder rec;
    alaw.loadsdp("m=audio 0 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\n", &rec, 5);
    RtpOptions o;
    o.pt = 8;
    Push(alaw, payload, o);
    ASSERT_EQ(rec.audio().size(), 1u);
    EXPECT_EQ(rec.audio()[0].data, payload);
    EXPECT_EQ(rec.audio()[0].type, AUDIO_PCMA);

    tiny_rtpdec_pcma ulaw;
    Recorder rec2;
    ulaw.loadsdp("m=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n", &rec2, 5);
    o.pt = 0;
    Push(ulaw, payload, o);
    ASSERT_EQ(rec2.audio().size(), 1u);
    const Frame f = rec2.audio()[0];
    EXPECT_EQ(f.type, AUDIO_PCMA);
    ASSERT_EQ(f.data.size(), payload.size());
    for (int i = 0; i < 256; ++i) {
        int want = UlawToLinear((unsigned char)i);
        int got = AlawToLinear(f.data[i]);
        // A-law steps are at most 1/16 of the segment: compare within that.
        int tolerance = std::max(16, std::abs(want) / 16 + 16);
        EXPECT_NEAR(got, want, tolerance) << i;
    }
}

TEST(AacDepacketiser, SdpModes) {
    struct Row {
        std::string sdp;
        int accepted, rate, channels;
        std::string mode;
    } rows[] = {
        {"m=audio 0 RTP/AVP 96\r\na=rtpmap:96 MPEG4-GENERIC/44100/2\r\na=fmtp:96 mode=AAC-hbr;sizelength=13\r\n",
         1, 44100, 2, "AAC-hbr"},
        {"m=audio 0 RTP/AVP 96\r\na=rtpmap:96 mpeg4-generic/\r\n", 1, 48000, 2, "AAC-hbr"},
        {"m=audio 0 RTP/AVP 96\r\na=rtpmap:96 MPEG4-GENERIC/16000/1\r\na=fmtp:96 mode=AAC-lbr\r\n", 1, 16000, 1,
         "AAC-lbr"},
        {"m=audio 0 RTP/AVP 96\r\na=rtpmap:96 MP4A-LATM/32000/1\r\n", 1, 32000, 1, "AAC-hbr"},
        {"m=audio 0 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\n", 0, 0, 0, ""},
    };
    for (const Row& r : rows) {
        tiny_rtpdec_aac dec;
        Recorder rec;
        EXPECT_EQ(dec.loadsdp(r.sdp, &rec, 0), r.accepted) << r.sdp;
        if (!r.accepted) continue;
        EXPECT_EQ(dec.getsamples(), r.rate);
        EXPECT_EQ(dec.getchannels(), r.channels);
        EXPECT_EQ(dec.getmode(), r.mode);
    }
}

TEST(AacDepacketiser, AuHeadersAndLatmFrames) {
    const std::string hbr =
        "m=audio 0 RTP/AVP 96\r\na=rtpmap:96 MPEG4-GENERIC/48000/2\r\n"
        "a=fmtp:96 mode=AAC-hbr;sizelength=13;indexlength=3;indexdeltalength=3\r\n";
    const std::string latm = "m=audio 0 RTP/AVP 96\r\na=rtpmap:96 MP4A-LATM/48000/2\r\na=fmtp:96 cpresent=0\r\n";
    const std::string latmInband = "m=audio 0 RTP/AVP 96\r\na=rtpmap:96 MP4A-LATM/48000/2\r\na=fmtp:96 cpresent=1\r\n";
    Bytes au1 = {1, 2, 3, 4, 5}, au2 = {9, 8, 7};
    Bytes big(271, 0x5a);
    struct Case {
        const char* name;
        const std::string* sdp;
        Bytes payload;
        std::vector<Bytes> expected;
    } cases[] = {
        {"one AU", &hbr, Cat({{0x00, 0x10, 0x00, (unsigned char)(au1.size() << 3)}, au1}), {au1}},
        {"two AUs in one packet",
         &hbr,
         Cat({{0x00, 0x20, 0x00, (unsigned char)(au1.size() << 3), 0x00, (unsigned char)(au2.size() << 3)}, au1, au2}),
         {au1, au2}},
        {"AU size beyond the packet", &hbr, Cat({{0x00, 0x10, 0x01, 0x00}, au1}), {}},
        {"headers beyond the packet", &hbr, {0x00, 0x40, 0x00}, {}},
        {"LATM frame of 271 bytes", &latm, Cat({{0xff, 0x10}, big}), {big}},
        {"LATM two frames", &latm, Cat({{5}, au1, {3}, au2}), {au1, au2}},
        {"LATM length past the end", &latm, Cat({{9}, au1}), {}},
        {"LATM with in-band config", &latmInband, Cat({{5}, au1}), {}},
    };
    for (const Case& c : cases) {
        tiny_rtpdec_aac dec;
        Recorder rec;
        ASSERT_EQ(dec.loadsdp(*c.sdp, &rec, 4), 1);
        RtpOptions o;
        o.ts = 4800000;
        EXPECT_EQ(Push(dec, c.payload, o), 0) << c.name;
        std::vector<Frame> got = rec.audio();
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].data, c.expected[i]) << c.name;
            EXPECT_EQ(got[i].type, AUDIO_AAC);
            EXPECT_EQ(got[i].a, 48000);
            EXPECT_EQ(got[i].b, 2);
        }
    }
}

TEST(AacDepacketiser, MillisecondsWithoutOverflow) {
    tiny_rtpdec_aac dec;
    Recorder rec;
    dec.loadsdp("m=audio 0 RTP/AVP 96\r\na=rtpmap:96 MPEG4-GENERIC/48000/2\r\n", &rec, 0);
    RtpOptions o;
    for (uint32_t t : {4800000u, 4801024u, 4802048u}) {
        o.ts = t;
        Push(dec, {0x00, 0x10, 0x00, 0x08, 0xaa}, o);
        ++o.seq;
    }
    std::vector<Frame> got = rec.audio();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].ts, 0u);
    EXPECT_EQ(got[1].ts, 21u);
    EXPECT_EQ(got[2].ts, 42u);
}

}  // namespace
