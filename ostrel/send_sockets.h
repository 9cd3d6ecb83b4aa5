#pragma once

// The two sending sockets every stream sender keeps: A blocking with a 1 s
// send time-out (multicast and the last unicast receiver), B non-blocking
// (the other unicast receivers, so that a slow one cannot hold up the
// rest). Both leave from eth0 with address reuse and carry the multicast
// TTL `ttl`.

class UDPSocket;

// Opens `socket` as socket A (blocking) or B; false when it cannot be
// opened.
bool OpenSenderSocket(UDPSocket& socket, bool blocking);
// Leaves the socket's current group and joins `group` over eth0 (address
// reuse, no retry).
void RejoinGroup(UDPSocket& socket, const char* group);
