// Pointer latency of the seat: a relative mouse frame of kestrow sent to
// the seat port of the master box, turned into "MOUSE:%d,%d,%d" and sent to
// every box of a 2 x 4 seat; the time until the last of the seven other
// boxes has it. Beside it, a bare relay that receives the frame and sends
// eight datagrams. Prints p50 and p99 of both. Never fails on a number.
// Run it inside tools/netns-exec.sh (loopback addresses 127.0.0.11-18).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "box_addr.h"
#include "compositor/hi_lowlatency.h"
#include "kvm/kvm_data.h"
#include "kvm/kvm_receiver.h"
#include "kvm/kvm_seat.h"
#include "udp_socket.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBoxes = 8;
constexpr unsigned kSeatPort = 41237;
constexpr unsigned kRelayPort = 41299;

std::string Box(int i) { return "127.0.0.1" + std::to_string(i + 1); }

int Bound(const std::string& ip, unsigned port) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) perror("bind");
    return fd;
}

void SendTo(int fd, const std::string& ip, unsigned port, const void* data, size_t len) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    sendto(fd, data, len, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
}

bool Receive(int fd, int timeoutMs) {
    pollfd pfd{fd, POLLIN, 0};
    if (poll(&pfd, 1, timeoutMs) <= 0) return false;
    char buf[4096];
    return recv(fd, buf, sizeof buf, 0) > 0;
}

// One round: the frame out, then every other box's datagram in.
double Round(int sender, const std::string& to, unsigned port, const std::vector<int>& boxes, int dx) {
    const uint8_t frame[7] = {0x57, 0xAB, 0x02, 0, static_cast<uint8_t>(dx), 0, 0};
    const auto start = Clock::now();
    SendTo(sender, to, port, frame, sizeof frame);
    for (int fd : boxes)
        if (!Receive(fd, 2000)) return -1;
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

void Report(const char* name, std::vector<double> v) {
    v.erase(std::remove(v.begin(), v.end(), -1.0), v.end());
    if (v.empty()) {
        printf("%-28s no complete rounds\n", name);
        return;
    }
    std::sort(v.begin(), v.end());
    printf("%-28s p50 %8.1f us   p99 %8.1f us   (%zu rounds)\n", name, v[v.size() / 2], v[v.size() * 99 / 100],
           v.size());
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? atoi(argv[1]) : 2000;
    box::SetBoxAddress(Box(0));
    g_seat.Reset();
    g_seat.kvm_size = SIZE_S{1920, 1080};
    g_seat.local_ip = Box(0);
    g_seat.local_kvm.grid_rows = 2;
    g_seat.local_kvm.grid_cols = 4;
    for (int i = 0; i < kBoxes; ++i) g_seat.local_kvm.box_ip[i / 4][i % 4] = Box(i);

    std::vector<int> boxes;
    for (int i = 1; i < kBoxes; ++i) boxes.push_back(Bound(Box(i), kSeatPort));
    const int kestrow = Bound(Box(0), 0);

    // The seat receiver's loop.
    std::atomic<bool> stop{false};
    std::thread seat([&] {
        UDPSocket sock;
        sock.CreateUDPServer(kSeatPort, false, true);
        sock.SetTimeOut(0, 100000);
        char buf[4096];
        while (!stop) {
            memset(buf, 0, sizeof buf);
            const long n = sock.RecvFrom(buf, sizeof buf - 1);
            if (n < 1) continue;
            const sockaddr_in from = sock.GetClientSockaddr();
            SeatDispatch(&sock, buf, n, sock.GetClientSocketIP(), ntohs(from.sin_port));
        }
    });
    // The bare relay: receive, send eight.
    std::thread relay([&] {
        const int fd = Bound(Box(0), kRelayPort);
        char buf[4096];
        while (!stop) {
            if (!Receive(fd, 100)) continue;
            for (int i = 0; i < kBoxes; ++i) SendTo(fd, Box(i), kSeatPort, "MOUSE:0,0,0", 11);
        }
        close(fd);
        (void)buf;
    });
    usleep(200000);

    std::vector<double> seatTimes, relayTimes;
    for (int r = 0; r < rounds; ++r) {
        seatTimes.push_back(Round(kestrow, Box(0), kSeatPort, boxes, (r & 1) ? 1 : -1));
        relayTimes.push_back(Round(kestrow, Box(0), kRelayPort, boxes, 0));
    }
    stop = true;
    seat.join();
    relay.join();
    printf("HID pointer frame -> \"MOUSE:\" at %d seat boxes, loopback\n", kBoxes);
    Report("seat receiver", seatTimes);
    Report("bare relay (reference)", relayTimes);
    for (int fd : boxes) close(fd);
    close(kestrow);
    box::SetBoxAddress("");
    return 0;
}
