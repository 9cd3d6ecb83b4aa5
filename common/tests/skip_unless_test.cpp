// A test whose peer is missing skips on a developer's machine and fails on
// the CI machine (the CI variable set), where every peer is installed.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "testing/skip_unless.h"

namespace {

// Runs in a child of this suite (below): its peer is missing.
TEST(SkipUnless, ChildWithoutItsPeer) {
    if (std::getenv("BOX_SKIP_UNLESS_CHILD") == nullptr) GTEST_SKIP() << "only in the child";
    BOX_SKIP_UNLESS(false) << "the peer is not installed";
    ADD_FAILURE() << "the case ran on without its peer";
}

// Runs in the child too: a peer that is there lets the case run, and the
// macro under a bare if leaves that if's else alone.
TEST(SkipUnless, ChildWithItsPeer) {
    if (std::getenv("BOX_SKIP_UNLESS_CHILD") == nullptr) GTEST_SKIP() << "only in the child";
    bool ranElse = false;
    if (std::getenv("BOX_SKIP_UNLESS_CHILD") == nullptr)
        BOX_SKIP_UNLESS(true) << "never";
    else
        ranElse = true;
    EXPECT_TRUE(ranElse);
    BOX_SKIP_UNLESS(true) << "the peer is there";
    std::printf("RAN ON\n");
}

struct Outcome {
    int status;
    std::string output;
};

// The child runs `filter` with CI set to `ci` (nullptr: unset).
Outcome RunChild(const char* filter, const char* ci) {
    std::string command = "env ";
    command += ci ? std::string("CI='") + ci + "'" : std::string("-u CI");
    command += " BOX_SKIP_UNLESS_CHILD=1";
    command += " /proc/" + std::to_string(getpid()) + "/exe --gtest_filter=" + filter + " 2>&1";
    Outcome o{-1, ""};
    FILE* p = popen(command.c_str(), "r");
    if (!p) return o;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) o.output.append(buf, n);
    const int status = pclose(p);
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return o;
}

TEST(SkipUnless, SkipsOnADevelopersMachineAndFailsUnderCi) {
    if (std::getenv("BOX_SKIP_UNLESS_CHILD") != nullptr) GTEST_SKIP() << "the child itself";
    struct Row {
        const char* ci;
        bool fails;
    } rows[] = {{nullptr, false}, {"", false}, {"false", false}, {"0", false}, {"true", true}, {"1", true}, {"yes", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.ci ? std::string("CI=") + row.ci : std::string("CI unset"));
        const Outcome o = RunChild("SkipUnless.ChildWithoutItsPeer", row.ci);
        if (row.fails) {
            EXPECT_NE(o.status, 0) << o.output;
            EXPECT_NE(o.output.find("missing on a CI machine:\nthe peer is not installed"), std::string::npos) << o.output;
        } else {
            EXPECT_EQ(o.status, 0) << o.output;
            EXPECT_NE(o.output.find("[  SKIPPED ] SkipUnless.ChildWithoutItsPeer"), std::string::npos) << o.output;
        }
        EXPECT_EQ(o.output.find("ran on without its peer"), std::string::npos) << o.output;
    }
    for (const char* ci : {static_cast<const char*>(nullptr), "true"}) {
        const Outcome o = RunChild("SkipUnless.ChildWithItsPeer", ci);
        EXPECT_EQ(o.status, 0) << o.output;
        EXPECT_NE(o.output.find("RAN ON"), std::string::npos) << o.output;
    }
}

}  // namespace
