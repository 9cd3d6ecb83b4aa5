// Two boxes on one host: a master corvale under box A's root, a slave corvale
// and the display program under box B's root, whose oscillator runs some ppm
// off. The slave must pull box B's display syncs into a fixed distance behind
// the master's ticks, publish the clock state, and the display program must
// call itself synchronised.

#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>

#include <algorithm>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "board.h"
#include "box_root.h"
#include "corvale_process.h"
#include "main.h"

namespace {

using corvale_test::BuildPath;
using corvale_test::Corvale;
using corvale_test::Process;

constexpr int64_t kFrameNs = 1000000000LL / 60;

// Where box `root`'s display stands now: the number and time of its last sync.
platform::OscillatorSync SyncOf(const std::string& root, int64_t now) {
    box::SetRoot(root);
    return platform::LastSync(now);
}

TEST(TwoBoxes, SlaveLocksToTheMasterAndTheDisplayProgramCallsItSynchronised) {
    box::testing::TempRoot boxA;
    box::testing::TempRoot boxB;
    for (auto* r : {&boxA, &boxB}) {
        r->WriteFile("/version/hardware_info", corvale_test::kSpiBoard);
        r->WriteFile("/proc/uptime", "100.00 200.00\n");
    }
    boxB.WriteFile("/proc/version", "Linux version 3.18.20 (b@h) (gcc version 4.9.4 (Vendor_v500_20180120) ) #1 SMP\n");
    boxB.WriteFile("/dev/watchdog", "");
    // Box B's crystal runs 6 ppm fast; one DAC step pulls 4 ppm.
    boxB.WriteFile("/.box/board.json", R"({"oscillator":{"offset_ppm":6,"ppm_per_step":4,"center":512}})");

    Process master = Corvale(boxA.path(), {"-m", "master"}, true);
    Process slave = Corvale(boxB.path(), {"-d", "on"}, true);
    Process display(BuildPath("brenlow/brenlow"), boxB.path(), {});
    ASSERT_TRUE(master.WaitForOutput("MASTER MODEL")) << master.output();
    ASSERT_TRUE(slave.WaitForOutput("SLAVE MODEL")) << slave.output();

    // The first window of the slave lasts 20 s; give it several more to lock
    // on a loaded machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
    bool synchronised = false;
    int32_t lockedSwing = kClockSwingUnknown;
    int shmid = -1;
    TransMit seen{};
    while (std::chrono::steady_clock::now() < deadline) {
        if (shmid < 0) shmid = shmget(kClockStateKey, kClockStateSize, 0);
        if (shmid >= 0) {
            void* p = shmat(shmid, nullptr, SHM_RDONLY);
            if (p != reinterpret_cast<void*>(-1)) {
                std::memcpy(&seen, p, sizeof seen);
                shmdt(p);
                if (seen.clock_swing_sum >= -199 && seen.clock_swing_sum <= 199) lockedSwing = seen.clock_swing_sum;
            }
        }
        if (boxB.ReadFile("/tmp/sync") == "1") {
            synchronised = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        slave.output();
        ASSERT_TRUE(master.Running() && slave.Running() && display.Running()) << display.output();
    }
    ASSERT_TRUE(synchronised) << "last record " << seen.clock_swing_sum << " " << seen.tick_delta << "\n"
                              << slave.output().substr(slave.output().size() > 3000 ? slave.output().size() - 3000 : 0);
    EXPECT_LE(std::abs(lockedSwing), 199);

    // The record maps box B's frame numbers onto the master's (the slave's
    // syncs lag the master's by less than a frame), and box B's syncs hold
    // their distance behind the master's.
    std::vector<int64_t> lag;
    for (int i = 0; i < 20; ++i) {
        int64_t now = platform::RealtimeNs();
        platform::OscillatorSync a = SyncOf(boxA.path(), now);
        platform::OscillatorSync b = SyncOf(boxB.path(), now);
        void* p = shmat(shmid, nullptr, SHM_RDONLY);
        ASSERT_NE(p, reinterpret_cast<void*>(-1));
        std::memcpy(&seen, p, sizeof seen);
        shmdt(p);
        ASSERT_GE(seen.m1, 1u);
        ASSERT_GE(seen.m2, 1u);
        uint32_t mapped = (seen.m2 * (static_cast<uint32_t>(b.number % 60) / seen.m1 + static_cast<uint32_t>(seen.tick_delta) + 60u)) % 60u;
        int diff = (static_cast<int>(a.number % 60) - static_cast<int>(mapped) + 60) % 60;
        EXPECT_TRUE(diff == 0 || diff == 1) << "master frame " << a.number % 60 << " mapped " << mapped;
        lag.push_back(((b.timeNs - a.timeNs) % kFrameNs + kFrameNs) % kFrameNs / 1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    int64_t lo = *std::min_element(lag.begin(), lag.end()), hi = *std::max_element(lag.begin(), lag.end());
    std::printf("box B's syncs lag the master's by %lld..%lld us over 5 s\n", static_cast<long long>(lo), static_cast<long long>(hi));
    // The steering window is 1 ms wide.
    EXPECT_LT(hi - lo, 1000);

    EXPECT_EQ(slave.StopWith(SIGTERM), 1);
    EXPECT_EQ(master.StopWith(SIGTERM), 1);
    display.StopWith(SIGTERM);
    if (shmid >= 0) shmctl(shmid, IPC_RMID, nullptr);
    int queue = msgget(ftok(boxB.path().c_str(), 'a'), 0);
    if (queue >= 0) msgctl(queue, IPC_RMID, nullptr);
}

}  // namespace
