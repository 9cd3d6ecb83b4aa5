// The ThreadSanitizer run's list: each report once by the places that met,
// the suites that saw it, and a failing status while anything is reported.

#include "testing/run_tool.h"
#include "testing/temp_root.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using box::testing::BoxTest;
using TsanSummaryTest = BoxTest;

std::string Script() {
    const char* dir = std::getenv("BOX_TEST_SOURCE_DIR");
    return std::string(dir ? dir : ".") + "/tsan-summary.py";
}

// Two reports of one race between a sender and the thread that made the
// socket, the same again from another program, and one whose second stack
// is lost; frames of the C++ library and the sanitizer are passed over,
// and so are the thread-creation and sleep sections.
const char kRace[] = R"(==================
WARNING: ThreadSanitizer: data race (pid=11)
  Read of size 4 at 0x7b1000014940 by thread T11:
    #0 memcpy ../../../../src/libsanitizer/sanitizer_common/sanitizer_common_interceptors.inc:827 (libtsan.so.2+0x5dda6)
    #1 UDPSocket::LeaveFromBox() /x/tree/common/udp_socket.cpp:340 (brenlow+0x2d55a5)
    #2 UDPSocket::SendTo(char const*, long) /x/tree/common/udp_socket.cpp:170 (brenlow+0x2d44e3)

  Previous write of size 4 at 0x7b1000014940 by thread T16:
    #0 std::min<unsigned int>(unsigned int const&, unsigned int const&) /usr/include/c++/12/bits/stl_algobase.h:235 (brenlow+0x3937d)
    #1 UDPSocket::CreateUDPServer(unsigned int, bool, bool) /x/tree/common/udp_socket.cpp:45 (brenlow+0x2d38ec)

  As if synchronized via sleep:
    #0 nanosleep ../../../../src/libsanitizer/tsan/tsan_interceptors_posix.cpp:358 (libtsan.so.2+0x620f6)
    #1 SleepMs /x/tree/common/box_clock.cpp:27 (libbox_seams.so+0x1641c)

  Thread T11 (tid=11237, running) created by main thread at:
    #0 pthread_create ../../../../src/libsanitizer/tsan/tsan_interceptors_posix.cpp:1001 (libtsan.so.2+0x5e686)
    #1 CreateThread(void* (*)(void*), unsigned int, int, bool, void*) /x/tree/common/common_fun.cpp:221 (brenlow+0x2d733f)

SUMMARY: ThreadSanitizer: data race /x/tree/common/udp_socket.cpp:340 in UDPSocket::LeaveFromBox()
==================
)";

const char kLost[] = R"(==================
WARNING: ThreadSanitizer: data race (pid=12)
  Write of size 8 at 0x7fe53590a008 by thread T17:
    #0 HI_MPI_IVE_DMA(int*, hiIVE_DATA_S*) /x/tree/platform/vgs_ive.cpp:256 (brenlow+0x1c195c)

  Previous read of size 8 at 0x7fe53590a008 by thread T11:
    [failed to restore the stack]

  Thread T17 (tid=11252, running) created by main thread at:
    #1 CreateThread(void* (*)(void*), unsigned int, int, bool, void*) /x/tree/common/common_fun.cpp:221 (brenlow+0x2d733f)

SUMMARY: ThreadSanitizer: data race /x/tree/platform/vgs_ive.cpp:256 in HI_MPI_IVE_DMA
==================
)";

TEST_F(TsanSummaryTest, EachRaceOnceByThePlacesThatMetAndTheRunFails) {
    root_.WriteFile("/reports/r.brenlow.11", std::string(kRace) + kRace);
    std::string other = kRace;
    other.replace(other.find("(brenlow+0x2d55a5)"), 18, "(crtsps_test+0x2d55a5)");
    root_.WriteFile("/reports/r.crtsps_test.13", other);
    root_.WriteFile("/reports/r.brenlow.12", kLost);
    box::testing::ToolResult r =
        box::testing::RunTool({"python3", Script(), root_.Host("/reports"), "0"}, 60000, box::testing::ToolStderr::kPassed);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("    3  data race: UDPSocket::CreateUDPServer common/udp_socket.cpp:45 <-> "
                            "UDPSocket::LeaveFromBox common/udp_socket.cpp:340\n"
                            "         in brenlow, crtsps_test\n"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("    1  data race: (stack lost) <-> HI_MPI_IVE_DMA platform/vgs_ive.cpp:256\n"),
              std::string::npos)
        << r.output;
    // Where threads were made and what slept are no side of a race.
    EXPECT_EQ(r.output.find("CreateThread"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("SleepMs"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("2 distinct reports in 4"), std::string::npos) << r.output;
}

TEST_F(TsanSummaryTest, NothingReportedPassesUnlessTheSuitesFailed) {
    root_.WriteFile("/reports/r.brenlow.20", "plain output, no report\n");
    box::testing::ToolResult clean =
        box::testing::RunTool({"python3", Script(), root_.Host("/reports"), "0"}, 60000, box::testing::ToolStderr::kPassed);
    EXPECT_EQ(clean.status, 0) << clean.output;
    EXPECT_NE(clean.output.find("no ThreadSanitizer report"), std::string::npos) << clean.output;

    box::testing::ToolResult failed =
        box::testing::RunTool({"python3", Script(), root_.Host("/reports"), "8"}, 60000, box::testing::ToolStderr::kPassed);
    EXPECT_EQ(failed.status, 1) << failed.output;
    EXPECT_NE(failed.output.find("the suites themselves failed (ctest status 8)"), std::string::npos) << failed.output;
}

}  // namespace
