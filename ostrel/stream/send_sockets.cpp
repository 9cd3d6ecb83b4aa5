#include "stream/send_sockets.h"

#include <sys/socket.h>
#include <sys/time.h>

#include "settings/global.h"
#include "udp_socket.h"

bool OpenSenderSocket(UDPSocket& socket, bool blocking) {
    if (socket.CreateUDPClient(nullptr, 0, !blocking, false) < 0) return false;
    socket.BindLocalAddr("eth0", 0, true);
    socket.SetMulticastTTL(g_params.ttl);
    if (blocking) {
        timeval limit = {1, 0};
        setsockopt(socket.GetSocket(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    }
    return true;
}

void RejoinGroup(UDPSocket& socket, const char* group) {
    socket.DropMemberShip();
    socket.AddMemberShip(group, "eth0", true, 0);
}
