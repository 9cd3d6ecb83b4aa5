#pragma once

// Shared by the seat tests: the compositor's frames bound on the software
// platform (draw_fixture.h), a seat screen of that size, the seat state at
// its initial values and this box at 127.0.0.1.

#include <map>
#include <memory>
#include <vector>

#include "tests/draw_fixture.h"
#include "testing/udp_peer.h"
#include "udp_socket.h"
#include "kvm/kvm_config.h"
#include "kvm/kvm_data.h"
#include "singleton.h"
#include "shell/software_config.h"

namespace kvmtest {

// Lines joined with CR LF, as the seat files are written.
inline std::string Crlf(std::initializer_list<const char*> lines) {
    std::string s;
    for (const char* l : lines) s += std::string(l) + "\r\n";
    return s;
}

// Peers at fixed addresses and ports ("127.0.0.2:41234", a group
// "224.168.1.1:41302"), each keeping what it received in order.
class PeerNet {
public:
    explicit PeerNet(std::initializer_list<const char*> endpoints) {
        for (const char* e : endpoints) Add(e);
    }
    void Add(const std::string& endpoint) {
        const size_t colon = endpoint.find(':');
        peers_[endpoint].reset(new box::testing::UdpPeer(endpoint.substr(0, colon).c_str(),
                                                          static_cast<unsigned>(std::stoi(endpoint.substr(colon + 1)))));
        EXPECT_TRUE(peers_[endpoint]->bound()) << endpoint;
    }
    // Everything each peer has received by now (the senders are done: what
    // they sent on loopback is queued already), in arrival order.
    std::map<std::string, std::vector<std::string>> Take(int quietMs = 300) {
        std::map<std::string, std::vector<std::string>> got;
        for (auto& p : peers_) {
            std::string d;
            while (p.second->Recv(&d, quietMs)) got[p.first].push_back(d);
        }
        return got;
    }
    box::testing::UdpPeer& Peer(const std::string& endpoint) { return *peers_.at(endpoint); }

private:
    std::map<std::string, std::unique_ptr<box::testing::UdpPeer>> peers_;
};

class SeatFixture : public drawtest::DrawFixture {
protected:
    void SetUp() override {
        drawtest::DrawFixture::SetUp();
        g_seat.Reset();
        g_seat.kvm_size = SIZE_S{drawtest::kW, drawtest::kH};
        g_seat.local_ip = "127.0.0.1";
        ASSERT_GE(sock_.CreateUDPServer(0, false, true), 0);
    }
    void TearDown() override {
        g_seat.Reset();
        drawtest::DrawFixture::TearDown();
    }

    UDPSocket sock_;

    void WriteKvm(const std::string& text) { ASSERT_TRUE(root_.WriteFile(kKvmConfigFile, text)); }
    void WriteAst(const std::string& text) { ASSERT_TRUE(root_.WriteFile(kAstConfigFile, text)); }

};

}  // namespace kvmtest
