#include "box_clock.h"
#include "box_root.h"
#include "command_runner.h"
#include "interface_names.h"
#include "testing/temp_root.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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
