#pragma once

// The test runner starts each suite in an IPC namespace of its own; the
// queue limits may only be changed there.

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

namespace box::testing {

inline bool InPrivateIpcNamespace() {
    char self[64] = {0};
    char parent[64] = {0};
    std::string parentNs = "/proc/" + std::to_string(getppid()) + "/ns/ipc";
    if (readlink("/proc/self/ns/ipc", self, sizeof(self) - 1) < 0) return false;
    if (readlink(parentNs.c_str(), parent, sizeof(parent) - 1) < 0) return false;
    return strcmp(self, parent) != 0;
}

inline bool WriteSysctl(const char* path, long value) {
    std::ofstream out(path);
    out << value;
    out.close();
    return !out.fail();
}

}  // namespace box::testing
