#include "kvm/kvm.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "box_clock.h"
#include "shell/global.h"
#include "kvm/kvm_data.h"
#include "kvm/kvm_peers.h"
#include "kvm/kvm_receiver.h"
#include "kvm/kvm_start.h"
#include "udp_socket.h"

namespace {

constexpr int kSeatDatagramBytes = 4096;
constexpr long kReceiveWaitUs = 100000;

}  // namespace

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
    while (!g_compositor.is_finishthd) {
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
