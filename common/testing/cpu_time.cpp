#include "testing/cpu_time.h"

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace box::testing {

double StatCpuSeconds(const std::string& statPath) {
    std::ifstream in(statPath);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The name in parentheses may hold spaces and ')'; the fields after the
    // last ')' start with the state (field 3); utime and stime are 14 and 15.
    size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 > text.size()) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoul(field);
        if (i == 15) stime = std::stoul(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::vector<ThreadCpu> ThreadCpuTimes(const std::string& process) {
    std::vector<ThreadCpu> threads;
    const std::string dir = "/proc/" + process + "/task";
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return threads;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const std::string base = dir + "/" + e->d_name;
        std::ifstream comm(base + "/comm");
        ThreadCpu thread{"", 0};
        std::getline(comm, thread.name);
        thread.seconds = StatCpuSeconds(base + "/stat");
        threads.push_back(thread);
    }
    closedir(d);
    return threads;
}

}  // namespace box::testing
