// Timing harness, not a test: serial data at 115200 baud fanned out to three
// TCP clients and a UDP controller while a fourth TCP client stops reading,
// by quillon and, beside it, by socat relaying the same line settings to
// the same clients (one socat per client: socat serves one peer). Prints
// bytes lost and latency percentiles per live client; never fails.
//
// Run inside a loopback-only namespace:
//   tools/netns-exec.sh env BOX_BUILD_DIR=build/test build/test/quillon/quillon_fanout_bench [seconds]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "box_root.h"
#include "testing/program_process.h"
#include "testing/pty_line.h"
#include "testing/temp_root.h"

extern char** environ;

namespace {

using box::testing::ProgramProcess;
using box::testing::TempRoot;
using platform::testing::PtyLine;

constexpr int kBaud = 115200;
constexpr size_t kRecord = 16;  // sequence number and padding
constexpr int kUdpPort = 17000;

int64_t NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

struct Sink {
    std::string name;
    size_t bytes = 0;
    std::vector<int64_t> latencyNs;
    std::string partial;
};

// Write time of each record, filled by the feeder before the record leaves.
std::vector<std::atomic<int64_t>>* g_sent = nullptr;

void Consume(Sink& sink, const char* data, size_t n, int64_t at) {
    sink.bytes += n;
    sink.partial.append(data, n);
    size_t whole = sink.partial.size() / kRecord * kRecord;
    for (size_t off = 0; off < whole; off += kRecord) {
        uint64_t seq = 0;
        std::memcpy(&seq, sink.partial.data() + off, sizeof seq);
        if (seq < g_sent->size()) sink.latencyNs.push_back(at - (*g_sent)[seq].load());
    }
    sink.partial.erase(0, whole);
}

// Reads a socket until `stop` and a quiet spell; TCP or UDP alike.
void Drain(int fd, Sink& sink, const std::atomic<bool>& stop) {
    char buf[65536];
    int quiet = 0;
    while (!(stop && quiet > 20)) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) {
            ++quiet;
            continue;
        }
        quiet = 0;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        Consume(sink, buf, static_cast<size_t>(n), NowNs());
    }
}

int ConnectTcp(int port, int rcvbuf = 0) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (rcvbuf) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) return fd;
        close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return -1;
}

int BindUdp(int port) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int big = 4 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &big, sizeof big);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(port));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) perror("bind");
    return fd;
}

// Writes one record to every line, paced at the line speed.
void Feed(const std::vector<PtyLine*>& lines) {
    const int64_t periodNs = static_cast<int64_t>(kRecord) * 10 * 1000000000LL / kBaud;
    const size_t records = g_sent->size();
    int64_t next = NowNs();
    char record[kRecord];
    std::memset(record, 'R', sizeof record);
    for (uint64_t seq = 0; seq < records; ++seq) {
        timespec at{static_cast<time_t>(next / 1000000000LL), static_cast<long>(next % 1000000000LL)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
        std::memcpy(record, &seq, sizeof seq);
        (*g_sent)[seq].store(NowNs());
        for (PtyLine* line : lines) line->Write(record, sizeof record);
        next += periodNs;
    }
}

pid_t Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

int64_t Percentile(std::vector<int64_t> v, double p) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1));
    return v[i];
}

struct Result {
    std::vector<Sink> sinks;  // live TCP clients, then the UDP controller
    size_t expected = 0;
    bool stalledDropped = false;
};

// Feeds the lines while the live clients and the controller are read.
void Collect(Result& r, const std::vector<int>& live, int udp, const std::vector<PtyLine*>& feed, size_t records) {
    r.sinks.resize(4);
    for (int i = 0; i < 3; ++i) r.sinks[i].name = "tcp client " + std::to_string(i + 1);
    r.sinks[3].name = "udp controller";
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) readers.emplace_back([&, i] { Drain(live[i], r.sinks[i], stop); });
    readers.emplace_back([&] { Drain(udp, r.sinks[3], stop); });
    Feed(feed);
    stop = true;
    for (std::thread& t : readers) t.join();
    r.expected = records * kRecord;
}

Result RunQuillon(size_t records) {
    Result r;
    TempRoot root;
    root.WriteFile("/version/hardware_info", "{\"board\": \"KTPZ0000_BENCH\"}");
    root.WriteFile("/data/net.ini", "kEth0Ip=127.0.0.1\n");
    root.WriteFile("/data/quillon.ini", "kctlip=127.0.0.1\nkctl232port=" + std::to_string(kUdpPort) + "\n");
    PtyLine com1("/dev/ttyAMA1");
    int udp = BindUdp(kUdpPort);
    ProgramProcess program("quillon/quillon", root.path());
    if (!program.WaitForOutput("quillon ready", 30000)) {
        std::fprintf(stderr, "quillon did not start:\n%s\n", program.output().c_str());
        return r;
    }
    std::vector<int> live;
    for (int i = 0; i < 3; ++i) live.push_back(ConnectTcp(8899));
    int stalled = ConnectTcp(8899, 4096);
    program.WaitForOutput("current link number :4 ", 10000);

    Collect(r, live, udp, {&com1}, records);
    r.stalledDropped = program.Count("does not keep up, dropped") > 0;
    for (int fd : live) close(fd);
    close(stalled);
    close(udp);
    program.StopWith(SIGTERM);
    return r;
}

Result RunSocat(size_t records) {
    Result r;
    TempRoot root;
    std::vector<std::unique_ptr<PtyLine>> lines;
    std::vector<PtyLine*> feed;
    std::vector<pid_t> relays;
    const char* lineOpts = ",raw,echo=0,b115200,min=64,time=1";
    for (int i = 0; i < 5; ++i) {
        lines.push_back(std::make_unique<PtyLine>("/dev/ttyAMA" + std::to_string(i)));
        feed.push_back(lines.back().get());
    }
    int udp = BindUdp(kUdpPort);
    for (int i = 0; i < 4; ++i) {
        std::string dev = "OPEN:" + root.Host("/dev/ttyAMA" + std::to_string(i)) + lineOpts;
        relays.push_back(Spawn({"socat", "-u", dev, "TCP-LISTEN:" + std::to_string(19000 + i) + ",reuseaddr"}));
    }
    relays.push_back(Spawn({"socat", "-u", "OPEN:" + root.Host("/dev/ttyAMA4") + lineOpts,
                            "UDP-SENDTO:127.0.0.1:" + std::to_string(kUdpPort)}));
    std::vector<int> live;
    for (int i = 0; i < 3; ++i) live.push_back(ConnectTcp(19000 + i));
    int stalled = ConnectTcp(19003, 4096);

    Collect(r, live, udp, feed, records);
    for (int fd : live) close(fd);
    close(stalled);
    close(udp);
    for (pid_t pid : relays) {
        if (pid <= 0) continue;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    signal(SIGPIPE, SIG_IGN);
    size_t records = static_cast<size_t>(seconds) * kBaud / 10 / kRecord;
    std::vector<std::atomic<int64_t>> sent(records);
    g_sent = &sent;

    std::printf("fan-out of %d s of serial data at %d baud (%zu bytes), 3 live TCP clients, a UDP controller, "
                "a stalled TCP client\n", seconds, kBaud, records * kRecord);
    Result q = RunQuillon(records);
    Result s = RunSocat(records);
    std::printf("%-16s | %-28s | %-28s\n", "", "quillon: lost  p50 / p99 ms", "socat: lost  p50 / p99 ms");
    for (size_t i = 0; i < 4 && i < q.sinks.size() && i < s.sinks.size(); ++i) {
        auto cell = [](const Result& r, size_t k) {
            char text[64];
            long long lost = static_cast<long long>(r.expected) - static_cast<long long>(r.sinks[k].bytes);
            std::snprintf(text, sizeof text, "%8lld  %6.2f / %6.2f", lost, Percentile(r.sinks[k].latencyNs, 0.5) / 1e6,
                          Percentile(r.sinks[k].latencyNs, 0.99) / 1e6);
            return std::string(text);
        };
        std::printf("%-16s | %-28s | %-28s\n", q.sinks[i].name.c_str(), cell(q, i).c_str(), cell(s, i).c_str());
    }
    std::printf("stalled client dropped by quillon: %s\n", q.stalledDropped ? "yes" : "no (its buffers never filled)");
    std::printf("target: no loss for live clients, p99 within 2x socat's\n");
    return 0;
}
