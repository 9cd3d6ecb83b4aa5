// The whole program under a temporary root: start-up by board and settings,
// the one-descriptor-per-pass loop, the QRN service on its group, signals.

#include <arpa/inet.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "quillon_fixture.h"
#include "testing/held_device.h"

namespace quillon_test {
namespace {

using platform::testing::HeldDevice;

using ProgramTest = QuillonProgramTest;

int CountLines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

TEST_F(ProgramTest, UnlistedBoardRunsRs232AndTheQrnService) {
    Board("KTPZ0000_999_V9");
    Settings("ken485=1\nkenrelay=1\nkSet0IO=1\n");
    PtyLine& com1 = Uart("/dev/ttyAMA1");
    ASSERT_TRUE(Start());
    EXPECT_EQ(CountLines(root_.ReadFile("/data/quillon.ini")), 45);
    EXPECT_EQ(Stored("ken485"), "1");
    std::string out = program_->output();
    EXPECT_NE(out.find("rs232 enable"), std::string::npos);
    EXPECT_EQ(out.find("rs485 enable"), std::string::npos);
    EXPECT_EQ(out.find("relay enable"), std::string::npos);
    EXPECT_EQ(out.find("IO 0 enable"), std::string::npos);

    UdpPeer tool;
    ASSERT_TRUE(tool.SendTo("127.0.0.1", 16232, "serial bytes"));
    EXPECT_EQ(Text(com1.ReadExactly(12, 10000)), "serial bytes");

    // "reply" comes back to the sender with the file's bytes.
    ASSERT_TRUE(tool.SendTo("127.0.0.1", 16123, "reply"));
    EXPECT_EQ(tool.Receive(10000), root_.ReadFile("/data/quillon.ini"));
}

TEST_F(ProgramTest, Variant7KeepsRs232AndStoresItsChoices) {
    Board("KTPB23015d_600_V1");
    Settings("ken232=1\nken485=1\nkenInfrared=1\n");
    PtyLine& com1 = Uart("/dev/ttyAMA1");
    HeldDevice ir("/dev/gpio_ir");
    ASSERT_TRUE(Start());
    EXPECT_EQ(Stored("ken232"), "1");
    EXPECT_EQ(Stored("ken485"), "0");
    EXPECT_EQ(Stored("kenInfrared"), "0");
    std::vector<std::string> journal = Journal();
    EXPECT_NE(std::find(journal.begin(), journal.end(), "insmod gpio_ir_timer.ko"), journal.end());
    EXPECT_EQ(program_->output().find("rs485 enable"), std::string::npos);
    // The IR object exists in mode 0: it holds the device and ignores what comes.
    EXPECT_TRUE(WaitFor([&] { return ir.Openers() == 1; }));
    UdpPeer tool;
    ASSERT_TRUE(tool.SendTo("127.0.0.1", 16457, "ir code"));
    ASSERT_TRUE(tool.SendTo("127.0.0.1", 16232, "after"));
    EXPECT_EQ(Text(com1.ReadExactly(5, 10000)), "after");
    EXPECT_TRUE(ir.Written().empty());
    // RS-232 owns the shared transceiver.
    EXPECT_EQ(platform::GpioPinLevel(0x12220000, 4), 1);
}

TEST_F(ProgramTest, BoardAdaptationsAndStoredStatesAtStart) {
    struct Case {
        const char* board;
        const char* settings;
        const char* key;
        const char* value;
        uint32_t bank;
        int pin, level;
    } cases[] = {
        {"KTPB2301fdv200_200_V1", "k232port=com1\nk485port=com1\n", "k485port", "com4", 0, 0, 0},
        {"KTPB2301fdv200_200_V1", "k232port=usb1\n", "k232port", "com3", 0, 0, 0},
        {"KTPA2301fd_300_V1", "kSet0IO=2\nkIO0st=1\nkenrelay=1\nkrelayst=1\n", "kIO0st", "1", 0x12160000, 7, 1},
        {"KTPA2301fd_300_V1", "kSet0IO=2\nkIO0st=1\nkenrelay=1\nkrelayst=1\n", "krelayst", "1", 0x12190000, 6, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.board);
        TempRoot root;
        root.WriteFile("/.box/board.json", BoardJson());
        root.WriteFile("/data/net.ini", "kEth0Ip=127.0.0.1\n");
        root.WriteFile("/version/hardware_info", std::string("{\"board\": \"") + c.board + "\"}");
        root.WriteFile("/data/quillon.ini", c.settings);
        ProgramProcess p("quillon/quillon", root.path());
        ASSERT_TRUE(p.WaitForOutput("quillon ready", 30000)) << p.output();
        std::string file = root.ReadFile("/data/quillon.ini");
        EXPECT_NE(file.find(std::string("\n") + c.key + "=" + c.value + "\n"), std::string::npos) << file;
        if (c.bank) { EXPECT_EQ(platform::GpioPinLevel(c.bank, c.pin), c.level); }
        EXPECT_EQ(p.StopWith(SIGTERM), 255);
    }
    box::SetRoot(root_.path());
}

TEST_F(ProgramTest, LineOneWaitsWhileIrIsOn) {
    Board("KTPA2301fd_300_V1");
    Settings("kSet1IO=1\nkenInfrared=1\n");
    Uart("/dev/ttyAMA2");
    ASSERT_TRUE(Start());
    EXPECT_EQ(program_->output().find("IO 1 enablea"), std::string::npos);
    EXPECT_NE(program_->output().find("ir enable"), std::string::npos);
}

TEST_F(ProgramTest, Rs232IsServedBeforeQrnWhenBothWait) {
    // Board with IR on a UART: a sent code holds the loop for a second.
    Board("KTPB23015d_400_V1");
    Settings("kenInfrared=1\n");
    PtyLine& com1 = Uart("/dev/ttyAMA1");
    PtyLine& com2 = Uart("/dev/ttyAMA2");
    ASSERT_TRUE(Start());
    UdpPeer tool;
    ASSERT_TRUE(tool.SendTo("127.0.0.1", 16457, "IRCODE"));
    ASSERT_EQ(Text(com2.ReadExactly(6, 10000)), "IRCODE");
    // The loop now pauses after the code: both datagrams wait for it, the
    // QRN one sent first.
    size_t mark = program_->Mark();
    ASSERT_TRUE(tool.SendTo("127.0.0.1", 16123, "reply"));
    ASSERT_TRUE(tool.SendTo("127.0.0.1", 16232, "ZZ"));
    EXPECT_EQ(Text(com1.ReadExactly(2, 10000)), "ZZ");
    ASSERT_TRUE(program_->WaitForOutput("rcv data:reply", 10000, mark));
    std::string out = program_->output().substr(mark);
    size_t serial = out.find("0x5a 0x5a");
    size_t qrn = out.find("rcv data:reply");
    ASSERT_NE(serial, std::string::npos);
    EXPECT_LT(serial, qrn);
}

TEST_F(ProgramTest, QrnOverItsGroup) {
    Board("KTPZ0000_999_V9");
    Settings("");
    PtyLine& com1 = Uart("/dev/ttyAMA1");
    ASSERT_TRUE(Start());
    UdpPeer tool;
    UdpPeer group(4001, "224.168.1.1");
    ASSERT_TRUE(group.joined());

    // Naming this box's own address: the answer goes to the group.
    ASSERT_TRUE(tool.SendTo("224.168.1.1", 16123, "reply:127.0.0.1"));
    EXPECT_EQ(group.Receive(10000), root_.ReadFile("/data/quillon.ini"));
    EXPECT_EQ(tool.Receive(300), "<none>");
    // Naming another box: back to the sender.
    ASSERT_TRUE(tool.SendTo("224.168.1.1", 16123, "reply:10.0.0.9"));
    EXPECT_EQ(tool.Receive(10000), root_.ReadFile("/data/quillon.ini"));
    EXPECT_EQ(group.Receive(300), "<none>");

    // A setting through the group, then "del": defaults on disk while the
    // running channel keeps its settings.
    ASSERT_TRUE(tool.SendTo("224.168.1.1", 16123, "kctl232port=4999"));
    EXPECT_TRUE(WaitFor([&] { return Stored("kctl232port") == "4999"; }));
    ASSERT_TRUE(tool.SendTo("224.168.1.1", 16123, "del"));
    EXPECT_TRUE(WaitFor([&] { return Stored("kctl232port") == "0"; }));
    UdpPeer ctl(4999);
    ASSERT_TRUE(ctl.bound());
    ASSERT_TRUE(com1.Write("still", 5));
    EXPECT_EQ(ctl.Receive(10000), "still");
}

// Two boxes on one host, each on its own loopback address: both bind every
// port they serve, each answers on its own address, and both hear the
// configuration group.
TEST_F(ProgramTest, TwoBoxesSideBySideServeOnTheirOwnAddresses) {
    Board("KTPZ0000_999_V9");
    Settings("");
    root_.WriteFile("/data/net.ini", "kEth0Ip=127.0.0.4\n");
    TempRoot second;
    second.WriteFile("/.box/board.json", BoardJson());
    second.WriteFile("/data/net.ini", "kEth0Ip=127.0.0.5\n");
    second.WriteFile("/version/hardware_info", "{\"board\": \"KTPZ0000_999_V9\"}");
    second.WriteFile("/data/quillon.ini", "");
    const char* const kBoxes[] = {"127.0.0.4", "127.0.0.5"};
    std::vector<std::unique_ptr<ProgramProcess>> boxes;
    for (int i = 0; i < 2; ++i) {
        boxes.push_back(std::make_unique<ProgramProcess>(
            "quillon/quillon", i == 0 ? root_.path() : second.path(), std::vector<std::string>{},
            std::vector<std::pair<std::string, std::string>>{{"BOX_ADDR", kBoxes[i]}}));
        // One after the other: the second would collide only with the first.
        ASSERT_TRUE(boxes.back()->WaitForOutput("quillon ready", 30000)) << boxes.back()->output();
        ASSERT_TRUE(boxes.back()->WaitForOutput("tcp server init ok", 30000)) << boxes.back()->output();
    }
    for (auto& b : boxes) {
        EXPECT_EQ(b->output().find("bind error"), std::string::npos) << b->output();
        EXPECT_EQ(b->output().find("bind addr error"), std::string::npos) << b->output();
    }

    for (const char* address : kBoxes) {
        // The TCP server of each box takes a connection on its address.
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(8899);
        inet_pton(AF_INET, address, &to.sin_addr);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0) << address << ": " << strerror(errno);
        close(fd);
    }

    // One request to the group: each box answers, from its own address.
    UdpPeer tool;
    ASSERT_TRUE(tool.SendTo("224.168.1.1", 16123, "reply"));
    std::vector<std::string> from;
    for (int i = 0; i < 2; ++i) {
        std::string text;
        sockaddr_in sender{};
        ASSERT_TRUE(tool.Recv(&text, &sender, 10000)) << "answers: " << from.size();
        char name[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &sender.sin_addr, name, sizeof name);
        from.push_back(name);
        EXPECT_EQ(ntohs(sender.sin_port), 16123);
    }
    std::sort(from.begin(), from.end());
    EXPECT_EQ(from, (std::vector<std::string>{"127.0.0.4", "127.0.0.5"}));
}

TEST_F(ProgramTest, SignalsEndThroughTheMainLoop) {
    struct Case {
        int signo;
        const char* text;
    } cases[] = {{SIGTERM, "program exit--->0xf"}, {SIGHUP, "program exit--->0x1"}, {SIGINT, "program exit--->0x2"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Board("KTPA2301fd_300_V1");
        Settings("ken485=1\nkenrelay=1\n");
        Uart("/dev/ttyAMA1");
        Uart("/dev/ttyAMA2");
        ASSERT_TRUE(Start());
        EXPECT_EQ(program_->StopWith(c.signo, 20000), 255);
        EXPECT_NE(program_->output().find(c.text), std::string::npos);
        std::vector<std::string> journal = Journal();
        EXPECT_EQ(journal.back(), "rmmod mytimer.ko");
        program_.reset();
        lines_.clear();
        // Every port is free again.
        UdpPeer again(16232);
        EXPECT_TRUE(again.bound());
    }
}

}  // namespace
}  // namespace quillon_test
