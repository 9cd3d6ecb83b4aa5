#pragma once

#include <netinet/in.h>

#include <cstdint>

class UsageEnvironment;

// Socket layer under the media classes. Ports are in host byte order,
// addresses in network byte order.
int setupDatagramSocket(UsageEnvironment& environment, uint16_t port);
// Listening TCP socket with address reuse; -1 on failure (message in env).
int setupStreamSocket(UsageEnvironment& environment, uint16_t port, bool makeNonBlocking = true, bool setKeepAlive = true);

bool makeSocketNonBlocking(int sock);
bool makeSocketBlocking(int sock, unsigned writeTimeoutInMilliseconds = 0);
// Returns the new size (0 when it could not be read back).
unsigned getSendBufferSize(UsageEnvironment& environment, int sock);
unsigned increaseSendBufferTo(UsageEnvironment& environment, int sock, unsigned requestedSize);
unsigned increaseReceiveBufferTo(UsageEnvironment& environment, int sock, unsigned requestedSize);
bool getSourcePort(UsageEnvironment& environment, int sock, uint16_t& port);

// The host's own IPv4 address (network order), 127.0.0.1 when it has none.
uint32_t ourIPAddress(UsageEnvironment& environment);
extern uint32_t ReceivingInterfaceAddr;
