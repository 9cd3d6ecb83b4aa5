#include "box_clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace box {
namespace {

class RealClock : public Clock {
public:
    int64_t NowMs() override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    void SleepMs(int64_t ms) override {
        if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
};

// Never destroyed: detached threads (savers, pollers) may still ask for the
// time while the process runs its exit handlers.
RealClock& TheRealClock() {
    static RealClock* clock = new RealClock();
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
