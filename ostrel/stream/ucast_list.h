#pragma once

// Unicast stream requests. A receiver that wants one of this box's streams
// by unicast multicasts "udp://host:port/kind" to 224.168.2.0:19997 and
// repeats it while it wants the stream; MulticastCtrlProc keeps each
// requester in the table below with a life of about ten seconds of frames,
// and the stream senders count the lives down and send to the live entries.
//
// The request thread writes an entry's address first and its life last; the
// senders read the life first. A life of 0 marks a free entry.

#include "fresh_state.h"

constexpr int kUcastSlots = 5;        // video 0-2, snapshots 3, audio 4
constexpr int kUcastEntries = 256;
constexpr int kUcastSnapSlot = 3;
constexpr int kUcastAudioSlot = 4;
constexpr unsigned kMulticastCtrlPort = 19997;

struct UCAST_SLOT_S {
    char ip[kUcastEntries][20] = {};
    box::CopyableAtomic<int> life[kUcastEntries] = {};
    box::CopyableAtomic<int> count{0};
};

// The slot a request names (by port and kind only), or -1.
int CompareWithOurself(const char* request);
// Records or refreshes a requester; the entry's index, or -1 when the slot
// is full or the address does not fit.
int MakeIpList(int slot, const char* ip);

// One sender's pass over its slot, once per unit: every live entry loses a
// life and is counted (an entry reaching 0 is counted but gets nothing
// more); `count` is updated. Returns the count; *highest gets the highest
// live index (-1 with none).
int CountDownUcast(int slot, int* highest);

// Thread body: receives requests on the port its argument points to.
void* MulticastCtrlProc(void* port);

// Empties the whole table (tests).
void ResetUcastList();
