#include "MyTimer.h"

#include <cstring>

MyTimer::MyTimer() : begin_(), end_() { Reset(); }

void MyTimer::Reset() { memset(&stCostTime, 0, sizeof stCostTime); }

void MyTimer::Start() { gettimeofday(&begin_, nullptr); }

int MyTimer::Stop() {
    gettimeofday(&end_, nullptr);
    return tim_subtract(&begin_, &end_);
}

int MyTimer::tim_subtract(timeval* begin, timeval* end) {
    if (end->tv_sec < begin->tv_sec) {
        memset(&stCostTime, 0xff, sizeof stCostTime);
        return -1;
    }
    if (end->tv_sec == begin->tv_sec && end->tv_usec < begin->tv_usec) {
        memset(&stCostTime, 0xfe, sizeof stCostTime);
        return -2;
    }
    long sec = long(end->tv_sec - begin->tv_sec);
    long usec = long(end->tv_usec - begin->tv_usec);
    if (usec < 0) {
        usec += 1000000;
        --sec;
    }
    stCostTime.sec = int(sec);
    stCostTime.msec = usec / 1000;
    stCostTime.usec = usec % 1000;
    return 0;
}
