// Master election: an electing master listens on the tick group and tells
// every other master heard in a window to become a slave.

#include <arpa/inet.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "main.h"
#include "network_info.h"
#include "udp_socket.h"

namespace {

constexpr int kWindowMs = 500;
constexpr int kBootSeconds = 30;

std::string Dotted(uint32_t hostOrder) {
    in_addr a{};
    a.s_addr = htonl(hostOrder);
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

// This box's address and netmask on eth0, host order; false when unknown.
bool OwnSubnet(uint32_t* self, uint32_t* mask) {
    NetworkInfo info;
    char addr[NetworkInfo::kInfoTextSize] = "";
    char netmask[NetworkInfo::kInfoTextSize] = "";
    if (!info.GetNetworkInfo("eth0", NetworkInfo::kADDR, addr) || !info.GetNetworkInfo("eth0", NetworkInfo::kNETMASK, netmask))
        return false;
    in_addr a{}, m{};
    if (inet_pton(AF_INET, addr, &a) != 1 || inet_pton(AF_INET, netmask, &m) != 1) return false;
    *self = ntohl(a.s_addr);
    *mask = ntohl(m.s_addr);
    return true;
}

}  // namespace

std::vector<uint32_t> DemotedMasters(const std::vector<uint32_t>& sorted, uint32_t self, uint32_t mask) {
    std::vector<uint32_t> told;
    if (sorted.size() < 2) return told;
    for (size_t i = 1; i < sorted.size(); ++i)
        if ((sorted[i] & mask) == (self & mask)) told.push_back(sorted[i]);
    return told;
}

bool IsMasterTick(const char* buffer, long n) {
    return n == static_cast<long>(sizeof(MASTER_DATA)) &&
           !memmem(buffer, strnlen(buffer, static_cast<size_t>(n)), "ACK", 3);
}

void* MasterAutoElection(void* arg) {
    MULTICAST_INFO info = *static_cast<MULTICAST_INFO*>(arg);
    std::vector<uint32_t> vMaster_ip;
    UDPSocket sock;
    MyTimer timer;
    char buffer[1024];

    sock.CreateUDPServer(info.port, false, true);
    sock.AddMemberShip(info.ip, "eth0", true, 0);
    sock.SetTimeOut(1, 0);  // reports its own failure
    timer.Start();
    const std::vector<char> slave = RoleMessage("slave");

    for (;;) {
        std::memset(buffer, 0, sizeof buffer);
        long n = sock.RecvFrom(buffer, sizeof buffer);
        if (IsMasterTick(buffer, n)) {
            l_isOnlyMaster = false;
            uint32_t sender = ntohl(sock.GetClientSockaddr().sin_addr.s_addr);
            auto at = std::lower_bound(vMaster_ip.begin(), vMaster_ip.end(), sender);
            if (at == vMaster_ip.end() || *at != sender) vMaster_ip.insert(at, sender);
        }

        timer.Stop();
        if (timer.stCostTime.sec == 0 && timer.stCostTime.msec < kWindowMs) continue;

        if (vMaster_ip.size() >= 2) {
            printf("master min ip: %s\n", Dotted(vMaster_ip.front()).c_str());
            // Role messages go only to boxes of our own subnet: a datagram
            // from elsewhere is no master we could be sure of.
            uint32_t self = 0, mask = 0xFFFFFFFFu;
            bool known = OwnSubnet(&self, &mask);
            std::vector<uint32_t> told = known ? DemotedMasters(vMaster_ip, self, mask) : std::vector<uint32_t>();
            for (size_t i = 1; i < vMaster_ip.size(); ++i) {
                printf("master ip: %s\n", Dotted(vMaster_ip[i]).c_str());
                if (std::find(told.begin(), told.end(), vMaster_ip[i]) != told.end())
                    sock.SendTo(Dotted(vMaster_ip[i]).c_str(), kBoxCommandPort, slave.data(), static_cast<long>(slave.size()));
            }
            fflush(stdout);
        }
        vMaster_ip.clear();
        timer.Reset();
        timer.Start();
    }
    return nullptr;
}

void StartElectionAndWait(MULTICAST_INFO* info) {
    pthread_t thread;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (pthread_create(&thread, &attr, MasterAutoElection, info) != 0) perror("pthread_create");
    pthread_attr_destroy(&attr);

    if (UptimeSeconds() <= kBootSeconds) {
        while (l_isOnlyMaster) {
            if (UptimeSeconds() > kBootSeconds) break;
            sleep(1);
        }
        return;
    }
    // Two seconds to hear another master; polled finely rather than in a
    // busy loop.
    MyTimer timer;
    timer.Start();
    while (l_isOnlyMaster) {
        timer.Stop();
        if (timer.stCostTime.sec > 1) break;
        usleep(1000);
    }
}
