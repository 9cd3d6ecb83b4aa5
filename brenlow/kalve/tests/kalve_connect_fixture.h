#pragma once

// Shared by the encoder-connection tests: a datagram socket on any loopback
// address (or a group) standing in for an encoder's command port, kestrow or
// the box's own command port, and the texts an encoder is sent.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/udp_peer.h"

namespace connect_test {

// A datagram socket bound to address:port, joined to the address on
// loopback when it is a group, with room for a stream's bursts.
class Peer : public brenlow_test::UdpPeer {
public:
    Peer(const char* address, unsigned port) : UdpPeer(address, port) { SetReceiveBuffer(4 << 20); }

    // Every datagram that comes until the line goes quiet for quietMs (at
    // most 3 s in all: a sender that never stops fails the test, not hangs).
    std::vector<std::string> ReceiveAll(int quietMs = 300) {
        std::vector<std::string> all;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < end) {
            std::string d = Receive(quietMs);
            if (d == "<none>") return all;
            all.push_back(d);
        }
        all.push_back("<still sending>");
        return all;
    }
};

inline std::string Setup(const char* function, const char* name, const std::string& own, int port) {
    std::string head = std::string("{\"Type\":\"System\",\"Function\":\"") + function + "\",\"Value\":{";
    if (std::string(function) == "setMulticast") head += "\"channel\":\"chn0\",";
    return head + "\"name\":\"" + name + "\",\"mcast_enable\":1,\"mcast_ip\":\"" + own +
           "\",\"mcast_port\":" + std::to_string(port) + "}}";
}

inline std::vector<std::string> SetupTexts(const std::string& own, int port) {
    return {Setup("setMulticast", "main", own, port), Setup("setAuMulticast", "hdmi0", own, port),
            Setup("setAuMulticast", "3.5mm", own, port), "{\"Type\":\"System\",\"Function\":\"insertIDR\",\"Value\":0}"};
}

inline std::vector<std::string> StopTexts(const std::string& own) {
    std::vector<std::string> one = {
        "{\"Type\":\"System\",\"Function\":\"setMulticast\",\"Value\":{\"source_ip\":\"" + own +
            "\",\"channel\":\"chn0\",\"name\":\"main\",\"mcast_enable\":0}}",
        "{\"Type\":\"System\",\"Function\":\"setAuMulticast\",\"Value\":{\"name\":\"hdmi0\",\"mcast_enable\":0}}",
        "{\"Type\":\"System\",\"Function\":\"setAuMulticast\",\"Value\":{\"name\":\"3.5mm\",\"mcast_enable\":0}}"};
    std::vector<std::string> all;
    for (int i = 0; i < 3; ++i) all.insert(all.end(), one.begin(), one.end());
    return all;
}

}  // namespace connect_test
