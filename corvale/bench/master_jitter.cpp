// Benchmark, not a test: how exactly the master's ticks leave after their
// sync record plus the send delay, and what the loop costs, side by side
// with cyclictest's wake-up latency at the same period on the same machine.
//
//   corvale_master_bench [seconds] [send delay us]
//
// Jitter of a tick = its receipt on loopback - the sync time in the tick -
// the send delay. Both the master and cyclictest run at real-time priority
// 20, as a box starts its clock program.

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/corvale_process.h"
#include "main.h"

namespace {

double Percentile(std::vector<int64_t> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return static_cast<double>(v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))]);
}

long CpuTicks(pid_t pid) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f) return -1;
    char buf[2048];
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    const char* p = std::strrchr(buf, ')');
    if (!p) return -1;
    long utime = 0, stime = 0;
    // Fields after the name: state ppid pgrp session tty tpgid flags minflt
    // cminflt majflt cmajflt utime stime
    if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld", &utime, &stime) != 2) return -1;
    return utime + stime;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const int delay = argc > 2 ? std::atoi(argv[2]) : 8000;
    box::testing::TempRoot root;
    root.WriteFile("/version/hardware_info", corvale_test::kSpiBoard);
    root.WriteFile("/proc/uptime", "100.00 200.00\n");
    corvale_test::Peer group(kTickGroup, kTickPort);

    const int intervalUs = 16667;
    std::string hist = root.Host("/cyclictest.hist");
    std::string ct = "cyclictest -m -q -p 20 -i " + std::to_string(intervalUs) + " -D " + std::to_string(seconds) +
                     " -h 20000 > " + hist + " 2>/dev/null";
    std::thread cyclic([&] { (void)std::system(ct.c_str()); });

    corvale_test::Process master("corvale/corvale", root.path(), {"-m", "master", "-e", std::to_string(delay)});
    corvale_test::RealTime(master);
    if (!master.WaitForOutput("MASTER MODEL")) {
        std::fprintf(stderr, "master did not start:\n%s\n", master.output().c_str());
        cyclic.join();
        return 1;
    }
    pid_t pid = master.pid();
    long cpu0 = CpuTicks(pid);
    auto t0 = std::chrono::steady_clock::now();
    std::vector<int64_t> jitter;
    while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(seconds)) {
        corvale_test::Peer::Datagram d;
        if (!group.Recv(&d, 1000) || d.data.size() != 16) continue;
        KoData ko{};
        std::memcpy(&ko, d.data.data() + 4, sizeof ko);
        jitter.push_back(d.atUs - (static_cast<int64_t>(ko.sec) * 1000000 + ko.usec) - delay);
    }
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    long cpu1 = CpuTicks(pid);
    cyclic.join();

    std::vector<int64_t> lat;
    if (FILE* f = std::fopen(hist.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            long us = 0, count = 0;
            if (line[0] == '#' || std::sscanf(line, "%ld %ld", &us, &count) != 2) continue;
            for (long i = 0; i < count; ++i) lat.push_back(us);
        }
        std::fclose(f);
    }
    double cpu = cpu0 >= 0 && cpu1 >= 0 ? 100.0 * (cpu1 - cpu0) / sysconf(_SC_CLK_TCK) / wall : -1;
    std::printf("master, send delay %d us, %d s: %zu ticks, jitter p50 %.0f us, p99 %.0f us, CPU %.2f %%\n", delay, seconds,
                jitter.size(), Percentile(jitter, 0.5), Percentile(jitter, 0.99), cpu);
    std::printf("cyclictest, interval %d us, same run: %zu wake-ups, latency p50 %.0f us, p99 %.0f us\n", intervalUs,
                lat.size(), Percentile(lat, 0.5), Percentile(lat, 0.99));
    double target = 1.5 * Percentile(lat, 0.99) + 50;
    std::printf("target: p99 <= %.0f us (1.5 x cyclictest's + 50) and CPU < 5 %%: %s\n", target,
                Percentile(jitter, 0.99) <= target && cpu >= 0 && cpu < 5 ? "met" : "not met");
    return 0;
}
