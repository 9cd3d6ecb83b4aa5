#include "BasicUsageEnvironment.h"

#include <cstdio>

BasicUsageEnvironment* BasicUsageEnvironment::createNew(TaskScheduler& scheduler) {
    return new BasicUsageEnvironment(scheduler);
}

UsageEnvironment& BasicUsageEnvironment::operator<<(const char* str) {
    fputs(str ? str : "(NULL)", stderr);
    return *this;
}

UsageEnvironment& BasicUsageEnvironment::operator<<(int i) {
    fprintf(stderr, "%d", i);
    return *this;
}

UsageEnvironment& BasicUsageEnvironment::operator<<(unsigned u) {
    fprintf(stderr, "%u", u);
    return *this;
}
