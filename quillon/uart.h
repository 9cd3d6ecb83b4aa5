#pragma once

// The UART module's free functions every channel uses: opening a serial
// device by its short name, setting its line, a bound UDP socket, joining a
// multicast group and the hexadecimal dump of every datagram and read.

#include <netinet/in.h>
#include <sys/types.h>

#include "network_info.h"

typedef NetworkInfo::IF_CONFIG IF_CONFIG;

// "com0".."com4" open /dev/ttyAMA0..4, "usb0".."usb4" /dev/ttyUSB0..4 (only
// the first four characters count). 1 with the descriptor open and
// blocking, 0 otherwise.
int open_port(const char* name, int* fd);
// Raw line at `speed` with `nbit` data bits, `nstop` stop bits and parity
// `event` ('N', 'O', 'E'); reads return after 64 bytes or a pause of a
// tenth of a second (vtime and vmin are carried, not used). A speed the
// line does not offer is refused: the line keeps its settings and the
// result is 0.
int set_optBak(int speed, int nbit, int nstop, char event, int vtime, int vmin, int fd);
int GetNetworkInfo(const char* ethname, IF_CONFIG id, char* out);
// A datagram socket bound to `port` on the box's address (every local
// address on a box of its own); -1 when none could be made (an unbound
// socket when only the bind failed).
int createUdp(unsigned port);
// The same for a port that also listens on multicast `group`: with boxes
// side by side it is bound to the group, shared with address reuse.
int createGroupUdp(unsigned port, const char* group);
// One datagram to `to`, leaving from the box's address.
ssize_t sendFromBox(int sock, const void* data, size_t length, const sockaddr_in& to);
int AddMemberShip(int sock, const char* group, const char* ethname);
int print0x(const void* bytes, int count);
// Waits up to `seconds` for the descriptor, then reads at most 512 bytes.
int timeRead(char* buf, int fd, int seconds);

// The UART number (0..4) behind a "comN" name, -1 for any other name.
int UartOfPort(const char* name);
// Nanoseconds `count` characters take on the line as the descriptor is set.
long long LineTimeNs(int fd, size_t count);
// Closes a device descriptor opened by open_port (or -1: nothing).
void CloseDevice(int* fd);
// Takes a channel socket out of readFd and closes it (or -1: nothing).
void CloseSocket(int* fd);
// Closes the socket, waits a second and makes and registers a new one on
// `port`.
void RenewSocket(int* fd, int port);
