#include "box_clock.h"
#include "box_root.h"
#include "command_runner.h"
#include "interface_names.h"
#include "testing/temp_root.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include <cstdlib>

#include <gtest/gtest.h>

namespace {

using box::testing::BoxTest;
using SeamsTest = BoxTest;

TEST_F(SeamsTest, AbsolutePathsResolveUnderTheRootAndRelativeOnesStay) {
    EXPECT_EQ(box::HostPath("/data/net.ini"), root_.path() + "/data/net.ini");
    EXPECT_EQ(box::HostPath("./osd1.yuv"), "./osd1.yuv");
    EXPECT_EQ(box::MakeBoxDirs("/data/server_data/storage"), 0);
    EXPECT_TRUE(root_.Exists("/data/server_data/storage"));
}

TEST_F(SeamsTest, RunnerJournalsAndNeverExecutes) {
    std::string out = "unchanged";
    EXPECT_EQ(box::RunCommand("touch " + root_.Host("/must-not-exist"), &out), 0);
    EXPECT_FALSE(root_.Exists("/must-not-exist"));
    EXPECT_EQ(out, "");
    box::RunCommand("reboot");
    EXPECT_EQ(box::ReadCommandJournal(),
              (std::vector<std::string>{"touch " + root_.Host("/must-not-exist"), "reboot"}));
}

TEST_F(SeamsTest, RunnerReturnsStagedOutputLongestPrefixFirst) {
    root_.WriteFile("/.box/stubs/ifconfig", "from-file\n");
    box::SetCommandOutput("cat /proc", "short", 0);
    box::SetCommandOutput("cat /proc/net", "long", 3);
    std::string out;
    EXPECT_EQ(box::RunCommand("cat /proc/net/route", &out), 3);
    EXPECT_EQ(out, "long");
    box::RunCommand("cat /proc/cpuinfo", &out);
    EXPECT_EQ(out, "short");
    box::RunCommand("/sbin/ifconfig eth0", &out);
    EXPECT_EQ(out, "from-file\n");
}

TEST(ClockSeam, FakeClockMovesOnlyWhenTold) {
    box::FakeClock fake(5000);
    box::SetClock(&fake);
    box::SleepMs(2500);
    EXPECT_EQ(box::NowMs(), 7500);
    box::SetClock(nullptr);
    int64_t a = box::NowMs();
    EXPECT_GE(box::NowMs(), a);
}

// Holds every caller of NowMs until opened.
class GateClock : public box::Clock {
public:
    int64_t NowMs() override {
        std::unique_lock<std::mutex> lock(mutex_);
        ++inside_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        --inside_;
        return 42;
    }
    void SleepMs(int64_t) override {}
    bool WaitInside(int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return inside_ >= count; });
    }
    void Open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int inside_ = 0;
    bool open_ = false;
};

TEST(ClockSeam, SwapReturnsOnlyOnceNoCallIsInsideTheOldClock) {
    auto gate = std::make_unique<GateClock>();
    box::SetClock(gate.get());
    std::atomic<int64_t> seen{0};
    std::thread caller([&] { seen = box::NowMs(); });
    ASSERT_TRUE(gate->WaitInside(1));

    std::atomic<bool> swapped{false};
    std::thread swapper([&] {
        box::SetClock(nullptr);
        swapped = true;
    });
    // The caller is still inside the clock: the swap must not be over, or
    // the clock could be destroyed under it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(swapped.load());
    gate->Open();
    caller.join();
    swapper.join();
    EXPECT_TRUE(swapped.load());
    EXPECT_EQ(seen.load(), 42);
    gate.reset();
    EXPECT_NE(box::NowMs(), 42);
}

TEST(ClockSeam, ClocksSwappedAndDestroyedWhileThreadsAskForTheTime) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> askers;
    for (int i = 0; i < 4; ++i)
        askers.emplace_back([&] {
            while (!stop) {
                const int64_t now = box::NowMs();
                box::SleepMs(1);
                EXPECT_GE(now, 0);
            }
        });
    for (int round = 0; round < 300; ++round) {
        auto fake = std::make_unique<box::FakeClock>(1000 + round);
        box::SetClock(fake.get());
        std::this_thread::yield();
        box::SetClock(nullptr);
        // Destroyed at once: nobody may still be inside it.
    }
    stop = true;
    for (std::thread& t : askers) t.join();
}

// Runs in a child of this suite started with BOX_CLOCK_SCALE set (below).
TEST(ClockSeam, ScaledChild) {
    if (std::getenv("BOX_CLOCK_SCALE") == nullptr) GTEST_SKIP() << "only in the child";
    auto realStart = std::chrono::steady_clock::now();
    int64_t start = box::NowMs();
    box::SleepMs(20000);
    int64_t passed = box::NowMs() - start;
    auto realMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - realStart);
    EXPECT_GE(passed, 20000);
    // 200 ms at scale 100; a whole 20 s would mean the scale was ignored.
    EXPECT_LT(realMs.count(), 20000);
}

TEST(ClockSeam, ScaleFromTheEnvironmentSpeedsAProgramsClock) {
    if (std::getenv("BOX_CLOCK_SCALE") != nullptr) GTEST_SKIP() << "the child itself";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("BOX_CLOCK_SCALE", "100", 1);
        execl("/proc/self/exe", "seams", "--gtest_filter=ClockSeam.ScaledChild", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(InterfaceNames, MapToThemselvesUnlessRedirected) {
    EXPECT_EQ(box::InterfaceName("eth9"), "eth9");
    box::SetInterfaceName("eth9", "lo");
    EXPECT_EQ(box::InterfaceName("eth9"), "lo");
}

}  // namespace
