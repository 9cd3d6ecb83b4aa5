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

using corvale_test::Process;

constexpr int64_t kFrameNs = 1000000000LL / 60;

// Where box `root`'s display stands now: the number and time of its last sync.
platform::OscillatorSync SyncOf(const std::string& root, int64_t now) {
    box::SetRoot(root);
    return platform::LastSync(now);
}

bool ReadRecord(int shmid, TransMit* record) {
    void* p = shmat(shmid, nullptr, SHM_RDONLY);
    if (p == reinterpret_cast<void*>(-1)) return false;
    std::memcpy(record, p, sizeof *record);
    shmdt(p);
    return true;
}

// Both boxes' last syncs at one instant, and the record that maps one onto
// the other.
struct Sample {
    int64_t nowNs = 0;
    int64_t doneNs = 0;
    platform::OscillatorSync a{};
    platform::OscillatorSync b{};
    TransMit record{};
};

// The reads of one sample are not one act: on a busy machine this thread may
// be put aside between them for longer than a frame. Meanwhile the slave
// steps box B's DAC, which moves the oscillator's anchor to box B's last sync,
// and a sync asked for an instant before the anchor comes back as the anchor
// itself, frames after that instant; or the slave rewrites the mapping. Such
// a sample mixes two moments and is taken again; the one kept holds what
// both boxes and the record said at `nowNs`.
bool TakeSample(const std::string& rootA, const std::string& rootB, int shmid, Sample* s, int* retaken) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        TransMit before{};
        if (!ReadRecord(shmid, &before)) return false;
        s->nowNs = platform::RealtimeNs();
        s->a = SyncOf(rootA, s->nowNs);
        s->b = SyncOf(rootB, s->nowNs);
        if (!ReadRecord(shmid, &s->record)) return false;
        s->doneNs = platform::RealtimeNs();
        const bool sameMapping = before.tick_delta == s->record.tick_delta && before.m1 == s->record.m1 && before.m2 == s->record.m2;
        if (sameMapping && s->a.timeNs <= s->nowNs && s->b.timeNs <= s->nowNs) return true;
        if (attempt == 0) ++*retaken;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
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

    Process master("corvale/corvale", boxA.path(), {"-m", "master"});
    corvale_test::RealTime(master);
    Process slave("corvale/corvale", boxB.path(), {"-d", "on"});
    corvale_test::RealTime(slave);
    Process display("brenlow/brenlow", boxB.path(), {});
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
        ASSERT_TRUE(corvale_test::Running(master) && corvale_test::Running(slave) && corvale_test::Running(display)) << display.output();
    }
    ASSERT_TRUE(synchronised) << "last record " << seen.clock_swing_sum << " " << seen.tick_delta << "\n"
                              << slave.output().substr(slave.output().size() > 3000 ? slave.output().size() - 3000 : 0);
    EXPECT_LE(std::abs(lockedSwing), 199);

    // The record maps box B's frame numbers onto the master's, within one
    // frame, and box B's syncs hold their distance behind the master's, for
    // long enough that a busy machine's late ticks and late wake-ups come
    // by; the display program keeps calling itself synchronised.
    std::vector<int64_t> lag;
    int retaken = 0;
    for (int i = 0; i < 120; ++i) {
        Sample s;
        ASSERT_TRUE(TakeSample(boxA.path(), boxB.path(), shmid, &s, &retaken));
        seen = s.record;
        ASSERT_GE(seen.m1, 1u);
        ASSERT_GE(seen.m2, 1u);
        uint32_t mapped =
            (seen.m2 * (static_cast<uint32_t>(s.b.number % 60) / seen.m1 + static_cast<uint32_t>(seen.tick_delta) + 60u)) % 60u;
        int diff = (static_cast<int>(s.a.number % 60) - static_cast<int>(mapped) + 60) % 60;
        EXPECT_TRUE(diff == 59 || diff == 0 || diff == 1)
            << "sample " << i << ": master frame " << s.a.number % 60 << " at " << s.a.timeNs << ", box B's " << s.b.number % 60
            << " at " << s.b.timeNs << ", for " << s.nowNs << "; record m1 " << seen.m1 << " m2 " << seen.m2 << " delta "
            << seen.tick_delta << " swing " << seen.clock_swing_sum << ", mapped " << mapped << "; the reads took "
            << (s.doneNs - s.nowNs) / 1000 << " us";
        lag.push_back(((s.b.timeNs - s.a.timeNs) % kFrameNs + kFrameNs) % kFrameNs / 1000);
        EXPECT_EQ(boxB.ReadFile("/tmp/sync"), "1") << "after " << i / 4 << " s";
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    std::printf("%d of 120 samples were taken again\n", retaken);
    int64_t lo = *std::min_element(lag.begin(), lag.end()), hi = *std::max_element(lag.begin(), lag.end());
    std::printf("box B's syncs lag the master's by %lld..%lld us over 30 s\n", static_cast<long long>(lo), static_cast<long long>(hi));
    // The steering window is 1 ms wide.
    EXPECT_LT(hi - lo, 1000);

    EXPECT_EQ(slave.StopWith(SIGTERM), 1);
    EXPECT_EQ(master.StopWith(SIGTERM), 1);
    display.StopWith(SIGTERM);
    if (shmid >= 0) shmctl(shmid, IPC_RMID, nullptr);
    int queue = msgget(ftok(boxB.path().c_str(), 'a'), 0);
    if (queue >= 0) msgctl(queue, IPC_RMID, nullptr);
}

// The slave that hears no master asks its own box to make it master; the
// box's front end puts the datagram on the display program's command queue
// (this test stands in for the front end), and the display program stores
// the role, has corvale killed for its restart and answers.
TEST(RoleMessage, ReachesTheDisplayProgramWhichStoresTheRoleAndRestartsCorvale) {
    box::testing::TempRoot box;
    box.WriteFile("/version/hardware_info", corvale_test::kSpiBoard);
    box.WriteFile("/proc/uptime", "31.00 60.00\n");
    box.WriteFile("/proc/version", "Linux version 3.18.20 (b@h) (gcc version 4.9.4 (Vendor_v500_20180120) ) #1 SMP\n");
    box.WriteFile("/dev/watchdog", "");
    corvale_test::Peer frontEnd("127.0.0.1", kBoxCommandPort);
    ASSERT_TRUE(frontEnd.bound());
    Process display("brenlow/brenlow", box.path(), {});
    Process slave("corvale/corvale", box.path(), {"-a", "1", "-d", "on"});
    ASSERT_TRUE(slave.WaitForOutput("No master node information was received", 20000)) << slave.output();

    corvale_test::Peer::Datagram d;
    ASSERT_TRUE(frontEnd.Recv(&d, 10000));
    ASSERT_EQ(d.data.size(), 100u);
    // The record the front end makes of it: type, sender port and address,
    // the text.
    struct {
        long type;
        int32_t port;
        char ip[24];
        char text[128];
    } record{};
    record.type = 1;
    record.port = static_cast<int32_t>(kTickPort);  // the slave sends from its tick socket
    std::snprintf(record.ip, sizeof record.ip, "%s", d.from.c_str());
    std::memcpy(record.text, d.data.data(), d.data.size());
    int queue = msgget(ftok(box.path().c_str(), 'a'), IPC_CREAT | 0777);
    ASSERT_GE(queue, 0);
    ASSERT_EQ(msgsnd(queue, &record, sizeof record - sizeof(long), 0), 0);

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline &&
           box.ReadFile("/.box/commands.log").find("killall corvale") == std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_NE(box.ReadFile("/.box/commands.log").find("killall corvale"), std::string::npos)
        << display.output().substr(display.output().size() > 4000 ? display.output().size() - 4000 : 0);
    EXPECT_NE(box.ReadFile("/data/software.ini").find("kTickModule=master"), std::string::npos);
    // The answer went back to the slave's socket, which does not steer by it.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(slave.output().find("[M:"), std::string::npos) << slave.output();
    EXPECT_EQ(slave.StopWith(SIGTERM), 1);
    display.StopWith(SIGTERM);
    msgctl(queue, IPC_RMID, nullptr);
    int shmid = shmget(kClockStateKey, kClockStateSize, 0);
    if (shmid >= 0) shmctl(shmid, IPC_RMID, nullptr);
}

}  // namespace
