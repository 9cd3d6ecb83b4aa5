#include "testing/held_device.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>

#include "box_root.h"

namespace platform::testing {

HeldDevice::HeldDevice(std::string boxPath) : boxPath_(std::move(boxPath)) {
    box::MakeBoxDirs(boxPath_.substr(0, boxPath_.rfind('/')));
    std::string host = box::HostPath(boxPath_);
    unlink(host.c_str());
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (host.size() >= sizeof addr.sun_path) return;
    std::memcpy(addr.sun_path, host.c_str(), host.size());
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0) {
        close(fd);
        return;
    }
    listen_ = fd;
    wake_ = eventfd(0, EFD_CLOEXEC);
    server_ = std::thread([this] { Serve(); });
}

HeldDevice::~HeldDevice() {
    if (server_.joinable()) {
        uint64_t one = 1;
        if (write(wake_, &one, sizeof one) < 0) {
        }
        server_.join();
    }
    for (int fd : conns_) close(fd);
    if (listen_ >= 0) close(listen_);
    if (wake_ >= 0) close(wake_);
    unlink(box::HostPath(boxPath_).c_str());
}

void HeldDevice::Answer(const std::string& prefix, const std::string& reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    rules_.insert(rules_.begin(), {prefix, reply});
}

std::vector<std::string> HeldDevice::Written() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return written_;
}

bool HeldDevice::WaitWritten(size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return written_.size() >= count; });
}

int HeldDevice::Openers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(conns_.size());
}

void HeldDevice::Serve() {
    for (;;) {
        std::vector<pollfd> fds{{wake_, POLLIN, 0}, {listen_, POLLIN, 0}};
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (int fd : conns_) fds.push_back({fd, POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), -1) < 0) continue;
        if (fds[0].revents) return;
        if (fds[1].revents) {
            int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                std::lock_guard<std::mutex> lock(mutex_);
                conns_.push_back(fd);
            }
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            char buf[4096];
            ssize_t n = recv(fds[i].fd, buf, sizeof buf, 0);
            std::lock_guard<std::mutex> lock(mutex_);
            if (n <= 0) {
                close(fds[i].fd);
                for (size_t k = 0; k < conns_.size(); ++k)
                    if (conns_[k] == fds[i].fd) conns_.erase(conns_.begin() + static_cast<long>(k));
                continue;
            }
            std::string message(buf, static_cast<size_t>(n));
            written_.push_back(message);
            for (const auto& [prefix, reply] : rules_) {
                if (message.compare(0, prefix.size(), prefix) != 0) continue;
                if (!reply.empty()) send(fds[i].fd, reply.data(), reply.size(), MSG_NOSIGNAL);
                break;
            }
            changed_.notify_all();
        }
    }
}

}  // namespace platform::testing
