// Absolute mouse frames at 125 Hz over loopback into tolvane and on to the
// chip on its UART: delivered, dropped and latency (datagram sent to command
// frame off the line), with a chip that answers in 1 ms and with a silent
// one, beside socat relaying the same datagrams to a pseudo-terminal. Prints
// the figures; it never fails on a number.
//
// Run inside a loopback-only namespace from the build folder:
//   BOX_BUILD_DIR=build/release tools/netns-exec.sh build/release/tolvane/tolvane_abs_frame_bench

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "testing/hid_chip.h"
#include "testing/program_process.h"
#include "testing/pty_line.h"
#include "testing/temp_root.h"
#include "testing/udp_peer.h"

namespace {

using Clock = std::chrono::steady_clock;
using box::testing::UdpPeer;
using platform::testing::FakeCh9329;
using platform::testing::PtyLine;

constexpr int kFrames = 1250;  // 10 s at 125 Hz
constexpr auto kPeriod = std::chrono::microseconds(8000);

struct Result {
    int delivered = 0;
    double p50 = 0, p99 = 0;
};

std::string AbsFrame(int i) {
    return std::string{0x57, static_cast<char>(0xAB), 0x04, 0x01, 0x00, static_cast<char>(i & 0xFF),
                       static_cast<char>(i >> 8), 0x00, 0x00, 0x00};
}

// Sends the frames at 125 Hz; their send times.
std::vector<Clock::time_point> Send(const char* ip, unsigned port) {
    UdpPeer sender("127.0.0.1", 0);
    std::vector<Clock::time_point> sent(kFrames);
    auto next = Clock::now();
    for (int i = 0; i < kFrames; ++i) {
        std::this_thread::sleep_until(next);
        sent[i] = Clock::now();
        sender.SendTo(ip, port, AbsFrame(i));
        next += kPeriod;
    }
    return sent;
}

Result Summarise(const std::vector<Clock::time_point>& sent, const std::vector<std::pair<int, Clock::time_point>>& got) {
    Result r;
    std::vector<double> ms;
    for (const auto& [index, at] : got) {
        if (index < 0 || index >= kFrames) continue;
        ms.push_back(std::chrono::duration<double, std::milli>(at - sent[index]).count());
    }
    r.delivered = static_cast<int>(ms.size());
    if (ms.empty()) return r;
    std::sort(ms.begin(), ms.end());
    r.p50 = ms[ms.size() / 2];
    r.p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    return r;
}

Result RunTolvane(bool silent) {
    box::testing::TempRoot root;
    root.WriteFile("/data/net.ini", "kEth0Ip=127.0.0.2\n");
    root.WriteFile("/version/hardware_info", "{\"board\": \"KTPB2301fa_100_V1\"}");
    root.WriteFile("/tolvane.ini", "buad_rate=115200\n");
    PtyLine line("/dev/ttyAMA3");
    FakeCh9329 chip(line, 115200);
    chip.SetAnswerDelayMs(1);
    box::testing::ProgramProcess p("tolvane/tolvane", root.path());
    if (!p.WaitForOutput("command port ready", 60000)) {
        fprintf(stderr, "tolvane did not start\n%s", p.output().c_str());
        return {};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    chip.SetSilent(silent);
    chip.ClearFrames();
    std::vector<Clock::time_point> sent = Send("127.0.0.2", 80);
    std::this_thread::sleep_for(std::chrono::seconds(silent ? 5 : 2));
    std::vector<std::pair<int, Clock::time_point>> got;
    std::vector<platform::testing::Frame> frames = chip.Frames();
    std::vector<Clock::time_point> times = chip.FrameTimes();
    for (size_t i = 0; i < frames.size() && i < times.size(); ++i) {
        if (frames[i][3] != 0x04) continue;
        unsigned x = frames[i][7] | (frames[i][8] << 8);
        got.emplace_back(static_cast<int>((x * 1920 + 4095) / 4096), times[i]);
    }
    return Summarise(sent, got);
}

// socat relays each datagram to the slave of a pseudo-terminal; the frames
// are read off its master.
Result RunSocat() {
    box::testing::TempRoot root;
    PtyLine line("/dev/ttyS9");
    pid_t child = fork();
    if (child == 0) {
        execlp("socat", "socat", "-u", "UDP4-RECV:9080,bind=127.0.0.2",
               ("FILE:" + line.slaveName() + ",raw,echo=0").c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<std::pair<int, Clock::time_point>> got;
    std::thread reader([&] {
        std::vector<uint8_t> pending;
        auto quiet = Clock::now();
        while (Clock::now() - quiet < std::chrono::seconds(2)) {
            std::vector<uint8_t> bytes = line.Read(512, 100);
            if (bytes.empty()) continue;
            quiet = Clock::now();
            pending.insert(pending.end(), bytes.begin(), bytes.end());
            while (pending.size() >= 10) {
                got.emplace_back(pending[5] | (pending[6] << 8), Clock::now());
                pending.erase(pending.begin(), pending.begin() + 10);
            }
        }
    });
    std::vector<Clock::time_point> sent = Send("127.0.0.2", 9080);
    reader.join();
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    return Summarise(sent, got);
}

void Print(const char* what, const Result& r) {
    printf("%-34s delivered %4d/%d  dropped %4d  p50 %7.2f ms  p99 %7.2f ms\n", what, r.delivered, kFrames,
           kFrames - r.delivered, r.p50, r.p99);
}

}  // namespace

int main() {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    Result reference = RunSocat();
    Result answering = RunTolvane(false);
    Result silent = RunTolvane(true);
    printf("absolute frames at 125 Hz, datagram to UART:\n");
    Print("socat UDP -> pty (reference)", reference);
    Print("tolvane, chip answering in 1 ms", answering);
    Print("tolvane, silent chip", silent);
    if (reference.p99 > 0)
        printf("answering chip p99 / socat p99 = %.2f (target: no loss, at most 2)\n", answering.p99 / reference.p99);
    return 0;
}
