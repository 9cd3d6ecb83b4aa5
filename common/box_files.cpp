#include "box_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>

namespace box {

bool PathExists(const std::string& boxPath) {
    struct stat st;
    return !boxPath.empty() && stat(HostPath(boxPath).c_str(), &st) == 0;
}

bool IsDirectory(const std::string& boxPath) {
    struct stat st;
    return !boxPath.empty() && stat(HostPath(boxPath).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ReadWholeFile(const std::string& boxPath, std::string* text) {
    std::ifstream in(HostPath(boxPath), std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    // An empty file leaves the stream failed; it is still a readable file.
    *text = all.str();
    return true;
}

namespace {

bool WriteAll(int fd, const std::string& content) {
    size_t done = 0;
    while (done < content.size()) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writers of one file in this process take turns: they share its
// temporary file, and one that unlinked or renamed another's half-written
// temporary file would lose a save or put half a file in place. (Each file
// has one writing program, so turns within the process are enough.) Paths
// share a few locks; two files that meet on one lock only wait for each
// other.
constexpr size_t kTempLocks = 31;

std::mutex& TempLock(const std::string& tempHostPath) {
    static std::mutex locks[kTempLocks];
    return locks[std::hash<std::string>()(tempHostPath) % kTempLocks];
}

void SyncFolderOf(const std::string& hostPath) {
    size_t slash = hostPath.rfind('/');
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : hostPath.substr(0, slash));
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

bool ReplaceFileAtomically(const std::string& boxPath, const std::string& content) {
    return ReplaceFileAtomically(boxPath, content, boxPath + ".tmp");
}

bool ReplaceFileAtomically(const std::string& boxPath, const std::string& content, const std::string& tempBoxPath,
                           mode_t mode) {
    const std::string host = HostPath(boxPath);
    const std::string temp = HostPath(tempBoxPath);
    std::lock_guard<std::mutex> turn(TempLock(temp));
    // A temporary file left behind by a crash would keep its old permission
    // bits; a fresh one has `mode` before any content goes in.
    ::unlink(temp.c_str());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, content) && ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(temp.c_str(), host.c_str()) != 0) ok = false;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    SyncFolderOf(host);
    return true;
}

void RemoveLeftoverTemp(const std::string& boxPath) {
    const std::string temp = HostPath(boxPath + ".tmp");
    std::lock_guard<std::mutex> turn(TempLock(temp));
    struct stat st;
    if (lstat(temp.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(temp.c_str());
}

bool MakeSymlink(const std::string& targetBoxPath, const std::string& linkBoxPath) {
    if (targetBoxPath.empty() || linkBoxPath.empty()) return false;
    const std::string link = HostPath(linkBoxPath);
    struct stat st;
    if (lstat(link.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return false;
        if (::unlink(link.c_str()) != 0) return false;
    }
    return ::symlink(HostPath(targetBoxPath).c_str(), link.c_str()) == 0;
}

}  // namespace box

bool MakeDir(const char* path) {
    if (path == nullptr) return false;
    // Only a folder will do: a file of that name is as good as no folder.
    if (box::IsDirectory(path)) return true;
    if (mkdir(box::HostPath(path).c_str(), 0777) != 0) {
        printf("make \"%s\" errorly\n", path);
        return false;
    }
    printf("make \"%s\" successfully\n", path);
    return true;
}
