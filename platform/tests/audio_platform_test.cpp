// Audio input, output and the AAC encoder through the platform's calls;
// faad2 (the decoder the system's players use) judges the AAC.

#include <neaacdec.h>
#include <sys/select.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "aacenc.h"
#include "mpi_adec.h"
#include "mpi_aenc.h"
#include "mpi_ai.h"
#include "mpi_ao.h"
#include "mpi_sys.h"
#include "mpp_codec_engine.h"
#include "mpp_core.h"
#include "sample_comm_codec.h"

namespace {

AIO_ATTR_S Attr(AUDIO_SAMPLE_RATE_E rate, HI_U32 frameSamples = 1024) {
    AIO_ATTR_S a{};
    a.enSamplerate = rate;
    a.enBitwidth = AUDIO_BIT_WIDTH_16;
    a.enWorkmode = AIO_MODE_I2S_MASTER;
    a.enSoundmode = AUDIO_SOUND_MODE_MONO;
    a.u32EXFlag = 1;
    a.u32FrmNum = 300;
    a.u32PtNumPerFrm = frameSamples;
    a.u32ChnCnt = 2;
    a.u32ClkChnCnt = 2;
    return a;
}

double Frequency(const std::vector<HI_S16>& s, int rate) {
    int crossings = 0;
    for (size_t i = 1; i < s.size(); ++i) {
        if ((s[i - 1] < 0) != (s[i] < 0)) ++crossings;
    }
    return s.empty() ? 0.0 : crossings / 2.0 * rate / s.size();
}

int Peak(const std::vector<HI_S16>& s) {
    int peak = 0;
    for (HI_S16 v : s) peak = std::max(peak, std::abs(static_cast<int>(v)));
    return peak;
}

// Polls `done` until it holds or `limit` passes; the output threads run in
// real time, so a loaded machine may take longer than the nominal pace.
template <typename Done>
bool WaitUntil(Done done, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class AudioTest : public ::testing::Test {
protected:
    void SetUp() override { mpp::ResetPlatform(); }
    void TearDown() override { mpp::ResetPlatform(); }
};

TEST_F(AudioTest, CapturedToneEncodesToAacThatFaad2Decodes) {
    AIO_ATTR_S attr = Attr(AUDIO_SAMPLE_RATE_48000);
    platform::SetAiTone(0, 0, 1000.0, 9000);
    platform::SetAiTone(0, 1, 1000.0, 9000);
    ASSERT_EQ(HI_SUCCESS, SAMPLE_COMM_AUDIO_StartAi(0, 2, &attr, AUDIO_SAMPLE_RATE_BUTT, HI_FALSE, nullptr, 0));
    for (AI_CHN c = 0; c < 2; ++c) {
        AI_CHN_PARAM_S p{};
        ASSERT_EQ(HI_SUCCESS, HI_MPI_AI_GetChnParam(0, c, &p));
        p.u32UsrFrmDepth = 1;
        ASSERT_EQ(HI_SUCCESS, HI_MPI_AI_SetChnParam(0, c, &p));
    }

    AACENC_CONFIG cfg;
    ASSERT_EQ(0, AACInitGetDefaultConfig(&cfg));
    cfg.sampleRate = 48000;
    cfg.bitRate = 128000;
    cfg.nChannelsIn = 2;
    cfg.nChannelsOut = 2;
    ASSERT_EQ(0, AACCheckConfig(&cfg));
    AAC_ENCODER_S* enc = nullptr;
    ASSERT_EQ(0, AACEncoderOpen(&enc, &cfg));

    int fd0 = HI_MPI_AI_GetFd(0, 0);
    int fd1 = HI_MPI_AI_GetFd(0, 1);
    ASSERT_GE(fd0, 0);
    ASSERT_GE(fd1, 0);
    std::vector<uint8_t> aac;
    std::vector<HI_S16> interleaved(2048);
    std::vector<uint8_t> out(AAC_MAX_FRAME_BYTES);
    for (int n = 0; n < 30; ++n) {
        // The descriptors wake the reader as the frames arrive.
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd0, &set);
        FD_SET(fd1, &set);
        timeval tv{1, 0};
        ASSERT_GT(select(std::max(fd0, fd1) + 1, &set, nullptr, nullptr, &tv), 0);
        AUDIO_FRAME_S left{};
        AUDIO_FRAME_S right{};
        ASSERT_EQ(HI_SUCCESS, HI_MPI_AI_GetFrame(0, 0, &left, nullptr, 500));
        ASSERT_EQ(HI_SUCCESS, HI_MPI_AI_GetFrame(0, 1, &right, nullptr, 500));
        ASSERT_EQ(2048u, left.u32Len);
        ASSERT_EQ(2048u, right.u32Len);
        const auto* l = static_cast<const HI_S16*>(left.pVirAddr[0]);
        const auto* r = static_cast<const HI_S16*>(right.pVirAddr[0]);
        for (int i = 0; i < 1024; ++i) {
            interleaved[2 * i] = l[i];
            interleaved[2 * i + 1] = r[i];
        }
        EXPECT_EQ(HI_SUCCESS, HI_MPI_AI_ReleaseFrame(0, 0, &left, nullptr));
        EXPECT_EQ(HI_SUCCESS, HI_MPI_AI_ReleaseFrame(0, 1, &right, nullptr));
        HI_S32 len = 0;
        ASSERT_EQ(0, AACEncoderFrame(enc, interleaved.data(), out.data(), &len));
        aac.insert(aac.end(), out.begin(), out.begin() + len);
    }
    EXPECT_EQ(0, AACEncoderClose(enc));
    EXPECT_EQ(HI_SUCCESS, SAMPLE_COMM_AUDIO_StopAi(0, 2, HI_FALSE, HI_FALSE));

    NeAACDecHandle h = NeAACDecOpen();
    unsigned long rate = 0;
    unsigned char channels = 0;
    ASSERT_GE(NeAACDecInit(h, aac.data(), aac.size(), &rate, &channels), 0);
    EXPECT_EQ(48000u, rate);
    EXPECT_EQ(2, channels);
    std::vector<HI_S16> pcm;
    size_t pos = 0;
    while (pos < aac.size()) {
        NeAACDecFrameInfo info;
        void* samples = NeAACDecDecode(h, &info, aac.data() + pos, aac.size() - pos);
        if (info.bytesconsumed == 0) break;
        pos += info.bytesconsumed;
        if (info.error == 0 && samples) {
            auto* s = static_cast<HI_S16*>(samples);
            for (unsigned long i = 0; i < info.samples; i += info.channels) pcm.push_back(s[i]);
        }
    }
    NeAACDecClose(h);
    ASSERT_GT(pcm.size(), 20000u);
    std::vector<HI_S16> tail(pcm.begin() + 4096, pcm.end());
    EXPECT_NEAR(1000.0, Frequency(tail, 48000), 15.0);
}

TEST_F(AudioTest, AacConfigRefusesWhatTheEncoderCannotDo) {
    AACENC_CONFIG cfg;
    ASSERT_EQ(0, AACInitGetDefaultConfig(&cfg));
    struct Row {
        void (*change)(AACENC_CONFIG&);
        bool ok;
    } rows[] = {
        {[](AACENC_CONFIG&) {}, true},
        {[](AACENC_CONFIG& c) { c.sampleRate = 96000; }, false},
        {[](AACENC_CONFIG& c) { c.coderFormat = EAACPLUS; }, false},
        {[](AACENC_CONFIG& c) { c.bitsPerSample = 24; }, false},
        {[](AACENC_CONFIG& c) { c.nChannelsIn = 3; }, false},
        {[](AACENC_CONFIG& c) { c.sampleRate = 44100; }, true},
    };
    for (const Row& r : rows) {
        AACENC_CONFIG c = cfg;
        r.change(c);
        EXPECT_EQ(r.ok, AACCheckConfig(&c) == 0);
        AAC_ENCODER_S* enc = nullptr;
        EXPECT_EQ(r.ok, AACEncoderOpen(&enc, &c) == 0);
        EXPECT_EQ(r.ok, enc != nullptr);
        if (enc) AACEncoderClose(enc);
    }
    HI_S32 len = 7;
    EXPECT_NE(0, AACEncoderFrame(nullptr, nullptr, nullptr, &len));
    EXPECT_EQ(0, len);
}

TEST_F(AudioTest, OutputPlaysInRealTimeWithBusyCountVolumeAndMute) {
    AIO_ATTR_S attr = Attr(AUDIO_SAMPLE_RATE_48000);
    ASSERT_EQ(HI_SUCCESS, SAMPLE_COMM_AUDIO_StartAo(2, 2, &attr, AUDIO_SAMPLE_RATE_BUTT, HI_FALSE, nullptr, 0));
    platform::codec::ToneGenerator tone(48000, 500.0, 10000);
    std::vector<HI_S16> buf(1024);
    auto send = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            tone.Fill(buf.data(), buf.size());
            AUDIO_FRAME_S f{};
            f.enBitwidth = AUDIO_BIT_WIDTH_16;
            f.enSoundmode = AUDIO_SOUND_MODE_MONO;
            f.pVirAddr[0] = buf.data();
            f.u32Len = 2048;
            ASSERT_EQ(HI_SUCCESS, HI_MPI_AO_SendFrame(2, 0, &f, 0));
        }
    };
    send(20);
    AO_CHN_STATE_S st{};
    ASSERT_EQ(HI_SUCCESS, HI_MPI_AO_QueryChnStat(2, 0, &st));
    EXPECT_EQ(300u, st.u32ChnTotalNum);
    // Frames queue faster than they play: most are still waiting.
    EXPECT_GE(st.u32ChnBusyNum, 1u);
    EXPECT_LE(st.u32ChnBusyNum, 20u);
    EXPECT_EQ(st.u32ChnTotalNum, st.u32ChnBusyNum + st.u32ChnFreeNum);

    // The output plays them out over time; every played sample came from
    // what was sent.
    EXPECT_TRUE(WaitUntil([&] {
        HI_MPI_AO_QueryChnStat(2, 0, &st);
        return st.u32ChnBusyNum <= 13u && platform::AoPlayedCount(2, 0) >= 7u * 1024;
    }, std::chrono::milliseconds(20000)));
    EXPECT_LE(platform::AoPlayedCount(2, 0), 20u * 1024);
    std::vector<HI_S16> full = platform::AoPlayedSamples(2, 0, 4096);
    EXPECT_NEAR(10000, Peak(full), 50);
    EXPECT_NEAR(500.0, Frequency(full, 48000), 20.0);

    ASSERT_EQ(HI_SUCCESS, HI_MPI_AO_ClearChnBuf(2, 0));
    ASSERT_EQ(HI_SUCCESS, HI_MPI_AO_QueryChnStat(2, 0, &st));
    EXPECT_EQ(0u, st.u32ChnBusyNum);

    ASSERT_EQ(HI_SUCCESS, HI_MPI_AO_SetVolume(2, -6));
    HI_S32 vol = 0;
    ASSERT_EQ(HI_SUCCESS, HI_MPI_AO_GetVolume(2, &vol));
    EXPECT_EQ(-6, vol);
    EXPECT_NE(HI_SUCCESS, HI_MPI_AO_SetVolume(2, 7));
    HI_U64 before = platform::AoPlayedCount(2, 0);
    send(6);
    EXPECT_TRUE(WaitUntil([&] { return platform::AoPlayedCount(2, 0) >= before + 6 * 1024; },
                          std::chrono::milliseconds(20000)));
    EXPECT_NEAR(5012, Peak(platform::AoPlayedSamples(2, 0, 2048)), 60);

    ASSERT_EQ(HI_SUCCESS, HI_MPI_AO_ClearChnBuf(2, 0));
    AUDIO_FADE_S fade{HI_TRUE, AUDIO_FADE_RATE_4, AUDIO_FADE_RATE_4};
    ASSERT_EQ(HI_SUCCESS, HI_MPI_AO_SetMute(2, HI_TRUE, &fade));
    HI_BOOL muted = HI_FALSE;
    ASSERT_EQ(HI_SUCCESS, HI_MPI_AO_GetMute(2, &muted, nullptr));
    EXPECT_EQ(HI_TRUE, muted);
    before = platform::AoPlayedCount(2, 0);
    send(6);
    EXPECT_TRUE(WaitUntil([&] { return platform::AoPlayedCount(2, 0) >= before + 6 * 1024; },
                          std::chrono::milliseconds(20000)));
    EXPECT_EQ(0, Peak(platform::AoPlayedSamples(2, 0, 2048)));

    // A full queue refuses a frame at once when the caller will not wait.
    ASSERT_EQ(HI_SUCCESS, HI_MPI_AO_ClearChnBuf(2, 1));
    AUDIO_FRAME_S f{};
    f.enBitwidth = AUDIO_BIT_WIDTH_16;
    f.pVirAddr[0] = buf.data();
    f.u32Len = 2048;
    HI_S32 r = HI_SUCCESS;
    int sent = 0;
    while (r == HI_SUCCESS && sent < 400) {
        r = HI_MPI_AO_SendFrame(2, 1, &f, 0);
        ++sent;
    }
    EXPECT_EQ(HI_ERR_AO_BUF_FULL, r);
    EXPECT_GE(sent, 300);
    f.u32Len = 3;
    EXPECT_NE(HI_SUCCESS, HI_MPI_AO_SendFrame(2, 0, &f, 0));
    EXPECT_EQ(HI_SUCCESS, SAMPLE_COMM_AUDIO_StopAo(2, 2, HI_FALSE, HI_FALSE));
    EXPECT_NE(HI_SUCCESS, HI_MPI_AO_SendFrame(2, 0, &f, 0));
}

TEST_F(AudioTest, InputBoundToOutputIsHeardAndResamplingKeepsPitch) {
    AIO_ATTR_S attr = Attr(AUDIO_SAMPLE_RATE_48000);
    platform::SetAiTone(1, 0, 750.0, 6000);
    ASSERT_EQ(HI_SUCCESS, SAMPLE_COMM_AUDIO_StartAi(1, 2, &attr, AUDIO_SAMPLE_RATE_BUTT, HI_FALSE, nullptr, 0));
    ASSERT_EQ(HI_SUCCESS, SAMPLE_COMM_AUDIO_StartAo(0, 2, &attr, AUDIO_SAMPLE_RATE_44100, HI_TRUE, nullptr, 0));
    // Channel 0 plays the bound input; channel 1 resamples what it is sent.
    ASSERT_EQ(HI_SUCCESS, HI_MPI_AO_DisableReSmp(0, 0));
    ASSERT_EQ(HI_SUCCESS, SAMPLE_COMM_AUDIO_AoBindAi(1, 0, 0, 0));
    platform::codec::ToneGenerator tone(44100, 1200.0, 7000);
    std::vector<HI_S16> buf(941);
    for (int i = 0; i < 12; ++i) {
        tone.Fill(buf.data(), buf.size());
        AUDIO_FRAME_S f{};
        f.enBitwidth = AUDIO_BIT_WIDTH_16;
        f.pVirAddr[0] = buf.data();
        f.u32Len = static_cast<HI_U32>(buf.size() * 2);
        ASSERT_EQ(HI_SUCCESS, HI_MPI_AO_SendFrame(0, 1, &f, 0));
    }
    ASSERT_TRUE(WaitUntil([] {
        return platform::AoPlayedCount(0, 0) >= 6000 && platform::AoPlayedCount(0, 1) >= 8000;
    })) << "looped " << platform::AoPlayedCount(0, 0) << ", resampled " << platform::AoPlayedCount(0, 1);
    std::vector<HI_S16> looped = platform::AoPlayedSamples(0, 0, 6000);
    ASSERT_GE(looped.size(), 4000u);
    EXPECT_NEAR(750.0, Frequency(looped, 48000), 15.0);
    EXPECT_NEAR(6000, Peak(looped), 50);
    std::vector<HI_S16> resampled = platform::AoPlayedSamples(0, 1, 8000);
    ASSERT_GE(resampled.size(), 8000u);
    EXPECT_NEAR(1200.0, Frequency(resampled, 48000), 15.0);

    // Once unbound, the output plays out what it already held (a loaded
    // machine lets that grow past one frame) and then nothing more.
    ASSERT_EQ(HI_SUCCESS, SAMPLE_COMM_AUDIO_AoUnbindAi(1, 0, 0, 0));
    AO_CHN_STATE_S st{};
    ASSERT_EQ(HI_SUCCESS, HI_MPI_AO_QueryChnStat(0, 0, &st));
    HI_U64 before = platform::AoPlayedCount(0, 0);
    ASSERT_TRUE(WaitUntil([] {
        AO_CHN_STATE_S now{};
        return HI_MPI_AO_QueryChnStat(0, 0, &now) == HI_SUCCESS && now.u32ChnBusyNum == 0;
    })) << "the output queue never drained";
    HI_U64 drained = platform::AoPlayedCount(0, 0);
    EXPECT_LE(drained - before, st.u32ChnBusyNum * 1024u) << "only what was queued at unbinding is played";
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_EQ(drained, platform::AoPlayedCount(0, 0)) << "nothing left to play after unbinding";
    EXPECT_EQ(HI_SUCCESS, SAMPLE_COMM_AUDIO_StopAi(1, 2, HI_FALSE, HI_FALSE));
    EXPECT_EQ(HI_SUCCESS, SAMPLE_COMM_AUDIO_StopAo(0, 2, HI_FALSE, HI_FALSE));
}

TEST_F(AudioTest, InputResamplesTo44100WithoutLosingSamples) {
    AIO_ATTR_S attr = Attr(AUDIO_SAMPLE_RATE_48000);
    ASSERT_EQ(HI_SUCCESS, SAMPLE_COMM_AUDIO_StartAi(3, 1, &attr, AUDIO_SAMPLE_RATE_44100, HI_TRUE, nullptr, 0));
    AI_CHN_PARAM_S p{3, 0};
    ASSERT_EQ(HI_SUCCESS, HI_MPI_AI_SetChnParam(3, 0, &p));
    HI_U32 bytes = 0;
    for (int n = 0; n < 10; ++n) {
        AUDIO_FRAME_S f{};
        ASSERT_EQ(HI_SUCCESS, HI_MPI_AI_GetFrame(3, 0, &f, nullptr, 500));
        EXPECT_LE(f.u32Len, 2048u);
        bytes += f.u32Len;
        EXPECT_EQ(HI_SUCCESS, HI_MPI_AI_ReleaseFrame(3, 0, &f, nullptr));
    }
    EXPECT_NEAR(10 * 1024 * 44100.0 / 48000.0, bytes / 2.0, 3.0);
    EXPECT_EQ(HI_SUCCESS, SAMPLE_COMM_AUDIO_StopAi(3, 1, HI_TRUE, HI_FALSE));
    AUDIO_FRAME_S f{};
    EXPECT_NE(HI_SUCCESS, HI_MPI_AI_GetFrame(3, 0, &f, nullptr, 0));
}

TEST_F(AudioTest, G711AndPcmChannelsRoundTrip) {
    struct Row {
        PAYLOAD_TYPE_E type;
        int tolerance;
    } rows[] = {{PT_G711A, 260}, {PT_G711U, 260}, {PT_LPCM, 0}};
    for (const Row& r : rows) {
        AENC_CHN_ATTR_S ea{r.type, 320, 8, nullptr};
        ADEC_CHN_ATTR_S da{r.type, 8, ADEC_MODE_STREAM, nullptr};
        ASSERT_EQ(HI_SUCCESS, HI_MPI_AENC_CreateChn(1, &ea));
        ASSERT_EQ(HI_SUCCESS, HI_MPI_ADEC_CreateChn(2, &da));
        platform::codec::ToneGenerator tone(8000, 440.0, 12000);
        std::vector<HI_S16> pcm(320);
        tone.Fill(pcm.data(), pcm.size());
        AUDIO_FRAME_S f{};
        f.enBitwidth = AUDIO_BIT_WIDTH_16;
        f.pVirAddr[0] = pcm.data();
        f.u32Len = 640;
        f.u64TimeStamp = 1234;
        ASSERT_EQ(HI_SUCCESS, HI_MPI_AENC_SendFrame(1, &f, nullptr));
        AUDIO_STREAM_S st{};
        ASSERT_EQ(HI_SUCCESS, HI_MPI_AENC_GetStream(1, &st, 100));
        EXPECT_EQ(r.type == PT_LPCM ? 640u : 320u, st.u32Len);
        EXPECT_EQ(1234u, st.u64TimeStamp);
        // Sent in two pieces cut at an odd byte.
        AUDIO_STREAM_S a{st.pStream, 0, 101, st.u64TimeStamp, 0};
        AUDIO_STREAM_S b{st.pStream + 101, 0, st.u32Len - 101, st.u64TimeStamp, 0};
        ASSERT_EQ(HI_SUCCESS, HI_MPI_ADEC_SendStream(2, &a, HI_TRUE));
        ASSERT_EQ(HI_SUCCESS, HI_MPI_ADEC_SendStream(2, &b, HI_TRUE));
        EXPECT_EQ(HI_SUCCESS, HI_MPI_AENC_ReleaseStream(1, &st));
        std::vector<HI_S16> back;
        AUDIO_FRAME_S out{};
        AUDIO_FRAME_INFO_S info{&out, 0};
        HI_S32 gr;
        while ((gr = HI_MPI_ADEC_GetFrame(2, &info, HI_FALSE)) == HI_SUCCESS) {
            const auto* s16 = static_cast<const HI_S16*>(out.pVirAddr[0]);
            back.insert(back.end(), s16, s16 + out.u32Len / 2);
            EXPECT_EQ(HI_SUCCESS, HI_MPI_ADEC_ReleaseFrame(2, &info));
        }
        ASSERT_EQ(pcm.size(), back.size()) << std::hex << gr;
        for (size_t i = 0; i < pcm.size(); ++i) ASSERT_NEAR(pcm[i], back[i], r.tolerance) << i;
        EXPECT_EQ(HI_SUCCESS, HI_MPI_AENC_DestroyChn(1));
        EXPECT_EQ(HI_SUCCESS, HI_MPI_ADEC_DestroyChn(2));
    }
    // The A-law points the system's own table is checked against.
    ADEC_CHN_ATTR_S da{PT_G711A, 8, ADEC_MODE_PACK, nullptr};
    ASSERT_EQ(HI_SUCCESS, HI_MPI_ADEC_CreateChn(3, &da));
    uint8_t codes[2] = {0xD5, 0x55};
    AUDIO_STREAM_S s{codes, 0, 2, 0, 0};
    ASSERT_EQ(HI_SUCCESS, HI_MPI_ADEC_SendStream(3, &s, HI_FALSE));
    AUDIO_FRAME_S out{};
    AUDIO_FRAME_INFO_S info{&out, 0};
    ASSERT_EQ(HI_SUCCESS, HI_MPI_ADEC_GetFrame(3, &info, HI_FALSE));
    EXPECT_EQ(8, static_cast<const HI_S16*>(out.pVirAddr[0])[0]);
    EXPECT_EQ(-8, static_cast<const HI_S16*>(out.pVirAddr[0])[1]);
}

}  // namespace
