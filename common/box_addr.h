#pragma once

#include <netinet/in.h>

#include <string>

namespace box {

// Several boxes may run side by side on one host, each on a loopback address
// of its own (127.0.0.N), named by the BOX_ADDR environment variable; unset
// or empty on a real box, where the interfaces carry the addresses and none
// of what follows changes anything.
//
// With an address set:
//   - "this box" is that address: the box's own interface address reads as
//     it, and datagrams aimed at 127.0.0.1 go to it instead (so a peer that
//     is no box, a controlling computer, uses another address: 127.0.0.254);
//   - unicast sockets bind it, so what the box sends leaves from it and only
//     what is sent to this box arrives;
//   - group sockets bind the group with address reuse, so every box on the
//     host receives the group's traffic as on one LAN, and what the box sends
//     to a group leaves from its own address.
std::string BoxAddress();
bool HaveBoxAddress();

// Replaces the address for this process (tests; empty clears it). Also
// exported as BOX_ADDR so that child processes see the same box.
void SetBoxAddress(const std::string& address);

// The box address in network order, or `fallback` when none is set.
in_addr_t BoxAddressOr(in_addr_t fallback);

// A destination as this box sees it: 127.0.0.1 becomes the box address.
in_addr_t ThisBoxTo(in_addr_t destination);

// Binds a socket that is not bound yet to the box address (port chosen by
// the system) and makes that address the source of its multicast. Nothing
// happens without a box address or on a bound socket. 0, or -1 with errno.
int BindToBox(int fd);

}  // namespace box
