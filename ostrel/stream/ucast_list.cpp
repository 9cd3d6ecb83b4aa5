#include "stream/ucast_list.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "settings/global.h"
#include "udp_socket.h"
#include "stream/stream_state.h"


namespace {

const char kRequestGroup[] = "224.168.2.0";
const size_t kHostMax = 20;
const size_t kReceiveBytes = 1 << 20;

int Life() { return 10 * g_params.viParam.vi_frame_rate; }

}  // namespace

int CompareWithOurself(const char* request) {
    if (request == nullptr) return -1;
    const char* host = strstr(request, "udp://");
    if (host == nullptr) return -1;
    host += 6;
    const char* colon = strchr(host, ':');
    if (colon == nullptr) return -1;
    if (static_cast<size_t>(colon - host) > kHostMax) return -1;
    const char* slash = strchr(colon + 1, '/');
    if (slash == nullptr) return -1;
    // The port text runs up to the '/'; read as a number it must name a port.
    const long port = strtol(std::string(colon + 1, slash).c_str(), nullptr, 10);
    if (port > 65535) return -1;
    switch (slash[1]) {
        case 'v':
            for (int i = 0; i < g_params.viParam.stream_count && i < 3; ++i)
                if (g_params.viParam.mcast_port[i] == port) return i;
            return -1;
        case 's':
            return port == g_params.viParam.snap_mcast_port ? kUcastSnapSlot : -1;
        case 'a':
            return port == g_params.viParam.au_mcast_port ? kUcastAudioSlot : -1;
        default:
            return -1;
    }
}

int MakeIpList(int slot, const char* ip) {
    if (slot < 0 || slot >= kUcastSlots || ip == nullptr || strlen(ip) >= sizeof(g_stream.UcastList[0].ip[0])) return -1;
    UCAST_SLOT_S& s = g_stream.UcastList[slot];
    for (int i = 0; i < kUcastEntries; ++i) {
        if (s.life[i].load() >= 1 && strcmp(s.ip[i], ip) == 0) {
            s.life[i].store(Life());
            return i;
        }
    }
    for (int i = 0; i < kUcastEntries; ++i) {
        if (s.life[i].load() == 0) {
            snprintf(s.ip[i], sizeof(s.ip[i]), "%s", ip);
            s.life[i].store(Life());
            return i;
        }
    }
    return -1;
}

int CountDownUcast(int slot, int* highest) {
    UCAST_SLOT_S& s = g_stream.UcastList[slot];
    int count = 0;
    int top = -1;
    for (int i = 0; i < kUcastEntries; ++i) {
        if (s.life[i].load() >= 1) {
            s.life[i].fetch_sub(1);
            ++count;
            top = i;
        }
    }
    s.count.store(count);
    if (highest != nullptr) *highest = top;
    return count;
}

void* MulticastCtrlProc(void* portArg) {
    const unsigned port = portArg != nullptr ? *static_cast<const unsigned*>(portArg) : kMulticastCtrlPort;
    UDPSocket socket;
    socket.CreateUDPServer(port, false, true);
    socket.SetTimeOut(10, 0);
    socket.AddMemberShip(kRequestGroup, "eth0", true);
    std::vector<char> buffer(kReceiveBytes);
    while (g_stream.g_MulticastCtrl_running) {
        memset(buffer.data(), 0, buffer.size());
        const long n = socket.RecvFrom(buffer.data(), static_cast<long>(buffer.size()) - 1);
        if (n < 0) {
            // A time-out or an interrupted receive just waits again.
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                printf("MulticastCtrlProc receive error:%d\n", errno);
            continue;
        }
        const int slot = CompareWithOurself(buffer.data());
        if (slot < 0) continue;
        MakeIpList(slot, socket.GetClientSocketIP().c_str());
    }
    socket.CloseUDPSocket();
    return nullptr;
}

void ResetUcastList() {
    for (UCAST_SLOT_S& slot : g_stream.UcastList) slot = UCAST_SLOT_S{};
}
