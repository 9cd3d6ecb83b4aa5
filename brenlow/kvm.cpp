#include "kvm.h"

#include "global.h"

std::atomic<uint8_t> kvm_hold{1};
std::atomic<int> kvm_osd_mode{0};
int get_vpss[kMaxLayers];
char real_master[32] = "";
