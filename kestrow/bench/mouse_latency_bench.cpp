// Event-to-datagram latency of the mouse path: a stand-in mouse moving at
// 1000 events a second, the time from each synchronisation event written
// into the device until its frame arrives at a fake input box, for kestrow
// and, as the reference, a bare poll/read/sendto forwarder on the same
// stand-in. Prints both side by side; it never fails on a number.
//
// Run inside a loopback-only namespace from the build folder:
//   tools/netns-exec.sh build/release/kestrow/kestrow_mouse_latency_bench

#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "box_root.h"
#include "devices.h"
#include "testing/fake_input_device.h"
#include "testing/program_process.h"
#include "testing/udp_peer.h"

namespace {

using Clock = std::chrono::steady_clock;
using box::testing::UdpPeer;
using platform::testing::FakeInputDevice;
using platform::testing::InputDeclaration;

constexpr int kEvents = 5000;
constexpr int kWarmUp = 200;

struct Result {
    double p50 = 0, p99 = 0;
    int frames = 0;
};

// Moves the mouse once a millisecond and matches the i-th frame with the
// i-th synchronisation.
Result Measure(FakeInputDevice& mouse, UdpPeer& box, int frameLength) {
    for (int i = 0; i < kWarmUp; ++i) {
        mouse.Move(i % 2 ? 1 : -1, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    box.Drain();
    std::vector<Clock::time_point> sent(kEvents), got;
    got.reserve(kEvents);
    std::thread receiver([&] {
        std::string d;
        while (static_cast<int>(got.size()) < kEvents && box.Recv(&d, 2000))
            if (static_cast<int>(d.size()) == frameLength) got.push_back(Clock::now());
    });
    auto next = Clock::now();
    for (int i = 0; i < kEvents; ++i) {
        mouse.Send(EV_REL, REL_X, i % 2 ? 1 : -1);
        sent[i] = Clock::now();
        mouse.Syn();
        next += std::chrono::milliseconds(1);
        std::this_thread::sleep_until(next);
    }
    receiver.join();
    std::vector<double> us;
    for (size_t i = 0; i < got.size(); ++i)
        us.push_back(std::chrono::duration<double, std::micro>(got[i] - sent[i]).count());
    std::sort(us.begin(), us.end());
    Result r;
    r.frames = static_cast<int>(got.size());
    if (!us.empty()) {
        r.p50 = us[us.size() / 2];
        r.p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    }
    return r;
}

// The reference: read an event, on a synchronisation send one frame.
Result Forwarder(const std::string& node) {
    UdpPeer box("127.0.0.2", 80);
    FakeInputDevice mouse(1, InputDeclaration::Mouse(1));
    std::atomic<bool> stop{false};
    int wake = eventfd(0, EFD_CLOEXEC);
    std::thread forwarder([&] {
        int fd = platform::DeviceOpen(node.c_str(), O_RDWR);
        UdpPeer out("127.0.0.1", 0);
        unsigned char frame[10] = {0x57, 0xAB, 0x04, 0x01};
        while (!stop) {
            pollfd p[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
            if (poll(p, 2, -1) <= 0 || p[1].revents) break;
            input_event ev{};
            if (read(fd, &ev, sizeof ev) != static_cast<ssize_t>(sizeof ev)) break;
            if (ev.type == EV_SYN) out.SendTo("127.0.0.2", 80, std::string(reinterpret_cast<char*>(frame), 10));
        }
        platform::DeviceClose(fd);
    });
    mouse.WaitOpeners(1);
    Result r = Measure(mouse, box, 10);
    stop = true;
    uint64_t one = 1;
    if (write(wake, &one, sizeof one) < 0) perror("wake");
    forwarder.join();
    close(wake);
    return r;
}

Result Kestrow(const std::string& root) {
    UdpPeer box("127.0.0.2", 80);
    UdpPeer seat("127.0.0.1", 0);
    box::testing::ProgramProcess kestrow("kestrow/kestrow", root);
    if (!kestrow.WaitForOutput("vi width and heigth thread create success", 30000)) return {};
    FakeInputDevice mouse(1, InputDeclaration::Mouse(1));
    if (!kestrow.WaitForOutput("======>start listenInput<======", 30000)) return {};
    seat.SendTo("127.0.0.1", 41236, "relation&0,0,127.0.0.1");
    seat.SendTo("127.0.0.1", 41236, "details&127.0.0.1#0,0,127.0.0.2");
    if (!kestrow.WaitForOutput("get current ip-->127.0.0.2", 10000)) return {};
    return Measure(mouse, box, 10);
}

}  // namespace

int main() {
    std::string pattern = (std::filesystem::temp_directory_path() / "boxbench.XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    const std::string root = pattern;
    box::SetRoot(root);
    std::filesystem::create_directories(root + "/data");
    std::filesystem::create_directories(root + "/version");
    std::filesystem::create_directories(root + "/proc/bus/input");
    FILE* f = fopen((root + "/data/net.ini").c_str(), "w");
    fputs("kEth0Ip=127.0.0.1\n", f);
    fclose(f);
    f = fopen((root + "/version/hardware_info").c_str(), "w");
    fputs("{\"board\": \"KTPB2301fa_100_V1\"}", f);
    fclose(f);
    f = fopen((root + "/proc/bus/input/devices").c_str(), "w");
    fclose(f);

    Result reference = Forwarder("/dev/input/event1");
    Result program = Kestrow(root);
    if (program.frames == 0) fprintf(stderr, "kestrow did not start or routed nothing\n");
    std::filesystem::remove_all(root);

    printf("mouse at 1000 events/s, %d synchronisations, latency event -> datagram (microseconds)\n", kEvents);
    printf("%-22s %8s %8s %8s\n", "", "p50", "p99", "frames");
    printf("%-22s %8.0f %8.0f %8d\n", "bare forwarder", reference.p50, reference.p99, reference.frames);
    printf("%-22s %8.0f %8.0f %8d\n", "kestrow", program.p50, program.p99, program.frames);
    if (reference.p99 > 0) printf("kestrow p99 / forwarder p99 = %.2f\n", program.p99 / reference.p99);
    return 0;
}
