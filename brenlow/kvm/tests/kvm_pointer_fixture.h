#pragma once

// The seat receiver with alice logged in, the pointer on this box and the
// OSD open (StartKVMMode): pointer messages of the master box for this
// box's own screen, and the wall group's datagrams.

#include "kvm/kvm_mouse.h"
#include "kvm/kvm_osd_entry.h"
#include "kvm/tests/kvm_receiver_fixture.h"

namespace kvmtest {

class PointerActionTest : public SeatReceiverTest {
protected:
    void SetUp() override {
        SeatReceiverTest::SetUp();
        wallGroup_ = std::make_unique<UdpPeer>("224.168.1.1", 41234u);
        ASSERT_TRUE(wallGroup_->joined());
        SendAndSettle(kOther, "LockState=0,0");
        SendAndSettle(kOther, "MOUSEIN");
        ASSERT_GE(sock_.CreateUDPClient("127.0.0.1", 0, false, false), 0);
        {
            std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
            StartKVMMode(&sock_);
        }
        DrainAll();
    }
    void TearDown() override {
        wallGroup_.reset();
        SeatReceiverTest::TearDown();
    }
    // A pointer message of the master box for this box's own screen.
    void Mouse(int x, int y, int flags) {
        SendAndSettle(kOther, "MOUSE:" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(flags));
    }
    std::vector<std::string> WallTexts() {
        std::vector<std::string> out;
        std::string got;
        while (wallGroup_->Recv(&got, 300)) out.push_back(got);
        return out;
    }

    std::unique_ptr<UdpPeer> wallGroup_;
    UDPSocket sock_;
};

}  // namespace kvmtest
