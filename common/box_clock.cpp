#include "box_clock.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace box {
namespace {

int64_t ScaleFromEnvironment() {
    const char* env = std::getenv("BOX_CLOCK_SCALE");
    if (env == nullptr) return 1;
    long long scale = std::strtoll(env, nullptr, 10);
    return scale > 1 && scale <= 1000000 ? scale : 1;
}

class RealClock : public Clock {
public:
    explicit RealClock(int64_t scale) : scale_(scale) {}
    int64_t NowMs() override {
        using namespace std::chrono;
        int64_t us = duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
        return us * scale_ / 1000;
    }
    void SleepMs(int64_t ms) override {
        if (ms > 0) std::this_thread::sleep_for(std::chrono::microseconds(ms * 1000 / scale_));
    }

private:
    const int64_t scale_;
};

// Never destroyed: detached threads (savers, pollers) may still ask for the
// time while the process runs its exit handlers.
RealClock& TheRealClock() {
    static RealClock* clock = new RealClock(ScaleFromEnvironment());
    return *clock;
}

std::atomic<Clock*> g_clock{nullptr};

}  // namespace

Clock& SystemClock() { return TheRealClock(); }

Clock& CurrentClock() {
    Clock* clock = g_clock.load();
    return clock ? *clock : TheRealClock();
}

void SetClock(Clock* clock) { g_clock.store(clock); }

int64_t FakeClock::NowMs() { return __atomic_load_n(&now_, __ATOMIC_SEQ_CST); }
void FakeClock::SleepMs(int64_t ms) {
    if (ms > 0) Advance(ms);
    std::this_thread::yield();
}
void FakeClock::Advance(int64_t ms) { __atomic_add_fetch(&now_, ms, __ATOMIC_SEQ_CST); }

}  // namespace box
