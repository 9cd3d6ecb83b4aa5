#pragma once

#include <string>
#include <vector>

namespace box {

// The one road for every shell command the programs issue (ifconfig, route,
// reboot, killall, himm, insmod, the gpio tool...). On this host nothing is
// ever executed: each command line is appended to a journal under the
// filesystem root, and its output is whatever a test has staged for it.
//
// Staged output, most specific first:
//   - SetCommandOutput(prefix, ...) in this process: the longest prefix of
//     the command line that was staged;
//   - the file <root>/.box/stubs/<first word's base name>, whose contents
//     are returned for every command starting with that word.
// Commands with nothing staged return an empty output and status 0, except
// the two read-only forms that only look at a box file:
//   cat <box file>
//   cat <box file> | awk '/<word>/'
// which are answered from the file under the root (the whole text, or its
// lines holding the word), with status 1 when the file is missing. Nothing
// is run for them either; they are journalled like every other command.
//
// Returns the command's exit status (0 for success).
int RunCommand(const std::string& command, std::string* output = nullptr);

// Bounds of a run whose command comes from outside and may not end by
// itself or may print without end (a command on a pipe, a device, a follow
// option). A run that exceeds either is stopped; its output is cut at
// `maxOutput` bytes. Zero means no bound.
struct CommandLimits {
    int seconds = 0;
    size_t maxOutput = 0;
};
// The status of a run its limits stopped (what timeout(1) gives).
constexpr int kCommandStopped = 124;
// The same as above within `limits`. A staged command runs for the time
// staged with it (see SetCommandOutput); no time passes here either.
int RunCommand(const std::string& command, std::string* output, const CommandLimits& limits);

// Box path of the journal: one command line per line, in issue order.
std::string CommandJournalPath();
std::vector<std::string> ReadCommandJournal();
void ClearCommandJournal();

// How long a staged command would run: kRunsForever for one that never
// ends by itself. Only a run with limits looks at it.
constexpr int kRunsForever = -1;
void SetCommandOutput(const std::string& prefix, const std::string& output, int status = 0, int seconds = 0);
void ClearCommandOutputs();

}  // namespace box
