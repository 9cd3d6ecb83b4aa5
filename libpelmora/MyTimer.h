#pragma once

#include <sys/time.h>

#include "libpelmora.h"

typedef struct tagTimeval {
    int sec;
    long msec;
    long usec;
} Timeval;

// Stopwatch with public data: callers read stCostTime after Stop().
class LIBPELMORA_API MyTimer {
public:
    MyTimer();
    void Reset();
    void Start();
    void Stop();
    // 0, or -1 / -2 when `end` lies before `begin` (fields then read -1 / -2).
    int tim_subtract(timeval* begin, timeval* end);

    Timeval stCostTime;
    timeval begin_;
    timeval end_;
};
