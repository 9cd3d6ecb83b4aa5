// Tables for the pushed-frame parser, the NAL unit parser, the audio
// sources and the destination list, without a network.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ADTSAudioLiveSource.h"
#include "BasicTaskScheduler.h"
#include "BasicUsageEnvironment.h"
#include "G711AAudioLiveSource.h"
#include "H264VideoStreamFramer.h"
#include "H265VideoStreamFramer.h"
#include "OnDemandServerMediaSubsession.h"
#include "globle.h"
#include "test_media.h"

using namespace rtsptest;

namespace {

struct Env {
    BasicTaskScheduler* scheduler = BasicTaskScheduler::createNew();
    UsageEnvironment* env = BasicUsageEnvironment::createNew(*scheduler);
    ~Env() {
        env->reclaim();
        delete scheduler;
    }
};

struct Delivery {
    bool got = false;
    unsigned size = 0, truncated = 0;
};

void AfterGetting(void* clientData, unsigned frameSize, unsigned numTruncatedBytes, struct timeval, unsigned) {
    Delivery* d = static_cast<Delivery*>(clientData);
    d->got = true;
    d->size = frameSize;
    d->truncated = numTruncatedBytes;
}

struct Nal {
    Bytes bytes;
    bool pictureEnd;
};

// Pushes one frame through a framer the way a push does: NAL unit after NAL
// unit until one carries the picture end or nothing comes.
std::vector<Nal> PushFrame(H264or5VideoStreamFramer* framer, Bytes frame, size_t bufSize = 200000) {
    std::vector<Nal> out;
    FrameBuf = frame.data();
    FrameLen = static_cast<int>(frame.size());
    Bytes buf(bufSize);
    for (int i = 0; i < 1000; ++i) {
        Delivery d;
        framer->getNextFrame(buf.data(), static_cast<unsigned>(buf.size()), AfterGetting, &d, nullptr, nullptr);
        if (!d.got) {
            framer->stopGettingFrames();
            break;
        }
        bool end = framer->pictureEndMarker();
        out.push_back(Nal{Bytes(buf.begin(), buf.begin() + d.size), end});
        framer->pictureEndMarker() = false;
        if (end) break;
    }
    FrameBuf = nullptr;
    FrameLen = 0;
    return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

}  // namespace

TEST(LiveNalUnitParser, SplitsPushedFramesAtStartCodes) {
    Env e;
    H264VideoStreamFramer* framer = H264VideoStreamFramer::createNew(*e.env, nullptr);
    const Bytes sps = {0x67, 0x42, 0xC0, 0x1E, 0xD9, 0x00};
    const Bytes pps = {0x68, 0xCE, 0x3C, 0x80};
    const Bytes idr = {0x65, 0x88, 0x84, 0x21, 0xA0, 0x12, 0x34};

    struct Row {
        const char* name;
        Bytes frame;
        std::vector<Bytes> nals;
    };
    const std::vector<Row> rows = {
        {"4-4-3 start codes", Concat({{0, 0, 0, 1}, sps, {0, 0, 0, 1}, pps, {0, 0, 1}, idr}), {sps, pps, idr}},
        {"leading bytes skipped", Concat({{9, 9, 0, 0, 0, 1}, idr}), {idr}},
        {"only a 3-byte start code", Concat({{0, 0, 1}, idr}), {}},
        {"empty frame", Bytes(), {}},
        {"short tail kept", Concat({{0, 0, 0, 1}, {0x41, 0x9A}}), {{0x41, 0x9A}}},
    };
    for (const Row& row : rows) {
        std::vector<Nal> got = PushFrame(framer, row.frame);
        ASSERT_EQ(got.size(), row.nals.size()) << row.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].bytes, row.nals[i]) << row.name << " NAL " << i;
            EXPECT_EQ(got[i].pictureEnd, i + 1 == got.size()) << row.name << " NAL " << i;
        }
    }
    std::vector<unsigned char> v, s, p;
    framer->getVPSandSPSandPPS(v, s, p);
    EXPECT_EQ(Bytes(s.begin(), s.end()), sps);
    EXPECT_EQ(Bytes(p.begin(), p.end()), pps);

    // A later, different SPS does not replace the first.
    Bytes sps2 = {0x67, 0x64, 0x00, 0x28, 0xAC};
    PushFrame(framer, Concat({{0, 0, 0, 1}, sps2, {0, 0, 0, 1}, idr}));
    framer->getVPSandSPSandPPS(v, s, p);
    EXPECT_EQ(Bytes(s.begin(), s.end()), sps);
    Medium::close(framer);
}

TEST(LiveNalUnitParser, FrameLengthLimit) {
    Env e;
    H264VideoStreamFramer* framer = H264VideoStreamFramer::createNew(*e.env, nullptr);
    Bytes big(12441600 + 1, 0x55);
    big[0] = 0, big[1] = 0, big[2] = 0, big[3] = 1, big[4] = 0x65;
    EXPECT_TRUE(PushFrame(framer, big).empty());
    big.pop_back();  // exactly the limit
    std::vector<Nal> got = PushFrame(framer, big, 12441600);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes.size(), 12441600u - 4);
    EXPECT_TRUE(got[0].pictureEnd);
    Medium::close(framer);
}

TEST(LiveNalUnitParser, NalBoundariesAndFrameRateOfFfmpegStreams) {
    TempFolder folder;
    struct Row {
        bool h265;
        int fps;
        const char* extra;
        double expectRate;
    };
    // x264 and x265 write VUI timing; "-x264-params vui..." is not needed.
    const Row rows[] = {{false, 25, "", 25.0}, {false, 30, "", 30.0}, {true, 25, "", 25.0}, {true, 50, "", 50.0}};
    for (const Row& row : rows) {
        std::string path = folder.File(row.h265 ? "v.h265" : "v.h264");
        ASSERT_TRUE(MakeVideo(path, row.h265, 1, row.fps, "160x120", row.extra));
        Bytes stream;
        ASSERT_TRUE(ReadFile(path, stream));
        Env e;
        H264or5VideoStreamFramer* framer =
            row.h265 ? static_cast<H264or5VideoStreamFramer*>(H265VideoStreamFramer::createNew(*e.env, nullptr))
                     : H264VideoStreamFramer::createNew(*e.env, nullptr);
        EXPECT_EQ(framer->frameRate(), 60.0);  // until a parameter set says otherwise
        size_t total = 0;
        for (const Bytes& au : SplitAccessUnits(stream, row.h265)) {
            std::vector<Bytes> expected = SplitNalUnits(au);
            std::vector<Nal> got = PushFrame(framer, au);
            ASSERT_EQ(got.size(), expected.size());
            for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].bytes, expected[i]);
            total += got.size();
        }
        EXPECT_GT(total, static_cast<size_t>(row.fps));
        EXPECT_DOUBLE_EQ(framer->frameRate(), row.expectRate) << (row.h265 ? "H.265 " : "H.264 ") << row.fps;
        Medium::close(framer);
    }
}

TEST(LiveNalUnitParser, SpsWithoutTimingKeepsSixty) {
    Env e;
    // Baseline SPS, 176x144, no VUI.
    const Bytes noVui = {0x67, 0x42, 0x00, 0x0A, 0xF8, 0x41, 0xA2};
    H264VideoStreamFramer* a = H264VideoStreamFramer::createNew(*e.env, nullptr);
    PushFrame(a, Concat({{0, 0, 0, 1}, noVui}));
    EXPECT_EQ(a->frameRate(), 60.0);
    Medium::close(a);
}

TEST(AudioLiveSources, ConfigurationAndRateTable) {
    Env e;
    struct Row {
        unsigned rate;
        const char* config;
    };
    for (const Row& row : {Row{48000, "1190"}, Row{44100, "1210"}, Row{8000, "1590"}, Row{96000, nullptr},
                           Row{0, nullptr}, Row{47000, nullptr}}) {
        ADTSAudioLiveSource* s = ADTSAudioLiveSource::createNew(*e.env, row.rate);
        if (row.config == nullptr) {
            EXPECT_EQ(s, nullptr) << row.rate;
            EXPECT_STREQ(e.env->getResultMsg(), "Bad 'sampling_frequency_index' in first frame of ADTS file");
        } else {
            ASSERT_NE(s, nullptr);
            EXPECT_STREQ(s->configStr(), row.config);
            EXPECT_EQ(s->samplingFrequency(), row.rate);
            EXPECT_EQ(s->numChannels(), 2u);
            Medium::close(s);
        }
    }
    EXPECT_EQ(G711AAudioLiveSource::createNew(*e.env, 96000), nullptr);
    EXPECT_STREQ(e.env->getResultMsg(), "Bad 'sampling_frequency_index' in first frame of G711A file");
    G711AAudioLiveSource* g = G711AAudioLiveSource::createNew(*e.env, 48000);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->numChannels(), 1u);
    Medium::close(g);
}

TEST(AudioLiveSources, AdtsFramesAreBoundsChecked) {
    Env e;
    ADTSAudioLiveSource* s = ADTSAudioLiveSource::createNew(*e.env, 48000);
    ASSERT_NE(s, nullptr);
    auto adts = [](unsigned frameLength, bool crc) {
        Bytes f(frameLength < 9 ? 9 : frameLength, 0x11);
        f[0] = 0xFF;
        f[1] = crc ? 0xF0 : 0xF1;
        f[2] = 0x4C;
        f[3] = static_cast<unsigned char>(0x80 | ((frameLength >> 11) & 3));
        f[4] = static_cast<unsigned char>(frameLength >> 3);
        f[5] = static_cast<unsigned char>(((frameLength & 7) << 5) | 0x1F);
        f[6] = 0xFC;
        return f;
    };
    struct Row {
        Bytes frame;
        int pushedLength;
        bool delivered;
        unsigned size;
    };
    Bytes f400 = adts(400, false);
    const std::vector<Row> rows = {
        {adts(7, false), 7, true, 0},     // header only: an empty frame
        {f400, 400, true, 393},           // payload without the header
        {f400, 300, false, 0},            // claims more than was pushed
        {adts(200, true), 200, true, 191},  // with CRC: nine header bytes
        {f400, 5, false, 0},              // not even a header
    };
    Bytes buf(1500);
    for (const Row& row : rows) {
        AudioBuf = const_cast<unsigned char*>(row.frame.data());
        AudioLen = row.pushedLength;
        Delivery d;
        s->getNextFrame(buf.data(), static_cast<unsigned>(buf.size()), AfterGetting, &d, nullptr, nullptr);
        EXPECT_EQ(d.got, row.delivered);
        if (row.delivered) {
            EXPECT_EQ(d.size, row.size);
        }
        s->stopGettingFrames();
    }
    AudioBuf = nullptr;
    AudioLen = 0;
    Medium::close(s);
}

namespace {

class ListSubsession : public OnDemandServerMediaSubsession {
public:
    explicit ListSubsession(UsageEnvironment& env) : OnDemandServerMediaSubsession(env, true) {}
    ~ListSubsession() override { removeAllDestinations(); }
    FramedSource* createNewStreamSource(unsigned, unsigned&) override { return nullptr; }
    RTPSink* createNewRTPSink(Groupsock*, unsigned char, FramedSource*) override { return nullptr; }
    std::vector<RTPSink*> List() const {
        std::vector<RTPSink*> out;
        for (destRTPSink* d = fDestRTPSinks; d; d = d->fNext) out.push_back(d->fRTPSink);
        return out;
    }
};

}  // namespace

TEST(DestinationList, AddRemoveKeepOrder) {
    Env e;
    ListSubsession s(*e.env);
    // Sinks are only compared, never used here.
    RTPSink* a = reinterpret_cast<RTPSink*>(0x1000);
    RTPSink* b = reinterpret_cast<RTPSink*>(0x2000);
    RTPSink* c = reinterpret_cast<RTPSink*>(0x3000);
    s.addDestination(a);
    s.addDestination(a);
    EXPECT_EQ(s.List(), std::vector<RTPSink*>({a}));
    s.addDestination(b);
    s.addDestination(c);
    EXPECT_EQ(s.List(), std::vector<RTPSink*>({c, b, a}));  // newest first
    s.removeDestination(reinterpret_cast<RTPSink*>(0x4000));
    EXPECT_EQ(s.List(), std::vector<RTPSink*>({c, b, a}));
    s.removeDestination(c);  // the head
    EXPECT_EQ(s.List(), std::vector<RTPSink*>({b, a}));
    // A sink listed twice leaves no node behind.
    s.fDestRTPSinks = new destRTPSink(a, s.fDestRTPSinks);
    s.removeDestination(a);
    EXPECT_EQ(s.List(), std::vector<RTPSink*>({b}));
    testing::internal::CaptureStdout();
    EXPECT_EQ(s.GetStreamType(), 0);
    s.DoPushStream();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("________[RTSP_SERVER]________: i am virtual:GetStreamType\n"), std::string::npos);
    EXPECT_NE(out.find("________[RTSP_SERVER]________: i am virtual:DoPushStream\n"), std::string::npos);
}
