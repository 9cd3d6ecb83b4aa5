#include "kvm.h"

#include "box_clock.h"
#include "global.h"
#include "udp_socket.h"

std::atomic<uint8_t> kvm_hold{1};
std::atomic<int> kvm_osd_mode{0};
int get_vpss[kMaxLayers];
char real_master[32] = "";

constexpr int kHoldPollMs = 20;

void* recvHotKey(void* /*arg*/) {
    while (kvm_hold && !is_finishthd) box::SleepMs(kHoldPollMs);
    while (!is_finishthd) box::SleepMs(kHoldPollMs * 5);
    return nullptr;
}
