#pragma once

// Shared by the file-transfer tests: chunk datagrams as the peers of an
// upload or download build them, and the sending peer of an upload.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kalve_test {

using Clock = std::chrono::steady_clock;

inline int64_t MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    auto start = Clock::now();
    while (!done()) {
        if (MsSince(start) > timeoutMs) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline std::string Le32(uint32_t v) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xff);
    return out;
}

inline uint32_t ReadLe32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return v;
}

inline std::string Chunk(uint32_t total, uint32_t index, const std::string& payload) {
    return Le32(total) + Le32(index) + payload;
}

// The chunk datagrams of a whole file.
inline std::vector<std::string> Chunks(const std::string& file, size_t payload) {
    std::vector<std::string> out;
    uint32_t total = static_cast<uint32_t>((file.size() + payload - 1) / payload);
    for (uint32_t i = 0; i < total; ++i) out.push_back(Chunk(total, i, file.substr(i * payload, payload)));
    return out;
}

inline std::string Bytes(size_t n, unsigned seed) {
    std::string out(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        out[i] = static_cast<char>(x >> 16);
    }
    return out;
}

// The sending side of an upload. It first waits until the box listens
// (probes of one byte, which the box ignores, are refused by the system
// while the port is closed), then sends its datagrams in order: once, or
// round after round until stopped or its time is up.
class ChunkPeer {
public:
    ChunkPeer(std::vector<std::string> datagrams, const char* ip, int port, bool repeat = false,
              int limitMs = 10000, std::function<void()> eachRound = nullptr)
        : thread_([=] {
              auto start = Clock::now();
              if (!WaitForListener(port, start, limitMs)) return;
              int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
              in_addr loop{};
              loop.s_addr = htonl(INADDR_LOOPBACK);
              setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &loop, sizeof(loop));
              sockaddr_in to{};
              to.sin_family = AF_INET;
              to.sin_port = htons(static_cast<uint16_t>(port));
              to.sin_addr.s_addr = inet_addr(ip);
              do {
                  for (const std::string& d : datagrams) {
                      sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
                      std::this_thread::sleep_for(std::chrono::microseconds(30));
                  }
                  if (eachRound) eachRound();
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              } while (repeat && !stop_ && MsSince(start) < limitMs);
              close(fd);
          }) {}
    ~ChunkPeer() { Stop(); }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

private:
    bool WaitForListener(int port, Clock::time_point start, int limitMs) {
        int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to));
        int clean = 0;
        while (clean < 3 && !stop_ && MsSince(start) < limitMs) {
            bool sent = send(fd, "p", 1, 0) == 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            int error = 0;
            socklen_t len = sizeof(error);
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
            clean = sent && error == 0 ? clean + 1 : 0;
        }
        close(fd);
        return clean >= 3;
    }

    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace kalve_test
