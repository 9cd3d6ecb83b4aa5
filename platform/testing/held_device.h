#pragma once

// Test side of a device node a program opens and a test holds (the IR timer
// device /dev/gpio_ir, platform/line_devices.h): a SOCK_SEQPACKET socket
// node under the root. Every write of the program arrives here as one
// message; the test answers by rules (a reply to a message that begins
// with given bytes) or sends on its own.

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform::testing {

class HeldDevice {
public:
    explicit HeldDevice(std::string boxPath);
    ~HeldDevice();
    HeldDevice(const HeldDevice&) = delete;
    HeldDevice& operator=(const HeldDevice&) = delete;

    bool ok() const { return listen_ >= 0; }
    // A message beginning with `prefix` is answered with `reply` (the last
    // rule set for a prefix wins); an empty reply answers nothing.
    void Answer(const std::string& prefix, const std::string& reply);
    // Everything the programs wrote, one entry per write.
    std::vector<std::string> Written() const;
    bool WaitWritten(size_t count, int timeoutMs = 10000) const;
    int Openers() const;

private:
    void Serve();

    std::string boxPath_;
    int listen_ = -1;
    int wake_ = -1;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::pair<std::string, std::string>> rules_;
    std::vector<std::string> written_;
    std::vector<int> conns_;
    std::thread server_;
};

}  // namespace platform::testing
