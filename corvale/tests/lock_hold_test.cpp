// Two minutes of a master and a slave on a busy host, in simulated time: the
// master's ticks leave late by a varying amount and now and then in bursts,
// the slave's loop and its sync records come late too, and the slave's
// crystal runs some ppm off. Once the slave has locked it must keep its
// frame, its one-second sum of DAC adjustments inside the display program's
// lock window, and never sit at an end of the DAC.
//
// The slave's oscillator follows the board model: its frequency is the
// crystal's error plus ppm_per_step for every DAC step away from the centre,
// and a DAC change bends the period from the last sync before it on.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board.h"
#include "devices.h"
#include "hi_reg.h"
#include "main.h"
#include "spi.h"
#include "steering_fixture.h"
#include "testing/temp_root.h"

namespace {

constexpr double kFrameUs = 1e6 / 60;
constexpr int kCenter = 512;
constexpr int kLockWindow = 199;  // the display program takes the lock inside it
constexpr double kSimSeconds = 120;
constexpr double kFirstWindowSeconds = 20;  // the slave publishes no sum before

// A deterministic generator whose numbers do not depend on the library's
// distributions.
class Dice {
public:
    explicit Dice(uint32_t seed) : g_(seed) {}
    double Uniform(double lo, double hi) { return lo + (hi - lo) * (static_cast<double>(g_()) / 4294967296.0); }
    bool Chance(double p) { return Uniform(0, 1) < p; }

private:
    std::mt19937 g_;
};

// The slave box's display syncs.
class SlaveClock {
public:
    SlaveClock(double offsetPpm, double ppmPerStep, double startUs, Dice* dice)
        : offsetPpm_(offsetPpm), ppmPerStep_(ppmPerStep), dice_(dice) {
        syncs_.push_back({startUs, DeliveryDelay()});
    }
    double Period() const { return kFrameUs / (1.0 + (offsetPpm_ + ppmPerStep_ * (dac_ - kCenter)) * 1e-6); }
    int dac() const { return dac_; }

    // Syncs up to `us` exist.
    void RunTo(double us) {
        while (syncs_.back().at <= us + 4 * kFrameUs) syncs_.push_back({syncs_.back().at + Period(), DeliveryDelay()});
    }
    // Number of the last sync at or before `us`.
    size_t LastAt(double us) {
        RunTo(us);
        size_t n = static_cast<size_t>(std::upper_bound(syncs_.begin(), syncs_.end(), us,
                                                        [](double t, const Sync& s) { return t < s.at; }) -
                                       syncs_.begin());
        return n ? n - 1 : 0;
    }
    // The record a non-blocking read gives at `us`: the last sync whose
    // record the interrupt side has handed over by then.
    size_t RecordAt(double us) {
        RunTo(us + 20000);
        size_t best = 0;
        for (size_t n = LastAt(us) + 1; n-- > 0;) {
            if (syncs_[n].at + syncs_[n].delivery <= us) {
                best = n;
                break;
            }
            if (syncs_[n].at < us - 20 * kFrameUs) break;
        }
        return best;
    }
    double At(size_t n) {
        while (syncs_.size() <= n) syncs_.push_back({syncs_.back().at + Period(), DeliveryDelay()});
        return syncs_[n].at;
    }
    // The DAC changed at `us`: later syncs follow the new period.
    void SetDac(int value, double us) {
        if (value == dac_) return;
        size_t last = LastAt(us);
        syncs_.resize(last + 1);
        dac_ = value;
        RunTo(us);
    }
    // The slave's frame count against the master's, as a real number.
    double FramesAt(double us) {
        size_t n = LastAt(us);
        return static_cast<double>(n) + (us - syncs_[n].at) / (At(n + 1) - syncs_[n].at);
    }

private:
    struct Sync {
        double at;
        double delivery;  // how long after the sync its record can be read
    };
    double DeliveryDelay() { return dice_->Chance(0.02) ? dice_->Uniform(1000, 10000) : dice_->Uniform(5, 100); }

    double offsetPpm_;
    double ppmPerStep_;
    int dac_ = kCenter;
    Dice* dice_;
    std::vector<Sync> syncs_;
};

struct Outcome {
    bool locked = false;
    double lockAtS = 0;
    int worstSum = 0;        // largest one-second sum after the lock, by size
    int slips = 0;           // frames gained or lost after the lock
    int extremeTicks = 0;    // ticks with the DAC at 1 or 1023 after the lock
    int longestExtreme = 0;  // longest run of them, anywhere
    int longestFineLimit = 0;
    double phaseSpreadUs = 0;  // how far the slave's syncs wandered after the lock
    std::string log;
};

class LockHold : public SteeringFixture {
protected:
    // Master at 60 fps holding rate 512, ticks 8 ms after its syncs; the
    // slave's time of day stands `clockSkewUs` away from the master's.
    Outcome Simulate(double offsetPpm, double ppmPerStep, uint32_t seed) {
        Dice dice(seed);
        const double clockSkewUs = 2345678;
        const double startUs = 1.7e15;
        SlaveClock slave(offsetPpm, ppmPerStep, startUs + dice.Uniform(0, kFrameUs), &dice);
        SlaveSteering s(nullptr);
        s.timer_interval = 1 << 30;  // the test keeps the windows in simulated time
        platform::ClearDacWrites();

        Outcome run;
        double masterFree = 0, slaveFree = 0, lastArrival = 0;
        double masterStallUntil = 0, slaveStallUntil = 0;
        int window = 0, sum = 0, extremeRun = 0, limitRun = 0;
        int32_t lastLocked = 0;
        double lockFrames = 0, phaseLo = 1e18, phaseHi = -1e18;
        const int ticks = static_cast<int>(kSimSeconds * 60);
        for (int k = 0; k < ticks; ++k) {
            const double sync = startUs + k * kFrameUs;
            // The master wakes after its sync, busy-waits its send delay and
            // sends; a stalled master sends its backlog one after the other.
            if (dice.Chance(1.0 / 900)) masterStallUntil = sync + dice.Uniform(20000, 60000);
            double wake = sync + (dice.Chance(0.03) ? dice.Uniform(5000, 15000) : dice.Uniform(100, 2000));
            wake = std::max({wake, masterFree, masterStallUntil});
            const double sent = wake + 8000;
            masterFree = sent;
            const double arrival = std::max(sent + dice.Uniform(20, 100), lastArrival + 1);
            lastArrival = arrival;
            // The slave's loop takes the datagram up later still.
            if (dice.Chance(1.0 / 900)) slaveStallUntil = arrival + dice.Uniform(20000, 60000);
            double taken = arrival + (dice.Chance(0.05) ? dice.Uniform(1000, 12000) : dice.Uniform(20, 300));
            taken = std::max({taken, slaveFree, slaveStallUntil});
            slaveFree = taken + 5;

            MASTER_DATA packet{};
            packet.master_rate = kCenter;
            const int64_t t3 = std::llround(sync);
            packet.ko_date = {static_cast<uint32_t>(k % 60), static_cast<int32_t>(t3 / 1000000), static_cast<int32_t>(t3 % 1000000)};
            const size_t n = slave.RecordAt(taken);
            const int64_t t2 = std::llround(slave.At(n) + clockSkewUs);
            KoData local{static_cast<uint32_t>(n % 60), static_cast<int32_t>(t2 / 1000000), static_cast<int32_t>(t2 % 1000000)};
            s.Step(packet, local, std::llround(arrival + clockSkewUs));
            std::vector<int> writes = platform::DacWrites();
            if (!writes.empty()) {
                platform::ClearDacWrites();
                slave.SetDac(writes.back(), taken);
            }

            // One-second sums of the adjustments, as the slave keeps them.
            sum += s.locked - lastLocked;
            lastLocked = s.locked;
            const int w = static_cast<int>((taken - startUs) / 1e6);
            if (w != window) {
                if (window + 1 >= kFirstWindowSeconds && !run.locked && std::abs(sum) <= kLockWindow) {
                    run.locked = true;
                    run.lockAtS = window + 1;
                    lockFrames = slave.FramesAt(sync) - k;
                } else if (run.locked) {
                    run.worstSum = std::abs(sum) > std::abs(run.worstSum) ? sum : run.worstSum;
                }
                if (run.locked) run.log += std::to_string(sum) + " ";
                sum = 0;
                window = w;
            }

            const bool extreme = slave.dac() == 1 || slave.dac() == 1023;
            extremeRun = extreme ? extremeRun + 1 : 0;
            run.longestExtreme = std::max(run.longestExtreme, extremeRun);
            limitRun = std::abs(s.fine_tuning) >= 20 ? limitRun + 1 : 0;
            if (run.locked) {
                run.longestFineLimit = std::max(run.longestFineLimit, limitRun);
                if (extreme) ++run.extremeTicks;
                const double drift = slave.FramesAt(sync) - k - lockFrames;
                run.slips = std::max(run.slips, static_cast<int>(std::fabs(std::round(drift))));
                phaseLo = std::min(phaseLo, drift * kFrameUs);
                phaseHi = std::max(phaseHi, drift * kFrameUs);
            }
        }
        if (run.locked) run.phaseSpreadUs = phaseHi - phaseLo;
        return run;
    }
};

// At 64 ppm a step the fine steering's 20 steps pull 1280 ppm, and a sum of
// at most 199 over 60 ticks allows a mean of 3.3 steps, about 210 ppm: every
// crystal here can lock and stay locked.
TEST_F(LockHold, TwoMinutesOnABusyHostAtSixtyFourPpmAStep) {
    const double offsets[] = {0, 6, -6, 50, -50, 150, -150};
    for (double ppm : offsets) {
        for (uint32_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE("offset " + std::to_string(ppm) + " ppm, seed " + std::to_string(seed));
            Outcome r = Simulate(ppm, 64, seed);
            std::printf("%+5.0f ppm seed %u: lock at %.0f s, worst sum %+d, slips %d, extreme ticks %d (longest run %d), "
                        "fine at its limit up to %d ticks, phase spread %.0f us\n",
                        ppm, seed, r.lockAtS, r.worstSum, r.slips, r.extremeTicks, r.longestExtreme, r.longestFineLimit,
                        r.phaseSpreadUs);
            ASSERT_TRUE(r.locked);
            EXPECT_LE(r.lockAtS, 40);
            EXPECT_EQ(r.slips, 0);
            EXPECT_LE(std::abs(r.worstSum), kLockWindow) << r.log;
            EXPECT_EQ(r.extremeTicks, 0);
        }
    }
}

// At 4 ppm a step one step moves the sync by less than a microsecond a
// second: the fine steps swing some ten steps about their mean, a sum of
// several hundred either way, and only a second that crosses zero reads as
// locked (about 16 ppm a step keeps 6 ppm inside the window, 32 ppm 50 ppm).
// The frame and the phase hold all the same.
TEST_F(LockHold, TwoMinutesOnABusyHostAtFourPpmAStep) {
    for (double ppm : {0.0, 6.0, -6.0}) {
        for (uint32_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE("offset " + std::to_string(ppm) + " ppm, seed " + std::to_string(seed));
            Outcome r = Simulate(ppm, 4, seed);
            std::printf("%+5.0f ppm seed %u: lock at %.0f s, worst sum %+d, slips %d, extreme ticks %d, phase spread %.0f us\n",
                        ppm, seed, r.lockAtS, r.worstSum, r.slips, r.extremeTicks, r.phaseSpreadUs);
            ASSERT_TRUE(r.locked);
            EXPECT_EQ(r.slips, 0);
            EXPECT_EQ(r.extremeTicks, 0);
            EXPECT_LT(r.phaseSpreadUs, 1000);
        }
    }
}

}  // namespace
