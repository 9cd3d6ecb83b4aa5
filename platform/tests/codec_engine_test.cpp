// The codec engines on their own: pictures through libavcodec and back,
// key-frame requests, bad streams, and AAC checked with faad2.

#include <neaacdec.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mpp_codec_engine.h"
#include "testing/run_tool.h"

using namespace platform::codec;

namespace {

struct RoundTripCase {
    VideoCodec codec;
    int width;
    int height;
};

class EngineRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(EngineRoundTrip, PicturesComeBackWithCounterAndPts) {
    const RoundTripCase c = GetParam();
    EncoderConfig cfg;
    cfg.codec = c.codec;
    cfg.width = c.width;
    cfg.height = c.height;
    cfg.frameRate = 30;
    cfg.gop = 10;
    cfg.bitRateKbps = 1500;
    VideoEncoder enc;
    ASSERT_EQ(0, enc.Open(cfg));
    VideoDecoder dec;
    ASSERT_EQ(0, dec.Open(c.codec));

    OwnedPicture src(c.width, c.height);
    OwnedPicture out(c.width, c.height);
    TestPattern pattern;
    int decoded = 0;
    for (uint32_t n = 0; n < 12; ++n) {
        pattern.Draw(src.View(), n + 100);
        EncodedFrame frame;
        bool produced = false;
        ASSERT_EQ(0, enc.Encode(src.View(), (n << 16) | (n % 60), &frame, &produced));
        ASSERT_TRUE(produced) << "no delay expected";
        if (n == 0) {
            EXPECT_TRUE(frame.keyFrame);
        }
        std::vector<uint8_t> au;
        for (auto& p : frame.packs) au.insert(au.end(), p.data.begin(), p.data.end());
        ASSERT_EQ(0, dec.Send(au.data(), au.size(), frame.pts, true, false));
        int64_t pts = -1;
        ASSERT_TRUE(dec.TakePicture(out.View(), &pts)) << "picture " << n;
        EXPECT_EQ(static_cast<int64_t>((n << 16) | (n % 60)), pts);
        EXPECT_EQ(static_cast<int>(n + 100), TestPattern::ReadCounter(out.View()));
        // Colour bar 2 (cyan) luma survives within codec tolerance.
        int x = c.width * 5 / 16;
        int y = c.height / 4;
        EXPECT_NEAR(TestPattern::BarLuma(2), out.View().y[y * out.View().yStride + x], 12);
        ++decoded;
    }
    EXPECT_EQ(12, decoded);
}

INSTANTIATE_TEST_SUITE_P(Codecs, EngineRoundTrip,
                         ::testing::Values(RoundTripCase{VideoCodec::kH264, 320, 240},
                                           RoundTripCase{VideoCodec::kH265, 320, 240},
                                           RoundTripCase{VideoCodec::kJpeg, 352, 288}));

// The colour of each half survives the encoder whether the picture comes at
// the stream's size (handed over as it is) or at twice it (scaled first),
// and V and U keep their places.
TEST(EngineEncoder, HalvesKeepTheirColoursAtTheStreamSizeAndScaled) {
    struct Yuv3 {
        int y, u, v;
    };
    const Yuv3 left{60, 90, 200}, right{180, 200, 70};
    for (int scale : {1, 2}) {
        for (VideoCodec codec : {VideoCodec::kH264, VideoCodec::kH265}) {
            EncoderConfig cfg;
            cfg.codec = codec;
            cfg.width = 160;
            cfg.height = 96;
            cfg.gop = 10;
            cfg.bitRateKbps = 2000;
            VideoEncoder enc;
            ASSERT_EQ(0, enc.Open(cfg));
            VideoDecoder dec;
            ASSERT_EQ(0, dec.Open(codec));
            OwnedPicture src(160 * scale, 96 * scale);
            SemiPlanar v = src.View();
            FillPicture(v, static_cast<uint8_t>(left.y), static_cast<uint8_t>(left.u), static_cast<uint8_t>(left.v));
            SemiPlanar half = v;
            half.y += v.width / 2;
            half.vu += v.width / 2;
            half.width = v.width / 2;
            FillPicture(half, static_cast<uint8_t>(right.y), static_cast<uint8_t>(right.u),
                        static_cast<uint8_t>(right.v));
            OwnedPicture out(160, 96);
            bool got = false;
            for (int n = 0; n < 3 && !got; ++n) {
                EncodedFrame frame;
                bool produced = false;
                ASSERT_EQ(0, enc.Encode(src.View(), n, &frame, &produced));
                if (!produced) continue;
                std::vector<uint8_t> au;
                for (auto& p : frame.packs) au.insert(au.end(), p.data.begin(), p.data.end());
                ASSERT_EQ(0, dec.Send(au.data(), au.size(), frame.pts, true, false));
                got = dec.TakePicture(out.View(), nullptr);
            }
            ASSERT_TRUE(got) << "scale " << scale;
            SemiPlanar o = out.View();
            for (auto side : {std::make_pair(40, left), std::make_pair(120, right)}) {
                const int x = side.first, y = 48;
                SCOPED_TRACE("scale " + std::to_string(scale) + " x " + std::to_string(x));
                EXPECT_NEAR(o.y[y * o.yStride + x], side.second.y, 6);
                EXPECT_NEAR(o.vu[(y / 2) * o.vuStride + x], side.second.v, 6);
                EXPECT_NEAR(o.vu[(y / 2) * o.vuStride + x + 1], side.second.u, 6);
            }
        }
    }
}

// A fill reaches every pixel pair of the picture and nothing past it:
// widths odd and even, strides wider than the rows.
TEST(EnginePictures, FillCoversThePictureAndLeavesTheBytesBeyondIt) {
    struct Case {
        int width, height, stride;
    };
    const Case cases[] = {{2, 2, 2}, {16, 4, 32}, {17, 5, 24}, {33, 7, 48}, {1920, 9, 1920}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " stride " + std::to_string(c.stride));
        const int chromaRows = (c.height + 1) / 2;
        std::vector<uint8_t> luma(static_cast<size_t>(c.stride) * c.height + 16, 0xEE);
        std::vector<uint8_t> chroma(static_cast<size_t>(c.stride) * chromaRows + 16, 0xEE);
        SemiPlanar p;
        p.y = luma.data();
        p.vu = chroma.data();
        p.yStride = c.stride;
        p.vuStride = c.stride;
        p.width = c.width;
        p.height = c.height;
        FillPicture(p, 16, 128, 240);
        const int pairBytes = (c.width + 1) / 2 * 2;
        for (int r = 0; r < c.height; ++r)
            for (int x = 0; x < c.stride; ++x)
                ASSERT_EQ(luma[static_cast<size_t>(r) * c.stride + x], x < c.width ? 16 : 0xEE) << r << "," << x;
        for (int r = 0; r < chromaRows; ++r)
            for (int x = 0; x < c.stride; ++x) {
                const int want = x >= pairBytes ? 0xEE : (x % 2 == 0 ? 240 : 128);  // V, then U
                ASSERT_EQ(chroma[static_cast<size_t>(r) * c.stride + x], want) << r << "," << x;
            }
        for (size_t i = luma.size() - 16; i < luma.size(); ++i) ASSERT_EQ(luma[i], 0xEE);
        for (size_t i = chroma.size() - 16; i < chroma.size(); ++i) ASSERT_EQ(chroma[i], 0xEE);
    }
}

TEST(EngineEncoder, KeyFrameRequestGivesIdrWithParameterSets) {
    for (VideoCodec codec : {VideoCodec::kH264, VideoCodec::kH265}) {
        EncoderConfig cfg;
        cfg.codec = codec;
        cfg.width = 256;
        cfg.height = 144;
        cfg.gop = 100;
        VideoEncoder enc;
        ASSERT_EQ(0, enc.Open(cfg));
        OwnedPicture src(256, 144);
        TestPattern pattern;
        for (int n = 0; n < 6; ++n) {
            if (n == 4) enc.RequestKeyFrame();
            pattern.Draw(src.View(), n);
            EncodedFrame f;
            bool produced = false;
            ASSERT_EQ(0, enc.Encode(src.View(), n, &f, &produced));
            ASSERT_TRUE(produced);
            bool key = n == 0 || n == 4;
            EXPECT_EQ(key, f.keyFrame) << "frame " << n;
            ASSERT_FALSE(f.packs.empty());
            // A key access unit starts with the parameter set that receivers
            // look for behind the 4-byte start code.
            const auto& first = f.packs.front().data;
            ASSERT_GE(first.size(), 5u);
            EXPECT_EQ(0, first[0]);
            EXPECT_EQ(1, first[3]);
            if (key) {
                EXPECT_EQ(codec == VideoCodec::kH264 ? 0x67 : 0x40, first[4]);
            }
        }
    }
}

// What libx264 wrote into the stream about its settings is what the channel
// asked of it; an encoder opened again tells of its new settings.
TEST(EngineEncoder, SettingsAreLibx264sOwnAccountOfTheStream) {
    VideoEncoder enc;
    OwnedPicture src(256, 144);
    TestPattern().Draw(src.View(), 0);
    for (int gop : {12, 30}) {
        EncoderConfig cfg;
        cfg.width = 256;
        cfg.height = 144;
        cfg.gop = gop;
        cfg.bitRateKbps = 700;
        ASSERT_EQ(0, enc.Open(cfg));
        EXPECT_EQ("", enc.settings());
        EncodedFrame f;
        bool produced = false;
        ASSERT_EQ(0, enc.Encode(src.View(), 0, &f, &produced));
        ASSERT_TRUE(produced);
        const std::string s = enc.settings();
        EXPECT_EQ(0u, s.find("x264 - core ")) << s;
        EXPECT_NE(std::string::npos, s.find(" keyint=" + std::to_string(gop) + " ")) << s;
        EXPECT_NE(std::string::npos, s.find(" bitrate=700 ")) << s;
        EXPECT_NE(std::string::npos, s.find(" rc=cbr ")) << s;
        ASSERT_EQ(0, enc.Encode(src.View(), 1, &f, &produced));
        EXPECT_EQ(s, enc.settings());
    }
    EncoderConfig jpeg;
    jpeg.codec = VideoCodec::kJpeg;
    jpeg.width = 256;
    jpeg.height = 144;
    ASSERT_EQ(0, enc.Open(jpeg));
    EncodedFrame f;
    bool produced = false;
    ASSERT_EQ(0, enc.Encode(src.View(), 0, &f, &produced));
    EXPECT_EQ("", enc.settings());
}

// Noisy pictures make the bit budget bind; the stream then follows the
// configured rate, and fixed QP ignores it.
TEST(EngineEncoder, StillJpegPictureGivesTheSameBytesAndAChangeIsCoded) {
    EncoderConfig cfg;
    cfg.codec = VideoCodec::kJpeg;
    cfg.width = 320;
    cfg.height = 176;
    cfg.jpegQuality = 60;
    VideoEncoder enc;
    ASSERT_EQ(0, enc.Open(cfg));
    OwnedPicture pic(640, 352);  // scaled on the way in
    TestPattern().Draw(pic.View(), 7);
    auto code = [&](int64_t pts) {
        EncodedFrame frame;
        bool produced = false;
        EXPECT_EQ(0, enc.Encode(pic.View(), pts, &frame, &produced));
        EXPECT_TRUE(produced);
        EXPECT_EQ(pts, frame.pts);
        EXPECT_EQ(1u, frame.packs.size());
        return frame.packs.empty() ? std::vector<uint8_t>() : frame.packs[0].data;
    };
    std::vector<uint8_t> first = code(1);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first, code(2));
    enc.SetJpegQuality(20);
    std::vector<uint8_t> coarse = code(3);
    EXPECT_NE(first, coarse);
    EXPECT_EQ(coarse, code(4));
    TestPattern().Draw(pic.View(), 8);  // the counter cells change
    std::vector<uint8_t> next = code(5);
    EXPECT_NE(coarse, next);
    VideoDecoder dec;
    ASSERT_EQ(0, dec.Open(VideoCodec::kJpeg));
    ASSERT_EQ(0, dec.Send(next.data(), next.size(), 5, true, false));
    OwnedPicture out(320, 176);
    ASSERT_TRUE(dec.TakePicture(out.View(), nullptr));
    EXPECT_EQ(8, TestPattern::ReadCounter(out.View()));
}

// The first pack of one picture coded now, which must come out at once.
std::vector<uint8_t> CodeAtOnce(VideoEncoder& enc, OwnedPicture& pic, int64_t pts) {
    EncodedFrame frame;
    bool produced = false;
    EXPECT_EQ(0, enc.Encode(pic.View(), pts, &frame, &produced));
    EXPECT_TRUE(produced);
    return frame.packs.empty() ? std::vector<uint8_t>() : frame.packs[0].data;
}

// A JPEG encoder fed pictures of another size scales them with one scaler
// set up for the first picture and kept (libswscale's own cache never finds
// a full-range format equal and made one per picture), and what it codes is
// what a fresh encoder codes from the same picture.
TEST(EngineEncoder, JpegEncoderKeepsItsScalerAndCodesAsAFreshOne) {
    EncoderConfig cfg;
    cfg.codec = VideoCodec::kJpeg;
    cfg.width = 320;
    cfg.height = 176;
    cfg.jpegQuality = 70;
    VideoEncoder running;
    ASSERT_EQ(0, running.Open(cfg));
    OwnedPicture pic(640, 352);
    for (int n = 0; n < 5; ++n) {
        SCOPED_TRACE("picture " + std::to_string(n));
        TestPattern().Draw(pic.View(), n);  // a new picture each time: coded, not repeated
        const uint64_t before = ScalerSetups();
        const std::vector<uint8_t> got = CodeAtOnce(running, pic, n);
        EXPECT_EQ(ScalerSetups() - before, n == 0 ? 1u : 0u) << "one scaler, set up for the first picture";
        VideoEncoder fresh;
        ASSERT_EQ(0, fresh.Open(cfg));
        EXPECT_EQ(got, CodeAtOnce(fresh, pic, n));
    }
}

// A changed band of rows is scaled again from the top down to just past it,
// over the previous picture's scaled rows: the result is, byte for byte,
// what scaling the whole new picture gives, for shrinking and enlarging, a
// band at the top, in the middle, at the bottom, in the chroma alone. The
// whole picture scaled afterwards on the same thread is as before.
TEST(EngineScale, RescaledTopRowsGiveWhatTheWholePictureGives) {
    struct Case {
        const char* what;
        int sw, sh, dw, dh;
        int from, to;  // changed picture rows
        bool chromaOnly;
    } cases[] = {{"shrink 6:1, top band", 1920, 1080, 320, 180, 0, 40, false},
                 {"shrink 6:1, a window's rows", 1920, 1080, 320, 180, 100, 540, false},
                 {"shrink 6:1, one row", 1920, 1080, 320, 180, 611, 612, false},
                 {"shrink 6:1, chroma only", 1920, 1080, 320, 180, 300, 302, true},
                 {"shrink 6:1, last rows", 1920, 1080, 320, 180, 1000, 1080, false},
                 {"shrink 2:1", 640, 352, 320, 176, 33, 97, false},
                 {"enlarge", 320, 176, 640, 352, 10, 50, false}};
    auto bytes = [](OwnedPicture& p) {
        SemiPlanar v = p.View();
        std::vector<uint8_t> all;
        for (int r = 0; r < v.height; ++r) all.insert(all.end(), v.y + r * v.yStride, v.y + r * v.yStride + v.width);
        for (int r = 0; r < v.height / 2; ++r)
            all.insert(all.end(), v.vu + r * v.vuStride, v.vu + r * v.vuStride + v.width);
        return all;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OwnedPicture before(c.sw, c.sh), after(c.sw, c.sh);
        TestPattern().Draw(before.View(), 3);
        CopyPicture(before.View(), after.View());
        SemiPlanar a = after.View();
        for (int r = c.from; r < c.to; ++r)
            for (int x = 0; x < c.sw; ++x) {
                if (c.chromaOnly)
                    a.vu[(r / 2) * a.vuStride + x] = static_cast<uint8_t>(x * 7 + r);
                else
                    a.y[r * a.yStride + x] = static_cast<uint8_t>(x * 3 + r * 5);
            }
        OwnedPicture whole(c.dw, c.dh);
        ASSERT_TRUE(ScalePicture(after.View(), whole.View()));
        const std::vector<uint8_t> want = bytes(whole);

        std::vector<uint8_t> kept;
        int kw = 0, kh = 0, end = -1;
        SameAsKept(before.View(), &kept, &kw, &kh);
        EXPECT_FALSE(SameAsKept(after.View(), &kept, &kw, &kh, &end));
        EXPECT_EQ(end, c.chromaOnly ? std::min(c.sh, (c.to - 1) / 2 * 2 + 2) : c.to);
        OwnedPicture partial(c.dw, c.dh);
        ASSERT_TRUE(ScalePicture(before.View(), partial.View()));
        ASSERT_TRUE(ScalePictureTop(after.View(), partial.View(), end + ScaleReach(c.sh, c.dh)));
        EXPECT_TRUE(bytes(partial) == want) << "the partly rescaled picture differs from the whole one";

        OwnedPicture again(c.dw, c.dh);
        ASSERT_TRUE(ScalePicture(after.View(), again.View()));
        EXPECT_TRUE(bytes(again) == want) << "a whole picture after a partial one differs";
    }
}

// A still input is recognised before it is scaled; any changed row of the
// input, down to the last one of either plane, must still be coded afresh,
// giving what an encoder that never saw the earlier picture gives.
TEST(EngineEncoder, StillJpegInputChangedInOneRowIsCodedAfresh) {
    struct Row {
        const char* what;
        int width, height;  // of the input; the pictures are coded at 320x176
        bool chroma;
        bool last;  // the last bytes of the plane, else the first
        int rows;   // of the plane changed
    } rows[] = {{"luma, first row", 320, 176, false, false, 1},
                {"luma, last row", 320, 176, false, true, 1},
                {"chroma, first row", 320, 176, true, false, 1},
                {"chroma, last row", 320, 176, true, true, 1},
                {"luma, last rows, scaled", 640, 352, false, true, 8},
                {"chroma, last rows, scaled", 640, 352, true, true, 4}};
    EncoderConfig cfg;
    cfg.codec = VideoCodec::kJpeg;
    cfg.width = 320;
    cfg.height = 176;
    cfg.jpegQuality = 90;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        OwnedPicture pic(r.width, r.height);
        FillPicture(pic.View(), 60, 128, 128);
        VideoEncoder enc;
        ASSERT_EQ(0, enc.Open(cfg));
        const std::vector<uint8_t> before = CodeAtOnce(enc, pic, 1);
        ASSERT_FALSE(before.empty());
        ASSERT_EQ(before, CodeAtOnce(enc, pic, 2));
        // A block of rows of 8 bytes; a scaled picture needs more than
        // one row for the change to survive the scaling.
        SemiPlanar v = pic.View();
        const int planeRows = r.chroma ? r.height / 2 : r.height;
        for (int dy = 0; dy < r.rows; ++dy)
            for (int dx = 0; dx < 8; ++dx) {
                const int x = r.last ? r.width - 1 - dx : dx;
                const int y = r.last ? planeRows - 1 - dy : dy;
                if (r.chroma)
                    v.vu[static_cast<size_t>(y) * v.vuStride + x] = x % 2 ? 30 : 220;
                else
                    v.y[static_cast<size_t>(y) * v.yStride + x] = 230;
            }
        const std::vector<uint8_t> after = CodeAtOnce(enc, pic, 3);
        VideoEncoder fresh;
        ASSERT_EQ(0, fresh.Open(cfg));
        EXPECT_EQ(CodeAtOnce(fresh, pic, 3), after);
        EXPECT_NE(before, after);
    }
}

TEST(EngineEncoder, RateControlFollowsTheConfiguredBitRate) {
    struct Row {
        VideoCodec codec;
        RateControl rc;
        int kbps;
    } rows[] = {{VideoCodec::kH264, RateControl::kCbr, 300},
                {VideoCodec::kH264, RateControl::kCbr, 1200},
                {VideoCodec::kH264, RateControl::kVbr, 600},
                {VideoCodec::kH265, RateControl::kCbr, 600}};
    for (const Row& r : rows) {
        EncoderConfig cfg;
        cfg.codec = r.codec;
        cfg.width = 320;
        cfg.height = 240;
        cfg.frameRate = 30;
        cfg.gop = 30;
        cfg.rc = r.rc;
        cfg.bitRateKbps = r.kbps;
        VideoEncoder enc;
        ASSERT_EQ(0, enc.Open(cfg));
        OwnedPicture src(320, 240);
        uint32_t lcg = 5;
        size_t bytes = 0;
        const int frames = 60;
        for (int n = 0; n < frames; ++n) {
            SemiPlanar v = src.View();
            for (int y = 0; y < v.height; ++y) {
                uint8_t* row = v.y + y * v.yStride;
                for (int x = 0; x < v.width; ++x) {
                    lcg = lcg * 1664525u + 1013904223u;
                    row[x] = static_cast<uint8_t>(16 + (lcg >> 24) % 200);
                }
            }
            EncodedFrame f;
            bool produced = false;
            ASSERT_EQ(0, enc.Encode(v, n, &f, &produced));
            for (auto& p : f.packs) bytes += p.data.size();
        }
        double kbps = bytes * 8.0 / 1000.0 / (frames / 30.0);
        RecordProperty("kbps_" + std::to_string(r.kbps), static_cast<int>(kbps));
        EXPECT_GT(kbps, r.kbps * 0.5) << r.kbps;
        EXPECT_LT(kbps, r.kbps * 1.6) << r.kbps;
    }
}

TEST(EngineDecoder, CorruptAndTruncatedStreamsNeverCrash) {
    EncoderConfig cfg;
    cfg.width = 320;
    cfg.height = 240;
    VideoEncoder enc;
    ASSERT_EQ(0, enc.Open(cfg));
    OwnedPicture src(320, 240);
    TestPattern().Draw(src.View(), 1);
    EncodedFrame f;
    bool produced = false;
    ASSERT_EQ(0, enc.Encode(src.View(), 0, &f, &produced));
    std::vector<uint8_t> au;
    for (auto& p : f.packs) au.insert(au.end(), p.data.begin(), p.data.end());

    std::mt19937 rng(7);
    for (VideoCodec codec : {VideoCodec::kH264, VideoCodec::kH265, VideoCodec::kJpeg}) {
        VideoDecoder dec;
        ASSERT_EQ(0, dec.Open(codec));
        OwnedPicture out(320, 240);
        for (int round = 0; round < 30; ++round) {
            std::vector<uint8_t> bad = au;
            if (round % 3 == 0) bad.resize(bad.size() * (round + 1) / 40 + 1);
            for (int k = 0; k < 20; ++k) bad[rng() % bad.size()] = static_cast<uint8_t>(rng());
            dec.Send(bad.data(), bad.size(), round, round % 2 == 0, false);
            int64_t pts;
            while (dec.TakePicture(out.View(), &pts)) {
            }
        }
        std::vector<uint8_t> noise(5000);
        for (auto& b : noise) b = static_cast<uint8_t>(rng());
        dec.Send(noise.data(), noise.size(), 0, false, true);
        dec.Send(nullptr, 0, 0, true, false);
        SUCCEED();
    }
}

// Frequency by zero crossings of one channel.
double EstimateFrequency(const std::vector<int16_t>& mono, int rate) {
    int crossings = 0;
    for (size_t i = 1; i < mono.size(); ++i) {
        if ((mono[i - 1] < 0) != (mono[i] < 0)) ++crossings;
    }
    return crossings / 2.0 * rate / mono.size();
}

TEST(EngineAac, ToneSurvivesFaad2) {
    const int rate = 48000;
    AacEncoderEngine aac;
    ASSERT_EQ(0, aac.Open(rate, 2, 128000));
    ToneGenerator left(rate, 1000.0, 10000);
    std::vector<uint8_t> stream;
    std::vector<int16_t> mono(1024);
    std::vector<int16_t> interleaved(2048);
    for (int n = 0; n < 60; ++n) {
        left.Fill(mono.data(), mono.size());
        for (int i = 0; i < 1024; ++i) interleaved[2 * i] = interleaved[2 * i + 1] = mono[i];
        std::vector<uint8_t> out;
        ASSERT_EQ(0, aac.Encode(interleaved.data(), &out));
        if (!out.empty()) {
            EXPECT_EQ(0xFF, out[0]);
            EXPECT_EQ(0xF1, out[1]);
        }
        stream.insert(stream.end(), out.begin(), out.end());
    }
    ASSERT_GT(stream.size(), 1000u);

    NeAACDecHandle h = NeAACDecOpen();
    unsigned long srate = 0;
    unsigned char channels = 0;
    ASSERT_GE(NeAACDecInit(h, stream.data(), stream.size(), &srate, &channels), 0);
    EXPECT_EQ(static_cast<unsigned long>(rate), srate);
    EXPECT_EQ(2, channels);
    std::vector<int16_t> pcmLeft;
    size_t pos = 0;
    while (pos + 7 < stream.size()) {
        NeAACDecFrameInfo info;
        void* pcm = NeAACDecDecode(h, &info, stream.data() + pos, stream.size() - pos);
        if (info.bytesconsumed == 0) break;
        pos += info.bytesconsumed;
        if (info.error == 0 && pcm && info.samples > 0) {
            auto* s = static_cast<int16_t*>(pcm);
            for (unsigned long i = 0; i < info.samples; i += info.channels) pcmLeft.push_back(s[i]);
        }
    }
    NeAACDecClose(h);
    ASSERT_GT(pcmLeft.size(), 20000u);
    std::vector<int16_t> tail(pcmLeft.begin() + 4096, pcmLeft.end());
    EXPECT_NEAR(1000.0, EstimateFrequency(tail, rate), 15.0);
}

TEST(EngineResampler, KeepsToneFrequencyAcrossCalls) {
    Resampler rs;
    rs.Configure(44100, 48000);
    ToneGenerator tone(44100, 1000.0, 10000);
    std::vector<int16_t> in(940);
    std::vector<int16_t> all;
    for (int n = 0; n < 50; ++n) {
        tone.Fill(in.data(), in.size());
        std::vector<int16_t> out;
        rs.Process(in.data(), in.size(), &out);
        all.insert(all.end(), out.begin(), out.end());
    }
    EXPECT_NEAR(50 * 940 * 48000.0 / 44100.0, static_cast<double>(all.size()), 3.0);
    EXPECT_NEAR(1000.0, EstimateFrequency(all, 48000), 5.0);
}

}  // namespace

// Senders hand the decoder one NAL unit at a time; a picture encoded as
// several slices must still come out once, whole, and equal to the picture
// decoded from its complete access unit.
TEST(EngineDecoder, SlicesSentOneByOneMakeOneWholePicture) {
    const std::string made = box::testing::RunTool({"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                                    "testsrc=size=320x240:rate=25", "-frames:v", "6", "-c:v", "libx264",
                                                    "-x264-params", "slices=4:aud=1:bframes=0", "-f", "h264", "-"},
                                                   0, box::testing::ToolStderr::kDiscarded)
                                 .output;
    const std::vector<uint8_t> es(made.begin(), made.end());
    ASSERT_GT(es.size(), 1000u) << "ffmpeg made no stream";

    // NAL units (with their start codes), grouped into pictures at each
    // access-unit delimiter.
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 < es.size(); ++i)
        if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1) starts.push_back(i > 0 && es[i - 1] == 0 ? i - 1 : i);
    starts.push_back(es.size());
    std::vector<std::vector<std::vector<uint8_t>>> pictures;
    for (size_t k = 0; k + 1 < starts.size(); ++k) {
        std::vector<uint8_t> nal(es.begin() + starts[k], es.begin() + starts[k + 1]);
        size_t h = nal[2] == 1 ? 3 : 4;
        if ((nal[h] & 0x1F) == 9 || pictures.empty()) pictures.emplace_back();
        pictures.back().push_back(nal);
    }
    ASSERT_EQ(pictures.size(), 6u);

    VideoDecoder pieces, whole;
    ASSERT_EQ(0, pieces.Open(VideoCodec::kH264));
    ASSERT_EQ(0, whole.Open(VideoCodec::kH264));
    OwnedPicture a(320, 240), b(320, 240);
    for (size_t p = 0; p < pictures.size(); ++p) {
        int slices = 0;
        std::vector<uint8_t> au;
        for (auto& nal : pictures[p]) {
            size_t h = nal[2] == 1 ? 3 : 4;
            int type = nal[h] & 0x1F;
            if (type == 1 || type == 5) ++slices;
            au.insert(au.end(), nal.begin(), nal.end());
            ASSERT_EQ(0, pieces.Send(nal.data(), nal.size(), static_cast<int64_t>(p), true, false));
        }
        EXPECT_EQ(slices, 4) << "picture " << p;
        ASSERT_EQ(0, whole.Send(au.data(), au.size(), static_cast<int64_t>(p), true, false));
        int64_t ptsA = -1, ptsB = -1;
        ASSERT_TRUE(pieces.TakePicture(a.View(), &ptsA)) << "picture " << p;
        ASSERT_TRUE(whole.TakePicture(b.View(), &ptsB));
        EXPECT_FALSE(pieces.TakePicture(a.View(), &ptsA)) << "one picture per access unit";
        EXPECT_EQ(ptsB, static_cast<int64_t>(p));
        for (int y = 0; y < 240; ++y)
            ASSERT_EQ(0, memcmp(a.View().y + y * a.View().yStride, b.View().y + y * b.View().yStride, 320))
                << "picture " << p << " row " << y;
    }
}
