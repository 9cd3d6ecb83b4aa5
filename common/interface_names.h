#pragma once

#include <string>

namespace box {

// The network interfaces the box's code names ("eth0", "eth1", the user
// interface from the settings) map to host interfaces here. By default a
// name maps to itself; BOX_IF_<NAME> in the environment (BOX_IF_ETH0=lo)
// or SetInterfaceName() redirects it, so tests can run on loopback.
std::string InterfaceName(const std::string& boxName);
void SetInterfaceName(const std::string& boxName, const std::string& hostName);

}  // namespace box
