#pragma once

// The tests' datagram peer lives in common/testing; brenlow's suites name it here.

#include "testing/udp_peer.h"

namespace brenlow_test {

using UdpPeer = box::testing::UdpPeer;

}  // namespace brenlow_test
