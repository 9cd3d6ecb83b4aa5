#pragma once

#include <cstdint>

namespace box {

// Time seam for logic that waits (autosave delays, heartbeats, polling
// periods), so tests can run it in milliseconds. Wall-clock dates and
// hardware pacing (vertical sync) do not go through here.
class Clock {
public:
    virtual ~Clock() = default;
    virtual int64_t NowMs() = 0;          // monotonic milliseconds
    virtual void SleepMs(int64_t ms) = 0;
};

// The system clock. When the environment variable BOX_CLOCK_SCALE holds a
// number above 1 (a test starting a whole program), the program's clock
// runs that many times faster than real time: NowMs advances `scale` ms per
// real ms and SleepMs(ms) sleeps ms / scale real ms. Long pauses (a 30 s
// heartbeat period) then pass in a test's time, in order.
Clock& SystemClock();
// Installs a clock for the whole process; nullptr restores the system clock.
// Returns once no thread is still inside a call to the clock it replaced, so
// the caller may destroy that clock right away.
void SetClock(Clock* clock);

// The installed clock's time and pause.
int64_t NowMs();
void SleepMs(int64_t ms);

// A clock that only moves when told to; SleepMs advances it at once.
class FakeClock : public Clock {
public:
    explicit FakeClock(int64_t startMs = 1000000) : now_(startMs) {}
    int64_t NowMs() override;
    void SleepMs(int64_t ms) override;
    void Advance(int64_t ms);

private:
    int64_t now_;
};

}  // namespace box
