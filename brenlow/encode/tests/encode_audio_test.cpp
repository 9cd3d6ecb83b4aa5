// The audio helpers: G.711 A-law against ffmpeg's own codec, the mixer's
// arithmetic and slot clearing, the mixer thread on the platform's output,
// received PCM into slots, and the TLV320 codec command sequence.

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "devices.h"
#include "shell/global.h"
#include "media/hi35xx_comm_audio.h"
#include "mpi_ao.h"
#include "test_media.h"
#include "testing/codec_journal.h"

namespace {

using rtsptest::Bytes;
using rtsptest::RunTool;

void FillSlot(int slot, int16_t value, unsigned bytes, uint64_t counter = 1) {
    AUDIO_MIX_S& s = g_media.g_stAudioMix[slot];
    for (unsigned k = 0; k < bytes / 2; ++k) memcpy(s.au8Data + 2 * k, &value, 2);
    s.u32Len = bytes;
    s.u64FrameCnt = counter;
}

bool WriteBytes(const std::string& path, const void* data, size_t n) {
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
    return static_cast<bool>(out);
}

class AudioMixTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_media.Reset();
        g_shell.g_vAudioMixWeight.assign(8, 1.0f);
        g_media.g_s32TotalAudioMixChn = 2;
        g_shell.gbAudioMixRun = 0;
    }
    void TearDown() override {
        g_media.Reset();
        g_shell.g_vAudioMixWeight.assign(8, 1.0f);
        g_shell.gbAudioMixRun = 0;
    }
};

}  // namespace

TEST(G711Test, SpotValuesOfTheTables) {
    g711_init();
    HI_S16 out[2];
    const HI_U8 codes[2] = {0xD5, 0x55};
    g711_decode(codes, 2, out);
    EXPECT_EQ(out[0], 8);
    EXPECT_EQ(out[1], -8);
    HI_S16 zero = 0;
    HI_U8 code = 0;
    g711_encode(&zero, 2, &code);
    EXPECT_EQ(code, 0xD5);
    out[0] = 1234;
    g711_decode(codes, 0, out);
    EXPECT_EQ(out[0], 1234) << "a count below 1 writes nothing";
}

TEST(G711Test, MatchesFfmpegAlawBothWays) {
    g711_init();
    rtsptest::TempFolder dir;

    // Every 16-bit sample through both encoders.
    std::vector<HI_S16> samples(65536);
    for (int i = 0; i < 65536; ++i) samples[i] = static_cast<HI_S16>(i - 32768);
    ASSERT_TRUE(WriteBytes(dir.File("in.s16"), samples.data(), samples.size() * 2));
    ASSERT_EQ(RunTool({"ffmpeg", "-y", "-loglevel", "error", "-f", "s16le", "-ar", "8000", "-ac", "1", "-i",
                       dir.File("in.s16"), "-c:a", "pcm_alaw", "-f", "alaw", dir.File("ref.alaw")},
                      30000)
                  .status,
              0);
    Bytes ref;
    ASSERT_TRUE(rtsptest::ReadFile(dir.File("ref.alaw"), ref));
    ASSERT_EQ(ref.size(), samples.size());
    std::vector<HI_U8> ours(samples.size());
    g711_encode(samples.data(), static_cast<HI_U32>(samples.size() * 2), ours.data());
    for (size_t i = 0; i < ours.size(); ++i) ASSERT_EQ(ours[i], ref[i]) << "sample " << samples[i];

    // Every A-law byte through both decoders.
    std::vector<HI_U8> codes(256);
    for (int b = 0; b < 256; ++b) codes[b] = static_cast<HI_U8>(b);
    ASSERT_TRUE(WriteBytes(dir.File("all.alaw"), codes.data(), codes.size()));
    ASSERT_EQ(RunTool({"ffmpeg", "-y", "-loglevel", "error", "-f", "alaw", "-ar", "8000", "-ac", "1", "-i",
                       dir.File("all.alaw"), "-f", "s16le", dir.File("ref.s16")},
                      30000)
                  .status,
              0);
    ASSERT_TRUE(rtsptest::ReadFile(dir.File("ref.s16"), ref));
    ASSERT_EQ(ref.size(), 512u);
    std::vector<HI_S16> decoded(256);
    g711_decode(codes.data(), 256, decoded.data());
    for (int b = 0; b < 256; ++b) {
        HI_S16 expected;
        memcpy(&expected, ref.data() + 2 * b, 2);
        ASSERT_EQ(decoded[b], expected) << "code " << b;
    }
}

TEST_F(AudioMixTest, WorkedExamplesOfTheMix) {
    struct Row {
        const char* name;
        float w0, w1;
        unsigned len0, len1;  // bytes, 0 = slot empty
        int total;
        int16_t firstHalf, secondHalf;  // expected out at k = 0 and k = 1023
    };
    const Row rows[] = {
        {"two equal slots", 1.0f, 1.0f, 2048, 2048, 2, 25000, 25000},
        // A slot muted by its weight gives its share back.
        {"second muted by weight", 1.0f, 0.0f, 2048, 2048, 2, 20000, 20000},
        // Every channel of the mix keeps its headroom: a lone stream of a
        // two-channel mix plays at half level.
        {"only slot 0 holds data", 1.0f, 1.0f, 2048, 0, 2, 10000, 10000},
        {"three channels, two sources", 1.0f, 1.0f, 2048, 2048, 3, 16666, 16666},
        // A shorter frame adds only its own samples (counted in samples,
        // not bytes); the divisor stays.
        {"slot 1 half as long", 1.0f, 1.0f, 2048, 1024, 2, 25000, 10000},
        // A muted slot gives its share back only where it holds a sample.
        {"muted slot 1 half as long", 1.0f, 0.0f, 2048, 1024, 2, 20000, 10000},
        {"half weights", 0.5f, 0.5f, 2048, 2048, 2, 12500, 12500},
        {"both muted", 0.0f, 0.0f, 2048, 2048, 2, 0, 0},
        {"no channels in the mix", 1.0f, 1.0f, 2048, 2048, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        g_media.Reset();
        if (r.len0) FillSlot(0, 20000, r.len0);
        if (r.len1) FillSlot(1, 30000, r.len1);
        g_shell.g_vAudioMixWeight[0] = r.w0;
        g_shell.g_vAudioMixWeight[1] = r.w1;
        std::vector<HI_S16> out(1024, 99);
        HI35xx_AUDIO_MixCompute(out.data(), 2048, r.total);
        EXPECT_EQ(out[0], r.firstHalf);
        EXPECT_EQ(out[511], r.firstHalf);
        EXPECT_EQ(out[1023], r.secondHalf);
    }
}

TEST_F(AudioMixTest, LoudWeightsClipInsteadOfWrapping) {
    FillSlot(0, 30000, 64);
    g_shell.g_vAudioMixWeight[0] = 2.0f;
    HI_S16 out[32];
    HI35xx_AUDIO_MixCompute(out, 64, 1);
    EXPECT_EQ(out[0], 32767);
    FillSlot(0, -30000, 64);
    HI35xx_AUDIO_MixCompute(out, 64, 1);
    EXPECT_EQ(out[0], -32768);
}

TEST_F(AudioMixTest, SilentSlotIsClearedOnTheThirdTickAndOnlyOnce) {
    AudioMixTracker trackers[kAudioMixSlots];
    FillSlot(3, 1000, 2048, 1);
    EXPECT_EQ(HI35xx_AUDIO_MixScan(trackers), 2048u) << "tick with the new frame";
    EXPECT_EQ(HI35xx_AUDIO_MixScan(trackers), 2048u) << "first tick without";
    EXPECT_EQ(HI35xx_AUDIO_MixScan(trackers), 2048u) << "second tick without";
    EXPECT_EQ(HI35xx_AUDIO_MixScan(trackers), 0u) << "third tick without: cleared";
    EXPECT_EQ(g_media.g_stAudioMix[3].u32Len, 0u);
    EXPECT_EQ(g_media.g_stAudioMix[3].u64FrameCnt, 0u);
    EXPECT_FALSE(trackers[3].active);

    // A slot fed every tick stays.
    for (uint64_t n = 1; n <= 6; ++n) {
        FillSlot(5, 7, 512, n);
        EXPECT_EQ(HI35xx_AUDIO_MixScan(trackers), 512u);
    }
}

TEST_F(AudioMixTest, SendDataIntoSlotsWhileTheMixerRuns) {
    g_shell.gbAudioMixRun = 1;
    std::vector<HI_U8> data(6000, 0x11);
    EXPECT_EQ(HI35xx_AUDIO_SendData(0, data.data(), 6000, 0, HI_FALSE, 8, 0), 0) << "slot 8 is dropped";
    for (const AUDIO_MIX_S& s : g_media.g_stAudioMix) EXPECT_EQ(s.u64FrameCnt, 0u);

    EXPECT_EQ(HI35xx_AUDIO_SendData(0, data.data(), 6000, 0, HI_FALSE, 2, 0), 0);
    EXPECT_EQ(g_media.g_stAudioMix[2].u32Len, 4096u) << "capped at 4096 bytes";
    EXPECT_EQ(g_media.g_stAudioMix[2].u64FrameCnt, 1u);
    EXPECT_EQ(g_media.g_stAudioMix[2].au8Data[4095], 0x11);
    EXPECT_EQ(g_media.g_stAudioMix[2].au8Data[4096], 0x00);

    EXPECT_EQ(HI35xx_AUDIO_SendData(0, data.data(), 2000, 0, HI_TRUE, 2, 0), 0);
    EXPECT_EQ(g_media.g_stAudioMix[2].u32Len, 1000u) << "two halves: one channel's bytes";
    EXPECT_EQ(g_media.g_stAudioMix[2].u64FrameCnt, 2u);
}

TEST_F(AudioMixTest, SendDataWithoutMixerGoesToBothChannels) {
    AIO_ATTR_S attr{};
    attr.enSamplerate = AUDIO_SAMPLE_RATE_48000;
    attr.enBitwidth = AUDIO_BIT_WIDTH_16;
    attr.enWorkmode = AIO_MODE_I2S_MASTER;
    attr.enSoundmode = AUDIO_SOUND_MODE_MONO;
    attr.u32EXFlag = 1;
    attr.u32FrmNum = 30;
    attr.u32PtNumPerFrm = 1024;
    attr.u32ChnCnt = 2;
    attr.u32ClkChnCnt = 0;
    ASSERT_EQ(HI35xx_COMM_AUDIO_StartAo(1, 2, &attr, AUDIO_SAMPLE_RATE_BUTT, HI_FALSE), 0);
    EXPECT_EQ(attr.u32ClkChnCnt, 2u) << "clock channels default to the channel count";

    std::vector<HI_S16> pcm(2048);
    for (int k = 0; k < 1024; ++k) pcm[k] = 1111;
    for (int k = 1024; k < 2048; ++k) pcm[k] = 2222;
    EXPECT_EQ(HI35xx_AUDIO_SendData(1, reinterpret_cast<HI_U8*>(pcm.data()), 4096, 0, HI_TRUE, 0, 100), 0);
    EXPECT_EQ(g_shell.gAoData, 1111);

    auto played = [](AO_CHN chn, HI_S16 v) {
        for (HI_S16 s : platform::AoPlayedSamples(1, chn)) if (s == v) return true;
        return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while ((!played(0, 1111) || !played(1, 2222)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(played(0, 1111)) << "channel 0 gets the first half";
    EXPECT_TRUE(played(1, 2222)) << "channel 1 gets the second half";
    EXPECT_FALSE(played(0, 2222));

    EXPECT_EQ(HI35xx_COMM_AUDIO_StopAo(1, 2, HI_FALSE), 0);
    EXPECT_EQ(HI35xx_AUDIO_SendData(1, reinterpret_cast<HI_U8*>(pcm.data()), 4096, 0, HI_TRUE, 0, 0), -1)
        << "a stopped device fails";
}

TEST_F(AudioMixTest, MixerThreadPlaysTheMixOnTheOutput) {
    AIO_ATTR_S attr{};
    attr.enSamplerate = AUDIO_SAMPLE_RATE_48000;
    attr.enBitwidth = AUDIO_BIT_WIDTH_16;
    attr.enWorkmode = AIO_MODE_I2S_MASTER;
    attr.enSoundmode = AUDIO_SOUND_MODE_MONO;
    attr.u32EXFlag = 1;
    attr.u32FrmNum = 30;
    attr.u32PtNumPerFrm = 1024;
    attr.u32ChnCnt = 2;
    ASSERT_EQ(HI35xx_COMM_AUDIO_StartAo(0, 2, &attr, AUDIO_SAMPLE_RATE_BUTT, HI_FALSE), 0);
    g_shell.gAoDev = 0;

    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, nullptr, HI35xx_AUDIO_MixProc, nullptr), 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!g_shell.gbAudioMixRun && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(g_shell.gbAudioMixRun);

    std::vector<HI_S16> a(1024, 20000), b(1024, 30000);
    bool heard = false;
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!heard && std::chrono::steady_clock::now() < deadline) {
        HI35xx_AUDIO_SendData(0, reinterpret_cast<HI_U8*>(a.data()), 2048, 0, HI_FALSE, 0, 0);
        HI35xx_AUDIO_SendData(0, reinterpret_cast<HI_U8*>(b.data()), 2048, 0, HI_FALSE, 1, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (HI_S16 s : platform::AoPlayedSamples(0, 1, 4096)) heard = heard || s == 25000;
    }
    EXPECT_TRUE(heard) << "the mix of 20000 and 30000 reaches channel 1";

    g_shell.gbAudioMixRun = 0;
    void* result = nullptr;
    pthread_join(thread, &result);
    EXPECT_EQ(reinterpret_cast<intptr_t>(result), 0);
    EXPECT_EQ(HI35xx_COMM_AUDIO_StopAo(0, 2, HI_FALSE), 0);
}

TEST(Tlv320Test, CommandSequenceAndFields) {
    platform::ClearDeviceJournal();
    EXPECT_EQ(HI35xx_Tlv320_CfgAudio(AIO_MODE_I2S_SLAVE, 96000, 1, "/dev/tlv320aic31"), -1);
    EXPECT_TRUE(platform::DeviceIoctlJournal().empty()) << "an unknown rate never opens the codec";

    struct Row {
        AIO_MODE_E mode;
        int rate;
        int dev;
        const char* path;
        std::vector<unsigned long> commands;
    };
    const std::vector<unsigned long> i2s = {51, 36, 52, 34, 33, 37, 38, 39, 40, 35, 22,
                                            25, 23, 32, 48, 49, 0,  1,  80, 3,  8,  17};
    std::vector<unsigned long> pcm = i2s;
    pcm.insert(pcm.begin() + 9, 53);
    const Row rows[] = {
        {AIO_MODE_I2S_SLAVE, 48000, 1, "/dev/tlv320aic31", i2s},
        {AIO_MODE_PCM_SLAVE_STD, 44100, 0, "/dev/tlv320aic31b", pcm},
    };
    for (const Row& r : rows) {
        platform::ClearDeviceJournal();
        ASSERT_EQ(HI35xx_Tlv320_CfgAudio(r.mode, r.rate, r.dev, r.path), 0);
        const auto journal = platform::DeviceIoctlJournal();
        std::vector<unsigned long> got;
        for (const auto& rec : journal) {
            EXPECT_EQ(rec.path, r.path);
            got.push_back(rec.request);
        }
        EXPECT_EQ(got, r.commands);
        auto value = [&](unsigned long request) {
            for (const auto& rec : journal) if (rec.request == request) return rec.value;
            return 0xFFFFFFFFu;
        };
        if (r.mode == AIO_MODE_I2S_SLAVE) {
            EXPECT_EQ(value(36), 1u << 21) << "slave: codec is master, 48 kHz code 0";
            EXPECT_EQ(value(80), (15u << 7) | (1u << 6) | (1u << 21)) << "3.5 mm level 15, powered";
            EXPECT_EQ(value(0), (0u << 7) | (1u << 6) | (1u << 21));
            EXPECT_EQ(value(17), (9u << 7) | (1u << 6) | (1u << 5) | (1u << 21));
        } else {
            EXPECT_EQ(value(36), (1u << 21) | (1u << 18)) << "44.1 kHz family, code 0";
            EXPECT_EQ(value(40), (1u << 21) | (1u << 18) | (1u << 24)) << "PCM: powered down before 40";
            EXPECT_EQ(value(0), (15u << 7) | (1u << 6) | (1u << 21) | (1u << 18) | (1u << 24)) << "HDMI level 15";
            EXPECT_EQ(value(80) >> 7 & 0x7F, 15u) << "second codec: level 15";
        }
    }
}

// The control word the codec driver receives with each command: which
// outputs are routed and powered, at which level, over the mode's bits.
TEST(Tlv320Test, WordOfEachCommand) {
    using platform::testing::CodecStep;
    const uint32_t R = platform::testing::kCodecRoute, P = platform::testing::kCodecPower;
    auto L = platform::testing::CodecLevel;
    struct Case {
        AIO_MODE_E mode;
        int rate;
        int dev;
        const char* path;  // nullptr: the first codec by default
        const char* opened;
        std::vector<CodecStep> steps;
    };
    // I2S slave at 48 kHz: the codec is master (bit 21); device kind 1.
    const uint32_t a = 1u << 21;
    // PCM slave at 44.1 kHz on the second codec: codec master, 44.1 kHz
    // family, PCM transfer; powered down for 40 and the outputs after it
    // until 23 powers up again; device kind 0.
    const uint32_t b = (1u << 21) | (1u << 18) | (1u << 24);
    // A work mode the codec does not know: codec master, I2S, rate code 10;
    // above the I2S modes, so powered down for 40 as well.
    const uint32_t d = (1u << 21) | (10u << 14);
    const Case cases[] = {
        {AIO_MODE_I2S_SLAVE, 48000, 1, "/dev/tlv320aic31", "/dev/tlv320aic31",
         {{51, 0},         {36, a},         {52, a},         {34, a},         {33, a},         {37, a},
          {38, a},         {39, a | P},     {40, a | P},     {35, a | P},     {22, a | R | P}, {25, a | R | P},
          {23, a | R | P}, {32, a | R | P}, {48, a | P},     {49, a | P},     {0, a | P},      {1, a | P},
          {80, a | P | L(15)}, {3, a | P | L(15)}, {8, a | R | P | L(9)}, {17, a | R | P | L(9)}}},
        {AIO_MODE_PCM_SLAVE_STD, 44100, 0, "/dev/tlv320aic31b", "/dev/tlv320aic31b",
         {{51, 0},         {36, b & ~(1u << 24)}, {52, b},   {34, b},         {33, b},         {37, b},
          {38, b},         {39, b | P},     {40, b},         {53, b},         {35, b},         {22, b | R},
          {25, b | R},     {23, b | R | P}, {32, b | R | P}, {48, b | P},     {49, b | P},
          {0, b | P | L(15)}, {1, b | P | L(15)}, {80, b | P | L(15)}, {3, b | P | L(15)},
          {8, b | R | P | L(9)}, {17, b | R | P | L(9)}}},
        {AIO_MODE_BUTT, 8000, 2, nullptr, "/dev/tlv320aic31",
         {{51, 0},         {36, d},         {52, d},         {34, d},         {33, d},         {37, d},
          {38, d},         {39, d | P},     {40, d},         {35, d},         {22, d | R},     {25, d | R},
          {23, d | R | P}, {32, d | R | P}, {48, d | P},     {49, d | P},     {0, d | P},      {1, d | P},
          {80, d | P},     {3, d | P},      {8, d | R | P | L(9)}, {17, d | R | P | L(9)}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.mode);
        platform::ClearDeviceJournal();
        ASSERT_EQ(HI35xx_Tlv320_CfgAudio(k.mode, k.rate, k.dev, k.path), 0);
        platform::testing::ExpectCodecJournal(k.opened, k.steps);
    }
}
