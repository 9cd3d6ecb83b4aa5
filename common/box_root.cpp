#include "box_root.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>

namespace box {
namespace {

std::mutex g_rootMutex;
// Never destroyed: detached device threads may still ask for the root while
// the process runs its exit handlers.
std::string& g_root = *new std::string;
bool g_rootLoaded = false;

std::string Normalise(std::string root) {
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    if (root.empty()) root = "/";
    return root;
}

}  // namespace

std::string Root() {
    std::lock_guard<std::mutex> lock(g_rootMutex);
    if (!g_rootLoaded) {
        const char* env = std::getenv("BOX_ROOT");
        g_root = Normalise(env ? env : "");
        g_rootLoaded = true;
    }
    return g_root;
}

void SetRoot(const std::string& root) {
    std::lock_guard<std::mutex> lock(g_rootMutex);
    g_root = Normalise(root);
    g_rootLoaded = true;
    setenv("BOX_ROOT", g_root.c_str(), 1);
}

std::string HostPath(const std::string& boxPath) {
    if (boxPath.empty() || boxPath[0] != '/') return boxPath;
    const std::string& root = Root();
    if (root == "/") return boxPath;
    return root + boxPath;
}

int MakeStateDirs(const std::string& boxPath) {
    const std::string root = Root();
    struct stat st;
    if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return -1;
    if (boxPath.empty() || boxPath[0] != '/') return -1;
    // Only the folders below the root are made: should the root be removed
    // between the check above and these calls, the first one fails rather
    // than making the root again.
    const std::string host = HostPath(boxPath);
    const size_t below = root == "/" ? 1 : root.size() + 1;
    for (size_t pos = below; pos <= host.size(); ++pos) {
        if (pos == host.size() || host[pos] == '/') {
            if (mkdir(host.substr(0, pos).c_str(), 0755) != 0 && errno != EEXIST) return -1;
        }
    }
    return 0;
}

int MakeBoxDirs(const std::string& boxPath) {
    std::string host = HostPath(boxPath);
    for (size_t pos = 1; pos <= host.size(); ++pos) {
        if (pos == host.size() || host[pos] == '/') {
            std::string part = host.substr(0, pos);
            if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return -1;
        }
    }
    return 0;
}

}  // namespace box
