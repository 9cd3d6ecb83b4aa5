// Keyboard routing through the running program: key frames to the input
// box, triple presses that open the seat, configured hotkeys, Ctrl with an
// arrow, the OSD key report and the lock-LED text.

#include <algorithm>
#include <cstring>

#include "kestrow_fixture.h"

namespace kestrow_test {
namespace {

std::string Key(int mod, int usage) { return Bytes({0x57, 0xAB, 0x01, mod, 0, usage, 0, 0, 0, 0, 0}); }

class KeyboardTest : public KestrowProcessTest {
protected:
    void Begin(bool osdMode = false) {
        if (osdMode) root_.WriteFile("/lib/.keep", "");
        input_ = std::make_unique<FakeInputBox>("127.0.0.2", 80);
        seat_ = std::make_unique<UdpPeer>("127.0.0.1", 41237);
        seatKeys_ = std::make_unique<UdpPeer>("127.0.0.1", 41238);
        Start();
        keyboard_ = &Keyboard(2);
        RouteTo("127.0.0.2");
        input_->NextOfLength(10);  // the position sent as the input is chosen
    }
    void Tap(int code) { keyboard_->Tap(static_cast<unsigned short>(code)); }
    // Key frames (11 bytes) at the input, as hex: `expect` of them and any
    // that follow shortly after.
    std::vector<std::string> InputKeys(size_t expect) {
        std::vector<std::string> out;
        for (const std::string& d : input_->CollectUntil(11, expect))
            if (d.size() == 11) out.push_back(Hex(d));
        return out;
    }

    std::unique_ptr<FakeInputBox> input_;
    std::unique_ptr<UdpPeer> seat_, seatKeys_;
    FakeInputDevice* keyboard_ = nullptr;
};

TEST_F(KeyboardTest, TripleLeftCtrlOpensTheSeatWhichThenGetsTheKeys) {
    Begin();
    Tap(KEY_LEFTCTRL);
    Tap(KEY_LEFTCTRL);
    Tap(KEY_LEFTCTRL);
    EXPECT_EQ(seat_->Receive(), "OSDSTART");
    EXPECT_EQ(InputKeys(4), (std::vector<std::string>{Hex(Key(1, 0)), Hex(Key(0, 0)), Hex(Key(1, 0)), Hex(Key(0, 0))}));
    EXPECT_EQ(Hex(seatKeys_->Receive()), Hex(Key(0, 0)));  // the third release goes to the seat
    Tap(KEY_A);
    EXPECT_EQ(Hex(seatKeys_->Receive()), Hex(Key(0, 4) + Bytes({0})));  // the 12-byte OSD key report
    EXPECT_EQ(Hex(seatKeys_->Receive()), Hex(Key(0, 0)));
    EXPECT_TRUE(InputKeys(0).empty());
}

TEST_F(KeyboardTest, TripleEscLeavesTheSeatAndReachesTheInput) {
    Begin();
    Command("OSDSTART");
    ASSERT_TRUE(k().WaitForOutput("osdSet OSDSTART"));
    EXPECT_EQ(Hex(input_->NextOfLength(11)), Hex(Key(0, 0)));  // the seat takes over: nothing stays held
    keyboard_->Key(KEY_ESC, 1);
    EXPECT_EQ(seatKeys_->Receive().size(), 12u);
    keyboard_->Key(KEY_ESC, 0);
    seatKeys_->Receive();
    keyboard_->Key(KEY_ESC, 1);
    EXPECT_EQ(seatKeys_->Receive().size(), 12u);
    keyboard_->Key(KEY_ESC, 0);
    seatKeys_->Receive();
    keyboard_->Key(KEY_ESC, 1);
    EXPECT_EQ(seat_->Receive(), "OSDQUIT");
    EXPECT_EQ(Hex(input_->NextOfLength(11)), Hex(Key(0, 0x29)));
    keyboard_->Key(KEY_ESC, 0);
    EXPECT_EQ(Hex(input_->NextOfLength(11)), Hex(Key(0, 0)));
}

TEST_F(KeyboardTest, TripleAltAndShiftInDmaMode) {
    Begin();
    for (int i = 0; i < 3; ++i) Tap(KEY_LEFTALT);
    EXPECT_EQ(seat_->Receive(), "PREVIEWSTART");
    EXPECT_EQ(InputKeys(4).size(), 4u);  // two presses and their releases
    Command("PREVIEWQUIT");
    ASSERT_TRUE(k().WaitForOutput("preview quit"));
    seatKeys_->Drain();

    for (int i = 0; i < 3; ++i) keyboard_->Key(KEY_LEFTSHIFT, 1);
    EXPECT_EQ(seat_->Receive(), "KVMSTART");
    // The first press, then the Ctrl tap on the input; the second press stays here.
    EXPECT_EQ(InputKeys(4), (std::vector<std::string>{Hex(Key(2, 0)), Hex(Key(1, 0)), Hex(Key(0, 0)), Hex(Key(0, 0))}));
}

TEST_F(KeyboardTest, InOsdModeOnlyLeftCtrlCountsThreeTimes) {
    Begin(true);
    for (int i = 0; i < 3; ++i) Tap(KEY_LEFTALT);
    EXPECT_EQ(InputKeys(6).size(), 6u);
    EXPECT_EQ(seat_->Receive(500), "<none>");
    for (int i = 0; i < 3; ++i) Tap(KEY_LEFTCTRL);
    EXPECT_EQ(seat_->Receive(), "OSDSTART");
}

TEST_F(KeyboardTest, F13IsPressedAndReleasedAtOnce) {
    Begin();
    keyboard_->Key(KEY_F13, 1);
    EXPECT_EQ(InputKeys(2), (std::vector<std::string>{Hex(Key(0, 0x68)), Hex(Key(0, 0))}));
}

TEST_F(KeyboardTest, ConfiguredHotkeysGoToTheSeatAndMatchWhole) {
    Begin();
    size_t mark = k().Mark();
    Command("hotkey&ctrl+f1#alt+f2");
    ASSERT_TRUE(k().WaitForOutput("set ok", 10000, mark));
    ASSERT_TRUE(k().WaitForOutput("save config succeed", 10000, mark));
    EXPECT_NE(root_.ReadFile("/data/kestrow.ini").find("\nkHotkeymap=LEFTCTRL+F1#LEFTALT+F2#\n"), std::string::npos);

    keyboard_->Key(KEY_LEFTCTRL, 1);
    keyboard_->Key(KEY_F1, 1);
    EXPECT_EQ(Hex(seat_->Receive()), Hex(Key(1, 0x3A)));
    keyboard_->Key(KEY_F1, 0);
    keyboard_->Key(KEY_F10, 1);  // not LEFTCTRL+F1; swallowed once after a hotkey
    keyboard_->Key(KEY_F10, 0);
    keyboard_->Key(KEY_F10, 1);
    std::vector<std::string> keys = InputKeys(5);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), Hex(Key(0, 0))), 1);  // the release frame after the hotkey
    EXPECT_EQ(std::count(keys.begin(), keys.end(), Hex(Key(1, 0x3A))), 0);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), Hex(Key(1, 0x43))), 1);
    EXPECT_EQ(seat_->Receive(300), "<none>");
}

// A hotkey makes the seat switch this keyboard to another computer and
// tell the box it leaves to let go ("disconnect"). The Ctrl of the hotkey
// went to that box first; its release, and a pointer frame with no button
// held, must be there before the seat even sees the hotkey, or the
// computer behind the box keeps Ctrl held.
TEST_F(KeyboardTest, AHotkeyReleasesKeysAndButtonsOnTheInputBeforeTheSeatSwitches) {
    UdpPeer input("127.0.0.2", 80);
    seat_ = std::make_unique<UdpPeer>("127.0.0.1", 41237);
    seatKeys_ = std::make_unique<UdpPeer>("127.0.0.1", 41238);
    Start();
    keyboard_ = &Keyboard(2);
    RouteTo("127.0.0.2");
    size_t mark = k().Mark();
    Command("hotkey&ctrl+f1");
    ASSERT_TRUE(k().WaitForOutput("save config succeed", 10000, mark));
    seat_->Drain();

    // Datagrams at the input, with the time the kernel queued each.
    auto arrivals = [&](std::vector<UdpPeer::Datagram>* out, int waitMs) {
        UdpPeer::Datagram d;
        while (input.Recv(&d, waitMs))
            if (d.data != "link") out->push_back(d);
    };
    std::vector<UdpPeer::Datagram> before;
    arrivals(&before, 300);
    keyboard_->Key(KEY_LEFTCTRL, 1);
    // Ctrl is down on the computer (after the lock-light text of the
    // first key).
    UdpPeer::Datagram d;
    do ASSERT_TRUE(input.Recv(&d, 5000));
    while (d.data.size() != 11);
    EXPECT_EQ(Hex(d.data), Hex(Key(1, 0)));

    keyboard_->Key(KEY_F1, 1);
    UdpPeer::Datagram hotkey;
    ASSERT_TRUE(seat_->Recv(&hotkey, 5000));
    EXPECT_EQ(Hex(hotkey.data), Hex(Key(1, 0x3A)));
    std::vector<UdpPeer::Datagram> after;
    arrivals(&after, 500);
    // The seat would now send "disconnect": everything is let go by then.
    const UdpPeer::Datagram* keys = nullptr;
    const UdpPeer::Datagram* pointer = nullptr;
    for (const auto& a : after) {
        if (!keys && Hex(a.data) == Hex(Key(0, 0))) keys = &a;
        if (!pointer && a.data.size() == 10 && static_cast<uint8_t>(a.data[2]) == 0x04) pointer = &a;
    }
    ASSERT_NE(keys, nullptr) << "no release of the keys at the input";
    ASSERT_NE(pointer, nullptr) << "no pointer frame at the input";
    EXPECT_EQ(static_cast<uint8_t>(pointer->data[4]), 0) << "a button stays held";
    EXPECT_LT(keys->atUs, hotkey.atUs) << "the keys were released only after the seat had the hotkey";
    EXPECT_LT(pointer->atUs, hotkey.atUs) << "the buttons were released only after the seat had the hotkey";
    for (const auto& a : after) EXPECT_NE(Hex(a.data), Hex(Key(1, 0x3A))) << "the hotkey reached the input";
}

TEST_F(KeyboardTest, CtrlWithAnArrowMovesToTheNeighbouringPicture) {
    FakeInputBox right("127.0.0.3", 80);
    Begin();
    FakeInputDevice& mouse = Mouse(1);
    size_t mark = k().Mark();
    Command("details&127.0.0.1#0,0,127.0.0.2#1,0,127.0.0.3");
    ASSERT_TRUE(k().WaitForOutput("get current ip-->127.0.0.2", 10000, mark));
    keyboard_->Key(KEY_LEFTCTRL, 1);
    keyboard_->Key(KEY_RIGHT, 1);
    EXPECT_EQ(seat_->Receive(), "TO:127.0.0.1,1,0");
    keyboard_->Key(KEY_RIGHT, 0);
    keyboard_->Key(KEY_LEFT, 1);
    EXPECT_EQ(seat_->Receive(), "TO:127.0.0.1,0,0");
    keyboard_->Key(KEY_LEFT, 0);
    keyboard_->Key(KEY_LEFTCTRL, 0);
    // The move back may be taken after its reply went out: look again
    // until the pointer stands at the picture's edge.
    int x = -1;
    const auto moved = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (x != 1820 && std::chrono::steady_clock::now() < moved) {
        input_->Clear();
        mouse.Syn();
        std::string frame = input_->NextOfLength(10);
        ASSERT_EQ(frame.size(), 10u);
        x = (static_cast<unsigned char>(frame[6]) << 8) | static_cast<unsigned char>(frame[5]);
        if (x != 1820) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(x, 1820);
}

TEST_F(KeyboardTest, LockLedTextAfterALockKeyRelease) {
    Begin();
    struct Row {
        unsigned leds;
        const char* text;
    } rows[] = {{0x3, "out&capslock=on#numlock=on"}, {0x2, "out&capslock=on#numlock=off"},
                {0x1, "out&capslock=off#numlock=on"}, {0x0, "out&capslock=off#numlock=off"}};
    for (const Row& row : rows) {
        keyboard_->SetLeds(row.leds);
        Tap(KEY_CAPSLOCK);
        std::string text;
        for (const std::string& d : input_->CollectUntil(strlen(row.text), 1))
            if (d.compare(0, 4, "out&") == 0) text = d;
        EXPECT_EQ(text, row.text);
    }
}

TEST_F(KeyboardTest, OsdKeyReportCarriesTheLockStates) {
    Begin();
    keyboard_->SetLeds(0x3);
    Command("OSDSTART");
    ASSERT_TRUE(k().WaitForOutput("osdSet OSDSTART"));
    keyboard_->Key(KEY_B, 1);
    EXPECT_EQ(Hex(seatKeys_->Receive()), Hex(Key(0, 0x05) + Bytes({0x03})));
}

}  // namespace
}  // namespace kestrow_test
