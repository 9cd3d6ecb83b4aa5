#include "remove_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "box_root.h"

namespace box {

namespace {

constexpr size_t kMaxRemoveName = 255;

bool IsProtectedName(const std::string& name, const RemoveFileRules& rules) {
    if (name.find(".so") != std::string::npos) return true;
    for (const std::string& p : rules.protectedNames)
        if (name == p) return true;
    return false;
}

std::vector<std::string> PathParts(const std::string& path) {
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string::npos) slash = path.size();
        std::string part = path.substr(pos, slash - pos);
        if (!part.empty() && part != ".") parts.push_back(part);
        pos = slash + 1;
    }
    return parts;
}

// Removes one file below `folder` (a box folder, or "." for the working
// folder) by its path parts. Each folder on the way is opened without
// following a symbolic link, and the file is removed relative to the last
// one, so no link (planted before or during the call) can lead outside.
RemoveResult RemoveBelow(const std::string& folder, const std::vector<std::string>& parts) {
    int dir = open(folder == "." ? "." : HostPath(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return errno == ENOENT ? RemoveResult::kMissing : RemoveResult::kFailed;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        int next = openat(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int err = errno;
        close(dir);
        if (next < 0) {
            if (err == ENOENT) return RemoveResult::kMissing;
            return err == ELOOP || err == ENOTDIR ? RemoveResult::kRefused : RemoveResult::kFailed;
        }
        dir = next;
    }
    struct stat st;
    RemoveResult result;
    if (fstatat(dir, parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        result = errno == ENOENT ? RemoveResult::kMissing : RemoveResult::kFailed;
    } else if (S_ISLNK(st.st_mode)) {
        result = RemoveResult::kRefused;
    } else if (S_ISDIR(st.st_mode)) {
        result = RemoveResult::kNotAFile;
    } else if (unlinkat(dir, parts.back().c_str(), 0) == 0) {
        result = RemoveResult::kRemoved;
    } else {
        result = errno == ENOENT ? RemoveResult::kMissing : RemoveResult::kFailed;
    }
    close(dir);
    return result;
}

}  // namespace

RemoveResult RemoveNamedFile(const std::string& name, const RemoveFileRules& rules, std::string* shown) {
    std::string folder;
    std::vector<std::string> parts;
    bool refused = name.empty() || name.size() > kMaxRemoveName || name.find('\0') != std::string::npos;
    for (const std::string& data : rules.dataFiles) {
        if (!refused && name == data) {
            folder = "/data";
            parts.push_back(name);
        }
    }
    if (!refused && parts.empty()) {
        // A protected name is refused wherever it stands in the path.
        parts = PathParts(name);
        refused = parts.empty() || IsProtectedName(name, rules);
        for (const std::string& part : parts)
            if (part == ".." || IsProtectedName(part, rules)) refused = true;
        if (!refused && name[0] == '/') {
            refused = true;
            for (const std::string& allowed : rules.folders) {
                std::vector<std::string> root = PathParts(allowed);
                if (parts.size() > root.size() && std::equal(root.begin(), root.end(), parts.begin())) {
                    folder = allowed;
                    parts.erase(parts.begin(), parts.begin() + static_cast<long>(root.size()));
                    refused = false;
                    break;
                }
            }
        } else if (!refused) {
            folder = ".";
            refused = !rules.workingFolder;
        }
    }
    if (shown) *shown = folder == "/data" && name[0] != '/' ? "/data/" + name : name;
    if (refused) return RemoveResult::kRefused;
    return RemoveBelow(folder, parts);
}

}  // namespace box
