#pragma once

// The unicast receivers of the five sending slots: 0-2 the encoded video
// streams, 3 the snapshot stream, 4 the audio stream. The request thread
// writes an entry's address before its life; the senders count the lives
// down once per unit they send. A life of 0 marks a free entry. No lock:
// each field is written whole.

constexpr int kUcastSlots = 5;
constexpr int kUcastEntries = 256;
constexpr int kUcastSnapSlot = 3;
constexpr int kUcastAudioSlot = 4;

struct UCAST_LIST_S {
    char ip[kUcastEntries][20];
    volatile int life[kUcastEntries];
    volatile int count;
};

extern UCAST_LIST_S UcastList[kUcastSlots];

// One sender's turn on a slot: every live entry (life 1 or more) loses one
// life and is counted; the slot's count becomes that number. Returns the
// count; `highest` gets the highest index counted (-1 when none).
int UcastCountDown(int slot, int* highest);

// Empties every slot (tests).
void ResetUcastList();
