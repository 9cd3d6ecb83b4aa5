#pragma once

// Stopwatch on the time of day, shared by the RTSP client library (which
// exports it) and the frame-clock program's time windows.

#include <sys/time.h>

typedef struct tagTimeval {
    int sec;
    long msec;
    long usec;
} Timeval;

// Stopwatch with public data: callers read stCostTime after Stop().
class __attribute__((visibility("default"))) MyTimer {
public:
    MyTimer();
    // Zeroes the result; the begin time stays.
    void Reset();
    void Start();
    // Result := now - begin; 0, or -1 / -2 when the clock went back (see
    // tim_subtract).
    int Stop();
    // 0, or -1 / -2 when `end` lies before `begin` (fields then read -1 / -2).
    int tim_subtract(timeval* begin, timeval* end);

    Timeval stCostTime;
    timeval begin_;
    timeval end_;
};
