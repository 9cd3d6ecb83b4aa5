// The command port (UDP 41236) and the link query to the input boxes,
// through the running program.

#include "kestrow_fixture.h"

namespace kestrow_test {
namespace {

std::string Abs(int x, int y) {
    return Bytes({0x57, 0xAB, 0x04, 0x01, 0, x & 0xFF, (x >> 8) & 0xFF, y & 0xFF, (y >> 8) & 0xFF, 0});
}

class PortTest : public KestrowProcessTest {
protected:
    // Sends a command and waits until the program has taken it and printed `expect`.
    void Expect(const std::string& command, const std::string& expect, size_t times = 1) {
        size_t mark = k().Mark();
        Command(command);
        ASSERT_TRUE(k().WaitForOutput("get data-->" + command, 10000, mark)) << command;
        // A marker after the command shows it has been handled.
        Command("CONTINUE");
        ASSERT_TRUE(k().WaitForOutput("get data-->CONTINUE", 10000, mark)) << command;
        EXPECT_EQ(k().Count(expect, mark), times) << command << "\n" << k().output().substr(mark);
    }
};

TEST_F(PortTest, Vocabulary) {
    FakeInputBox input("127.0.0.2", 80);
    Start();
    struct Row {
        const char* command;
        const char* print;
        size_t times;
    } rows[] = {
        {"OSDSTART", "osdSet OSDSTART", 1},
        {"OSDQUIT", "OSD QUIT", 1},
        {"PREVIEWQUIT", "preview quit", 1},
        {"KVMQUIT", "kvm quit", 1},
        {"OSDSTART\n", "recv error osd command:OSDSTART\n", 1},
        {"relation", "stop kvm", 0},  // no data: remembered, nothing else
        {"relation&0,0,0", "stop kvm", 1},
        {"relation&0,0,0", "stop kvm", 0},  // the same text again is ignored
        {"relation&0,0,127.0.0.1#1,0,127.0.0.4", "this is a singal screen", 1},
        {"details&127.0.0.1#0,0,127.0.0.2", "get main touchIp=127.0.0.2", 1},
        {"details&127.0.0.1#0,0,127.0.0.2#1,0,127.0.0.3-1#0,1,127.0.0.9", "not signal ", 1},
        {"details&127.0.0.9#0,0,127.0.0.2", "not touch local ip", 1},
        {"details", "not touch local ip", 0},
        {"hotkey&ctrl+f3", "sv hotkey-->LEFTCTRL+F3#", 1},
        {"hotkey", "sv hotkey", 0},
        {"PAUSE", "---osd pause---", 1},
        {"MTO:1,0", "mouse to error", 0},
        {"MTO:5,0", "mouset to location error->(5,0)", 1},
        {"MTO:x", "mouse to error", 1},
        {"something", "recv error osd command:something", 1},
    };
    for (const Row& row : rows) Expect(row.command, row.print, row.times);
    EXPECT_NE(root_.ReadFile("/data/kestrow.ini").find("\nkHotkeymap=LEFTCTRL+F3#\n"), std::string::npos);
}

TEST_F(PortTest, OsdStartAndPauseLetGoOfTheInput) {
    FakeInputBox input("127.0.0.2", 80);
    Start();
    RouteTo("127.0.0.2");
    EXPECT_EQ(input.NextOfLength(10).size(), 10u);
    Command("OSDSTART");
    EXPECT_EQ(Hex(input.Next()), Hex(Bytes({0x57, 0xAB, 0x01, 0, 0, 0, 0, 0, 0, 0, 0})));
    Command("PAUSE");
    EXPECT_EQ(Hex(input.Next()), Hex(Abs(0, 0)));
    EXPECT_EQ(input.Next().size(), 11u);
}

TEST_F(PortTest, SeatCommandsOnlyFromThisBoxAndItsWall) {
    Start();
    UdpPeer stranger("127.0.0.9", 0);
    size_t mark = k().Mark();
    stranger.SendTo("127.0.0.1", 41236, "relation&0,0,127.0.0.66");
    ASSERT_TRUE(k().WaitForOutput("refused", 10000, mark));
    EXPECT_EQ(root_.ReadFile("/data/kestrow.ini").find("127.0.0.66"), std::string::npos);

    Command("relation&0,0,127.0.0.1#1,0,127.0.0.9");  // now an output of this wall
    ASSERT_TRUE(k().WaitForOutput("x:1,y:0-->ip:127.0.0.9", 10000, mark));
    mark = k().Mark();
    stranger.SendTo("127.0.0.1", 41236, "OSDSTART");
    EXPECT_TRUE(k().WaitForOutput("osdSet OSDSTART", 10000, mark)) << k().output().substr(mark);
}

TEST_F(PortTest, LinkStatusRequest) {
    Start();
    Mouse(1);
    Keyboard(2);
    UdpPeer tool("127.0.0.9", 0);
    UdpPeer elsewhere("127.0.0.10", 5555);
    std::string expected = "[ack]\n[controlled]=127.0.0.1\nusb_link_device=110";
    expected.resize(64, '\0');
    struct Row {
        std::string request;
        bool answered;
    } rows[] = {
        {"[seq]\n[controlled]=127.0.0.1\n[a]=b\nusb_link_device\n", true},
        {"[seq]\n[controlled]=127.0.0.1\n[reply]=127.0.0.9:" + std::to_string(tool.port()) + "\nusb_link_device\n",
         true},
        {"[seq]\n[controlled]=127.0.0.1\nusb_link_device", false},  // three lines
        {"[seq]\n[controlled]=127.0.0.7\n[a]=b\nusb_link_device\n", false},  // another box
        {"[seq]\n[controlled]=127.0.0.1\n[a]=b\nsomething\n", false},
        // Aimed at a third address: not sent there, nor anywhere.
        {"[seq]\n[controlled]=127.0.0.1\n[reply]=127.0.0.10:5555\nusb_link_device\n", false},
    };
    for (const Row& row : rows) {
        tool.SendTo("127.0.0.1", 41236, row.request);
        if (row.answered) EXPECT_EQ(tool.Receive(), expected) << row.request;
        else EXPECT_EQ(tool.Receive(600), "<none>") << row.request;
    }
    EXPECT_EQ(elsewhere.Receive(300), "<none>");
}

class LinkTest : public KestrowProcessTest {
protected:
    void SetUp() override {
        KestrowProcessTest::SetUp();
        input_ = std::make_unique<FakeInputBox>("127.0.0.2", 80);
        Start();
        mouse_ = &Mouse(1);
        RouteTo("127.0.0.2");
        input_->NextOfLength(10);
    }
    void MoveTo(int x, int y) {
        mouse_->Move(x, y);
        ASSERT_EQ(Hex(input_->NextOfLength(10)), Hex(Abs(x, y)));
    }
    std::unique_ptr<FakeInputBox> input_;
    FakeInputDevice* mouse_ = nullptr;
};

TEST_F(LinkTest, AnswerRescalesThePointer) {
    MoveTo(960, 540);
    size_t mark = k().Mark();
    input_->SetLinkAnswer("vi_w=1280&vi_h=720&kvm=abs");
    ASSERT_TRUE(k().WaitForOutput("xpre=0.666667", 20000, mark)) << k().output().substr(mark);
    EXPECT_TRUE(k().WaitForOutput("ypre=0.666667", 1000, mark));
    input_->Clear();
    mouse_->Syn();
    EXPECT_EQ(Hex(input_->NextOfLength(10)), Hex(Abs(640, 360)));
    // The picture's own edge now holds the pointer.
    mouse_->Move(1000, 0);
    EXPECT_EQ(Hex(input_->NextOfLength(10)), Hex(Abs(1280, 360)));
}

TEST_F(LinkTest, FirstRelativeAnswerSendsOneAbsoluteFrameFirst) {
    MoveTo(100, 100);
    size_t mark = k().Mark();
    input_->SetLinkAnswer("vi_w=1920&vi_h=1080&kvm=rel");
    ASSERT_TRUE(k().WaitForOutput("vi rel :1", 20000, mark)) << k().output().substr(mark);
    EXPECT_EQ(Hex(input_->NextOfLength(10)), Hex(Abs(105, 105)));
    int queries = input_->LinkQueries();
    ASSERT_TRUE(input_->WaitLinkQueries(queries + 1, 15000));
    EXPECT_EQ(input_->NextOfLength(10, 800), "<none>");  // later "kvm=rel" answers change nothing
}

TEST_F(LinkTest, AnswersLateOrFromElsewhereAreNotUsed) {
    struct Row {
        int delayMs;
        const char* from;
    } rows[] = {{150, nullptr}, {0, "127.0.0.3"}};
    for (const Row& row : rows) {
        input_->SetLinkAnswer("vi_w=1280&vi_h=720&kvm=rel", row.delayMs, row.from);
        int queries = input_->LinkQueries();
        ASSERT_TRUE(input_->WaitLinkQueries(queries + 2, 20000));
        EXPECT_EQ(k().Count("xpre="), 0u);
        EXPECT_EQ(k().Count("vi rel :1"), 0u);
    }
    EXPECT_TRUE(k().WaitForOutput("get error Ip 127.0.0.3", 5000));
}

TEST_F(LinkTest, SizesOfZeroAreIgnored) {
    MoveTo(100, 100);
    input_->SetLinkAnswer("vi_w=0&vi_h=-5&kvm=abs");
    int queries = input_->LinkQueries();
    ASSERT_TRUE(input_->WaitLinkQueries(queries + 1, 20000));
    ASSERT_TRUE(k().WaitForOutput("input echo:vi_w=0", 5000));
    mouse_->Syn();
    EXPECT_EQ(Hex(input_->NextOfLength(10)), Hex(Abs(100, 100)));
    EXPECT_EQ(k().Count("xpre="), 0u);
}

}  // namespace
}  // namespace kestrow_test
