// The slave's steering, tick by tick, with the DAC written through the
// platform's spidev node (the values the oscillator received are checked).

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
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

constexpr int64_t kFrameUs = 16667;
constexpr int64_t kBaseUs = 1700000000LL * 1000000LL;

class SteeringTest : public SteeringFixture {
protected:
    // Tick k of a 60 fps master with rate `rate`, received on time, t1 after
    // the local sync of a 60 fps box whose frame numbers run `ahead` in
    // front: the box's syncs stand where t1 puts them.
    // `late`: how long the tick was held up on its way; `recordOff`: how many
    // local frames the sync record read after it stands off the last sync
    // before it came (1: a newer one).
    void Tick(SlaveSteering& s, int k, int64_t t1, int32_t rate = 512, int ahead = 5, int64_t late = 0, int recordOff = 0) {
        MASTER_DATA p{};
        p.master_rate = rate;
        int64_t t3 = kBaseUs + k * kFrameUs;
        p.ko_date = {static_cast<uint32_t>(k % 60), static_cast<int32_t>(t3 / 1000000), static_cast<int32_t>(t3 % 1000000)};
        int64_t arrival = t3 + 8100;
        int64_t t2 = arrival - t1 + recordOff * kFrameUs;
        KoData local{static_cast<uint32_t>((k + ahead + 60 + recordOff) % 60), static_cast<int32_t>(t2 / 1000000),
                     static_cast<int32_t>(t2 % 1000000)};
        s.Step(p, local, arrival + late);
    }

    // A steering that has seen ticks already, with both counters at 0.
    void Settle(SlaveSteering& s) {
        Tick(s, 0, 500);
        s.cout_1000 = s.cout_2000 = 0;
        s.fine_tuning = 0;
        s.locked = 0;
        platform::ClearDacWrites();
    }

    std::vector<int> Writes() {
        auto w = platform::DacWrites();
        platform::ClearDacWrites();
        return w;
    }
};

TEST_F(SteeringTest, BandsOfTheDelayAfterTheLocalSync) {
    struct Row {
        int64_t t1;
        std::vector<int> writes;
        uint32_t cout1000, cout2000;
    } rows[] = {
        {9114, {1023}, 0, 0}, {9113, {}, 1, 0},  {1280, {511}, 0, 0}, {1281, {}, 1, 0},
        {780, {511}, 0, 0},   {779, {513}, 0, 0}, {280, {513}, 0, 0},  {279, {}, 0, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.t1);
        SlaveSteering s(nullptr);
        Settle(s);
        Tick(s, 1, r.t1);
        EXPECT_EQ(Writes(), r.writes);
        EXPECT_EQ(s.cout_1000, r.cout1000);
        EXPECT_EQ(s.cout_2000, r.cout2000);
        EXPECT_EQ(s.t1, r.t1);
    }
}

TEST_F(SteeringTest, FirstTickOutsideTheWindowActsAtOnceThenCountersNeed600InARow) {
    SlaveSteering early(nullptr);
    Tick(early, 0, 100);
    EXPECT_EQ(Writes(), std::vector<int>({1023}));
    EXPECT_EQ(early.adjust_offset, 1023 - 512);

    SlaveSteering late(nullptr);
    Tick(late, 0, 5000);
    EXPECT_EQ(Writes(), std::vector<int>({1}));
    EXPECT_EQ(late.adjust_offset, 1 - 512);

    // After a reset, 600 ticks in the band only count; the 601st acts.
    Tick(late, 1, 500);
    Writes();
    for (int k = 2; k < 602; ++k) Tick(late, k, 5000);
    EXPECT_TRUE(Writes().empty());
    Tick(late, 602, 5000);
    EXPECT_EQ(Writes(), std::vector<int>({1}));
}

TEST_F(SteeringTest, FineStepsClimbToTwentyAndTurnBack) {
    SlaveSteering s(nullptr);
    Settle(s);
    s.fine_tuning = 15;
    for (int k = 1; k <= 6; ++k) Tick(s, k, 400);
    Tick(s, 7, 900);
    EXPECT_EQ(Writes(), std::vector<int>({528, 529, 530, 531, 532, 532, 531}));
    EXPECT_EQ(s.adjust_offset, 19);

    s.fine_tuning = -20;
    Tick(s, 8, 900);
    EXPECT_EQ(Writes(), std::vector<int>({492}));
    EXPECT_EQ(s.fine_tuning, -20);
}

TEST_F(SteeringTest, WithoutFineStepsTheBandsWriteRatePlusOrMinusTwenty) {
    g_options.l_isFine = false;
    SlaveSteering s(nullptr);
    Settle(s);
    Tick(s, 1, 400);
    Tick(s, 2, 900);
    EXPECT_EQ(Writes(), std::vector<int>({532, 492}));
    Tick(s, 3, 400, 1015);  // 1035 is beyond the DAC
    EXPECT_EQ(Writes(), std::vector<int>({1023}));
    EXPECT_EQ(s.adjust_offset, 20);
}

TEST_F(SteeringTest, SixtyFpsMasterAndThirtyFpsBoxSkipOddMasterFrames) {
    SlaveSteering s(nullptr);
    for (int k = 0; k < 12; ++k) {
        MASTER_DATA p{};
        p.master_rate = 512;
        int64_t t3 = kBaseUs + k * kFrameUs;
        p.ko_date = {static_cast<uint32_t>(k % 60), static_cast<int32_t>(t3 / 1000000), static_cast<int32_t>(t3 % 1000000)};
        int local = k / 2;  // one local frame per two master frames
        int64_t t2 = kBaseUs + local * 2 * kFrameUs + 500;
        KoData ko{static_cast<uint32_t>(local % 60), static_cast<int32_t>(t2 / 1000000), static_cast<int32_t>(t2 % 1000000)};
        int before = static_cast<int>(platform::DacWrites().size());
        s.Step(p, ko, kBaseUs + k * kFrameUs + 900);
        int wrote = static_cast<int>(platform::DacWrites().size()) - before;
        if (k >= 3 && (k % 2)) {
            EXPECT_EQ(wrote, 0) << "master frame " << k;
        }
    }
    EXPECT_TRUE(s.master_is60fps);
    EXPECT_FALSE(s.local_is60fps);
    EXPECT_EQ(s.m1, 1u);
    EXPECT_EQ(s.m2, 2u);
    EXPECT_EQ(s.loop_cnt, 30);
}

TEST_F(SteeringTest, RecordIsWrittenAfterTwentyTicksOfOnePhase) {
    TransMit record{};
    std::memset(&record, 0xAB, sizeof record);
    const TransMit untouched = record;
    SlaveSteering s(&record);
    Settle(s);
    // 19 ticks, then the phase changes: the count starts again.
    for (int k = 1; k <= 18; ++k) Tick(s, k, 500);
    Tick(s, 19, 500, 512, 7);
    EXPECT_EQ(std::memcmp(&record, &untouched, sizeof record), 0);
    EXPECT_EQ(s.delta_count, 0u);
    for (int k = 20; k < 39; ++k) Tick(s, k, 500, 512, 7);
    EXPECT_EQ(std::memcmp(&record, &untouched, sizeof record), 0);
    Tick(s, 39, 500, 512, 7);
    EXPECT_EQ(record.clock_swing_sum, kClockSwingUnknown);
    EXPECT_EQ(record.tick_delta, -7);
    EXPECT_EQ(record.m1, 1u);
    EXPECT_EQ(record.m2, 1u);
    for (uint8_t b : record.reserved) EXPECT_EQ(b, 0);
    EXPECT_EQ(s.delta_count, 0u);
}

// A tick held up on its way (a busy master, a loaded network) came when the
// local sync had moved on; it is no phase error, and one such tick must not
// send the DAC to an end.
TEST_F(SteeringTest, ATickFarBehindItsTimeIsNotSteeredBy) {
    SlaveSteering s(nullptr);
    Settle(s);
    for (int k = 1; k <= 3; ++k) Tick(s, k, 500);
    Writes();
    const SlaveSteering before = s;
    for (int64_t late : {9000, 14000, 30000}) {
        SCOPED_TRACE(late);
        Tick(s, 4, 500, 512, 5, late);
        EXPECT_TRUE(Writes().empty());
        EXPECT_EQ(s.cout_1000, before.cout_1000);
        EXPECT_EQ(s.cout_2000, before.cout_2000);
        EXPECT_EQ(s.locked, before.locked);
    }
    // A little late: timed as if it had come on time.
    Tick(s, 5, 500, 512, 5, 1500);
    EXPECT_EQ(s.t1, 500);
    EXPECT_EQ(Writes(), std::vector<int>({516}));
}

// The loop may take a tick up after the next local sync, or before the
// record of the last one was handed over: the tick is timed against the last
// local sync before it came, and its frame is that sync's.
TEST_F(SteeringTest, ATickIsTimedAgainstTheLastLocalSyncBeforeIt) {
    for (int off : {1, 2, -1}) {
        SCOPED_TRACE(off);
        SlaveSteering s(nullptr);
        Settle(s);
        Tick(s, 1, 500);
        Writes();
        Tick(s, 2, 500, 512, 5, 0, off);
        EXPECT_EQ(s.t1, 500);
        EXPECT_EQ(s.delta, -5);
        EXPECT_EQ(Writes(), std::vector<int>({514}));
        EXPECT_TRUE(s.local_is60fps);
    }
}

// The fine step adds up: it rests while the delay already moves back towards
// the middle of the window, else the swing it builds overshoots and never
// dies down. A jump of the delay is no such motion.
TEST_F(SteeringTest, TheFineStepRestsWhileTheDelayIsOnItsWayBack) {
    SlaveSteering s(nullptr);
    Settle(s);
    Tick(s, 1, 400);
    Tick(s, 2, 400);
    Tick(s, 3, 405);  // rising, as it must below the middle: rest
    Tick(s, 4, 405);
    Tick(s, 5, 900);  // a jump past the middle: step down
    Tick(s, 6, 900);
    Tick(s, 7, 890);  // falling, as it must above the middle: rest
    Tick(s, 8, 895);  // rising again: step
    EXPECT_EQ(Writes(), std::vector<int>({513, 514, 514, 515, 514, 513, 513, 512}));
}

// The far band sends the DAC to an end at once. A slave racing a frame ahead
// that way next reads its delay beyond the far band or wrapped round below
// the window, never just past the window: there the end value was wrong and
// is left at once. Held back at the other end likewise.
TEST_F(SteeringTest, AnEndOfTheDacTheNextTicksContradictIsLeft) {
    SlaveSteering s(nullptr);
    Settle(s);
    Tick(s, 1, 400);
    Tick(s, 2, 9200);
    Tick(s, 3, 2000);
    EXPECT_EQ(Writes(), std::vector<int>({513, 1023, 513}));
    EXPECT_EQ(s.adjust_offset, 1);
    EXPECT_EQ(s.cout_1000, 1u);

    // A genuine race: the delay grows on, wraps round and the end is held
    // until the window is reached.
    SlaveSteering r(nullptr);
    Settle(r);
    Tick(r, 1, 9200);
    Tick(r, 2, 12000);
    Tick(r, 3, 15000);
    Tick(r, 4, 100);
    EXPECT_EQ(Writes(), std::vector<int>({1023, 1023, 1023}));
    EXPECT_EQ(r.adjust_offset, 1023 - 512);

    // Held back at 1 after 600 ticks just past the window, then read below it.
    SlaveSteering b(nullptr);
    Settle(b);
    Tick(b, 1, 400);
    for (int k = 2; k <= 602; ++k) Tick(b, k, 3000);
    EXPECT_EQ(Writes(), std::vector<int>({513, 1}));
    Tick(b, 603, 150);
    EXPECT_EQ(Writes(), std::vector<int>({513}));
    EXPECT_EQ(b.cout_2000, 1u);
}

TEST_F(SteeringTest, WindowsSumTheAdjustmentsTwentySecondsFirstThenOne) {
    SlaveSteering s(nullptr);
    Settle(s);
    for (int k = 1; k <= 10; ++k) Tick(s, k, 400);  // fine 1..10
    EXPECT_EQ(s.w_locked, kClockSwingUnknown);
    EXPECT_EQ(s.timer_interval, 20);
    s.window.begin_.tv_sec -= 21;  // the first window has run its 20 s
    Tick(s, 11, 400);
    EXPECT_EQ(s.w_locked, 66);  // 1 + 2 + ... + 11
    EXPECT_EQ(s.locked, 0);
    EXPECT_EQ(s.timer_interval, 1);
    Tick(s, 12, 900);
    EXPECT_EQ(s.locked, 10);
}

}  // namespace

namespace {

// A tick is timed by when it reached the box, not by when the loop got to
// it: the loop may run late on a busy host.
TEST(TickArrival, IsTheDatagramsArrivalNotTheReadingTime) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, fds), 0);
    auto nowUs = [] {
        timeval tv{};
        gettimeofday(&tv, nullptr);
        return static_cast<int64_t>(tv.tv_sec) * 1000000LL + tv.tv_usec;
    };
    int64_t arrived = 0;
    char buffer[32] = {};
    // The stamp is asked for before the tick comes (the loop's first call
    // comes before the first tick).
    ASSERT_EQ(fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
    EXPECT_EQ(ReceiveStamped(fds[0], buffer, sizeof buffer, &arrived), -1);
    const int64_t sent = nowUs();
    ASSERT_EQ(send(fds[1], "0123456789abcdef", 16, 0), 16);
    usleep(300000);
    const int64_t reading = nowUs();
    ASSERT_EQ(ReceiveStamped(fds[0], buffer, sizeof buffer, &arrived), 16);
    EXPECT_EQ(std::string(buffer, 16), "0123456789abcdef");
    EXPECT_GE(arrived, sent);
    EXPECT_LT(arrived, reading) << "the datagram was timed when it was read";
    close(fds[0]);
    close(fds[1]);
}

}  // namespace
