// The HID path of the running tolvane: kestrow's frames from the network to
// the chip on the UART, the text queries, the LED sync, the USB-link test
// and the input video size.

#include <cstring>

#include "devices.h"
#include "tolvane_fixture.h"

namespace tolvane_test {
namespace {

using HidTest = TolvaneTest;

Frame F(std::initializer_list<int> bytes) {
    Frame f;
    for (int b : bytes) f.push_back(static_cast<uint8_t>(b));
    return f;
}
std::string S(const Frame& f) { return std::string(f.begin(), f.end()); }

Frame KeyFrame(int modifier, int usage, int extra = 0) {
    return F({0x57, 0xAB, 0x01, modifier, 0x00, usage, extra, extra, extra, extra, extra});
}
Frame AbsFrame(int buttons, unsigned x, unsigned y, int wheel = 0) {
    return F({0x57, 0xAB, 0x04, 0x01, buttons, static_cast<int>(x & 0xFF), static_cast<int>(x >> 8),
              static_cast<int>(y & 0xFF), static_cast<int>(y >> 8), wheel});
}
Frame RelFrame(int buttons, int dx, int dy, int wheel = 0) { return F({0x57, 0xAB, 0x02, buttons, dx, dy, wheel}); }

Frame Cmd(std::initializer_list<int> head) {
    Frame f = F(head);
    unsigned sum = 0;
    for (uint8_t b : f) sum += b;
    f.push_back(static_cast<uint8_t>(sum));
    return f;
}

class HidProcessTest : public HidTest {
protected:
    // Sends a frame and waits for the chip to take its command; then the
    // command. A frame that writes nothing is followed by a marker key frame
    // so its absence shows without a fixed wait.
    Frame Through(const Frame& frame, const char* from = "127.0.0.1") {
        size_t before = chip9329_->FrameCount();
        UdpPeer peer(from, 0);
        peer.SendTo(kSelf, 80, S(frame));
        if (!chip9329_->WaitFrames(before + 1, 10000)) return {};
        return chip9329_->Frames()[before];
    }
    // True when the frame reached the chip as nothing: the marker sent after
    // it is the next command the chip sees.
    bool WritesNothing(const std::string& datagram, const char* from = "127.0.0.1") {
        size_t before = chip9329_->FrameCount();
        UdpPeer peer(from, 0);
        peer.SendTo(kSelf, 80, datagram);
        const Frame marker = KeyFrame(0, 0x2C);
        UdpPeer local("127.0.0.1", 0);
        local.SendTo(kSelf, 80, "software=" + S(marker));
        if (!chip9329_->WaitFrames(before + 1, 10000)) return false;
        return chip9329_->Frames()[before] == Cmd({0x57, 0xAB, 0x00, 0x02, 0x08, 0x00, 0x00, 0x2C, 0, 0, 0, 0, 0});
    }
    void InjectSize(int w, int h) {
        uint8_t msg[16 + 24] = {0};
        const int32_t body[6] = {w, h, 60, 0, 0, 48000};
        memcpy(msg + 16, body, sizeof body);
        ASSERT_TRUE(Eventually([&] { return platform::InjectNetlinkEvent(21, 5, msg, sizeof msg) == 1; }));
    }
};

TEST_F(HidProcessTest, FramesBecomeExactCh9329Commands) {
    Ch9329();
    Start();
    const struct {
        const char* what;
        Frame in;
        Frame out;
    } cases[] = {
        {"key A", KeyFrame(0x00, 0x04), Cmd({0x57, 0xAB, 0x00, 0x02, 0x08, 0x00, 0x00, 0x04, 0, 0, 0, 0, 0})},
        {"shift and a usage, later slots dropped", KeyFrame(0x02, 0x05, 0x06),
         Cmd({0x57, 0xAB, 0x00, 0x02, 0x08, 0x02, 0x00, 0x05, 0, 0, 0, 0, 0})},
        {"release", KeyFrame(0x00, 0x00), Cmd({0x57, 0xAB, 0x00, 0x02, 0x08, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0})},
        // X' = min(4095, X * 4096 / 1920), Y' = min(4095, Y * 4096 / 1080).
        {"absolute origin", AbsFrame(0x00, 0, 0), Cmd({0x57, 0xAB, 0x00, 0x04, 0x07, 0x02, 0x00, 0, 0, 0, 0, 0})},
        {"absolute middle, left button, wheel", AbsFrame(0x01, 960, 540, 0xFF),
         Cmd({0x57, 0xAB, 0x00, 0x04, 0x07, 0x02, 0x01, 0x00, 0x08, 0x00, 0x08, 0xFF})},
        {"absolute at the edge clamps", AbsFrame(0x02, 1920, 1080),
         Cmd({0x57, 0xAB, 0x00, 0x04, 0x07, 0x02, 0x02, 0xFF, 0x0F, 0xFF, 0x0F, 0})},
        {"absolute beyond the picture clamps", AbsFrame(0x04, 5000, 60000),
         Cmd({0x57, 0xAB, 0x00, 0x04, 0x07, 0x02, 0x04, 0xFF, 0x0F, 0xFF, 0x0F, 0})},
        // A drag with left and right held stays a drag with both.
        {"two buttons held", AbsFrame(0x03, 0, 0), Cmd({0x57, 0xAB, 0x00, 0x04, 0x07, 0x02, 0x03, 0, 0, 0, 0, 0})},
        {"bits above the three buttons", AbsFrame(0xF9, 0, 0),
         Cmd({0x57, 0xAB, 0x00, 0x04, 0x07, 0x02, 0x01, 0, 0, 0, 0, 0})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Hex(Through(c.in)), Hex(c.out));
    }
}

TEST_F(HidProcessTest, WrongLengthsAndRelativeFramesInAbsoluteModeWriteNothing) {
    Ch9329();
    Start();
    Frame key = KeyFrame(0, 0x04);
    const struct {
        const char* what;
        std::string datagram;
    } cases[] = {
        {"relative frame in absolute mode", S(RelFrame(0x01, 5, -5))},
        {"key frame one short", S(key).substr(0, 10 - 1)},
        {"key frame one long", S(key) + std::string(1, '\0')},
        {"just the head", Text({0x57, 0xAB})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(WritesNothing(c.datagram));
    }
    EXPECT_NE(t().output().find("error data"), std::string::npos);
}

TEST_F(HidProcessTest, RelativeModeSendsRelativeCommandsAndKeepsAbsoluteOnes) {
    Ch9329();
    Start();
    Command("chip=rel");
    ASSERT_TRUE(Eventually([&] { return Hid("link") == "vi_w=1920&vi_h=1080&kvm=rel"; }));
    EXPECT_EQ(Hex(Through(RelFrame(0x03, 0x05, 0xFB, 0x01))),
              Hex(Cmd({0x57, 0xAB, 0x00, 0x05, 0x05, 0x01, 0x03, 0x05, 0xFB, 0x01})));
    EXPECT_EQ(Hex(Through(KeyFrame(0, 0x04))),
              Hex(Cmd({0x57, 0xAB, 0x00, 0x02, 0x08, 0x00, 0x00, 0x04, 0, 0, 0, 0, 0})));
    EXPECT_EQ(Hex(Through(AbsFrame(0, 0, 0))), Hex(Cmd({0x57, 0xAB, 0x00, 0x04, 0x07, 0x02, 0, 0, 0, 0, 0, 0})));
    EXPECT_TRUE(chip9329_->Commands(0x05).size() == 1);
    // The mode is live before the command thread has stored it.
    EXPECT_TRUE(Eventually(
        [&] { return root_.ReadFile("/tolvane.ini").find("\nchip_model=rel\n") != std::string::npos; }));
}

TEST_F(HidProcessTest, LockQueriesAndLinkAnswerFromTheChip) {
    Ch9329();
    chip9329_->SetLeds(0x02);  // Caps Lock on
    Start();
    EXPECT_EQ(Hid("capslock"), "on");
    EXPECT_EQ(Hid("numlock"), "off");
    EXPECT_EQ(Hid("syncled"), "capslock=on&numlock=off");
    chip9329_->SetLeds(0x01);
    EXPECT_EQ(Hid("syncled"), "capslock=off&numlock=on");
    EXPECT_EQ(Hid("link"), "vi_w=1920&vi_h=1080&kvm=abs");
    EXPECT_EQ(Hid("something else", "127.0.0.1", 500), "<none>");
    EXPECT_TRUE(t().WaitForOutput("data error", 5000));
}

TEST_F(HidProcessTest, LedSyncPressesOnlyTheDifferingLock) {
    Ch9329();
    Start();
    const Frame capsPress = Cmd({0x57, 0xAB, 0x00, 0x02, 0x08, 0x00, 0x00, 0x39, 0, 0, 0, 0, 0});
    const Frame numPress = Cmd({0x57, 0xAB, 0x00, 0x02, 0x08, 0x00, 0x00, 0x53, 0, 0, 0, 0, 0});
    const Frame release = Cmd({0x57, 0xAB, 0x00, 0x02, 0x08, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0});
    const struct {
        unsigned computer;  // LEDs of the computer: bit 0 Num, bit 1 Caps
        const char* text;
        std::vector<Frame> keys;
    } cases[] = {
        {0x00, "out&capslock=on#numlock=off", {capsPress, release}},
        {0x00, "out&capslock=off#numlock=on", {numPress, release}},
        {0x03, "out&capslock=off#numlock=off", {capsPress, release, numPress, release}},
        {0x03, "out&capslock=on#numlock=on", {}},
        {0x02, "out&capslock=on#numlock=off", {}},
        // A first value that is neither on nor off leaves the output's Caps
        // Lock as it was (on, from the case before); the second still counts.
        {0x02, "out&capslock=maybe#numlock=on", {numPress, release}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        chip9329_->SetLeds(c.computer);
        // The program gives the chip's LED answer a short while only; on a
        // busy machine the answer may come later and the sync is rightly
        // skipped (its own test). The same text again is then a fresh try.
        bool synced = false;
        for (int attempt = 0; attempt < 10 && !synced; ++attempt) {
            chip9329_->ClearFrames();
            size_t mark = t().Mark();
            Hid(c.text, "127.0.0.1", 0);
            // The get-info query comes first; then the presses, if any. The
            // next query, taken by the same thread, marks the end of this sync.
            ASSERT_EQ(Hid("numlock", "127.0.0.1", 10000).substr(0, 1), "o");
            // Its log line comes after anything the sync logged.
            ASSERT_TRUE(t().WaitForOutput("numlock O", 10000, mark));
            synced = t().output().find("sync skipped", mark) == std::string::npos;
        }
        ASSERT_TRUE(synced) << "the chip's LED answer never came in time";
        std::vector<Frame> keys = chip9329_->Commands(0x02);
        EXPECT_EQ(keys.size(), c.keys.size());
        for (size_t i = 0; i < keys.size() && i < c.keys.size(); ++i) EXPECT_EQ(Hex(keys[i]), Hex(c.keys[i]));
    }
}

TEST_F(HidProcessTest, LedSyncWithoutAnAnswerFromTheChipPressesNothing) {
    Ch9329();
    Start();
    chip9329_->SetSilent(true);
    chip9329_->ClearFrames();
    size_t mark = t().Mark();
    Hid("out&capslock=on#numlock=on", "127.0.0.1", 0);
    ASSERT_TRUE(t().WaitForOutput("sync skipped", 10000, mark)) << t().output().substr(mark);
    EXPECT_TRUE(chip9329_->Commands(0x02).empty());
    EXPECT_EQ(chip9329_->Commands(0x01).size(), 1u);
}

TEST_F(HidProcessTest, ArbitrationFiltersFramesButNotQueries) {
    Ch9329();
    root_.WriteFile("/tolvane.ini", "buad_rate=115200\nper_enable=1\n");
    Start();
    const std::string key = S(KeyFrame(0, 0x04));
    EXPECT_TRUE(WritesNothing(key, "127.0.0.1")) << "no output linked: nobody types";
    EXPECT_TRUE(WritesNothing(key, "127.0.0.3"));
    // Only a program on this box hands frames in past the filter.
    EXPECT_EQ(Hex(Through(F({'s', 'o', 'f', 't', 'w', 'a', 'r', 'e', '=', 0x57, 0xAB, 0x01, 0, 0, 0x04, 0, 0, 0, 0, 0}))),
              Hex(Cmd({0x57, 0xAB, 0x00, 0x02, 0x08, 0x00, 0x00, 0x04, 0, 0, 0, 0, 0})));
    EXPECT_TRUE(WritesNothing("software=" + key, "127.0.0.3"));
    EXPECT_EQ(Hid("link", "127.0.0.3"), "vi_w=1920&vi_h=1080&kvm=abs");
    EXPECT_EQ(Hid("capslock", "127.0.0.3"), "off");
    // An LED sync from an unlinked output changes nothing on the computer.
    chip9329_->ClearFrames();
    size_t mark = t().Mark();
    Hid("out&capslock=on#numlock=on", "127.0.0.3", 0);
    EXPECT_TRUE(t().WaitForOutput("data error", 10000, mark));
    EXPECT_TRUE(chip9329_->Frames().empty());
}

// When the right leaves its holder (released, or taken by another seat),
// what the holder's keyboard and mouse held down is let go on the computer:
// its own releases would no longer pass the filter.
TEST_F(HidProcessTest, KeysAndButtonsAreReleasedWhenTheHolderLeaves) {
    Ch9329();
    root_.WriteFile("/tolvane.ini", "buad_rate=115200\nper_enable=1\n");
    Start();
    const Frame released = Cmd({0x57, 0xAB, 0x00, 0x02, 0x08, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0});
    // The pointer at the middle with no button: where it was, let go.
    const Frame still = Cmd({0x57, 0xAB, 0x00, 0x04, 0x07, 0x02, 0x00, 0x00, 0x08, 0x00, 0x08, 0x00});
    const struct {
        const char* what;
        const char* leave;  // the command that ends the holder's right
        const char* from;
    } cases[] = {
        {"disconnect", "disconnect|127.0.0.3-1|0", "127.0.0.3"},
        {"taken over", "connect|127.0.0.4-1|127.0.0.7|9", "127.0.0.4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Command("disconnect|127.0.0.4-1|0", "127.0.0.4");
        Command("connect|127.0.0.3-1|127.0.0.6|5", "127.0.0.3");
        ASSERT_TRUE(Eventually([&] { return Ask("query").find("|1|127.0.0.3-1|5") != std::string::npos; }));
        // Ctrl held, and the left button dragging at the middle.
        EXPECT_EQ(Hex(Through(KeyFrame(0x01, 0x00), "127.0.0.6")),
                  Hex(Cmd({0x57, 0xAB, 0x00, 0x02, 0x08, 0x01, 0x00, 0x00, 0, 0, 0, 0, 0})));
        EXPECT_EQ(Hex(Through(AbsFrame(0x01, 960, 540), "127.0.0.6")),
                  Hex(Cmd({0x57, 0xAB, 0x00, 0x04, 0x07, 0x02, 0x01, 0x00, 0x08, 0x00, 0x08, 0x00})));
        const size_t before = chip9329_->FrameCount();
        Command(c.leave, c.from);
        ASSERT_TRUE(chip9329_->WaitFrames(before + 2, 10000)) << t().output();
        const std::vector<Frame> frames = chip9329_->Frames();
        EXPECT_EQ(Hex(frames[before]), Hex(released));
        EXPECT_EQ(Hex(frames[before + 1]), Hex(still));
        // The old holder's own release no longer reaches the computer.
        EXPECT_TRUE(WritesNothing(S(KeyFrame(0, 0)), "127.0.0.6"));
    }
}

TEST_F(HidProcessTest, UsbLinkTestAnswersForThisBoxOnly) {
    Ch9329();
    Start();
    UdpPeer tool("127.0.0.1", 0);
    UdpPeer replies("127.0.0.1", 0);
    auto request = [&](const std::string& box, const std::string& replyTo) {
        return "[seq]\n[controlled]=" + box + "\n[reply]=" + replyTo + "\nusb_is_link_pc\n";
    };
    std::string expected1 = std::string("[ack]\n[controlled]=127.0.0.2\nusb_is_link_pc=1");
    expected1.resize(64, '\0');
    std::string expected0 = std::string("[ack]\n[controlled]=127.0.0.2\nusb_is_link_pc=0");
    expected0.resize(64, '\0');

    chip9329_->SetHost(true);
    chip9329_->SetLeds(0x00);
    tool.SendTo(kSelf, 41302, request("127.0.0.2", "127.0.0.1:" + std::to_string(replies.port())));
    EXPECT_EQ(replies.Receive(20000), expected1);
    EXPECT_EQ(chip9329_->Leds(), 0x00u) << "Num Lock put back";

    chip9329_->SetHost(false);
    tool.SendTo(kSelf, 41302, request("127.0.0.2", "127.0.0.1:" + std::to_string(replies.port())));
    EXPECT_EQ(replies.Receive(20000), expected0);

    // A short second piece: the answer goes to the sender.
    tool.SendTo(kSelf, 41302, "[seq]\nc=127.0.0.2\nr=short\nusb_is_link_pc");
    EXPECT_EQ(tool.Receive(20000), expected0);

    // Another box's request: no answer, and no key touches this computer.
    chip9329_->ClearFrames();
    tool.SendTo(kSelf, 41302, request("127.0.0.9", "127.0.0.1:" + std::to_string(replies.port())));
    EXPECT_EQ(Ask("query"), "query|127.0.0.2|0||0") << "the port went on";
    EXPECT_EQ(replies.Receive(200), "<none>");
    EXPECT_TRUE(chip9329_->Frames().empty());
}

TEST_F(HidProcessTest, VideoSizeFollowsTheThirdDifferingEvent) {
    Ch9329();
    Start();
    auto link = [&] { return Hid("link"); };
    InjectSize(1280, 720);
    InjectSize(1280, 720);
    // Two differing events apply nothing; the port answers the start size.
    size_t mark = t().Mark();
    EXPECT_EQ(link(), "vi_w=1920&vi_h=1080&kvm=abs");
    InjectSize(1280, 720);
    EXPECT_TRUE(Eventually([&] { return link() == "vi_w=1280&vi_h=720&kvm=abs"; })) << t().output().substr(mark);
    // The absolute scale follows the new size: 640 of 1280 is the middle.
    EXPECT_EQ(Hex(Through(AbsFrame(0, 640, 360))),
              Hex(Cmd({0x57, 0xAB, 0x00, 0x04, 0x07, 0x02, 0x00, 0x00, 0x08, 0x00, 0x08, 0})));
    for (int i = 0; i < 3; ++i) InjectSize(0, 0);
    EXPECT_TRUE(Eventually([&] { return link() == "vi_w=480&vi_h=270&kvm=abs"; }));
    EXPECT_TRUE(t().WaitForOutput("---vi no signal---", 5000));
}

// ---- CH9350 ----

class Ch9350Test : public HidTest {
protected:
    void SetUp() override {
        HidTest::SetUp();
        SetBoard("KTPX_unlisted");
        Ch9350();
        Start();
    }
    Frame Through(const Frame& frame) {
        size_t before = chip9350_->FrameCount();
        UdpPeer peer("127.0.0.1", 0);
        peer.SendTo(kSelf, 80, S(frame));
        if (!chip9350_->WaitFrames(before + 1, 10000)) return {};
        return chip9350_->Frames()[before];
    }
};

TEST_F(Ch9350Test, FramesPassWithThePositionOnTheChipsScale) {
    const struct {
        const char* what;
        Frame in;
        Frame out;
    } cases[] = {
        {"key frame unchanged", KeyFrame(0x01, 0x04, 0x05), KeyFrame(0x01, 0x04, 0x05)},
        {"relative frame unchanged", RelFrame(0x01, 0x10, 0xF0), RelFrame(0x01, 0x10, 0xF0)},
        // X'' = min(1023, X * 1023 / 1920); Y'' on 1080.
        {"middle", AbsFrame(0x01, 960, 540), AbsFrame(0x01, 511, 511)},
        {"edge", AbsFrame(0x00, 1920, 1080), AbsFrame(0x00, 1023, 1023)},
        // Positions above 32767 are pixels too: no negative wrap, clamped.
        {"far beyond", AbsFrame(0x00, 40000, 65535), AbsFrame(0x00, 1023, 1023)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Hex(Through(c.in)), Hex(c.out));
    }
}

TEST_F(Ch9350Test, RelativeModeDropsAbsoluteFramesAndTellsTheChip) {
    Command("chip=rel");
    Frame relMode = F({0x57, 0xAB, 0x40, 0x02});
    ASSERT_TRUE(Eventually([&] {
        for (const Frame& f : chip9350_->Frames())
            if (f == relMode) return true;
        return false;
    }));
    chip9350_->ClearFrames();
    UdpPeer peer("127.0.0.1", 0);
    peer.SendTo(kSelf, 80, S(AbsFrame(0, 10, 10)));
    EXPECT_EQ(Hex(Through(RelFrame(0, 1, 1))), Hex(RelFrame(0, 1, 1)));
    EXPECT_EQ(chip9350_->FrameCount(), 1u) << "the absolute frame was dropped";
}

TEST_F(Ch9350Test, LockQueriesAndLedSyncUseTheLedQuery) {
    chip9350_->SetHost(true);
    chip9350_->SetLeds(0x02);
    EXPECT_EQ(Hid("capslock"), "on");
    EXPECT_EQ(Hid("numlock"), "off");
    EXPECT_EQ(Hid("syncled"), "capslock=on&numlock=off");
    chip9350_->ClearFrames();
    Hid("out&capslock=on#numlock=on", "127.0.0.1", 0);
    EXPECT_TRUE(Eventually([&] { return chip9350_->Leds() == 0x03u; }));
    ASSERT_TRUE(chip9350_->WaitFrames(3));
    std::vector<Frame> frames = chip9350_->Frames();
    EXPECT_EQ(Hex(frames[0]), "57 AB 80 40");
    EXPECT_EQ(Hex(frames[1]), Hex(KeyFrame(0, 0x53)));
    EXPECT_EQ(Hex(frames[2]), Hex(KeyFrame(0, 0x00)));
}

}  // namespace
}  // namespace tolvane_test
