// The receive paths of a signal source: frame-rate estimate and frame
// pattern, parameter sets, decode budget and decoder feed for video; ADTS
// header, faad2 decoding and piece sizes for audio.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "box_clock.h"
#include "shell/global.h"
#include "sim_registers.h"
#include "compositor/hi_lowlatency.h"
#include "tests/players_fixture.h"
#include "players/signalsource.h"
#include "players/signalsource_engine.h"

using namespace players_test;

namespace {

struct Piece {
    unsigned len;
    int split;
    int mixchn;
    std::vector<int16_t> pcm;
};

// Collects what reaches the audio output while alive.
class AudioTap {
public:
    AudioTap() {
        ss_engine::SetAudioSendHook([this](int, const void* pcm, unsigned len, uint64_t, int split, int mixchn) {
            const int16_t* s = static_cast<const int16_t*>(pcm);
            pieces.push_back({len, split, mixchn, std::vector<int16_t>(s, s + len / 2)});
            return 0;
        });
    }
    ~AudioTap() { ss_engine::SetAudioSendHook(nullptr); }
    std::vector<Piece> pieces;
};

std::vector<uint8_t> Nal(uint8_t header, size_t len) {
    std::vector<uint8_t> v(len, 0x5A);
    v[0] = 0;
    v[1] = 0;
    v[2] = 0;
    v[3] = 1;
    v[4] = header;
    return v;
}

class ReceiveTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        g_compositor.Reset();
        for (int i = 0; i < 16; ++i) {
            g_shell.gSignalPri[i] = i;
            g_shell.gStreamFrameRate[i] = 60;
        }
        g_shell.gbEnKvmMode = 0;
        g_shell.gbAoEnAdjust = 0;
        g_shell.gbAudioLoop = 0;
        g_shell.gbAoDelayAdjust = 0;
        g_shell.gbAudioMixRun = 0;
    }
    // A source that never decodes: the estimate and pattern run, the frames
    // go nowhere.
    std::unique_ptr<SignalSource> RelayOnlySource() {
        auto s = std::make_unique<SignalSource>(static_cast<unsigned>(-100));
        s->b_video_ = 1;
        s->b_first_estimate_ = 1;
        return s;
    }
};

TEST_F(ReceiveTest, FramePatternMarksTheRateSpreadOverSixtySlots) {
    SignalSource s(0);
    struct Row {
        int rate;
        int marked;
        int step;  // every step-th slot, 0 when irregular
    } rows[] = {{60, 60, 1}, {30, 30, 2}, {10, 10, 6}, {25, 25, 0}, {20, 20, 3}};
    for (const Row& r : rows) {
        s.BuildSlotMap(r.rate);
        int marked = 0;
        for (int i = 0; i < 60; ++i) marked += s.slot_map_[i];
        EXPECT_EQ(r.marked, marked) << r.rate;
        EXPECT_EQ(1, s.slot_map_[0]) << r.rate;
        if (r.step) {
            for (int i = 0; i < 60; ++i) EXPECT_EQ(i % r.step == 0, s.slot_map_[i] == 1) << r.rate << " slot " << i;
        }
    }
}

TEST_F(ReceiveTest, FrameRateEstimateFromTimeStamps) {
    struct Row {
        unsigned long long step;
        int frames;
        int fps;
    } rows[] = {{40, 4, 25}, {200, 4, 10}, {1, 4, 60}, {16, 4, 60}, {33, 4, 30}};
    for (const Row& r : rows) {
        auto s = RelayOnlySource();
        std::vector<uint8_t> f = Nal(0x41, 800);
        for (int i = 0; i < r.frames; ++i) s->media()->on_video(VIDEO_H264, 0, 0, f.data(), 800, 1000 + i * r.step, -100);
        EXPECT_EQ(r.fps, s->fps_) << "step " << r.step;
        EXPECT_EQ(0, s->b_first_estimate_);
    }
    // Time stamps that do not grow count for nothing.
    auto s = RelayOnlySource();
    std::vector<uint8_t> f = Nal(0x41, 800);
    for (int i = 0; i < 10; ++i) s->media()->on_video(VIDEO_H264, 0, 0, f.data(), 800, 500, -100);
    EXPECT_EQ(60, s->fps_);
    EXPECT_EQ(0, s->rate_cnt_);
}

TEST_F(ReceiveTest, ParameterSetsAreHeldByTypeNotBySize) {
    auto s = RelayOnlySource();
    std::vector<uint8_t> sps = Nal(0x67, 50), pps = Nal(0x68, 20), sei = Nal(0x06, 30);
    std::vector<uint8_t> tinyP = Nal(0x41, 20), p61 = Nal(0x61, 50), idr = Nal(0x65, 3000);
    s->media()->on_video(VIDEO_H264, 0, 0, sps.data(), 50, 1, -100);
    EXPECT_EQ(50, s->prefix_len_);
    s->media()->on_video(VIDEO_H264, 0, 0, pps.data(), 20, 2, -100);
    s->media()->on_video(VIDEO_H264, 0, 0, sei.data(), 30, 3, -100);
    EXPECT_EQ(100, s->prefix_len_);
    EXPECT_EQ(0, std::memcmp(s->prefix_, sps.data(), 50));
    // A picture, however small, goes out at once and takes the prefix along.
    s->media()->on_video(VIDEO_H264, 0, 0, tinyP.data(), 20, 4, -100);
    EXPECT_EQ(0, s->prefix_len_);
    s->media()->on_video(VIDEO_H264, 0, 0, p61.data(), 50, 5, -100);
    EXPECT_EQ(0, s->prefix_len_);
    // H.265 parameter sets by their own NAL types (VPS 32, SPS 33).
    std::vector<uint8_t> vps = Nal(0x40, 24), hsps = Nal(0x42, 60), hslice = Nal(0x02, 40);
    s->media()->on_video(VIDEO_H265, 0, 0, vps.data(), 24, 6, -100);
    s->media()->on_video(VIDEO_H265, 0, 0, hsps.data(), 60, 7, -100);
    EXPECT_EQ(84, s->prefix_len_);
    s->media()->on_video(VIDEO_H265, 0, 0, hslice.data(), 40, 8, -100);
    EXPECT_EQ(0, s->prefix_len_);
    // Units that would overflow the prefix buffer go on their own.
    for (int i = 0; i < 20; ++i) s->media()->on_video(VIDEO_H264, 0, 0, sei.data(), 30, 10 + i, -100);
    std::vector<uint8_t> big = Nal(0x06, 800);
    EXPECT_EQ(600, s->prefix_len_);
    s->media()->on_video(VIDEO_H264, 0, 0, big.data(), 800, 40, -100);
    EXPECT_EQ(0, s->prefix_len_) << "the unit that does not fit is sent with the prefix in front";
    s->media()->on_video(VIDEO_H264, 0, 0, big.data(), 800, 41, -100);
    EXPECT_EQ(800, s->prefix_len_);
    // Key state follows the H.264 NAL type.
    s->media()->on_video(VIDEO_H264, 0, 0, idr.data(), 3000, 50, -100);
    EXPECT_EQ(1, s->b_key_);
    s->media()->on_video(VIDEO_H264, 0, 0, tinyP.data(), 20, 51, -100);
    EXPECT_EQ(0, s->b_key_);
    // Short or start-code-less data is never read past its end.
    uint8_t three[3] = {0, 0, 1};
    s->media()->on_video(VIDEO_H264, 0, 0, three, 3, 60, -100);
    EXPECT_EQ(0, s->prefix_len_);
}

TEST_F(ReceiveTest, DecodeBudgetDropsLowerPriorityChannelsFirst) {
    // Channels 0 and 1 above channel 2; 1080p pictures at 60 and 80 fps.
    g_shell.gSignalPri[0] = 0;
    g_shell.gSignalPri[1] = 1;
    g_shell.gSignalPri[2] = 2;
    g_shell.gStreamFrameRate[0] = 140;
    g_compositor.gdVdecPicNum[0] = 1.0;
    g_shell.gStreamFrameRate[1] = 140;
    g_compositor.gdVdecPicNum[1] = 1.0;
    g_shell.gStreamFrameRate[2] = 30;
    g_compositor.gdVdecPicNum[2] = 0.5;
    struct Row {
        unsigned chn;
        int shown;
        bool key;
        bool dropped;
    } rows[] = {
        {0, 0, false, false},  // 140 below the budget
        {1, 0, false, true},   // 280 reaches it
        {2, 0, true, true},    // hidden: nothing
        {2, 1, true, false},   // shown: key frames still
        {2, 1, false, true},
        {20, 0, false, false},  // no table entry
    };
    for (const Row& r : rows) {
        if (r.chn < 16) g_compositor.vdec_win_num[r.chn] = r.shown;
        EXPECT_EQ(r.dropped, DecodeBudgetExceeded(r.chn, r.key)) << r.chn << " shown " << r.shown << " key " << r.key;
    }
    g_shell.gVdecChnMax = 1;  // only the first priority entry counts
    EXPECT_FALSE(DecodeBudgetExceeded(2, false));
}

TEST_F(ReceiveTest, VideoFromThePlayerIsDecodedWithSlotAndRateInTheStamp) {
    std::string file = root_.path() + "/v.h264";
    ASSERT_TRUE(RunTool({"/usr/bin/ffmpeg", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-frames:v", "8",
                     "-c:v", "libx264", "-bf", "0", "-g", "8", "-pix_fmt", "yuv420p", "-f", "h264", file}));
    std::vector<std::vector<uint8_t>> units = SplitAnnexB(ReadAll(file));
    ASSERT_GE(units.size(), 10u);
    CreateDecoder(0, 320, 240, VIDEO_MODE_FRAME);
    SignalSource s(0);
    ASSERT_EQ(1, s.PlayNetStream("", "pte"));
    s.b_video_ = 1;
    unsigned long long pts = 0;
    int pictures = 0;
    for (auto& u : units) {
        int nal = u[4] & 0x1F;
        s.media()->on_video(VIDEO_H264, 320, 240, u.data(), static_cast<unsigned>(u.size()), pts, 0);
        if (nal == 1 || nal == 5) pts += 40;
    }
    std::vector<HI_U64> stamps;
    pictures = DrainPictures(0, 2000, &stamps);
    EXPECT_GE(pictures, 6);
    EXPECT_EQ(25, s.fps_);
    EXPECT_EQ(101, s.video_type_);
    for (HI_U64 st : stamps) {
        unsigned slot = st & 0xFFFF, rate = (st >> 16) & 0xFFFF;
        EXPECT_LT(slot, 60u);
        EXPECT_TRUE(rate == 60 || rate == 25) << rate;
    }
    // A frame of the same size and type re-creates nothing; H.265 is never decoded.
    VDEC_CHN_STAT_S before{};
    HI_MPI_VDEC_Query(0, &before);
    std::vector<uint8_t> h265 = Nal(0x02, 500);
    EXPECT_EQ(1, s.DecodeVideo(h265.data(), 500, 0, 0, VIDEO_H265, 320, 240));
    VDEC_CHN_STAT_S after{};
    HI_MPI_VDEC_Query(0, &after);
    EXPECT_EQ(before.u32RecvStreamFrames, after.u32RecvStreamFrames);
    EXPECT_EQ(1, s.CloseNetStream(""));
    after = {};
    HI_MPI_VDEC_Query(0, &after);
    EXPECT_EQ(HI_FALSE, after.bStartRecvStream);
}

TEST_F(ReceiveTest, AudioOnlyAndRelayOnlySourcesNeverTouchADecoder) {
    CreateDecoder(3, 320, 240, VIDEO_MODE_FRAME);
    SignalSource video(3);
    ASSERT_EQ(1, video.PlayNetStream("", "pte"));
    {
        // The same channel number, audio only: opening and closing it leaves
        // the video signal's decoder running.
        SignalSource audio(3);
        audio.protocol_ = "audio";
        EXPECT_EQ(0, audio.PlayNetStream("udp://224.168.3.9", "audio")) << "no port: refused";
        EXPECT_EQ(1, audio.CloseNetStream(""));
        EXPECT_EQ(1, audio.CloseNetStream("rtsp"));
    }
    VDEC_CHN_STAT_S st{};
    HI_MPI_VDEC_Query(3, &st);
    EXPECT_EQ(HI_TRUE, st.bStartRecvStream);
    // Unknown protocols and refused URLs report failure and keep the source closed.
    SignalSource other(4);
    EXPECT_EQ(0, other.PlayNetStream("x", "ftp"));
    EXPECT_EQ(1, other.b_closed_);
    EXPECT_EQ(0, other.PlayNetStream("rtp://10.0.0.1:5000", "rtp"));
    EXPECT_EQ(0, other.PlayNetStream("rtp://@:0", "rtp"));
    EXPECT_EQ(0, other.PlayNetStream("tcp://224.168.3.9:5000@0", "multicast"));
    EXPECT_EQ(1, other.b_closed_);
    other.protocol_ = "pte";
    EXPECT_EQ(1, other.PlayNetStream("", ""));
    EXPECT_EQ(0, other.b_closed_);
}

TEST_F(ReceiveTest, WindowMapKeepsOneEntryPerOutputChannel) {
    SignalSource s(1);
    hiRECT_S r = {0, 0, 960, 540};
    EXPECT_EQ(1, s.OpenWindow(5, r, 0));
    EXPECT_EQ(1, s.OpenWindow(5, r, 1));
    EXPECT_EQ(1, s.OpenWindow(6, r, 2)) << "a crop never adds a window";
    auto m = s.GetVoChnVector();
    ASSERT_EQ(1u, m.size());
    EXPECT_EQ(0u, m[5]);
    EXPECT_EQ(1, s.CloseWindow(9));
    EXPECT_EQ(1, s.CloseWindow(5));
    EXPECT_TRUE(s.GetVoChnVector().empty());
}

TEST_F(ReceiveTest, AdtsHeaderBytes) {
    struct Row {
        unsigned len;
        int rate;
        int channels;
        uint8_t header[7];
    } rows[] = {
        {300, 48000, 2, {0xFF, 0xF1, 0x4C, 0x80, 0x26, 0x7F, 0xFC}},
        {300, 8000, 2, {0xFF, 0xF1, 0x6C, 0x80, 0x26, 0x7F, 0xFC}},
        {300, 44100, 1, {0xFF, 0xF1, 0x50, 0x40, 0x26, 0x7F, 0xFC}},
        {300, 12345, 2, {0xFF, 0xF1, 0x4C, 0x80, 0x26, 0x7F, 0xFC}},
        {5000, 48000, 2, {0xFF, 0xF1, 0x4C, 0x82, 0x71, 0xFF, 0xFC}},
    };
    for (const Row& r : rows) {
        std::vector<uint8_t> in(r.len, 0xAB), out(r.len + 10);
        unsigned len = r.len;
        EXPECT_EQ(1, SignalSource::AddAdtsHead(in.data(), out.data(), len, r.rate, r.channels));
        EXPECT_EQ(r.len + 7, len);
        EXPECT_EQ(0, std::memcmp(out.data(), r.header, 7)) << r.rate << " " << r.len;
        EXPECT_EQ(0, std::memcmp(out.data() + 7, in.data(), r.len));
    }
}

TEST_F(ReceiveTest, PcmIsHandedOnInPiecesOfTheChannelLayout) {
    struct Row {
        int type;
        unsigned len;
        int rate;
        int channels;
        std::vector<unsigned> pieces;
        int split;
    } rows[] = {
        {AUDIO_PCMA, 160, 8000, 1, {320}, 0},
        {AUDIO_PCM, 4096, 0, 2, {4096}, 1},       // rate 0: 48 kHz, count 0
        {AUDIO_PCM, 2000, 0, 2, {2000}, 0},
        {AUDIO_PCM, 5000, 48000, 1, {2048, 2048, 904}, 0},
        {AUDIO_PCM, 9000, 48000, 2, {4096, 4096, 808}, 1},
    };
    for (const Row& r : rows) {
        AudioTap tap;
        SignalSource s(0);
        s.b_audio_ = 1;
        s.mix_chn_ = 2;
        std::vector<uint8_t> data(r.len, 0xD5);
        s.media()->on_audio(r.type, r.rate, r.channels, data.data(), r.len, 0, 0);
        ASSERT_EQ(r.pieces.size(), tap.pieces.size()) << r.type << " " << r.len;
        for (size_t i = 0; i < r.pieces.size(); ++i) {
            EXPECT_EQ(r.pieces[i], tap.pieces[i].len);
            EXPECT_EQ(r.split, tap.pieces[i].split);
            EXPECT_EQ(2, tap.pieces[i].mixchn);
        }
        if (r.type == AUDIO_PCMA) {
            EXPECT_EQ(8, tap.pieces[0].pcm[0]) << "A-law 0xD5 is +8";
        }
        EXPECT_EQ(1, s.GetAudioInfo().status);
        EXPECT_EQ(r.type, s.GetAudioInfo().type);
        EXPECT_EQ(r.rate > 0 ? r.rate : 48000, s.GetAudioInfo().sample);
    }
}

TEST_F(ReceiveTest, AudioOffOrLoopOutLeavesTheOutputAlone) {
    AudioTap tap;
    SignalSource s(0);
    std::vector<uint8_t> data(320, 0xD5);
    s.media()->on_audio(AUDIO_PCMA, 8000, 1, data.data(), 320, 0, 0);
    s.media()->on_loopaudio(AUDIO_PCMA, 8000, 1, data.data(), 320, 0, 0);
    EXPECT_TRUE(tap.pieces.empty());
    EXPECT_EQ(0, s.GetAudioInfo().status);
    s.b_audio_ = 1;
    g_shell.gbAudioLoop = 1;
    s.media()->on_audio(AUDIO_PCMA, 8000, 1, data.data(), 320, 0, 0);
    g_shell.gbAudioLoop = 0;
    EXPECT_TRUE(tap.pieces.empty());
    EXPECT_EQ(0, s.GetAudioInfo().sample);
}

TEST_F(ReceiveTest, AacFromFfmpegIsDecodedByFaad2IntoPlanarStereo) {
    std::string file = root_.path() + "/a.aac";
    ASSERT_TRUE(RunTool({"/usr/bin/ffmpeg", "-y", "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000", "-t",
                     "0.5", "-ac", "2", "-c:a", "aac", "-f", "adts", file}));
    std::vector<uint8_t> all = ReadAll(file);
    ASSERT_GT(all.size(), 100u);
    AudioTap tap;
    SignalSource s(0);
    s.b_audio_ = 1;
    int frames = 0;
    for (size_t at = 0; at + 7 <= all.size();) {
        ASSERT_EQ(0xFF, all[at]);
        unsigned flen = ((all[at + 3] & 3u) << 11) | (all[at + 4] << 3) | (all[at + 5] >> 5);
        unsigned hlen = (all[at + 1] & 1) ? 7 : 9;
        ASSERT_GT(flen, hlen);
        ASSERT_LE(at + flen, all.size());
        // The client library hands raw access units without the header.
        s.media()->on_audio(AUDIO_AAC, 48000, 2, all.data() + at + hlen, flen - hlen, static_cast<unsigned>(frames), 0);
        at += flen;
        ++frames;
    }
    ASSERT_GE(frames, 20);
    ASSERT_GE(tap.pieces.size(), static_cast<size_t>(frames - 2));
    double energy = 0;
    for (const Piece& p : tap.pieces) {
        EXPECT_EQ(4096u, p.len);
        EXPECT_EQ(1, p.split);
        // Planar: the left half matches the right half for this mono tone
        // (up to the coder's rounding); interleaved samples would not.
        int off = 0;
        for (int i = 0; i < 1024; ++i) off = std::max(off, std::abs(p.pcm[i] - p.pcm[1024 + i]));
        EXPECT_LE(off, 64);
        for (int16_t v : p.pcm) energy += std::abs(static_cast<double>(v));
    }
    EXPECT_GT(energy / (tap.pieces.size() * 2048.0), 100.0) << "a tone, not silence";
}

TEST_F(ReceiveTest, AudioClockFollowsTheMeasuredArrivalRate) {
    box::FakeClock clock;
    box::SetClock(&clock);
    g_shell.gbAoEnAdjust = 1;
    struct Row {
        int64_t elapsedMs;
        uint32_t expect;
    } rows[] = {
        {89472, 0x3254E7},  // 4194 frames of 1024 samples at exactly 48 kHz
        {85000, static_cast<uint32_t>((4194000ull * 1024 / 85000) * 3298535ll / 48000)},
        {95000, 0x3254E7},  // implausible: back to nominal
    };
    for (const Row& r : rows) {
        platform::ClearRegisters();
        AudioTap tap;
        SignalSource s(0);
        s.b_audio_ = 1;
        uint8_t pcm[8] = {};
        s.media()->on_audio(AUDIO_PCM, 48000, 2, pcm, sizeof pcm, 0, 0);  // starts the measurement
        for (int i = 0; i < 4193; ++i) {
            clock.Advance(r.elapsedMs / 4194);
            s.media()->on_audio(AUDIO_PCM, 48000, 2, pcm, sizeof pcm, 0, 0);
        }
        EXPECT_EQ(0u, platform::PeekRegister(0x13140140)) << "not yet";
        clock.Advance(r.elapsedMs - (r.elapsedMs / 4194) * 4193);
        s.media()->on_audio(AUDIO_PCM, 48000, 2, pcm, sizeof pcm, 0, 0);
        EXPECT_EQ(r.expect, platform::PeekRegister(0x13140140)) << r.elapsedMs;
        EXPECT_EQ(r.expect, platform::PeekRegister(0x13140150)) << r.elapsedMs;
        EXPECT_EQ(0, s.ao_start_.tv_sec) << "the next frame starts a new measurement";
    }
    g_shell.gbAoEnAdjust = 0;
    box::SetClock(nullptr);
}

}  // namespace
