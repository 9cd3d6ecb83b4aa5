// The box script (tools/box-run.sh) ends every process of its box with
// itself, however it is ended: killed outright, which runs no clean-up, or
// signalled again while its clean-up waits for a slow program. Stand-in
// programs keep the box busy; what is looked at is which processes of the
// box's root are left.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "system_probe.h"
#include "test_dirs.h"
#include "testing/program_process.h"
#include "testing/temp_root.h"

namespace {

using Clock = std::chrono::steady_clock;

using tools_testing::BuildDir;
using tools_testing::SourceDir;

// The processes of box `root` other than the script itself.
std::vector<pid_t> ProgramsOf(const std::string& root, pid_t script) {
    std::vector<pid_t> found;
    for (pid_t pid : system_probe::ProcessesOf(root))
        if (pid != script) found.push_back(pid);
    return found;
}

// Waits until box `root` runs `count` processes beside its script.
bool Running(const std::string& root, pid_t script, size_t count) {
    for (auto deadline = Clock::now() + std::chrono::seconds(30); Clock::now() < deadline;) {
        if (ProgramsOf(root, script).size() >= count &&
            system_probe::ProgramOf(root, "box-front-end") > 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Waits until nothing of box `root` runs any more.
bool Gone(const std::string& root, pid_t script) {
    for (auto deadline = Clock::now() + std::chrono::seconds(30); Clock::now() < deadline;) {
        if (ProgramsOf(root, script).empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

std::string Names(const std::string& root, pid_t script) {
    std::string text;
    for (pid_t pid : ProgramsOf(root, script))
        text += std::to_string(pid) + " " + system_probe::ReadFile("/proc/" + std::to_string(pid) + "/comm");
    return text;
}

TEST(BoxScript, EndsEveryProcessOfTheBoxHoweverItIsEnded) {
    const struct {
        const char* how;
        // The box's programs ("+" between them) and the signals the script
        // gets, one right after the other.
        std::vector<std::string> programs;
        int signo;
        // When not empty: once the first program has taken the signal (it
        // leaves this file in the box's root) the script gets a second
        // SIGTERM.
        const char* taken;
        size_t processes;  // besides the script, once all run
    } cases[] = {
        // No trap runs: the programs and the front end must notice their
        // script is gone by themselves.
        {"killed outright", {"/bin/sleep", "600", "+", "/bin/sleep", "601"}, SIGKILL, "", 3},
        // The first program holds out for a few seconds after SIGTERM; a
        // second SIGTERM meanwhile must not cut the clean-up short, or the
        // later program and the front end would run on.
        {"signalled again while a program holds out",
         {"/bin/sh", "-c", "trap 'touch taken' TERM; for i in 1 2 3 4 5 6 7 8; do sleep 0.5; done", "+", "/bin/sleep",
          "600"},
         SIGTERM,
         "taken",
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        box::testing::TempRoot root;
        std::vector<std::string> args = {"--build", BuildDir(), "4", root.path()};
        args.insert(args.end(), c.programs.begin(), c.programs.end());
        box::testing::ProgramProcess script(SourceDir() + "/box-run.sh", root.path(), args);
        ASSERT_TRUE(script.started());
        ASSERT_TRUE(Running(root.path(), script.pid(), c.processes)) << script.output();
        kill(script.pid(), c.signo);
        if (*c.taken) {
            const std::string taken = root.path() + "/" + c.taken;
            bool seen = false;
            for (auto deadline = Clock::now() + std::chrono::seconds(30); !seen && Clock::now() < deadline;) {
                seen = access(taken.c_str(), F_OK) == 0;
                if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            ASSERT_TRUE(seen) << "the first program never took the signal\n" << script.output();
            kill(script.pid(), SIGTERM);
        }
        script.WaitForExit(30000);
        EXPECT_TRUE(Gone(root.path(), script.pid())) << "left running: " << Names(root.path(), script.pid());
        // Whatever is still left goes now, so no case leaves a process behind.
        for (pid_t pid : ProgramsOf(root.path(), script.pid())) kill(pid, SIGKILL);
    }
}

}  // namespace
