#pragma once

// The two sending sockets every stream sender keeps: A blocking with a 1 s
// send time-out (multicast and the last unicast receiver), B non-blocking
// (the other unicast receivers, so that a slow one cannot hold up the
// rest). Both leave from eth0 with address reuse and carry the multicast
// TTL `ttl`.

#include "stream/ucast_list.h"
#include "stream/stream_state.h"

class UDPSocket;

// Opens `socket` as socket A (blocking) or B; false when it cannot be
// opened.
bool OpenSenderSocket(UDPSocket& socket, bool blocking);
// Leaves the socket's current group and joins `group` over eth0 (address
// reuse, no retry).
void RejoinGroup(UDPSocket& socket, const char* group);

// Calls send(address, socket) for every entry of the unicast slot still
// alive, in index order up to `highest` (the highest entry the sender's
// count-down saw): that entry through A, all others through B.
template <class Send>
void ForEachUnicastReceiver(int slot, int highest, UDPSocket& a, UDPSocket& b, Send send) {
    const UCAST_SLOT_S& list = g_stream.UcastList[slot];
    for (int i = 0; i <= highest && i < kUcastEntries; ++i) {
        if (list.life[i].load() < 1) continue;
        send(list.ip[i], i == highest ? a : b);
    }
}
