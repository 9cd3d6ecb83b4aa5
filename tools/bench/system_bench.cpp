// Timing harness, not a test: the whole wall deployment
// (tools/deployments/wall.conf) for a minute, twice: once as deployed, once
// with no clock program on any box. For each run it prints the processor
// time every box took over the minute and how far apart the two processors'
// display syncs of the same frame id are (p50/p99 of the time difference,
// and its spread), so the frame lock is seen beside free-running displays.
//
// Usage: tools_system_bench [BUILD_DIR]
//   BUILD_DIR  build folder of the programs (this bench's own by default;
//              build/release gives figures without the sanitizers' cost)
// It runs itself inside a network namespace of loopback only.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "board.h"
#include "system_probe.h"
#include "testing/program_process.h"
#include "testing/temp_root.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMeasureSeconds = 60;
constexpr int kBoxes[] = {2, 3, 4, 5};
constexpr int kMaster = 4;
constexpr int kSlave = 5;

std::string Source(const std::string& path) { return std::string(BOX_SOURCE_DIR) + "/" + path; }

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(std::lround(p / 100.0 * static_cast<double>(v.size() - 1)));
    return v[std::min(i, v.size() - 1)];
}

struct Figures {
    bool ready = false;
    bool locked = false;
    std::map<int, double> cpu;  // box -> share of one core
    std::vector<double> skewMs;  // slave sync minus master sync of the same frame id
};

// Box N's processes and their processor time so far.
std::map<pid_t, uint64_t> TicksOf(const std::string& root) {
    std::map<pid_t, uint64_t> ticks;
    for (pid_t pid : system_probe::ProcessesOf(root)) ticks[pid] = system_probe::CpuTicksOf(pid);
    return ticks;
}

// The time from the master's sync of the slave's frame id (the nearest one)
// to the slave's last sync.
bool Skew(const std::string& master, const std::string& slave, pid_t slaveDisplay, double* ms) {
    TransMit record{};
    if (!system_probe::ClockRecordOf(slaveDisplay, &record)) return false;
    system_probe::Sync s{}, m{};
    if (!system_probe::LastSyncOf(slave, platform::RealtimeNs(), &s) || !system_probe::LastSyncOf(master, s.timeNs, &m))
        return false;
    const int id = system_probe::FrameId(s.number, &record);
    // Master syncs with that id lie 60 frames apart; take the one nearest.
    const int back = (static_cast<int>(m.number % 60) - id + 60) % 60;
    int64_t best = INT64_MAX;
    for (int64_t k : {-60, 0, 60}) {
        const int64_t n = static_cast<int64_t>(m.number) - back + k;
        if (n < 0) continue;
        const int64_t d = s.timeNs - system_probe::SyncTimeOf(master, static_cast<uint64_t>(n));
        if (std::llabs(d) < std::llabs(best)) best = d;
    }
    if (best == INT64_MAX) return false;
    *ms = static_cast<double>(best) / 1e6;
    return true;
}

Figures RunOnce(const std::string& build, bool clock) {
    Figures f;
    box::testing::TempRoot run;
    const std::string dir = run.path() + "/system";
    std::vector<std::string> args = {"--build", build, "--here"};
    if (!clock) args.push_back("--no-clock");
    args.push_back(Source("tools/deployments/wall.conf"));
    args.push_back(dir);
    box::testing::ProgramProcess system(Source("tools/system-run.sh"), run.path(), args);
    f.ready = system.WaitForOutput("SYSTEM READY", 300000);
    if (!f.ready) {
        std::fprintf(stderr, "%s\n", system.output().c_str());
        system.StopWith(SIGTERM, 60000);
        return f;
    }
    const std::string master = dir + "/box" + std::to_string(kMaster);
    const std::string slave = dir + "/box" + std::to_string(kSlave);
    if (clock) {
        // Measured from the lock on, as the wall is used.
        for (auto end = Clock::now() + std::chrono::seconds(240); Clock::now() < end && !f.locked;) {
            f.locked = system_probe::ReadFile(slave + "/tmp/sync") == "1";
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    }
    const pid_t display = system_probe::ProgramOf(slave, "brenlow");
    std::map<int, std::map<pid_t, uint64_t>> before;
    for (int n : kBoxes) before[n] = TicksOf(dir + "/box" + std::to_string(n));
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(kMeasureSeconds)) {
        double ms;
        if (display > 0 && Skew(master, slave, display, &ms)) f.skewMs.push_back(ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double hz = static_cast<double>(sysconf(_SC_CLK_TCK));
    for (int n : kBoxes) {
        uint64_t used = 0;
        for (const auto& [pid, ticks] : TicksOf(dir + "/box" + std::to_string(n))) {
            auto was = before[n].find(pid);
            used += ticks - (was == before[n].end() ? 0 : std::min(ticks, was->second));
        }
        f.cpu[n] = static_cast<double>(used) / hz / seconds;
    }
    system.StopWith(SIGTERM, 60000);
    return f;
}

void Print(const char* name, const Figures& f, bool clock) {
    if (!f.ready) {
        std::printf("%-22s the deployment did not come up\n", name);
        return;
    }
    std::printf("%-22s", name);
    for (const auto& [n, share] : f.cpu) std::printf("  box%d %5.2f", n, share);
    std::vector<double> magnitude;
    for (double d : f.skewMs) magnitude.push_back(std::fabs(d));
    std::printf("  | skew |p50| %8.3f ms  |p99| %8.3f ms  spread(p1..p99) %8.3f ms  (%zu samples)%s\n",
                Percentile(magnitude, 50), Percentile(magnitude, 99),
                Percentile(f.skewMs, 99) - Percentile(f.skewMs, 1), f.skewMs.size(),
                clock && !f.locked ? "  [never locked]" : "");
}

}  // namespace

int main(int argc, char** argv) {
    if (!getenv("BOX_SYSTEM_BENCH_INSIDE")) {
        setenv("BOX_SYSTEM_BENCH_INSIDE", "1", 1);
        const std::string netns = Source("tools/netns-exec.sh");
        std::vector<char*> args = {const_cast<char*>(netns.c_str()), argv[0]};
        for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        execv(args[0], args.data());
        std::perror("netns-exec.sh");
        return 1;
    }
    std::string build = argc > 1 ? argv[1] : BOX_BINARY_DIR;
    if (build[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) build = std::string(cwd) + "/" + build;
    }
    setenv("BOX_BUILD_DIR", build.c_str(), 1);
    std::printf("The wall deployment, %d s each run, programs of %s\n", kMeasureSeconds, build.c_str());
    std::printf("CPU: share of one core per box over the minute; skew: slave sync minus master sync of one frame id\n");
    const Figures locked = RunOnce(build, true);
    Print("frame lock (corvale)", locked, true);
    const Figures free = RunOnce(build, false);
    Print("reference: no corvale", free, false);
    return 0;
}
