#pragma once

// What the display loop needs of the KVM seat: its composer follows the
// vertical sync and numbers the frames; its command receiver (kvm/) runs
// the seat.

#include <atomic>
#include <cstdint>

#include "compositor/hi_lowlatency.h"

class UDPSocket;

// Raised from the start; the display loop clears it at every pickup, which
// releases the seat's receiver once the first layout is on the screen.
extern std::atomic<uint8_t> kvm_hold;
// 1 while the seat's KVM mode is on; the loop draws a picture background
// only while it is 0.
extern std::atomic<int> kvm_osd_mode;
// The seat composer's per-layer counters.
extern int get_vpss[kMaxLayers];
// Which box the seat takes as its clock master.
extern char real_master[32];

// One display-loop iteration in KVM mode: waits for the next vertical sync,
// sets gFrameID and composes the seat's screen.
void LowLatencyKvmMode(UDPSocket* sock, TransMit* transmit);

// Thread body of the seat's command receiver (kvm/kvm_receiver.cpp).
void* recvHotKey(void* arg);
