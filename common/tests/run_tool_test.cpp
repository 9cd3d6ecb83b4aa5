// The tool runner every suite uses: exit status, where standard error goes,
// binary output, and the time limit that ends a tool and what it started.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "testing/run_tool.h"

namespace {

using box::testing::RunShell;
using box::testing::RunTool;
using box::testing::ToolResult;
using box::testing::ToolStderr;

TEST(RunToolTest, ExitStatusAndOutputComeBack) {
    ToolResult r = RunShell("printf 'one\\ntwo\\n'; exit 3", 0);
    EXPECT_EQ(r.status, 3);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.output, "one\ntwo\n");
}

TEST(RunToolTest, StandardErrorGoesWhereAsked) {
    struct Row {
        ToolStderr err;
        std::string output;
    };
    const Row rows[] = {{ToolStderr::kMerged, "out\nerr\n"}, {ToolStderr::kDiscarded, "out\n"},
                        {ToolStderr::kPassed, "out\n"}};
    for (const Row& row : rows) {
        ToolResult r = RunShell("echo out; echo err >&2", 0, row.err);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, row.output) << static_cast<int>(row.err);
    }
}

TEST(RunToolTest, BinaryOutputIsKeptWhole) {
    ToolResult r = RunTool({"printf", "a\\000b\\377"}, 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, std::string("a\0b\xff", 4));
}

TEST(RunToolTest, ToolFoundInPathOrNotStarted) {
    EXPECT_EQ(RunTool({"true"}, 0).status, 0);
    EXPECT_EQ(RunTool({"/nonexistent/tool"}, 0).status, 127);
    EXPECT_EQ(RunTool({}, 0).status, -1);
}

TEST(RunToolTest, TimeLimitEndsTheToolAndWhatItStarted) {
    ToolResult r = RunShell("echo begun; sleep 45.25 & wait", 300);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.output, "begun\n");
    // The shell's child went with it: the whole group is ended.
    EXPECT_NE(system("pgrep -f 'slee[p] 45.25' >/dev/null"), 0);
}

}  // namespace
