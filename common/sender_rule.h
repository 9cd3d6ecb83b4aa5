#pragma once

// Who may change a box's settings, and where an answer may be sent: the
// rules every program's configuration ports share.

#include <netinet/in.h>

#include <cstdint>
#include <string>

namespace box {

// Whether `sender` may change the settings: the box itself, or a sender on
// the subnet of the box's address with its netmask (host byte order; a zero
// address means the box has none, and then only the box itself counts). On
// a box of its own the whole loopback range is the box itself; boxes side
// by side on one host share that range as their network, and there only
// 127.0.0.1 and the box's own address are the box.
bool SenderOnBoxNetwork(uint32_t sender, uint32_t boxAddress, uint32_t netmask);

// The same for the address and netmask of the box's interface `ethname`,
// read at the call.
bool SenderOnOwnNetwork(const sockaddr_in& sender, const char* ethname = "eth0");

// Whether an answer a request asks for at `named` may go there: only to
// the asker's own address, so that a request cannot aim it at a third box.
bool AnswerGoesToAsker(const std::string& named, const std::string& sender);

}  // namespace box
