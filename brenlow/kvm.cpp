#include "kvm.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>

#include "box_clock.h"
#include "global.h"
#include "udp_socket.h"

std::atomic<uint8_t> kvm_hold{1};
std::atomic<int> kvm_osd_mode{0};
int get_vpss[kMaxLayers];
char real_master[32] = "";

namespace {


// Waits for the next vertical sync without outliving the stop flag.
bool ReadSync(KoData* ko) {
    if (irqfd < 0) return false;
    while (!is_finishthd) {
        pollfd p{irqfd, POLLIN, 0};
        int n = poll(&p, 1, 100);
        if (n > 0) return read(irqfd, ko, sizeof *ko) == static_cast<ssize_t>(sizeof *ko);
        if (n < 0) return false;
    }
    return false;
}

}  // namespace

void LowLatencyKvmMode(UDPSocket* /*sock*/, TransMit* transmit) {
    ReadSync(&kodata);
    printf("real_master:%s\n", real_master);
    uint32_t m1 = 1, m2 = 1;
    int32_t delta = 0;
    if (!gb_master && transmit) {
        m1 = transmit->m1 ? transmit->m1 : 1;
        m2 = transmit->m2 ? transmit->m2 : 1;
        delta = transmit->tick_delta;
    }
    gFrameID = static_cast<int>((m2 * (kodata.frame_num / m1 + static_cast<uint32_t>(delta) + 60u)) % 60u);
}
