#pragma once

// The board software that stamps captured frames: for every frame the
// capture hands to a reader (a channel with a queue depth), it writes the
// upper 24 bits of the frame's luma physical address and a frame number in
// the low byte into the next of the seven frame-stamp registers, in turn.
// The low byte 0xFF marks a frame that must not be used.

#include <cstdint>
#include <functional>

namespace platform {

constexpr uint32_t kFrameStampRegisters[7] = {0x130D0900, 0x130D4900, 0x130D8900, 0x130DC900,
                                              0x130E4900, 0x130E8900, 0x130EC900};

// Chooses the low byte of the stamp of the n-th stamped frame (from 0):
// 0 to 255, or -1 to leave that frame unstamped. Without a hook (or after
// an empty one) the low byte is n mod 60.
void SetFrameStampHook(std::function<int(uint32_t n)> hook);

// Called by the capture for each frame it queues for a reader.
void StampCapturedFrame(uint32_t lumaPhysAddr);

}  // namespace platform
