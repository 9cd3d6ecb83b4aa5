// CPU of the serving side per second of media: one 1080p H.264 stream at
// 8 Mbit/s to 1, 10 and 20 clients (ffmpeg) playing interleaved on their
// RTSP connection and tunnelled over HTTP, beside GStreamer's RTSP server
// with shared media serving the same stream to as many clients of its own,
// both at once. Prints, for every repeat and then as min and median over the
// repeats, the CPU each added client costs; never fails on a number.
//
// CPU is read from the kernel's per-process CPU clocks (nanoseconds, every
// thread, those that ended too), not from /proc's tick counts: at 0.01-0.04
// CPU s per media s, 10 s hold only 10-40 ticks, and one tick more or less
// moves a per-client figure by 10-20 %.
//
// Build without sanitizers, run inside a loopback-only namespace:
//   cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DBOX_TESTS=ON
//   cmake --build build/bench --target crtsps_bench
//   tools/netns-exec.sh build/bench/librtsp/crtsps_bench
// BENCH_REPEATS (3), BENCH_SECONDS (10 measured per run), BENCH_TRANSPORT
// (tcp or http only), BENCH_THREADS=1 (the CPU of each of our threads),
// BENCH_CLIENTS=N (only N clients, for a profile).
// The GStreamer side needs Debian's python3-gi and gir1.2-gst-rtsp-server-1.0.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
// Below this a server served nobody (its clients gave up before it
// listened); one client alone costs GStreamer ten times as much.
constexpr double kServedCpu = 0.002;

int EnvInt(const char* name, int fallback, int low, int high) {
    const char* v = getenv(name);
    if (v == nullptr || *v == 0) return fallback;
    int n = atoi(v);
    return n < low ? low : n > high ? high : n;
}

// CPU seconds of a whole process so far, from its CPU clock: exact to the
// scheduler's accounting, where /proc's utime and stime count whole ticks.
// -1 when the process is gone.
double ProcessCpuSeconds(pid_t pid) {
    clockid_t clock = CLOCK_PROCESS_CPUTIME_ID;
    if (pid != 0 && clock_getcpuclockid(pid, &clock) != 0) return -1;
    timespec ts{};
    if (clock_gettime(clock, &ts) != 0) return -1;
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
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

// The floor: what moving the same bytes over loopback TCP costs the kernel
// alone. A bare sender writes each access unit, framed as the servers frame
// it, to each of its connections in one send, at the same rate; bare readers
// (a thread per connection) take them as the clients do. Both servers pay at
// least this per client.
constexpr unsigned kBareSendBuffer = 5120000;  // what our server asks for

// Interleaved RTP as the servers send it: '$', channel, length, a 12-byte
// header and a 2-byte fragmentation header before at most 1442 bytes.
Bytes FrameLikeRTP(const Bytes& au) {
    constexpr size_t kPayload = 1442;
    Bytes out;
    out.reserve(au.size() + (au.size() / kPayload + 1) * 18);
    for (size_t at = 0; at < au.size(); at += kPayload) {
        size_t len = std::min(kPayload, au.size() - at);
        size_t packet = 14 + len;
        out.push_back('$');
        out.push_back(0);
        out.push_back(static_cast<unsigned char>(packet >> 8));
        out.push_back(static_cast<unsigned char>(packet));
        out.insert(out.end(), 14, 0x80);
        out.insert(out.end(), au.begin() + static_cast<std::ptrdiff_t>(at), au.begin() + static_cast<std::ptrdiff_t>(at + len));
    }
    return out;
}

int BareSender(const std::string& h264, int port, int n) {
    Bytes stream;
    if (!ReadFile(h264, stream)) return 1;
    std::vector<Bytes> frames;
    for (const Bytes& au : SplitAccessUnits(stream, false)) frames.push_back(FrameLikeRTP(au));
    if (frames.empty()) return 1;
    std::vector<int> fds;
    for (int i = 0; i < n; ++i) {
        int fd = -1;
        for (int tries = 0; tries < 200; ++tries) {
            fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_port = htons(static_cast<uint16_t>(port));
            sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) break;
            ::close(fd);
            fd = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (fd < 0) return 1;
        int size = kBareSendBuffer;
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        fds.push_back(fd);
    }
    auto start = Clock::now();
    for (size_t i = 0;; ++i) {
        const Bytes& f = frames[i % frames.size()];
        for (int fd : fds) {
            if (send(fd, f.data(), f.size(), MSG_NOSIGNAL) < 0) return 0;
        }
        std::this_thread::sleep_until(start + std::chrono::milliseconds(40 * (i + 1)));
    }
}

int BareReaders(int port, int n) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(listener, n) != 0) return 1;
    std::vector<std::thread> readers;
    for (int i = 0; i < n; ++i) {
        int fd = accept(listener, nullptr, nullptr);
        if (fd < 0) break;
        // Packet by packet, each read after a wait for data, as ffmpeg
        // reads an interleaved stream ('$', then channel and length, then
        // the packet): how a client reads decides when its ACKs and window
        // updates reach the sender, and so part of what the sender pays.
        readers.emplace_back([fd] {
            std::vector<unsigned char> buf(64 * 1024);
            auto readAll = [fd](unsigned char* to, size_t size) {
                for (size_t got = 0; got < size;) {
                    pollfd p{fd, POLLIN, 0};
                    if (poll(&p, 1, 100) < 0) return false;
                    ssize_t r = recv(fd, to + got, size - got, 0);
                    if (r == 0 || (r < 0 && errno != EINTR)) return false;
                    if (r > 0) got += static_cast<size_t>(r);
                }
                return true;
            };
            while (readAll(buf.data(), 1) && readAll(buf.data() + 1, 3)) {
                size_t size = (static_cast<size_t>(buf[2]) << 8) | buf[3];
                if (!readAll(buf.data() + 4, size)) break;
            }
            ::close(fd);
        });
    }
    for (std::thread& t : readers) t.join();
    return 0;
}

void PrintThreadCpu() {
    for (const box::testing::ThreadCpu& t : box::testing::ThreadCpuTimes("self"))
        std::printf("    thread %-16s %6.3f s\n", t.name.c_str(), t.seconds);
}

struct Figures {
    double ours = -1;  // CPU seconds per second of media
    double gst = -1;
    double bare = -1;  // the bare sender of the same bytes
};

// Ours and GStreamer's shared server at the same time, each with its own n
// clients, measured over the same seconds: whatever else the machine does
// weighs on both alike.
Figures RunSideBySide(const std::vector<Bytes>& aus, const std::string& script, const std::string& mkv,
                      const std::string& h264, int clients, const std::string& transport, int measureMs) {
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
    for (int i = 0; i < 600 && !Listening(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pid_t pid = server->pid();
    const std::string self = "/proc/self/exe";
    std::string exe(4096, '\0');
    ssize_t len = readlink(self.c_str(), exe.data(), exe.size() - 1);
    exe.resize(len > 0 ? static_cast<size_t>(len) : 0);
    const std::string barePort = std::to_string(18700 + clients + (transport == "http" ? 50 : 0));
    auto bareReaders = std::make_unique<BackgroundTool>(
        std::vector<std::string>{exe, "--bare-readers", barePort, std::to_string(clients)}, "");
    auto bareSender = std::make_unique<BackgroundTool>(
        std::vector<std::string>{exe, "--bare-sender", h264, barePort, std::to_string(clients)}, "");

    auto ourClients = StartClients("rtsp://127.0.0.1:18554/0", clients, transport);
    auto gstClients = StartClients("rtsp://127.0.0.1:" + std::to_string(port) + "/0", clients, transport);
    std::this_thread::sleep_for(std::chrono::milliseconds(kWarmupMs));
    auto t0 = Clock::now();
    double ours0 = ProcessCpuSeconds(0), gst0 = ProcessCpuSeconds(pid), bare0 = ProcessCpuSeconds(bareSender->pid());
    std::this_thread::sleep_for(std::chrono::milliseconds(measureMs));
    double ours1 = ProcessCpuSeconds(0), gst1 = ProcessCpuSeconds(pid), bare1 = ProcessCpuSeconds(bareSender->pid());
    // Per second actually elapsed: a starved bench thread may oversleep.
    double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    if (getenv("BENCH_THREADS") != nullptr) PrintThreadCpu();

    // Peeked at, not reaped: the server's owner still waits for it.
    siginfo_t ended{};
    bool gstEnded = waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == pid;
    ourClients.clear();
    gstClients.clear();
    bareSender.reset();
    bareReaders.reset();
    stop = true;
    pusher.join();
    crtsps_stop();
    server.reset();
    if (gst0 < 0 || gst1 - gst0 < kServedCpu * seconds) {
        std::ifstream log(tmpl);
        std::printf("GStreamer server served nobody%s; its output: %s\n",
                    gstEnded ? (ended.si_code == CLD_EXITED ? " (it exited)" : " (it died of a signal)") : "",
                    std::string(std::istreambuf_iterator<char>(log), {}).c_str());
    }
    unlink(tmpl);
    f.ours = (ours1 - ours0) / seconds;
    f.gst = gst0 >= 0 && gst1 - gst0 >= kServedCpu * seconds ? (gst1 - gst0) / seconds : -1;
    f.bare = bare0 >= 0 && bare1 - bare0 > 0 ? (bare1 - bare0) / seconds : -1;
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    if (argc == 5 && std::string(argv[1]) == "--bare-sender") return BareSender(argv[2], atoi(argv[3]), atoi(argv[4]));
    if (argc == 4 && std::string(argv[1]) == "--bare-readers") return BareReaders(atoi(argv[2]), atoi(argv[3]));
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

    const int repeats = EnvInt("BENCH_REPEATS", 3, 1, 20);
    const int measureMs = EnvInt("BENCH_SECONDS", 10, 2, 120) * 1000;
    std::printf("\nours, GStreamer and a bare sender of the same bytes side by side, same clients (ffmpeg; the\n"
                "bare sender's are bare readers), CPU s per media s; per added client: (CPU at n - CPU at 1) / (n - 1),\n"
                "in ms per client-second; target ours/gst under 0.50 at 10 and 20\n"
                "%d repeats of %d s measured each; load average at the start: %s\n",
                repeats, measureMs / 1000, LoadAverage().c_str());
    std::printf("%6s %9s %7s %8s %9s %8s %11s %11s %11s %9s %9s\n", "repeat", "transport", "clients", "ours",
                "GStreamer", "bare", "ours/client", "gst/client", "bare/client", "ours/gst", "bare/gst");
    struct PerClient {
        std::vector<double> ours, gst, bare, ratio, bareRatio;
    };
    // Indexed by transport, then by 10 and 20 clients.
    PerClient summary[2][2];
    const std::vector<int> counts = {1, 10, 20};
    // BENCH_CLIENTS=N serves N clients only, once per repeat, for a profile.
    const int profileClients = EnvInt("BENCH_CLIENTS", 0, 0, 100);
    // BENCH_TRANSPORT=tcp or http runs one of them only.
    const char* only = getenv("BENCH_TRANSPORT");
    const char* transports[] = {"tcp", "http"};
    auto ratioText = [](bool have, double a, double b) {
        return have ? std::to_string(a / b).substr(0, 5) : std::string("no peer");
    };
    for (int r = 1; r <= repeats; ++r) {
        for (int t = 0; t < 2; ++t) {
            const std::string transport = transports[t];
            if (only != nullptr && std::string(only) != transport) continue;
            if (profileClients > 0) {
                Figures f = RunSideBySide(aus, script, mkv, h264, profileClients, transport, measureMs);
                std::printf("%6d %9s %7d %8.4f %9.4f %8.4f\n", r, transport.c_str(), profileClients, f.ours, f.gst,
                            f.bare);
                continue;
            }
            Figures one;
            for (size_t c = 0; c < counts.size(); ++c) {
                int n = counts[c];
                Figures f = RunSideBySide(aus, script, mkv, h264, n, transport, measureMs);
                // A GStreamer server that gave no figure (it did not come up
                // on a starved machine, or it died under many tunnelled
                // clients) gets two more tries, ours with it.
                for (int retry = 0; retry < 2 && f.gst <= 0; ++retry)
                    f = RunSideBySide(aus, script, mkv, h264, n, transport, measureMs);
                if (n == 1) {
                    one = f;
                    std::printf("%6d %9s %7d %8.4f %9.4f %8.4f\n", r, transport.c_str(), n, f.ours, f.gst, f.bare);
                } else {
                    double ours = (f.ours - one.ours) / (n - 1) * 1000, gst = (f.gst - one.gst) / (n - 1) * 1000;
                    double bare = (f.bare - one.bare) / (n - 1) * 1000;
                    bool haveGst = f.gst > 0 && one.gst > 0 && gst > 0;
                    bool haveBare = f.bare > 0 && one.bare > 0;
                    std::printf("%6d %9s %7d %8.4f %9.4f %8.4f %8.3f ms %8.3f ms %8.3f ms %9s %9s\n", r,
                                transport.c_str(), n, f.ours, f.gst, f.bare, ours, haveGst ? gst : 0.0,
                                haveBare ? bare : 0.0, ratioText(haveGst, ours, gst).c_str(),
                                ratioText(haveGst && haveBare, bare, gst).c_str());
                    PerClient& s = summary[t][c - 1];
                    s.ours.push_back(ours);
                    if (haveBare) s.bare.push_back(bare);
                    if (haveGst) {
                        s.gst.push_back(gst);
                        s.ratio.push_back(ours / gst);
                        if (haveBare) s.bareRatio.push_back(bare / gst);
                    }
                }
                std::fflush(stdout);
            }
        }
    }

    auto minOf = [](std::vector<double> v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); };
    auto medianOf = [](std::vector<double> v) {
        if (v.empty()) return 0.0;
        std::sort(v.begin(), v.end());
        return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    auto medianText = [&](const std::vector<double>& v) {
        return v.empty() ? std::string("no peer") : std::to_string(medianOf(v)).substr(0, 5);
    };
    std::printf("\nover %d repeats, ms per added client-second (min / median); the ratios are the medians of the\n"
                "repeats' ratios, each figure of a ratio from the same run; load average at the end: %s\n",
                repeats, LoadAverage().c_str());
    std::printf("%9s %7s %17s %17s %17s %9s %9s\n", "transport", "clients", "ours", "GStreamer", "bare", "ours/gst",
                "bare/gst");
    for (int t = 0; t < 2; ++t) {
        for (int c = 0; c < 2; ++c) {
            const PerClient& s = summary[t][c];
            if (s.ours.empty()) continue;
            std::printf("%9s %7d %7.3f / %7.3f %7.3f / %7.3f %7.3f / %7.3f %9s %9s\n", transports[t], counts[c + 1],
                        minOf(s.ours), medianOf(s.ours), minOf(s.gst), medianOf(s.gst), minOf(s.bare),
                        medianOf(s.bare), medianText(s.ratio).c_str(), medianText(s.bareRatio).c_str());
        }
    }
    return 0;
}
