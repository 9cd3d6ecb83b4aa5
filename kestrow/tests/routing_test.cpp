// Pointer routing through the running program: mouse and touch events from
// stand-in devices become HID frames at fake input boxes, user PC packets,
// or seat pointer frames.

#include <sys/time.h>

#include "kestrow_fixture.h"

namespace kestrow_test {
namespace {

using RoutingTest = KestrowProcessTest;

std::string Abs(int buttons, int x, int y, int wheel = 0) {
    return Bytes({0x57, 0xAB, 0x04, 0x01, buttons, x & 0xFF, (x >> 8) & 0xFF, y & 0xFF, (y >> 8) & 0xFF, wheel & 0xFF});
}

TEST_F(RoutingTest, OneAbsoluteFramePerSynchronisation) {
    FakeInputBox input("127.0.0.2", 80);
    Start();
    FakeInputDevice& mouse = Mouse();
    RouteTo("127.0.0.2");
    EXPECT_EQ(Hex(input.NextOfLength(10)), Hex(Abs(0, 0, 0)));  // the position, sent as the input is chosen
    mouse.Move(10, 20);
    mouse.Move(5, 0);
    mouse.Send(EV_KEY, BTN_LEFT, 1);
    mouse.Send(EV_REL, REL_WHEEL, -1);
    mouse.Syn();
    std::vector<std::string> frames;
    for (const std::string& d : input.CollectUntil(10, 5))
        if (d.size() == 10) frames.push_back(Hex(d));
    EXPECT_EQ(frames, (std::vector<std::string>{Hex(Abs(0, 10, 20)), Hex(Abs(0, 15, 20)), Hex(Abs(1, 15, 20)),
                                                Hex(Abs(1, 15, 20, 0xFF)), Hex(Abs(1, 15, 20))}));
}

TEST_F(RoutingTest, EdgesOfTheScreen) {
    FakeInputBox input("127.0.0.2", 80);
    UdpPeer below("127.0.0.5", 41237);
    Start();
    FakeInputDevice& mouse = Mouse();
    size_t mark = k().Mark();
    Command("relation&0,0,127.0.0.1#0,1,127.0.0.5");
    Command("details&127.0.0.1#0,0,127.0.0.2");
    ASSERT_TRUE(k().WaitForOutput("get current ip-->127.0.0.2", 10000, mark));
    mouse.Move(1900, 1000);
    mouse.Move(20, 79);  // x reaches 1920 exactly: still this screen; y 1079
    EXPECT_EQ(Hex(input.NextOfLength(10)), Hex(Abs(0, 0, 0)));
    EXPECT_EQ(Hex(input.NextOfLength(10)), Hex(Abs(0, 1900, 1000)));
    EXPECT_EQ(Hex(input.NextOfLength(10)), Hex(Abs(0, 1920, 1079)));
    mouse.Move(1, 0);  // 1921: the right neighbour, and there is none
    EXPECT_EQ(Hex(input.NextOfLength(10)), Hex(Abs(0, 1920, 1079)));
    EXPECT_TRUE(k().WaitForOutput("mouse in max right location", 5000, mark));

    mouse.Move(0, 1);  // y reaches 1080: the screen below takes the pointer
    EXPECT_EQ(Hex(input.NextOfLength(10)), Hex(Bytes({0x57, 0xAB, 0x04, 0x01, 0, 0x80, 0x07, 0, 0, 0})));  // parked
    EXPECT_EQ(input.Next().size(), 11u);  // and no key held
    EXPECT_EQ(below.Receive(), "TO:127.0.0.5,0,0");
    // The picture below shows nothing: no report goes anywhere.
    mouse.Move(3, 3);
    EXPECT_EQ(input.NextOfLength(10, 800), "<none>");
}

TEST_F(RoutingTest, RelativeInputGetsSummedMovements) {
    FakeInputBox input("127.0.0.2", 80);
    input.SetLinkAnswer("vi_w=1920&vi_h=1080&kvm=rel");
    Start();
    FakeInputDevice& mouse = Mouse();
    RouteTo("127.0.0.2");
    mouse.Move(1, 0);
    ASSERT_TRUE(k().WaitForOutput("vi rel :1", 20000)) << k().output();
    mouse.Move(300, -2);
    // The movement that asked the link may still come first, as its own frame.
    std::string frame = input.NextOfLength(7);
    if (frame == Bytes({0x57, 0xAB, 0x02, 0x00, 0x01, 0x00, 0x00})) frame = input.NextOfLength(7);
    EXPECT_EQ(Hex(frame), Hex(Bytes({0x57, 0xAB, 0x02, 0x00, 0x2C, 0xFE, 0x00})));
}

TEST_F(RoutingTest, UserPcGetsPointerPackets) {
    root_.WriteFile("/ip.txt", "IP{\r\n127.0.0.6\r\n}\r\n");
    FakeInputBox pc("127.0.0.6", 2000);
    Start();
    FakeInputDevice& mouse = Mouse();
    RouteTo("127.0.0.6");
    EXPECT_EQ(Hex(pc.NextOfLength(11)), Hex(Bytes({0x4B, 0x00, 0x02, 0x07, 0x00, 0, 0, 0, 0, 0, 0})));
    mouse.Move(10, 3);
    EXPECT_EQ(Hex(pc.NextOfLength(11)), Hex(Bytes({0x4B, 0x00, 0x02, 0x07, 0x00, 100, 0, 54, 0, 0, 0})));
}

TEST_F(RoutingTest, SeatPointerFramesInDmaModeOnly) {
    for (bool osd : {false, true}) {
        SCOPED_TRACE(osd ? "OSD mode" : "DMA mode");
        if (osd) root_.WriteFile("/lib/.keep", "");
        UdpPeer seat("127.0.0.1", 41237);
        Start();
        FakeInputDevice& mouse = Mouse();
        size_t mark = k().Mark();
        Command("OSDSTART");
        ASSERT_TRUE(k().WaitForOutput("osdSet OSDSTART", 10000, mark));
        mouse.Move(5, 0);
        mouse.Send(EV_KEY, BTN_RIGHT, 1);
        mouse.Move(0, -1);
        if (osd) {
            EXPECT_EQ(seat.Receive(800), "<none>");
        } else {
            EXPECT_EQ(Hex(seat.Receive()), Hex(Bytes({0x57, 0xAB, 0x02, 0x00, 0x05, 0x00, 0x00})));
            EXPECT_EQ(Hex(seat.Receive()), Hex(Bytes({0x57, 0xAB, 0x02, 0x02, 0x00, 0xFF, 0x00})));
        }
        kestrow_.reset();
        devices_.clear();
    }
}

class TouchTest : public KestrowProcessTest {
protected:
    void SetUp() override {
        KestrowProcessTest::SetUp();
        input_ = std::make_unique<FakeInputBox>("127.0.0.2", 80);
        Start();
        touch_ = &Plug(3, InputDeclaration::Touch(3));
        RouteTo("127.0.0.2");
        EXPECT_EQ(input_->NextOfLength(10).size(), 10u);  // the position sent as the input is chosen
        gettimeofday(&t0_, nullptr);
    }
    timeval At(int ms) const {
        timeval t = t0_;
        t.tv_sec += ms / 1000;
        t.tv_usec += (ms % 1000) * 1000;
        if (t.tv_usec >= 1000000) {
            t.tv_sec += 1;
            t.tv_usec -= 1000000;
        }
        return t;
    }
    void Ev(int ms, unsigned short type, unsigned short code, int value) {
        timeval t = At(ms);
        touch_->Send(type, code, value, &t);
    }
    // Buttons byte of each absolute frame that reaches the input: `expect`
    // frames and any that follow shortly after.
    std::vector<int> Buttons(size_t expect) {
        std::vector<int> b;
        for (const std::string& d : input_->CollectUntil(10, expect))
            if (d.size() == 10) b.push_back(static_cast<unsigned char>(d[4]));
        return b;
    }

    std::unique_ptr<FakeInputBox> input_;
    FakeInputDevice* touch_ = nullptr;
    timeval t0_{};
};

TEST_F(TouchTest, HeldStillIsARightClickMovedIsNot) {
    input_->Clear();
    Ev(0, EV_KEY, BTN_TOUCH, 1);
    Ev(0, EV_ABS, ABS_X, 100);
    Ev(0, EV_ABS, ABS_Y, 200);
    Ev(0, EV_SYN, SYN_REPORT, 0);
    Ev(600, EV_ABS, ABS_X, 105);
    Ev(600, EV_SYN, SYN_REPORT, 0);
    EXPECT_EQ(Buttons(4), (std::vector<int>{1, 2, 0, 0}));
    Ev(700, EV_KEY, BTN_TOUCH, 0);
    Ev(700, EV_SYN, SYN_REPORT, 0);
    EXPECT_EQ(Buttons(1), (std::vector<int>{0}));

    Ev(2000, EV_KEY, BTN_TOUCH, 1);
    Ev(2000, EV_ABS, ABS_X, 100);
    Ev(2000, EV_ABS, ABS_Y, 200);
    Ev(2600, EV_ABS, ABS_X, 116);  // moved by 16 pixels: no click
    Ev(2600, EV_SYN, SYN_REPORT, 0);
    EXPECT_EQ(Buttons(1), (std::vector<int>{1}));
}

TEST_F(TouchTest, TwoTouchesCloseTogetherAreADoubleClick) {
    Ev(0, EV_KEY, BTN_TOUCH, 1);
    Ev(0, EV_ABS, ABS_X, 300);
    Ev(0, EV_ABS, ABS_Y, 300);
    Ev(50, EV_KEY, BTN_TOUCH, 0);
    Ev(50, EV_SYN, SYN_REPORT, 0);
    EXPECT_EQ(Buttons(1), (std::vector<int>{0}));
    Ev(200, EV_KEY, BTN_TOUCH, 1);
    EXPECT_EQ(Buttons(4), (std::vector<int>{1, 0, 1, 0}));
}

TEST_F(TouchTest, ATouchWhilePausedEndsTheLoop) {
    size_t mark = k().Mark();
    Command("PAUSE");
    ASSERT_TRUE(k().WaitForOutput("---osd pause---", 10000, mark));
    Ev(0, EV_KEY, BTN_TOUCH, 1);
    EXPECT_TRUE(k().WaitForOutput("read touch error", 10000, mark));
}

}  // namespace
}  // namespace kestrow_test
