#pragma once

// Test support of the clock program's suites: its root, the FIFO that stands
// in for the vertical-sync device, and the common process harness and peer.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame_clock.h"
#include "testing/program_process.h"
#include "testing/run_tool.h"
#include "testing/temp_root.h"
#include "testing/udp_peer.h"

namespace corvale_test {

inline const char kSpiBoard[] = "{\"board\":\"KTPB2301fd_100_V3\"}\n";

using Process = box::testing::ProgramProcess;
using Peer = box::testing::UdpPeer;

// A box starts its clock program at a real-time priority; where the system
// allows it the test does the same.
inline void RealTime(const Process& p) {
    sched_param param{};
    param.sched_priority = 20;
    sched_setscheduler(p.pid(), SCHED_FIFO, &param);
}

inline bool Running(Process& p) { return p.WaitForExit(0) == -1; }

inline int64_t NowUs() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

inline KoData Record(uint32_t frame, int64_t us) {
    return KoData{frame, static_cast<int32_t>(us / 1000000), static_cast<int32_t>(us % 1000000)};
}

inline std::string Bytes(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }

// The FIFO a test writes vertical-sync records into.
class SyncFifo {
public:
    SyncFifo(const box::testing::TempRoot& root, const std::string& boxPath = "/dev/interrupt16") {
        std::string host = root.Host(boxPath);
        mkdir(root.Host("/dev").c_str(), 0755);
        ok_ = mkfifo(host.c_str(), 0600) == 0;
        fd_ = open(host.c_str(), O_RDWR | O_CLOEXEC);  // never blocks, keeps the FIFO open
    }
    ~SyncFifo() {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return ok_ && fd_ >= 0; }
    bool Write(const KoData& r) { return write(fd_, &r, sizeof r) == static_cast<ssize_t>(sizeof r); }

private:
    bool ok_ = false;
    int fd_ = -1;
};

// A root holding the board identity (an SPI board) and the uptime.
class CorvaleRootTest : public box::testing::BoxTest {
protected:
    void SetUp() override {
        root_.WriteFile("/version/hardware_info", kSpiBoard);
        SetUptime(100);
    }
    void SetUptime(int seconds) { root_.WriteFile("/proc/uptime", std::to_string(seconds) + ".25 400.50\n"); }
};

// True inside a network namespace of our own (only loopback is there), where
// a test may change addresses and routes.
inline bool OwnNetworkNamespace() {
    const std::string counted =
        box::testing::RunShell("ip -o link show 2>/dev/null | wc -l", 0, box::testing::ToolStderr::kPassed).output;
    int links = 0;
    if (sscanf(counted.c_str(), "%d", &links) != 1) links = 0;
    return links == 1;
}

}  // namespace corvale_test
