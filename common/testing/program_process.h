#pragma once

// Test harness: any built program run as the box would run it, under a
// temporary filesystem root (its working folder and BOX_ROOT), with the
// box's eth0 on loopback. Standard output and error are collected the whole
// time by a reader thread, so a chatty program never blocks on a full pipe.
// The destructor kills the program if it still runs and reaps it.

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace box::testing {

class ProgramProcess {
public:
    // `program` is the executable's path inside the build folder (taken from
    // BOX_BUILD_DIR), for example "kestrow/kestrow", or an absolute path
    // (a script of the tree). `env` adds or replaces
    // variables of the child.
    ProgramProcess(const std::string& program, const std::string& root, const std::vector<std::string>& args = {},
                   const std::vector<std::pair<std::string, std::string>>& env = {});
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Waits until the output holds `needle` (at or after byte `from`) or
    // the time is up.
    bool WaitForOutput(const std::string& needle, int timeoutMs = 10000, size_t from = 0);
    // Waits until `needle` occurs at least `count` times after byte `from`.
    bool WaitForCount(const std::string& needle, size_t count, int timeoutMs = 10000, size_t from = 0);
    size_t Count(const std::string& needle, size_t from = 0) const;
    // Length of the output so far: a mark to wait for what comes after it.
    size_t Mark() const;

    // Signals the program and waits for its end: the exit status, 128 plus
    // the signal for a killed program, or -1 when it did not end in time.
    int StopWith(int signo, int timeoutMs = 10000);
    // Waits for the program to end by itself; as StopWith.
    int WaitForExit(int timeoutMs);

    std::string output() const;

private:
    void ReadLoop();

    pid_t pid_ = -1;
    int out_ = -1;
    int stop_ = -1;  // wakes the reader for the end
    bool exited_ = false;
    mutable std::mutex mutex_;
    std::condition_variable grew_;
    std::string output_;
    bool eof_ = false;
    std::thread reader_;
};

}  // namespace box::testing
