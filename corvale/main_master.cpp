// The tick master: one tick packet per local display sync.

#include <fcntl.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "devices.h"
#include "hi_reg.h"
#include "main.h"
#include "udp_socket.h"

namespace {

constexpr int kMaxSendFailures = 100;
constexpr int kTickTtl = 64;
// The last stretch before the send is waited out awake: waking from a sleep
// is late by up to this much on a loaded box.
constexpr int64_t kSpinNs = 100 * 1000;
constexpr int kMaxBackoffMs = 1000;
constexpr int64_t kFreshRecordUs = 20000;

int64_t MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Sleeps to the deadline (monotonic nanoseconds) and spins the last moment,
// so the send leaves on time without keeping a core busy for the frame.
void WaitUntil(int64_t deadline) {
    int64_t wake = deadline - kSpinNs;
    if (MonotonicNs() < wake) {
        timespec ts{static_cast<time_t>(wake / 1000000000LL), static_cast<long>(wake % 1000000000LL)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
        }
    }
    while (MonotonicNs() < deadline) {
    }
}

}  // namespace

int UdpMulticastClient(const char* mucip, uint32_t port) {
    CV_LOG("MASTER MODEL\n");
    UDPSocket sock;
    sock.CreateUDPClient(mucip, port, false, false);
    sock.BindLocalAddr("eth0", 0, true);
    sock.SetMulticastTTL(kTickTtl);
    sock.SetRevBuf(32);

    int fd = platform::DeviceOpen(kVsyncDevice, O_RDONLY);
    if (fd < 0) {
        perror("open /dev/interrupt error.");
        return -1;
    }
    SetVCXO(g_options.l_rate);

    unsigned failures = 0;
    int backoffMs = 0;
    MASTER_DATA packet;
    for (;;) {
        SetVCXO(g_options.l_rate);
        KoData ko;
        ssize_t got = platform::DeviceRead(fd, &ko, sizeof ko);
        if (got != static_cast<ssize_t>(sizeof ko)) {
            // A device that fails (or has gone away) is retried, but not in a
            // tight loop.
            if (got < 0)
                perror("read interrupt:");
            else
                CV_LOG("read interrupt: %d bytes\n", static_cast<int>(got));
            backoffMs = backoffMs == 0 ? 10 : std::min(backoffMs * 2, kMaxBackoffMs);
            usleep(static_cast<useconds_t>(backoffMs) * 1000);
            continue;
        }
        backoffMs = 0;
        // The delay runs from the sync itself when its record is fresh (the
        // record is read a little after the sync, later still on a busy
        // machine), else from the read.
        int64_t readAt = MonotonicNs();
        timeval tv{};
        gettimeofday(&tv, nullptr);
        int64_t age = (static_cast<int64_t>(tv.tv_sec) - ko.sec) * 1000000LL + (tv.tv_usec - ko.usec);
        if (age >= 0 && age < kFreshRecordUs) readAt -= age * 1000;
        packet.master_rate = g_options.l_rate;
        packet.ko_date = ko;
        if (g_options.l_isDebug)
            CV_LOG("[master]rate: %d; kodata: %d, %ld.%ld\n", g_options.l_rate, static_cast<int>(ko.frame_num), static_cast<long>(ko.sec),
                   static_cast<long>(ko.usec));
        if (g_options.l_senddelay >= 0) WaitUntil(readAt + static_cast<int64_t>(g_options.l_senddelay) * 1000);

        long sent = sock.SendTo(reinterpret_cast<const char*>(&packet), sizeof packet);
        if (sent > 0) {
            failures = 0;
        } else {
            ++failures;
            CV_LOG("multicast send error: %s!\n", strerror(errno));
        }
        if (failures >= kMaxSendFailures) break;
    }
    platform::DeviceClose(fd);
    sock.CloseUDPSocket();
    return 0;
}
