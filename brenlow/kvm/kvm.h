#pragma once

// What the display loop needs of the KVM seat: its composer follows the
// vertical sync and numbers the frames; its command receiver (kvm/) runs
// the seat.

#include <atomic>
#include <cstdint>

#include "compositor/hi_lowlatency.h"
#include "fresh_state.h"
#include "kvm/kvm_data.h"

class UDPSocket;

// What the display loop and the seat's screen share, as one state: one
// instance (g_seatScreen), which every call site names. Every member
// has a constant start value, so it is filled in before any code runs.
// Reset() gives each member its start value again (the seat's own reset,
// g_seat.Reset(), calls it).
struct SeatScreenState {
    // Raised from the start; the display loop clears it at every pickup,
    // which releases the seat's receiver once the first layout is on the
    // screen.
    box::CopyableAtomic<uint8_t> kvm_hold{1};
    // 1 while the seat's KVM mode is on; the loop draws a picture
    // background only while it is 0.
    box::CopyableAtomic<int> kvm_osd_mode{0};
    // Spinner phase counter (display loop only).
    int wait_p = 0;
    // Frames received per layer and not yet shown.
    int vpss_get_num[32] = {};
    // Each layer's "no signal" count, the seat composer's: the loop counts
    // it down while the seat's threads start it over.
    box::CopyableAtomic<int> get_vpss[kMaxLayers] = {};

    void Reset();
};

extern SeatScreenState g_seatScreen;

// One display-loop iteration in KVM mode: waits for the next vertical sync,
// sets gFrameID and composes the seat's screen.
void LowLatencyKvmMode(UDPSocket* sock, TransMit* transmit);

// Thread body of the seat's command receiver (kvm/kvm_receiver.cpp).
void* recvHotKey(void* arg);
