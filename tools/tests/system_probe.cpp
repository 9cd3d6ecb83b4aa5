#include "system_probe.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "board.h"
#include "box_root.h"

namespace system_probe {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<pid_t> ProcessesOf(const std::string& root) {
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    const std::string mark = "BOX_ROOT=" + root + '\0';
    while (dirent* e = readdir(proc)) {
        pid_t pid = atoi(e->d_name);
        if (pid <= 0) continue;
        std::string env = ReadFile("/proc/" + std::string(e->d_name) + "/environ");
        // The variable may be the first of the block.
        if (env.compare(0, mark.size(), mark) == 0 || env.find('\0' + mark) != std::string::npos) found.push_back(pid);
    }
    closedir(proc);
    return found;
}

pid_t ProgramOf(const std::string& root, const std::string& comm) {
    for (pid_t pid : ProcessesOf(root))
        if (ReadFile("/proc/" + std::to_string(pid) + "/comm") == comm + "\n") return pid;
    return -1;
}

std::string IpcNamespaceOf(pid_t pid) {
    char link[256];
    ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/ns/ipc").c_str(), link, sizeof link - 1);
    return n > 0 ? std::string(link, static_cast<size_t>(n)) : std::string();
}

std::vector<pid_t> ProcessesIn(const std::string& ipcNamespace) {
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    while (dirent* e = readdir(proc)) {
        pid_t pid = atoi(e->d_name);
        if (pid > 0 && IpcNamespaceOf(pid) == ipcNamespace) found.push_back(pid);
    }
    closedir(proc);
    return found;
}

uint64_t CpuTicksOf(pid_t pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // The name may hold spaces and brackets: fields count from its end.
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    uint64_t utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
        if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
    }
    return utime + stime;
}

bool ClockRecordOf(pid_t pid, TransMit* record) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        int ns = open(("/proc/" + std::to_string(pid) + "/ns/ipc").c_str(), O_RDONLY);
        if (ns < 0 || setns(ns, CLONE_NEWIPC) != 0) _exit(1);
        int id = shmget(kClockStateKey, kClockStateSize, 0);
        if (id < 0) _exit(2);
        void* p = shmat(id, nullptr, SHM_RDONLY);
        if (p == reinterpret_cast<void*>(-1)) _exit(3);
        ssize_t n = write(fds[1], p, sizeof(TransMit));
        _exit(n == static_cast<ssize_t>(sizeof(TransMit)) ? 0 : 4);
    }
    close(fds[1]);
    ssize_t n = child > 0 ? read(fds[0], record, sizeof(TransMit)) : -1;
    close(fds[0]);
    int status = 0;
    if (child > 0) waitpid(child, &status, 0);
    return n == static_cast<ssize_t>(sizeof(TransMit)) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool LastSyncOf(const std::string& root, int64_t nowNs, Sync* sync) {
    box::SetRoot(root);
    const platform::OscillatorSync s = platform::LastSync(nowNs);
    box::SetRoot("/");
    *sync = {s.number, s.timeNs};
    return s.timeNs <= nowNs;
}

int64_t SyncTimeOf(const std::string& root, uint64_t number) {
    box::SetRoot(root);
    const int64_t t = platform::SyncTimeNs(number);
    box::SetRoot("/");
    return t;
}

int FrameId(uint64_t number, const TransMit* record) {
    const uint32_t m1 = record && record->m1 ? record->m1 : 1;
    const uint32_t m2 = record && record->m2 ? record->m2 : 1;
    const int32_t delta = record ? record->tick_delta : 0;
    return static_cast<int>((m2 * (static_cast<uint32_t>(number % 60) / m1 + static_cast<uint32_t>(delta) + 60u)) % 60u);
}

}  // namespace system_probe
