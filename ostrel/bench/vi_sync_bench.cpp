// Timing harness, not a test: how long a capture-timing datagram takes from
// the sender to the capture driver's register, with the encoder's capture
// and push loops running, beside a bare recvfrom loop measured in the same
// run under the same load. Prints p50 and p99 of both; always exits 0.
//
// Reference: p99 of the timing path within 2x the bare loop's p99.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "settings/global.h"
#include "media/himpp_master.h"
#include "singleton.h"
#include "sim_registers.h"
#include "testing/temp_root.h"
#include "media/vi_sync.h"
#include "media/media_state.h"
#include "shell/shell_state.h"

namespace {

const int kRounds = 2000;
const unsigned kBarePort = 49068;

using Clock = std::chrono::steady_clock;

int Sender() {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return fd;
}

void SendTo(int fd, unsigned port, const uint8_t* d, size_t n) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(fd, d, n, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

// Microseconds from a send until `done` holds.
template <typename Send, typename Done>
double Once(uint32_t value, Send send, Done done) {
    const auto start = Clock::now();
    send(value);
    const auto deadline = start + std::chrono::seconds(2);
    // Both paths are watched the same way, giving way between looks: a
    // watcher that never lets go of the register file's lock would be
    // measuring itself.
    while (!done(value) && Clock::now() < deadline) std::this_thread::yield();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

double Pct(const std::vector<double>& v, double p) { return v[static_cast<size_t>(p * (v.size() - 1))]; }

}  // namespace

int main() {
    box::testing::TempRoot root;
    root.WriteFile("/version/hardware_info", "{\"board\":\"KTPB2301fd_100_V1\"}");
    ResetOstrelState();
    SetParamText(g_params.hw_info_, sizeof(g_params.hw_info_), "KTPB2301fd_100_V1");
    para_init();
    SetParamText(g_params.masterIP, sizeof(g_params.masterIP), "127.0.0.1");
    std::shared_ptr<HimppMaster> himpp = Singleton<HimppMaster>::instance();
    InitHisiSysterm(*himpp);

    // The loops the timing thread shares the machine with.
    std::thread video([himpp] { himpp->StartVideoGet(); });
    std::vector<std::thread> push;
    for (int i = 0; i < g_params.viParam.stream_count && i < 3; ++i)
        push.emplace_back([himpp, i] { himpp->StartPushVenc(static_cast<unsigned>(i)); });
    std::thread timing([] { ViMulticastServer(nullptr); });

    // The bare loop: receive, store.
    std::atomic<uint32_t> bare{0};
    std::atomic<bool> bareRunning{true};
    std::thread bareLoop([&] {
        int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(kBarePort);
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        timeval tv{0, 200000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        uint8_t buf[64];
        while (bareRunning) {
            if (recvfrom(fd, buf, sizeof buf, 0, nullptr, nullptr) >= 12) {
                uint32_t v;
                memcpy(&v, buf + 8, 4);
                bare.store(v);
            }
        }
        close(fd);
    });
    std::this_thread::sleep_for(std::chrono::seconds(2));

    const int fd = Sender();
    auto datagram = [](uint32_t value, uint8_t* d) { BuildViSyncDatagram(KoData{value, 0, 0}, 60, 60, d); };
    auto timingSend = [&](uint32_t v) {
        uint8_t d[kViSyncBytes];
        datagram(v, d);
        SendTo(fd, kViSyncPort, d, sizeof d);
    };
    auto timingDone = [](uint32_t v) { return platform::PeekRegister(kViSyncRegister) == v; };
    auto bareSend = [&](uint32_t v) {
        uint8_t d[kViSyncBytes];
        datagram(v, d);
        SendTo(fd, kBarePort, d, sizeof d);
    };
    auto bareDone = [&](uint32_t v) { return bare.load() == v; };
    // Interleaved, so that both see the same load at the same time.
    std::vector<double> timingUs, bareUs;
    for (uint32_t i = 1; i <= kRounds; ++i) {
        timingUs.push_back(Once(1000 + i, timingSend, timingDone));
        bareUs.push_back(Once(1000 + i, bareSend, bareDone));
    }
    std::sort(timingUs.begin(), timingUs.end());
    std::sort(bareUs.begin(), bareUs.end());
    close(fd);

    printf("timing datagram -> register: p50 %.1f us  p99 %.1f us\n", Pct(timingUs, 0.5), Pct(timingUs, 0.99));
    printf("bare recvfrom loop:          p50 %.1f us  p99 %.1f us\n", Pct(bareUs, 0.5), Pct(bareUs, 0.99));
    printf("reference: p99 within 2x the bare loop (%.1f us); measured %.2fx\n", 2 * Pct(bareUs, 0.99),
           Pct(timingUs, 0.99) / std::max(Pct(bareUs, 0.99), 0.001));

    bareRunning = false;
    g_media.g_viMulticastsync_running = false;
    g_media.pthread_running_viget = false;
    g_media.l_startloop.store(false);
    g_media.pthread_running_loop = false;
    bareLoop.join();
    timing.join();
    video.join();
    for (std::thread& t : push) t.join();
    himpp->Release();
    return 0;
}
