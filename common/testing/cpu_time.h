#pragma once

// CPU time of processes and threads as the host's /proc records it, for
// benchmarks that compare what a piece of work costs beside a reference.

#include <string>
#include <vector>

namespace box::testing {

// User plus system CPU seconds in a /proc stat file of a process or a
// thread ("/proc/<pid>/stat", "/proc/<pid>/task/<tid>/stat"); 0 when the
// file cannot be read.
double StatCpuSeconds(const std::string& statPath);

struct ThreadCpu {
    std::string name;
    double seconds;
};

// Every thread of the process ("self" or a process number) with its name
// and CPU seconds so far.
std::vector<ThreadCpu> ThreadCpuTimes(const std::string& process);

}  // namespace box::testing
