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

// Box path of the journal: one command line per line, in issue order.
std::string CommandJournalPath();
std::vector<std::string> ReadCommandJournal();
void ClearCommandJournal();

void SetCommandOutput(const std::string& prefix, const std::string& output, int status = 0);
void ClearCommandOutputs();

}  // namespace box
