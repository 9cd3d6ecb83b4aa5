#pragma once

// Standard output of the test process for as long as the tap lives, so
// that a test can wait for what the program's threads print: through a
// pipe, read as it is written and passed on to the real output, or, given
// a file, into that file, where everything printed before a read is there
// to read at once.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <mutex>
#include <string>
#include <thread>

namespace ostrel_testing {

class ConsoleTap {
public:
    ConsoleTap() {
        fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        dup2(fds[1], STDOUT_FILENO);
        close(fds[1]);
        read_ = fds[0];
        reader_ = std::thread([this] { Pump(); });
    }
    explicit ConsoleTap(const std::string& hostFile) : path_(hostFile) {
        fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        dup2(fd, STDOUT_FILENO);
        close(fd);
    }
    ~ConsoleTap() {
        fflush(stdout);
        dup2(saved_, STDOUT_FILENO);  // the pipe's last writer goes: the reader ends
        if (reader_.joinable()) reader_.join();
        if (read_ >= 0) close(read_);
        close(saved_);
    }
    ConsoleTap(const ConsoleTap&) = delete;
    ConsoleTap& operator=(const ConsoleTap&) = delete;

    std::string Text() const {
        fflush(stdout);
        if (!path_.empty()) {
            std::ifstream in(path_);
            std::stringstream s;
            s << in.rdbuf();
            return s.str();
        }
        std::lock_guard<std::mutex> lock(mutex_);
        return text_;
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
    void Pump() {
        char buf[4096];
        for (;;) {
            ssize_t n = read(read_, buf, sizeof(buf));
            if (n <= 0) return;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                text_.append(buf, static_cast<size_t>(n));
            }
            ssize_t ignored = write(saved_, buf, static_cast<size_t>(n));
            (void)ignored;
        }
    }

    std::string path_;
    int saved_ = -1;
    int read_ = -1;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::string text_;
};

}  // namespace ostrel_testing
