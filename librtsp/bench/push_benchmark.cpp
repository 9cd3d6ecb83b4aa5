// CPU of the serving side per second of media: one 1080p H.264 stream at
// 8 Mbit/s to 1, 10 and 20 clients (ffmpeg) playing interleaved on their
// RTSP connection and tunnelled over HTTP, beside GStreamer's RTSP server
// with shared media serving the same stream to as many clients of its own,
// both at once. Prints a table with the CPU each added client costs; never
// fails on a number.
//
// Build without sanitizers, run inside a loopback-only namespace:
//   cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release
//   cmake --build build/bench --target crtsps_bench
//   tools/netns-exec.sh build/bench/librtsp/crtsps_bench
// (BENCH_THREADS=1 adds the CPU of each of our threads.) The GStreamer side
// needs Debian's python3-gi and gir1.2-gst-rtsp-server-1.0.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../tests/test_media.h"
#include "librtsp.h"
#include "testing/cpu_time.h"

using namespace rtsptest;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWarmupMs = 3000;
constexpr int kMeasureMs = 10000;

double SelfCpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

bool Listening(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    ::close(fd);
    return ok;
}

std::vector<std::unique_ptr<BackgroundTool>> StartClients(const std::string& url, int n, const std::string& transport) {
    std::vector<std::unique_ptr<BackgroundTool>> clients;
    for (int i = 0; i < n; ++i) {
        clients.push_back(std::make_unique<BackgroundTool>(
            std::vector<std::string>{"ffmpeg", "-loglevel", "quiet", "-rtsp_transport", transport, "-i", url, "-c", "copy",
                                     "-f", "null", "-"},
            ""));
    }
    return clients;
}

void PrintThreadCpu() {
    for (const box::testing::ThreadCpu& t : box::testing::ThreadCpuTimes("self"))
        std::printf("    thread %-16s %6.3f s\n", t.name.c_str(), t.seconds);
}

struct Figures {
    double ours = -1;  // CPU seconds per second of media
    double gst = -1;
};

// Ours and GStreamer's shared server at the same time, each with its own n
// clients, measured over the same seconds: whatever else the machine does
// weighs on both alike.
Figures RunSideBySide(const std::vector<Bytes>& aus, const std::string& script, const std::string& mkv, int clients,
                      const std::string& transport) {
    Figures f;
    if (crtsps_start(18554, nullptr, nullptr) != 0) return f;
    int slot = crtsps_openstream(VIDEO_H264, AUDIO_NULL, "/0", nullptr);
    std::atomic<bool> stop{false};
    std::thread pusher([&] {
        pthread_setname_np(pthread_self(), "bench-pusher");
        auto start = Clock::now();
        for (size_t i = 0; !stop; ++i) {
            Bytes& au = const_cast<Bytes&>(aus[i % aus.size()]);
            crtsps_pushvideo(slot, au.data(), static_cast<int>(au.size()), false, static_cast<unsigned>(i * 40), false);
            std::this_thread::sleep_until(start + std::chrono::milliseconds(40 * (i + 1)));
        }
    });

    int port = 18600 + clients + (transport == "http" ? 50 : 0);
    std::string launch = "( filesrc location=" + mkv + " ! matroskademux ! h264parse ! rtph264pay name=pay0 pt=96 config-interval=1 )";
    char tmpl[] = "/tmp/gstrtsp.XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd >= 0) ::close(fd);
    auto server = std::make_unique<BackgroundTool>(std::vector<std::string>{"/usr/bin/python3", script, std::to_string(port), launch}, tmpl);
    // Its clients start only once it listens: on a starved machine the
    // interpreter and GStreamer take seconds to come up.
    for (int i = 0; i < 200 && !Listening(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int pid = server->pid();
    std::string gstStat = "/proc/" + std::to_string(pid) + "/stat";

    auto ourClients = StartClients("rtsp://127.0.0.1:18554/0", clients, transport);
    auto gstClients = StartClients("rtsp://127.0.0.1:" + std::to_string(port) + "/0", clients, transport);
    std::this_thread::sleep_for(std::chrono::milliseconds(kWarmupMs));
    double ours0 = SelfCpuSeconds(), gst0 = box::testing::StatCpuSeconds(gstStat);
    std::this_thread::sleep_for(std::chrono::milliseconds(kMeasureMs));
    double ours1 = SelfCpuSeconds(), gst1 = box::testing::StatCpuSeconds(gstStat);
    if (getenv("BENCH_THREADS") != nullptr) PrintThreadCpu();

    ourClients.clear();
    gstClients.clear();
    stop = true;
    pusher.join();
    crtsps_stop();
    server.reset();
    if (gst1 - gst0 <= 0) {
        std::ifstream log(tmpl);
        std::printf("GStreamer server output: %s\n", std::string(std::istreambuf_iterator<char>(log), {}).c_str());
    }
    unlink(tmpl);
    f.ours = (ours1 - ours0) / (kMeasureMs / 1000.0);
    f.gst = gst1 - gst0 > 0 ? (gst1 - gst0) / (kMeasureMs / 1000.0) : -1;
    return f;
}

}  // namespace

int main() {
    signal(SIGPIPE, SIG_IGN);
    TempFolder folder;
    std::string mkv = folder.File("bench.mkv"), h264 = folder.File("bench.h264"), script = folder.File("gst_server.py");
    std::printf("making 1080p H.264 at 8 Mbit/s...\n");
    ToolResult made = RunTool({"ffmpeg", "-y", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25",
                               "-t", "30", "-c:v", "libx264", "-preset", "ultrafast", "-b:v", "8M", "-maxrate", "8M",
                               "-bufsize", "4M", "-g", "50", "-bf", "0", "-pix_fmt", "yuv420p", mkv},
                              300000);
    ToolResult annexb = RunTool({"ffmpeg", "-y", "-loglevel", "error", "-i", mkv, "-c", "copy", "-bsf:v",
                                 "h264_mp4toannexb", "-f", "h264", h264},
                                60000);
    Bytes stream;
    if (made.status != 0 || annexb.status != 0 || !ReadFile(h264, stream)) {
        std::printf("could not make the media: %s%s\n", made.output.c_str(), annexb.output.c_str());
        return 1;
    }
    std::vector<Bytes> aus = SplitAccessUnits(stream, false);
    std::printf("%zu access units, %.1f Mbit/s\n", aus.size(), stream.size() * 8.0 / (aus.size() / 25.0) / 1e6);
    std::ofstream(script) << "import sys, gi\n"
                             "gi.require_version('Gst', '1.0')\n"
                             "gi.require_version('GstRtspServer', '1.0')\n"
                             "from gi.repository import Gst, GstRtspServer, GLib\n"
                             "Gst.init(None)\n"
                             "server = GstRtspServer.RTSPServer()\n"
                             "server.set_service(sys.argv[1])\n"
                             "factory = GstRtspServer.RTSPMediaFactory()\n"
                             "factory.set_launch(sys.argv[2])\n"
                             "factory.set_shared(True)\n"
                             "server.get_mount_points().add_factory('/0', factory)\n"
                             "server.attach(None)\n"
                             "GLib.MainLoop().run()\n";

    std::printf("\nours and GStreamer side by side, same clients (ffmpeg), CPU s per media s; per added client:\n"
                "(CPU at n - CPU at 1) / (n - 1), in ms per client-second; target ours/gst under 0.50 at 10 and 20\n");
    std::printf("%9s %7s %10s %10s %14s %14s %9s\n", "transport", "clients", "ours", "GStreamer", "ours/client",
                "gst/client", "ours/gst");
    // BENCH_TRANSPORT=tcp or http runs one of them only.
    const char* only = getenv("BENCH_TRANSPORT");
    for (const char* transport : {"tcp", "http"}) {
        if (only != nullptr && std::string(only) != transport) continue;
        Figures one;
        for (int n : {1, 10, 20}) {
            Figures f = RunSideBySide(aus, script, mkv, n, transport);
            // A GStreamer server that gave no figure (it did not come up on
            // a starved machine) gets one more try, ours with it.
            if (f.gst <= 0) f = RunSideBySide(aus, script, mkv, n, transport);
            if (n == 1) {
                one = f;
                std::printf("%9s %7d %10.4f %10.4f\n", transport, n, f.ours, f.gst);
            } else {
                double ours = (f.ours - one.ours) / (n - 1) * 1000, gst = (f.gst - one.gst) / (n - 1) * 1000;
                bool haveGst = f.gst > 0 && one.gst > 0 && gst > 0;
                std::printf("%9s %7d %10.4f %10.4f %11.3f ms %11.3f ms %9s\n", transport, n, f.ours, f.gst, ours,
                            haveGst ? gst : 0.0, haveGst ? std::to_string(ours / gst).substr(0, 5).c_str() : "no peer");
            }
            std::fflush(stdout);
        }
    }
    return 0;
}
