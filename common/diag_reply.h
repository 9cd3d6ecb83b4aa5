#pragma once

// The diagnostic replies both command programs send: a section line in
// square brackets and a text (a file, a report, a command's output), to the
// sender or to an "ip@port" reply way; the shell commands a diagnostic
// request may run; and the composed system report.

#include <string>
#include <vector>

namespace box {

// The one answer to every command a diagnostic request will not run.
extern const char kShellRefused[];

// "ip@port" with a dotted IPv4 address and a decimal port 1..65535.
bool ParseReplyWay(const std::string& way, std::string* ip, unsigned* port);

// Sends `section`, a line feed and `body` to ip:port. A body too long for
// one datagram goes out in several, each opening with the same section
// line and cut after a line end where it can be, so that a reader joining
// what follows the section lines gets the whole text. 1 sent, 0 failed.
int SendSectionReply(const std::string& ip, unsigned port, const std::string& section, const std::string& body);

// A text that must never leave the box, masked wherever it stands in a
// reply when it is at least `minimum` characters long (masking every short
// run would leave nothing worth reading).
struct SecretText {
    std::string text;
    size_t minimum;
};

// `text` with the value of every line beginning with one of `settingKeys`
// ("key=") and every occurrence of the secrets replaced by a mask.
std::string MaskSecrets(std::string text, const std::vector<std::string>& settingKeys,
                        const std::vector<SecretText>& secrets);

// Every regular file of a box folder, in name order, each under a line
// naming it; empty when the folder holds none.
std::string GatherLogFolder(const std::string& folder);

// The command line a diagnostic request may run for `cmd`, or "" when it is
// refused. The command is unauthenticated network text, so it is no shell
// line: one read-only diagnostic program by its plain name, with arguments
// that are plain words, at most 1023 characters; "top" runs once.
std::string ShellCommandFor(const std::string& cmd);

// The eleven-line system report ("CPU: ..." to "UUID: ..."), composed here
// from the command runner's outputs and the box files; a value that cannot
// be found is "<null>".
std::string SystemSummary();

}  // namespace box
