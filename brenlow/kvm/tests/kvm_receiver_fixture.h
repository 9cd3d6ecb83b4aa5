#pragma once

// The seat command receiver on its real port: a seat of two boxes on
// loopback (this box 127.0.0.11, the other 127.0.0.12), input boxes at
// 127.0.0.50 and up, a second seat at 127.0.0.21, a wall at 127.0.0.31 and
// a stranger at 127.0.0.99, each a datagram peer.

#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "kvm/tests/kvm_seat_fixture.h"
#include "box_addr.h"
#include "box_clock.h"
#include "compositor/hi_lowlatency.h"
#include "kvm/kvm.h"
#include "kvm/kvm_receiver.h"
#include "kvm/kvm_seat.h"
#include "testing/udp_peer.h"
#include "udp_socket.h"

namespace kvmtest {

using box::testing::UdpPeer;

constexpr const char* kHere = "127.0.0.11";
constexpr const char* kOther = "127.0.0.12";
constexpr const char* kInput = "127.0.0.50";
constexpr const char* kSeat2 = "127.0.0.21";
constexpr const char* kStranger = "127.0.0.99";
constexpr const char* kWall = "127.0.0.31";

inline const std::string kSeatFile = Crlf({
    "Local{",
    "Scale=1x2",
    "NodeIP=0,0,127.0.0.11",
    "NodeIP=0,1,127.0.0.12",
    "UserList=0,1",
    "}",
    "InNodes{",
    "127.0.0.50-0,rtsp://127.0.0.50/0,rtsp://127.0.0.50/1,224.1.1.50:5050,ctrl+1",
    "127.0.0.51-0,rtsp://127.0.0.51/0,rtsp://127.0.0.51/1,224.1.1.51:5051,ctrl+2",
    "127.0.0.52-0,rtsp://127.0.0.52/0,rtsp://127.0.0.52/1,224.1.1.52:5052",
    "127.0.0.53-0,rtsp://127.0.0.53/0,rtsp://127.0.0.53/1,224.1.1.53:5053",
    "127.0.0.54-0,rtsp://127.0.0.54/0,rtsp://127.0.0.54/1,224.1.1.54:5054",
    "127.0.0.55-0,rtsp://127.0.0.55/0,rtsp://127.0.0.55/1,224.1.1.55:5055",
    "127.0.0.56-0,rtsp://127.0.0.56/0,rtsp://127.0.0.56/1,224.1.1.56:5056",
    "}",
    "MultiInNodes{",
    "0,127.0.0.50-0|127.0.0.51-0",
    "}",
    "SignalGroup{",
    "SignalID=127.0.0.50-0,127.0.0.51-0",
    "}",
    "Panel{",
    "Size=3840x1080",
    "UUID=7",
    "IP=127.0.0.31",
    "}",
    "KVM{",
    "Scale=1x2",
    "Level=3",
    "NodeIP=0,0,127.0.0.11",
    "NodeIP=0,1,127.0.0.12",
    "}",
    "KVM{",
    "Scale=1x1",
    "Level=5",
    "NodeIP=0,0,127.0.0.21",
    "}",
    "User{",
    "Name=alice",
    "Password=pw",
    "Level=5",
    "Mark=1",
    "GroupList=0",
    "PanelList=7_31",
    "KVMList=0,1",
    "}",
    "User{",
    "Name=bob",
    "Password=pw2",
    "Level=2",
    "GroupList=0",
    "PanelList=7_31",
    "KVMList=0,1",
    "}",
});

// The receiver threads hold the seat's lock for the whole of a datagram:
// taking it once here waits for the one being handled, and orders what the
// test wrote before against what the receiver reads after.
inline void SeatBarrier() { std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex); }

// Polls a condition for up to 20 s, under the seat's lock, so it never
// reads the seat half-way through a datagram.
inline bool WaitFor(const std::function<bool()>& done) {
    auto check = [&done] {
        std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
        return done();
    };
    for (int i = 0; i < 2000; ++i) {
        if (check()) return true;
        usleep(10000);
    }
    return check();
}

class SeatReceiverTest : public SeatFixture {
protected:
    void SetUp() override {
        SeatFixture::SetUp();
        g_shell.gVoSize = SIZE_S{1920, 1080};
        savedKvmMode_ = g_shell.gbEnKvmMode;
        g_shell.gbEnKvmMode = 1;
        g_seat.kvm_size = SIZE_S{1920, 1080};
        box::SetBoxAddress(kHere);
        Singleton<SoftwareConfig>::instance()->SetConfig(SoftwareConfig::kEth0Ip, std::string(kHere));
        WriteKvm(kSeatFile);
        // The peers that listen: the other seat box, this box's own ports,
        // the input box's tolvane port and the second seat.
        for (const char* ip : {kOther, kSeat2, kWall})
            for (unsigned port : {41234u, 41236u, 41237u, 41238u}) Listen(ip, port);
        // (41238 of this box is the OSD key thread's own.)
        for (unsigned port : {41234u, 41236u}) Listen(kHere, port);
        Listen(kInput, 41302);
        Listen(kInput, 12346);
        g_compositor.is_finishthd = 0;
        g_seatScreen.kvm_hold = 0;
        receiver_ = std::thread([] { recvHotKey(nullptr); });
        // Start-up is over once the control right listener runs beside
        // the receiver.
        ASSERT_TRUE(WaitFor([] { return KvmLiveThreads() >= 2; }));
    }
    void TearDown() override {
        g_compositor.is_finishthd = 1;
        if (receiver_.joinable()) receiver_.join();
        EXPECT_TRUE(WaitSeatThreads(20000));
        g_compositor.is_finishthd = 0;
        peers_.clear();
        senders_.clear();
        box::SetBoxAddress("");
        g_shell.gbEnKvmMode = savedKvmMode_;
        SeatFixture::TearDown();
    }

    void Listen(const char* ip, unsigned port) {
        auto p = std::make_unique<UdpPeer>(ip, port);
        ASSERT_TRUE(p->bound()) << ip << ":" << port;
        peers_[Key(ip, port)] = std::move(p);
    }
    static std::string Key(const std::string& ip, unsigned port) { return ip + ":" + std::to_string(port); }

    // The next datagram at ip:port (skipping others until `want` comes).
    bool Expect(const std::string& ip, unsigned port, const std::string& want) {
        UdpPeer* p = peers_.at(Key(ip, port)).get();
        std::string got;
        while (p->Recv(&got, 20000))
            if (got == want) {
                // The receiver may still be in the datagram that sent it.
                SeatBarrier();
                return true;
            }
        return false;
    }
    // Every datagram that arrives at ip:port: the first may take a while on
    // a busy machine, the rest follow within a short quiet time.
    std::vector<std::string> Drain(const std::string& ip, unsigned port, int quietMs = 300, int firstMs = 3000) {
        std::vector<std::string> out;
        UdpPeer* p = peers_.at(Key(ip, port)).get();
        std::string got;
        if (!p->Recv(&got, firstMs)) return out;
        out.push_back(got);
        while (p->Recv(&got, quietMs)) out.push_back(got);
        SeatBarrier();
        return out;
    }
    void DrainAll() {
        for (auto& p : peers_) {
            std::string got;
            while (p.second->Recv(&got, 50)) {
            }
        }
    }

    // A datagram to this box's seat port from ip.
    UdpPeer& From(const std::string& ip) {
        auto& p = senders_[ip];
        if (!p) p = std::make_unique<UdpPeer>(ip.c_str(), 0u);
        return *p;
    }
    void Send(const std::string& ip, const std::string& data) {
        SeatBarrier();
        ASSERT_TRUE(From(ip).SendTo(kHere, 41237, data));
    }

    // Sends a marker after `data` and waits until the receiver handled it:
    // everything before it has been handled too.
    void SendAndSettle(const std::string& ip, const std::string& data) {
        {
            std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
            g_seat.kvms[1].ack = 0;
        }
        Send(ip, data);
        Send(kSeat2, "ACK:1");
        ASSERT_TRUE(WaitFor([] { return g_seat.kvms[1].ack == 1; }));
    }

    std::map<std::string, std::unique_ptr<UdpPeer>> peers_;
    std::map<std::string, std::unique_ptr<UdpPeer>> senders_;
    std::thread receiver_;
    int savedKvmMode_ = 0;
};

}  // namespace kvmtest
