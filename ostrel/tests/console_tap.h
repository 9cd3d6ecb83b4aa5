#pragma once

// Standard output of the test process into a file for as long as the tap
// lives, so that a test can wait for what the program's threads print.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace ostrel_testing {

class ConsoleTap {
public:
    explicit ConsoleTap(const std::string& hostFile) : path_(hostFile) {
        fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        dup2(fd, STDOUT_FILENO);
        close(fd);
    }
    ~ConsoleTap() {
        fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }
    ConsoleTap(const ConsoleTap&) = delete;
    ConsoleTap& operator=(const ConsoleTap&) = delete;

    std::string Text() const {
        fflush(stdout);
        std::ifstream in(path_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Waits until the output after byte `from` holds `needle`.
    bool WaitFor(const std::string& needle, int timeoutMs = 20000, size_t from = 0) const {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string t = Text();
            if (t.size() > from && t.find(needle, from) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    size_t Mark() const { return Text().size(); }

private:
    std::string path_;
    int saved_ = -1;
};

}  // namespace ostrel_testing
