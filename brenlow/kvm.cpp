#include "kvm.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "box_clock.h"
#include "global.h"
#include "kvm/kvm_data.h"
#include "kvm/kvm_peers.h"
#include "kvm/kvm_receiver.h"
#include "kvm/kvm_start.h"
#include "udp_socket.h"

std::atomic<uint8_t> kvm_hold{1};
std::atomic<int> kvm_osd_mode{0};
int get_vpss[kMaxLayers];
char real_master[32] = "";

namespace {

constexpr int kSeatDatagramBytes = 4096;
constexpr long kReceiveWaitUs = 100000;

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

void* recvHotKey(void* /*arg*/) {
    CountSeatThread();
    SeatThreadScope scope;
    UDPSocket sock;
    if (sock.CreateUDPServer(kSeatCommandPort, false, true) < 0) return nullptr;
    if (!KvmSeatStartUp(&sock)) return nullptr;
    // Short receive waits, so that the stop flag is seen soon.
    sock.SetTimeOut(0, kReceiveWaitUs);
    if (EnterLoginMode) EnterLoginMode(&sock);
    char buf[kSeatDatagramBytes];
    while (!is_finishthd) {
        memset(buf, 0, sizeof buf);
        // One byte short of the buffer: every text ends in a zero byte.
        long n = sock.RecvFrom(buf, sizeof buf - 1);
        if (n < 1) continue;
        const sockaddr_in from = sock.GetClientSockaddr();
        SeatDispatch(&sock, buf, n, sock.GetClientSocketIP(), ntohs(from.sin_port));
    }
    KvmSeatShutDown();
    return nullptr;
}
