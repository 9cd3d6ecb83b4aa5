// CPU of a push thread per second of media: one 1080p H.264 stream at
// 8 Mbit/s sent as stream packets by unicast to 1, 16 and 64 receivers on
// loopback, against GStreamer (rtph264pay mtu=1316 ! multiudpsink) sending
// the same access units to the same receivers in the same run. For
// GStreamer the payloader and sink run in their own thread behind a queue;
// that thread's CPU is what is compared. Prints a table; never fails on a
// number.
//
// Build without sanitizers, run inside a loopback-only namespace:
//   cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release
//   cmake --build build/bench --target ostrel_stream_push_bench
//   tools/netns-exec.sh build/bench/ostrel/ostrel_stream_push_bench
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../librtsp/tests/test_media.h"
#include "settings/global.h"
#include "interface_names.h"
#include "stream/stream_push.h"
#include "testing/cpu_time.h"
#include "testing/udp_peer.h"
#include "stream/ucast_list.h"
#include "stream/stream_state.h"

using namespace rtsptest;

namespace {

constexpr unsigned kPort = 46500;
constexpr int kSeconds = 10;
constexpr int kFps = 25;

std::string ReceiverAddress(int i) { return "127.0.1." + std::to_string(i + 1); }

// Reads and throws away whatever reaches the receivers.
class Receivers {
public:
    explicit Receivers(int count) {
        for (int i = 0; i < count; ++i) {
            peers_.emplace_back(new box::testing::UdpPeer(ReceiverAddress(i).c_str(), kPort));
            peers_.back()->SetReceiveBuffer(4 << 20);
        }
        thread_ = std::thread([this] {
            std::string d;
            while (!stop_) {
                bool any = false;
                for (auto& p : peers_)
                    while (p->Recv(&d, 0)) any = true;
                if (!any) usleep(1000);
            }
        });
    }
    ~Receivers() {
        stop_ = true;
        thread_.join();
    }

private:
    std::vector<std::unique_ptr<box::testing::UdpPeer>> peers_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// CPU seconds of the thread of `pid` named `name` (0 when not found).
double NamedThreadCpu(int pid, const std::string& name) {
    double cpu = 0;
    for (const box::testing::ThreadCpu& t : box::testing::ThreadCpuTimes(std::to_string(pid)))
        if (t.name == name) cpu = t.seconds;
    return cpu;
}

double OursPerMediaSecond(const std::vector<Bytes>& units, int receivers) {
    ResetUcastList();
    g_params.MultCastCtrl_num = receivers;
    for (int i = 0; i < receivers; ++i) MakeIpList(0, ReceiverAddress(i).c_str());
    StreamSender sender(0, 0);
    std::vector<uint8_t> unit(8 << 20);
    const double start = ThreadCpuSeconds();
    for (const Bytes& u : units) {
        // The push thread copies each unit out of the encoder's packs once.
        memcpy(unit.data(), u.data(), u.size());
        sender.SendUnit(unit.data(), u.size(), 0, 1920, 1080);
        // Keep the receivers alive for the whole run.
        if (g_stream.UcastList[0].life[0].load() < 5)
            for (int i = 0; i < receivers; ++i) MakeIpList(0, ReceiverAddress(i).c_str());
    }
    return (ThreadCpuSeconds() - start) / (static_cast<double>(units.size()) / kFps);
}

double GstreamerPerMediaSecond(const std::string& file, int receivers) {
    std::string clients;
    for (int i = 0; i < receivers; ++i) clients += (i ? "," : "") + ReceiverAddress(i) + ":" + std::to_string(kPort);
    const pid_t pid = fork();
    if (pid == 0) {
        execlp("gst-launch-1.0", "gst-launch-1.0", "-q", "filesrc", ("location=" + file).c_str(), "!", "h264parse",
               "!", "video/x-h264,stream-format=byte-stream,alignment=au", "!", "queue", "name=push", "!",
               "rtph264pay", "mtu=1316", "config-interval=-1", "!", "multiudpsink", ("clients=" + clients).c_str(),
               "sync=false", "async=false", static_cast<char*>(nullptr));
        _exit(127);
    }
    double cpu = 0;
    for (;;) {
        const double now = NamedThreadCpu(pid, "push:src");
        if (now > cpu) cpu = now;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        usleep(5000);
    }
    return cpu / kSeconds;
}

}  // namespace

int main() {
    box::SetInterfaceName("eth0", "lo");
    g_params.ttl = 1;
    g_params.viParam.vi_frame_rate = 30;
    g_params.viParam.mcast_enable[0] = 1;
    g_params.viParam.mcast_num[0] = 1;
    g_params.viParam.mcast_port[0] = static_cast<int>(kPort);
    g_params.viParam.venc_type[0] = 96;
    g_params.viParam.dst_frame_rate[0] = kFps;
    g_stream.mcast_ship[0] = 0;

    TempFolder dir;
    const std::string file = dir.File("bench.h264");
    if (!MakeVideo(file, false, kSeconds, kFps, "1920x1080",
                   "-b:v 8M -minrate 8M -maxrate 8M -bufsize 4M -x264-params nal-hrd=cbr:force-cfr=1 -g 50 -bf 0")) {
        printf("ffmpeg could not make the media\n");
        return 0;
    }
    Bytes stream;
    ReadFile(file, stream);
    const std::vector<Bytes> units = SplitAccessUnits(stream, false);
    printf("%zu access units, %.1f Mbit/s\n", units.size(), stream.size() * 8.0 / kSeconds / 1e6);
    printf("%-10s %22s %22s %9s\n", "receivers", "ours (CPU s / media s)", "GStreamer (reference)", "ours/gst");
    for (int receivers : {1, 16, 64}) {
        Receivers rx(receivers);
        const double ours = OursPerMediaSecond(units, receivers);
        const double gst = GstreamerPerMediaSecond(file, receivers);
        if (gst > 0)
            printf("%-10d %22.4f %22.4f %9.2f\n", receivers, ours, gst, ours / gst);
        else
            printf("%-10d %22.4f %22s %9s\n", receivers, ours, "no figure", "-");
    }
    return 0;
}
