#pragma once

// Capture-timing sync between encoders and the frame-clock id.
//
// The timing master sends one datagram per capture interrupt to each timing
// slave; every box writes the master's frame number into the capture
// driver's register. GetTimeTick derives the id 0..59 of every displayed
// frame from the local vsync counter and the clock state that the frame
// clock's slave publishes in shared memory, and keeps /tmp/sync.

#include <cstdint>

#include "frame_clock.h"

constexpr unsigned kViSyncPort = 49067;
// The swing window for declaring sync.
constexpr int kViSyncLockWindow = 200;

const uint32_t kViSyncRegister = 0x130D0710;
const uint32_t kFrameIdRegister = 0x130D0714;
const unsigned kViSyncBytes = 21;
const uint32_t kSkippedFrame = 255;

// The 21-byte datagram of one capture interrupt; frames the slaves skip
// when the main stream runs at a whole fraction of the capture rate carry
// kSkippedFrame.
void BuildViSyncDatagram(const KoData& record, int captureRate, int streamRate, uint8_t out[kViSyncBytes]);

// Whether a datagram from `sender` (dotted text) comes from the timing
// master named in `masterIp`; "127.0.0.1" there accepts any sender.
bool FromTimingMaster(const char* sender, const char* masterIp);

// The frame-clock id of local vsync number `frameNum`, 0..59.
int FrameIdOf(uint32_t frameNum, int32_t delta, uint32_t m1, uint32_t m2);

bool SynStateDetect(bool synced, unsigned stall, int swing);

void* ViMulticastClient(void* arg);
void* ViMulticastServer(void* arg);
void* GetTimeTick(void* arg);
