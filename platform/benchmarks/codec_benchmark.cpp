// Codec load of the software media platform: four 1280x720 H.264 streams
// decoded and one 1920x1080 stream encoded, each at 30 frames a second,
// reported as CPU seconds per second of media. Below 2.0 the host keeps up
// on two cores; the numbers are printed, never judged.
//
//   build/<dir>/platform/platform_codec_benchmark [seconds of media]

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "mpp_codec_engine.h"

using namespace platform::codec;

namespace {

double CpuSeconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

double WallSeconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// The test picture with a band of noise, so the encoder has real detail to
// spend its bits on.
void DrawBusy(const SemiPlanar& p, uint32_t n, std::mt19937& rng) {
    TestPattern().Draw(p, n);
    for (int y = p.height / 8; y < p.height / 2; ++y) {
        uint8_t* row = p.y + static_cast<size_t>(y) * p.yStride;
        for (int x = 0; x < p.width; x += 4) row[x] = static_cast<uint8_t>(rng());
    }
}

std::vector<std::vector<uint8_t>> EncodeStream(int w, int h, int frames, double* cpu) {
    EncoderConfig cfg;
    cfg.width = w;
    cfg.height = h;
    cfg.frameRate = 30;
    cfg.gop = 30;
    cfg.bitRateKbps = w >= 1920 ? 8000 : 4000;
    cfg.threads = 2;
    VideoEncoder enc;
    if (enc.Open(cfg) != 0) std::exit(1);
    OwnedPicture pic(w, h);
    std::mt19937 rng(1);
    std::vector<std::vector<uint8_t>> units;
    double spent = 0;
    for (int i = 0; i < frames; ++i) {
        DrawBusy(pic.View(), i, rng);
        double t0 = CpuSeconds();
        EncodedFrame f;
        bool produced = false;
        enc.Encode(pic.View(), i, &f, &produced);
        spent += CpuSeconds() - t0;
        if (!produced) continue;
        std::vector<uint8_t> au;
        for (auto& p : f.packs) au.insert(au.end(), p.data.begin(), p.data.end());
        units.push_back(std::move(au));
    }
    if (cpu) *cpu = spent;
    return units;
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;
    int frames = seconds * 30;

    double encodeCpu = 0;
    double w0 = WallSeconds();
    EncodeStream(1920, 1080, frames, &encodeCpu);
    double encodeWall = WallSeconds() - w0;
    std::printf("encode 1920x1080 H.264 30 fps: %.3f CPU s per media s (%.2f wall s for %d s)\n",
                encodeCpu / seconds, encodeWall, seconds);

    std::vector<std::vector<uint8_t>> stream = EncodeStream(1280, 720, frames, nullptr);
    double c0 = CpuSeconds();
    w0 = WallSeconds();
    std::vector<std::thread> threads;
    for (int s = 0; s < 4; ++s) {
        threads.emplace_back([&stream] {
            VideoDecoder dec;
            if (dec.Open(VideoCodec::kH264) != 0) return;
            OwnedPicture out(1280, 720);
            int64_t pts = 0;
            for (size_t i = 0; i < stream.size(); ++i) {
                dec.Send(stream[i].data(), stream[i].size(), static_cast<int64_t>(i), true, false);
                while (dec.TakePicture(out.View(), &pts)) {
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    double decodeCpu = CpuSeconds() - c0;
    std::printf("decode 4 x 1280x720 H.264 30 fps: %.3f CPU s per media s (%.2f wall s for %d s)\n",
                decodeCpu / seconds, WallSeconds() - w0, seconds);
    std::printf("together: %.3f CPU s per media s (real time on two cores below 2.0)\n",
                (encodeCpu + decodeCpu) / seconds);
    return 0;
}
