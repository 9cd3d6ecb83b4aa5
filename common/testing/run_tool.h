#pragma once

// Test support: a Debian tool (ffmpeg, ffprobe, gst-launch, edid-decode, a
// shell line) run to its end, its output read back whole. The output goes
// through a temporary file rather than a pipe, so a tool that writes more
// than a pipe holds never blocks on a reader that waits for it to exit, and
// binary output (raw pictures, an elementary stream) comes back untouched.

#include <string>
#include <vector>

namespace box::testing {

struct ToolResult {
    int status = -1;        // exit status, -1 when killed or not started
    bool timedOut = false;
    std::string output;     // standard output (and standard error when merged)
};

// Where the tool's standard error goes.
enum class ToolStderr {
    kMerged,     // into the output, as the tool printed it
    kDiscarded,  // nowhere: the output is standard output alone
    kPassed,     // to the test's own standard error, where ctest shows it
};

// Runs `argv` (looked up in PATH when argv[0] holds no slash) and waits.
// After `timeoutMs` (0: no limit) the tool's process group is killed and
// `timedOut` set.
ToolResult RunTool(const std::vector<std::string>& argv, int timeoutMs, ToolStderr err = ToolStderr::kMerged);

// A shell command line, for the few tests that need a pipe or redirection.
inline ToolResult RunShell(const std::string& command, int timeoutMs, ToolStderr err = ToolStderr::kMerged) {
    return RunTool({"/bin/sh", "-c", command}, timeoutMs, err);
}

// A tool started in the background, its output to `outputFile`; Finish
// waits (bounded) and collects, the destructor kills what still runs.
class BackgroundTool {
public:
    BackgroundTool(const std::vector<std::string>& argv, const std::string& outputFile);
    ~BackgroundTool();
    BackgroundTool(const BackgroundTool&) = delete;
    BackgroundTool& operator=(const BackgroundTool&) = delete;
    ToolResult Finish(int timeoutMs);
    void Stop();  // SIGSTOP: the process stops reading
    void Continue();
    int pid() const { return pid_; }

private:
    int pid_ = -1;
    std::string outputFile_;
};

}  // namespace box::testing
