// Codec load of the software media platform: four 1280x720 H.264 streams
// decoded and one 1920x1080 stream encoded, each at 30 frames a second,
// reported as CPU seconds per second of media, each beside ffmpeg doing the
// same work with the same codec settings on the same pictures and bytes in
// the same run (a missing ffmpeg is reported). Below 2.0 the host keeps up
// on two cores; the numbers are printed, never judged.
//
//   build/<dir>/platform/platform_codec_benchmark [seconds of media]

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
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

double ChildrenCpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_CHILDREN, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

bool HaveFfmpeg() { return system("command -v ffmpeg > /dev/null 2>&1") == 0; }

// ffmpeg (libx264) encoding the very pictures our encoder had, fed raw on
// its standard input: the same preset, tune, profile, GOP, rate and threads.
double FfmpegEncodeCpu(int w, int h, int frames) {
    std::string cmd = "ffmpeg -v error -f rawvideo -pix_fmt nv21 -s " + std::to_string(w) + "x" + std::to_string(h) +
                      " -r 30 -i - -c:v libx264 -preset superfast -tune zerolatency -profile:v high -g 30 "
                      "-keyint_min 30 -bf 0 -b:v 8000k -maxrate 8000k -bufsize 8000k -threads 2 "
                      "-x264-params scenecut=0:repeat-headers=1 -f null -";
    double c0 = ChildrenCpuSeconds();
    FILE* pipe = popen(cmd.c_str(), "w");
    if (pipe == nullptr) return -1;
    OwnedPicture pic(w, h);
    std::mt19937 rng(1);
    std::vector<uint8_t> raw(static_cast<size_t>(w) * h * 3 / 2);
    for (int i = 0; i < frames; ++i) {
        SemiPlanar p = pic.View();
        DrawBusy(p, i, rng);
        for (int y = 0; y < h; ++y) std::copy_n(p.y + static_cast<size_t>(y) * p.yStride, w, &raw[static_cast<size_t>(y) * w]);
        for (int y = 0; y < h / 2; ++y)
            std::copy_n(p.vu + static_cast<size_t>(y) * p.vuStride, w, &raw[static_cast<size_t>(w) * h + static_cast<size_t>(y) * w]);
        if (fwrite(raw.data(), 1, raw.size(), pipe) != raw.size()) break;
    }
    if (pclose(pipe) != 0) return -1;
    return ChildrenCpuSeconds() - c0;
}

// Four single-threaded ffmpeg decoders of the same bytes at once, as our
// four decoder threads ran.
double FfmpegDecodeCpu(const std::vector<std::vector<uint8_t>>& stream) {
    char path[] = "/tmp/codec_bench.XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return -1;
    for (const auto& au : stream)
        if (write(fd, au.data(), au.size()) != static_cast<ssize_t>(au.size())) break;
    close(fd);
    double c0 = ChildrenCpuSeconds();
    std::vector<pid_t> pids;
    for (int s = 0; s < 4; ++s) {
        pid_t pid = fork();
        if (pid == 0) {
            execlp("ffmpeg", "ffmpeg", "-v", "error", "-threads", "1", "-f", "h264", "-i", path, "-f", "null", "-",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid > 0) pids.push_back(pid);
    }
    bool ok = pids.size() == 4;
    for (pid_t pid : pids) {
        int status = 0;
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) ok = false;
    }
    unlink(path);
    return ok ? ChildrenCpuSeconds() - c0 : -1;
}

void PrintPeer(const char* what, double ours, double peer, int seconds) {
    if (peer <= 0) {
        std::printf("  ffmpeg %s: no figure (ffmpeg missing or failed)\n", what);
        return;
    }
    std::printf("  ffmpeg %s: %.3f CPU s per media s; ours/ffmpeg %.2f\n", what, peer / seconds, ours / peer);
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
    const bool ffmpeg = HaveFfmpeg();
    if (ffmpeg)
        PrintPeer("encode, same pictures and settings", encodeCpu, FfmpegEncodeCpu(1920, 1080, frames), seconds);
    else
        std::printf("  ffmpeg is not installed: no peer\n");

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
    if (ffmpeg) PrintPeer("decode 4 x the same bytes, one thread each", decodeCpu, FfmpegDecodeCpu(stream), seconds);
    std::printf("together: %.3f CPU s per media s (real time on two cores below 2.0)\n",
                (encodeCpu + decodeCpu) / seconds);
    return 0;
}
