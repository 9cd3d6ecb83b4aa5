#pragma once

// Test support: the built corvale run under a temporary root as a box would
// run it (console collected), datagram peers on loopback, and the FIFO that
// stands in for the vertical-sync device.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame_clock.h"
#include "testing/temp_root.h"

namespace corvale_test {

inline const char kSpiBoard[] = "{\"board\":\"KTPB2301fd_100_V3\"}\n";

inline std::string BuildPath(const std::string& rel) {
    const char* dir = getenv("BOX_BUILD_DIR");
    return std::string(dir ? dir : ".") + "/" + rel;
}

class Process {
public:
    // `realtime`: started at a real-time priority, as a box starts its
    // clock program, where the system allows it.
    Process(const std::string& exe, const std::string& root, const std::vector<std::string>& args,
            const std::vector<std::string>& env = {}, bool realtime = false) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            dup2(out[1], STDERR_FILENO);
            if (chdir(root.c_str()) != 0) _exit(127);
            setenv("BOX_ROOT", root.c_str(), 1);
            setenv("BOX_IF_ETH0", "lo", 1);
            for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
            if (realtime) {
                sched_param p{};
                p.sched_priority = 20;
                sched_setscheduler(0, SCHED_FIFO, &p);
            }
            std::vector<char*> argv{const_cast<char*>(exe.c_str())};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(exe.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        out_ = out[0];
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }

    bool WaitForOutput(const std::string& needle, int timeoutMs = 20000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (output_.find(needle) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            ReadSome(static_cast<int>(left.count()));
        }
        return true;
    }
    // Count of `needle` in the output once it reaches `n`, or false.
    bool WaitForCount(const std::string& needle, size_t n, int timeoutMs = 20000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Count(needle) < n) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            ReadSome(static_cast<int>(left.count()));
        }
        return true;
    }
    size_t Count(const std::string& needle) const {
        size_t n = 0;
        for (size_t at = output_.find(needle); at != std::string::npos; at = output_.find(needle, at + 1)) ++n;
        return n;
    }
    // The exit status once the program ends by itself, or -1.
    int WaitExit(int timeoutMs = 20000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                while (ReadSome(0)) {
                }
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            ReadSome(20);
        }
        return -1;
    }
    int StopWith(int signo, int timeoutMs = 20000) {
        kill(pid_, signo);
        return WaitExit(timeoutMs);
    }
    bool Running() {
        int status = 0;
        return !exited_ && waitpid(pid_, &status, WNOHANG) == 0;
    }
    const std::string& output() {
        while (ReadSome(0)) {
        }
        return output_;
    }

private:
    bool ReadSome(int timeoutMs) {
        pollfd pfd{out_, POLLIN, 0};
        if (poll(&pfd, 1, timeoutMs) <= 0) return false;
        char buf[8192];
        ssize_t n = read(out_, buf, sizeof buf);
        if (n <= 0) return false;
        output_.append(buf, static_cast<size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    bool exited_ = false;
    std::string output_;
};

inline Process Corvale(const std::string& root, const std::vector<std::string>& args, bool realtime = false) {
    return Process(BuildPath("corvale/corvale"), root, args, {}, realtime);
}

// A datagram socket on loopback: bound to one address (a 127.x address or
// a group, which it joins on loopback) and port.
class Peer {
public:
    Peer(const char* address, unsigned port) {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        setsockopt(fd_, IPPROTO_IP, IP_RECVTTL, &on, sizeof on);
        setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMP, &on, sizeof on);
        in_addr a{};
        inet_pton(AF_INET, address, &a);
        bool group = IN_MULTICAST(ntohl(a.s_addr));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = group ? htonl(INADDR_ANY) : a.s_addr;
        bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        if (group) {
            ip_mreq req{};
            req.imr_multiaddr = a;
            req.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
            bound_ = bound_ && setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &req, sizeof req) == 0;
        }
    }
    ~Peer() { close(fd_); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool bound() const { return bound_; }

    struct Datagram {
        std::string data;
        std::string from;
        int ttl = -1;
        int64_t atUs = 0;  // time of day the datagram reached the socket
    };
    bool Recv(Datagram* d, int timeoutMs = 5000) {
        pollfd pfd{fd_, POLLIN, 0};
        if (poll(&pfd, 1, timeoutMs) <= 0) return false;
        char buf[2048];
        char control[128];
        sockaddr_in from{};
        iovec iov{buf, sizeof buf};
        msghdr msg{};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        ssize_t n = recvmsg(fd_, &msg, 0);
        if (n < 0) return false;
        timeval tv{};
        gettimeofday(&tv, nullptr);
        d->atUs = static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
        d->data.assign(buf, static_cast<size_t>(n));
        char text[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        d->from = text;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL) std::memcpy(&d->ttl, CMSG_DATA(c), sizeof(int));
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMP) {
                timeval at{};
                std::memcpy(&at, CMSG_DATA(c), sizeof at);
                d->atUs = static_cast<int64_t>(at.tv_sec) * 1000000 + at.tv_usec;
            }
        }
        return true;
    }
    void Drain() {
        Datagram d;
        while (Recv(&d, 0)) {
        }
    }
    bool SendTo(const char* address, unsigned port, const std::string& data) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, address, &to.sin_addr);
        return sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
               static_cast<ssize_t>(data.size());
    }

private:
    int fd_ = -1;
    bool bound_ = false;
};

inline int64_t NowUs() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

inline KoData Record(uint32_t frame, int64_t us) {
    return KoData{frame, static_cast<int32_t>(us / 1000000), static_cast<int32_t>(us % 1000000)};
}

inline std::string Bytes(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }

// The FIFO a test writes vertical-sync records into.
class SyncFifo {
public:
    SyncFifo(const box::testing::TempRoot& root, const std::string& boxPath = "/dev/interrupt16") {
        std::string host = root.Host(boxPath);
        mkdir(root.Host("/dev").c_str(), 0755);
        ok_ = mkfifo(host.c_str(), 0600) == 0;
        fd_ = open(host.c_str(), O_RDWR | O_CLOEXEC);  // never blocks, keeps the FIFO open
    }
    ~SyncFifo() {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return ok_ && fd_ >= 0; }
    bool Write(const KoData& r) { return write(fd_, &r, sizeof r) == static_cast<ssize_t>(sizeof r); }

private:
    bool ok_ = false;
    int fd_ = -1;
};

// A root holding the board identity (an SPI board) and the uptime.
class CorvaleRootTest : public box::testing::BoxTest {
protected:
    void SetUp() override {
        root_.WriteFile("/version/hardware_info", kSpiBoard);
        SetUptime(100);
    }
    void SetUptime(int seconds) { root_.WriteFile("/proc/uptime", std::to_string(seconds) + ".25 400.50\n"); }
};

// True inside a network namespace of our own (only loopback is there), where
// a test may change addresses and routes.
inline bool OwnNetworkNamespace() {
    FILE* f = popen("ip -o link show 2>/dev/null | wc -l", "r");
    if (!f) return false;
    int links = 0;
    if (fscanf(f, "%d", &links) != 1) links = 0;
    pclose(f);
    return links == 1;
}

}  // namespace corvale_test
