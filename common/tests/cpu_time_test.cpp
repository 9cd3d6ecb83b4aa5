// Reading CPU time from /proc stat files, for the benchmarks.

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "testing/cpu_time.h"
#include "testing/temp_root.h"

namespace {

using CpuTimeTest = box::testing::BoxTest;

TEST_F(CpuTimeTest, UserAndSystemTicksOfAStatLine) {
    const double tick = 1.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    struct Case {
        const char* stat;  // nullptr: no file
        double seconds;
    };
    const Case cases[] = {
        // utime (field 14) 300 and stime (15) 50 ticks.
        {"42 (bench) S 1 42 42 0 -1 4194304 100 0 0 0 300 50 0 0 20 0 1 0\n", 350 * tick},
        // A name with a space and a ')' of its own.
        {"42 (a) b c) R 1 42 42 0 -1 4194304 100 0 0 0 7 5 0 0 20 0 1 0\n", 12 * tick},
        {"42 (cut) S 1 42 42 0 -1 4194304 100\n", 0},
        {"no parentheses here", 0},
        {"", 0},
        {nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stat ? c.stat : "(missing)");
        std::remove(root_.Host("/stat").c_str());
        if (c.stat) {
            ASSERT_TRUE(root_.WriteFile("/stat", c.stat));
        }
        EXPECT_DOUBLE_EQ(box::testing::StatCpuSeconds(root_.Host("/stat")), c.seconds);
    }
}

TEST(ThreadCpuTimesTest, ListsTheProcessThreadsByName) {
    std::atomic<bool> named{false};
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        pthread_setname_np(pthread_self(), "cpu-time-probe");
        named = true;
        while (!stop) usleep(1000);
    });
    while (!named) usleep(1000);
    bool found = false;
    for (const box::testing::ThreadCpu& t : box::testing::ThreadCpuTimes("self")) {
        if (t.name == "cpu-time-probe") found = true;
        EXPECT_GE(t.seconds, 0.0) << t.name;
    }
    stop = true;
    worker.join();
    EXPECT_TRUE(found);
    EXPECT_TRUE(box::testing::ThreadCpuTimes("no-such-process").empty());
}

}  // namespace
