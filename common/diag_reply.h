#pragma once

// What the diagnostic commands of both command programs share: the log
// folder's text, the shell commands a diagnostic request may run, and the
// composed system report. (The replies themselves: json_command.h.)

#include <cstddef>
#include <string>

namespace box {

// The one answer to every command a diagnostic request will not run.
extern const char kShellRefused[];

// Every regular file of a box folder, in name order, each under a line
// naming it; empty when the folder holds none.
std::string GatherLogFolder(const std::string& folder);

// The command line a diagnostic request may run for `cmd`, or "" when it is
// refused. The command is unauthenticated network text, so it is no shell
// line: one read-only diagnostic program by its plain name, with only the
// options a diagnosis needs and only paths in the box's own folders, at
// most 1023 characters; "top" runs once, "du" only with "-s".
std::string ShellCommandFor(const std::string& cmd);

// How long a diagnostic command may run, and how much of its output is
// kept: the command receiver waits for it, and the reply must stay small.
constexpr int kDiagnosticSeconds = 10;
constexpr size_t kMaxDiagnosticOutput = 60000;

// Runs a line given by ShellCommandFor within those bounds; the output is
// cut at the bound. The status (kCommandStopped when a bound stopped it).
int RunDiagnosticCommand(const std::string& line, std::string* output);

// The eleven-line system report ("CPU: ..." to "UUID: ..."), composed here
// from the command runner's outputs and the box files; a value that cannot
// be found is "<null>".
std::string SystemSummary();

}  // namespace box
