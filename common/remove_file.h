#pragma once

// The file removal a maintenance command asks for by name. The name comes
// from the network, so it never reaches a shell and never leaves the
// folders a program lets it touch: a listed data-file name means that file
// in /data; any other name must be a path below one of the allowed folders
// (or, where the program allows it, a relative path below its working
// folder) without "..", and no symbolic link on the way is followed. A
// protected name anywhere in the path refuses the whole request, and so
// does every name that contains ".so".

#include <string>
#include <vector>

namespace box {

struct RemoveFileRules {
    std::vector<std::string> dataFiles;       // bare names removed from /data
    std::vector<std::string> protectedNames;  // refused wherever they stand
    std::vector<std::string> folders;         // box folders a full path may lie below
    bool workingFolder;                       // relative paths name the working folder
};

enum class RemoveResult { kRemoved, kMissing, kNotAFile, kRefused, kFailed };

// Removes the named file under the rules; `shown` receives the path the
// request names (for the log). kRefused: nothing was touched.
RemoveResult RemoveNamedFile(const std::string& name, const RemoveFileRules& rules, std::string* shown);

}  // namespace box
