#include "stream/snap_server.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "common_fun.h"
#include "settings/global.h"
#include "udp_socket.h"
#include "stream/stream_state.h"

namespace {

const char kMarker[] = "JPEG:";
const size_t kMarkerLen = 5;

// The destination is two fields written by the request thread and read by
// the snapshot thread; the lock keeps a reader from seeing half of a newer
// request.
std::mutex g_destination;

}  // namespace

bool ParseSnapRequest(const char* text, const std::string& senderIp, unsigned senderPort, std::string* ip,
                      int* port) {
    if (text == nullptr || strstr(text, kMarker) == nullptr || g_params.viParam.snap_mcast_enable != 0) return false;
    if (strlen(text) == kMarkerLen) {
        *ip = senderIp;
        *port = static_cast<int>(senderPort);
    } else {
        std::vector<std::string> pieces;
        SplitString(std::string(text).substr(kMarkerLen), pieces, ",");
        if (pieces.size() < 2) return false;
        *ip = pieces[0];
        *port = str2int(pieces[1]);
    }
    // A destination without an address or a usable port is no destination.
    return !ip->empty() && *port > 0 && *port <= 65535;
}

void RecordSnapDestination(const std::string& ip, int port) {
    {
        std::lock_guard<std::mutex> lock(g_destination);
        memset(g_stream.snap_jpeg_ip, 0, sizeof(g_stream.snap_jpeg_ip));
        snprintf(g_stream.snap_jpeg_ip, sizeof(g_stream.snap_jpeg_ip), "%.23s", ip.c_str());
        g_stream.snap_jpeg_port = port;
    }
    g_stream.single_jpeg_flag.store(true);
}

bool TakeSnapDestination(char ip[24], int* port) {
    if (!g_stream.single_jpeg_flag.exchange(false)) return false;
    std::lock_guard<std::mutex> lock(g_destination);
    memcpy(ip, g_stream.snap_jpeg_ip, sizeof(g_stream.snap_jpeg_ip));
    ip[23] = '\0';
    *port = g_stream.snap_jpeg_port;
    return true;
}

void* snap0ServerProc(void* arg) {
    const unsigned port = static_cast<unsigned>(*static_cast<const int*>(arg));
    UDPSocket socket;
    socket.CreateUDPServer(port, false, true);
    // Wakes now and then so that a cleared run flag is seen.
    socket.SetTimeOut(1, 0);
    while (g_stream.g_snaprunning) {
        char buffer[100];
        memset(buffer, 0, sizeof(buffer));
        const long n = socket.RecvFrom(buffer, sizeof(buffer) - 1);
        if (n <= 0) continue;
        const sockaddr_in from = socket.GetClientSockaddr();
        char sender[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &from.sin_addr, sender, sizeof(sender));
        std::string ip;
        int destPort = 0;
        if (!ParseSnapRequest(buffer, sender, ntohs(from.sin_port), &ip, &destPort)) continue;
        RecordSnapDestination(ip, destPort);
    }
    socket.CloseUDPSocket();
    return nullptr;
}
