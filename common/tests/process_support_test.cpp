// The kernel part of the hardware version, read from /proc/version.

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "process_support.h"
#include "testing/temp_root.h"

namespace {

using KernelVersionTest = box::testing::BoxTest;

TEST_F(KernelVersionTest, TheToolchainReleaseOfTheFirstLine) {
    struct Case {
        const char* procVersion;  // nullptr: no /proc/version under the root
        const char* kernelPart;
    };
    const std::string longTag = "Vendor_0123456789abcdefghijklmnopqrstuvwxyz";
    const std::string longLine = "Linux version 3.18.20 (b@h) (gcc version 4.9.4 (" + longTag + ") ) #1\n";
    // The tag placed past the 511 characters of the line that are read.
    const std::string lateLine = "Linux version 3.18.20 " + std::string(500, 'x') + " (gcc version 4.9.4 (Vendor_v5) )\n";
    const Case cases[] = {
        {"Linux version 3.18.20 (b@h) (gcc version 4.9.4 (Vendor_v500_20180120) ) #1 SMP\n", "v500_20180120"},
        {longLine.c_str(), "0123456789abcdefghijklmnopqrstu"},
        {"Linux version 6.1.0 (d@h) (gcc-12 (Debian 12.2.0-14) 12.2.0, GNU ld 2.40) #1 SMP\n", ""},
        {"Linux version 3.18.20 (b@h) (gcc version 4.9.4 (Vendor_v500_20180120 #1 SMP\n", ""},
        {"Linux version 3.18.20 (b@h) (gcc version 4.9.4) (Vendor_v500) #1\n", ""},
        {"Linux version 3.18.20 (b@h) #1 SMP\n", ""},
        {"Linux version 3.18.20 (b@h) #1 SMP\n(gcc version 4.9.4 (Vendor_v500) )\n", ""},
        {lateLine.c_str(), ""},
        {"", ""},
        {nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.procVersion ? c.procVersion : "(missing)");
        std::remove(root_.Host("/proc/version").c_str());
        if (c.procVersion) {
            ASSERT_TRUE(root_.WriteFile("/proc/version", c.procVersion));
        }
        EXPECT_STREQ(GetKernelVersion(), c.kernelPart);
    }
}

TEST(ToolchainReleaseTest, TheWholeReleaseAfterTheTagsFirstUnderscore) {
    struct Case {
        const char* text;
        const char* release;
    };
    const Case cases[] = {
        {"(gcc version 6.3.0 (Board_V1.0.0.0) ) #5", "V1.0.0.0"},
        {"(gcc version 4.9.4 (Vendor_0123456789abcdefghijklmnopqrstuvwxyz) )",
         "0123456789abcdefghijklmnopqrstuvwxyz"},
        {"(gcc version 4.9.4 (Vendor v500_2018) )", ""},
        {"(gcc version 4.9.4 (Vendor) )", ""},
        {"(gcc version 4.9.4 (_) )", ""},
        {"(gcc version 4.9.4 (Vendor_v500", ""},
        {"(gcc", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ToolchainRelease(c.text), c.release) << c.text;
}

std::atomic<int> g_taken{0};
std::atomic<bool> g_takenOnCaller{false};
std::atomic<long> g_caller{0};

void NoteSignal(int signo) {
    g_takenOnCaller = syscall(SYS_gettid) == g_caller;
    g_taken = signo;
}

// The signal goes to the taker however busy the other threads are, and the
// program's function runs there, outside a handler.
TEST(SignalThreadTest, ASignalToTheProcessReachesTheTakerOutsideAnyHandler) {
    g_caller = syscall(SYS_gettid);
    const int signals[] = {SIGUSR2};
    ASSERT_TRUE(StartSignalThread(signals, 1, NoteSignal));
    // A thread made afterwards inherits the mask: it never takes the signal.
    std::thread later([] {
        sigset_t mask;
        pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        EXPECT_TRUE(sigismember(&mask, SIGUSR2));
    });
    later.join();
    ASSERT_EQ(kill(getpid(), SIGUSR2), 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (g_taken == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(g_taken, SIGUSR2);
    EXPECT_FALSE(g_takenOnCaller);
}

}  // namespace
