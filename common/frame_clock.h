#pragma once

// The records of the shared frame clock: what a vertical-sync interrupt
// device gives on each read, and the clock state that the frame-clock slave
// publishes in System V shared memory for the display and encoder programs.

#include <cstdint>

// One read of a vertical-sync device: 12 bytes, host byte order.
struct KoData {
    uint32_t frame_num;  // the driver's frame counter; readers use it modulo 60
    int32_t sec;         // time of that sync on the time-of-day clock
    int32_t usec;
};
static_assert(sizeof(KoData) == 12, "a vertical-sync record is 12 bytes");

// The clock-state record: the first 16 bytes of a 32-byte segment.
struct TransMit {
    int32_t clock_swing_sum;  // DAC corrections over the last window; +-199 when locked
    int32_t tick_delta;       // master frame / m2 - local frame / m1
    uint32_t m1;              // divider of the local frame counter (1 or 2)
    uint32_t m2;              // multiplier of the resulting frame number (1 or 2)
    uint8_t reserved[16];
};
static_assert(sizeof(TransMit) == 32, "the clock-state record is 32 bytes");

constexpr int kClockStateKey = 0x123;
constexpr int kClockStateSize = 32;
// What the record holds before a slave has measured anything.
constexpr int32_t kClockSwingUnknown = 50000;
