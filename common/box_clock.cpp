#include "box_clock.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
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

// A test installs a clock of its own and destroys it while the threads it
// started may still be asking for the time. Each call to an installed
// clock is counted under the parity of the era it began in. A swap moves
// the era on twice and each time waits for the calls counted under the
// parity just left: a call that read an era before the swap and has not
// ended is counted under one of the two. Calls that begin after a step use
// the other parity, so however busy the new clock is the wait is only for
// calls already in flight. The system clock is never destroyed and its
// calls are not counted: a long sleep on it holds nobody up.
std::atomic<unsigned> g_era{0};
std::atomic<int> g_inFlight[2];
std::mutex g_swapLock;

template <typename Call>
auto WithClock(Call call) {
    const unsigned era = g_era.load() & 1u;
    g_inFlight[era].fetch_add(1);
    Clock* clock = g_clock.load();
    if (clock == nullptr) {
        g_inFlight[era].fetch_sub(1);
        return call(TheRealClock());
    }
    struct Leave {
        unsigned era;
        ~Leave() { g_inFlight[era].fetch_sub(1); }
    } leave{era};
    return call(*clock);
}

}  // namespace

Clock& SystemClock() { return TheRealClock(); }

int64_t NowMs() {
    return WithClock([](Clock& clock) { return clock.NowMs(); });
}

void SleepMs(int64_t ms) {
    WithClock([ms](Clock& clock) { clock.SleepMs(ms); });
}

void SetClock(Clock* clock) {
    std::lock_guard<std::mutex> lock(g_swapLock);
    g_clock.store(clock);
    for (int step = 0; step < 2; ++step) {
        const unsigned left = g_era.fetch_add(1) & 1u;
        while (g_inFlight[left].load() != 0) std::this_thread::yield();
    }
}

int64_t FakeClock::NowMs() { return __atomic_load_n(&now_, __ATOMIC_SEQ_CST); }
void FakeClock::SleepMs(int64_t ms) {
    if (ms > 0) Advance(ms);
    std::this_thread::yield();
}
void FakeClock::Advance(int64_t ms) { __atomic_add_fetch(&now_, ms, __ATOMIC_SEQ_CST); }

}  // namespace box
