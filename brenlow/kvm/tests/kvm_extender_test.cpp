// Extender boxes and the HDMI input switch: the node query and the shell
// login against a node responder and a plain-text shell server on loopback,
// the extender ids, the switch's serial bytes and line settings on a
// pseudo-terminal with its GPIO line traced, and the seat's start-up
// dialogue with the extender output and the seat boxes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "kvm/ast_telnet.h"
#include "box_clock.h"
#include "interface_names.h"
#include "kvm/kvm.h"
#include "kvm/kvm_start.h"
#include "kvm/kvm_switch.h"
#include "kvm/tests/kvm_seat_fixture.h"
#include "kvm/tests/kvm_receiver_fixture.h"
#include "kvm/tests/kvm_shell_server.h"
#include "sim_registers.h"
#include "testing/pty_line.h"

namespace kvmtest {
namespace {

using platform::testing::PtyLine;

// Answers each node query from the given boxes, each answer holding its
// kind from byte 40 on (a short answer for kind "").
class NodeResponder {
public:
    explicit NodeResponder(const std::vector<std::pair<const char*, std::string>>& boxes) : group_("225.1.0.0", 3333) {
        for (auto& b : boxes) boxes_.push_back({std::unique_ptr<box::testing::UdpPeer>(new box::testing::UdpPeer(b.first, 0)), b.second});
        thread_ = std::thread([this] {
            std::string q;
            sockaddr_in from{};
            while (!stop_) {
                if (!group_.Recv(&q, &from, 50)) continue;
                ++queries_;
                char ip[INET_ADDRSTRLEN];
                inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
                for (auto& b : boxes_) {
                    std::string answer = b.second.empty() ? std::string(20, 'x') : std::string(40, 'n') + "type=" + b.second;
                    b.first->SendTo(ip, ntohs(from.sin_port), answer);
                }
            }
        });
    }
    ~NodeResponder() {
        stop_ = true;
        thread_.join();
    }
    int queries() const { return queries_; }

private:
    box::testing::UdpPeer group_;
    std::vector<std::pair<std::unique_ptr<box::testing::UdpPeer>, std::string>> boxes_;
    std::atomic<bool> stop_{false};
    std::atomic<int> queries_{0};
    std::thread thread_;
};

// Records every pause of the code under test, and keeps real time.
class PauseClock : public box::Clock {
public:
    int64_t NowMs() override { return box::SystemClock().NowMs(); }
    void SleepMs(int64_t ms) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pauses_.push_back(ms);
        }
        if (ms < 200) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    std::vector<int64_t> Pauses() {
        std::lock_guard<std::mutex> lock(mutex_);
        return pauses_;
    }

private:
    std::mutex mutex_;
    std::vector<int64_t> pauses_;
};

class ExtenderTest : public SeatFixture {
protected:
    void SetUp() override {
        SeatFixture::SetUp();
        g_shell.gSysEthUser = "eth0";
        box::SetInterfaceName("eth0", "lo");
        platform::ClearRegisters();
        box::SetClock(&clock_);
    }
    void TearDown() override {
        g_compositor.is_finishthd = 1;
        EXPECT_TRUE(WaitSeatThreads(10000));
        delete g_seat.ast;
        g_seat.ast = nullptr;
        g_compositor.is_finishthd = 0;
        box::SetClock(nullptr);
        SeatFixture::TearDown();
    }
    std::vector<uint8_t> Serial(PtyLine& line, size_t count) { return line.ReadExactly(count, 20000); }

    PauseClock clock_;
};

TEST_F(ExtenderTest, ExtenderIdsOfAddresses) {
    g_seat.ast = new ast_telnet();
    const std::pair<const char*, int> cases[] = {{"192.168.3.25", 325}, {"127.0.3.25", 325}, {"10.1.2.3", 23},
                                                 {"192.168.10.200", 200}, {"1.2.3", 0}, {"", 0}};
    for (const auto& c : cases) EXPECT_EQ(c.second, g_seat.ast->get_ast_id(c.first)) << c.first;
}

// The controller belongs to the seat's start and stop, not to its state:
// a reset of the seat keeps it, so nothing loses or leaks it.
TEST_F(ExtenderTest, TheSeatsResetKeepsTheExtenderController) {
    g_seat.ast = new ast_telnet();
    ast_telnet* const made = g_seat.ast;
    g_seat.local_kvm.ast_output = true;
    g_seat.Reset();
    EXPECT_EQ(made, g_seat.ast);
    EXPECT_FALSE(g_seat.local_kvm.ast_output);
    EXPECT_EQ(325, g_seat.ast->get_ast_id("127.0.3.25"));
}

TEST_F(ExtenderTest, NodeQueryFindsOutputsAndInputs) {
    NodeResponder nodes({{"127.0.3.25", "client"}, {"127.0.3.26", "gateway"}, {"127.0.3.27", ""}});
    g_seat.ast = new ast_telnet();
    ASSERT_EQ(1, g_seat.ast->node_list());
    EXPECT_EQ(1, g_seat.ast->out_count);
    EXPECT_EQ(1, g_seat.ast->in_count);
    EXPECT_EQ(1, g_seat.ast->is_output_online("127.0.3.25"));
    EXPECT_EQ(0, g_seat.ast->is_output_online("127.0.3.27")) << "a short answer is no box";
    EXPECT_EQ(1, g_seat.ast->is_input_online("127.0.3.26"));
    EXPECT_EQ(0, g_seat.ast->is_input_online("127.0.3.25"));
}

TEST_F(ExtenderTest, LoginAndShellCommandsAreByteExact) {
    ShellServer shell("127.0.3.25", "box login: ");
    ASSERT_TRUE(shell.ok());
    g_seat.ast = new ast_telnet();
    ASSERT_EQ(1, g_seat.ast->login_ast("127.0.3.25"));
    EXPECT_EQ(1, g_seat.ast->get_is_connect());
    g_seat.ast->connect_ast_input("127.0.3.40");
    g_seat.ast->tftp_background("127.0.0.1", "kvm_back.jpg");
    g_seat.ast->mv_file("kvm_back.jpg", "/share/");
    g_seat.ast->set_default_picture("kvm_back.jpg");
    g_seat.ast->reconnect();
    g_seat.ast->stop_ast_output();
    g_seat.ast->reset_ch_on();
    g_seat.ast->save_astparam();
    g_seat.ast->set_osd_size(1920, 1080, 60);
    g_seat.ast->set_txt_osd("hi");
    g_seat.ast->close_txt_osd();
    g_seat.ast->set_osd_position(1, 2, 3);
    const std::string all =
        "root \ne e_reconnect::340\ntftp -v 127.0.0.1 -c get kvm_back.jpg \nmv kvm_back.jpg /share/ \n"
        "e e_gui_show_picture::kvm_back.jpg \ne e_reconnect\ne e_stop_link \nastparam s reset_ch_on_boot n\n"
        "astparam save\nui_default_res 1920x1080@60\nosd_on.sh \"hi\"\nosd_off.sh 0\nosd_position.sh 1 2 3\n";
    ASSERT_TRUE(shell.WaitFor("osd_position.sh 1 2 3\n"));
    EXPECT_EQ(all, shell.Bytes());
}

TEST_F(ExtenderTest, SilentOrMissingShellsEndTheLoginInTime) {
    ShellServer silent("127.0.3.28", nullptr);
    ASSERT_TRUE(silent.ok());
    g_seat.ast = new ast_telnet();
    EXPECT_EQ(0, g_seat.ast->login_ast("127.0.3.28")) << "no prompt: no login, and no hang";
    EXPECT_EQ(0, g_seat.ast->get_is_connect());
    delete g_seat.ast;
    g_seat.ast = new ast_telnet();
    EXPECT_EQ(0, g_seat.ast->login_ast("127.0.3.29")) << "nobody listens";
    // Sends without a link only report it.
    EXPECT_EQ(1, g_seat.ast->connect_id());
    g_seat.local_kvm.ast_output_ip = "127.0.3.30";
    EXPECT_EQ(0, astCmd()) << "an output box that never answers the query is given up";
}

class SwitchTest : public ExtenderTest {
protected:
    void SetUp() override {
        ExtenderTest::SetUp();
        line_.reset(new PtyLine("/dev/ttyAMA1"));
        ASSERT_TRUE(line_->ok());
        g_seat.ast = new ast_telnet();
        ASSERT_EQ(1, g_seat.ast->open_hdmi_port("com1"));
        ASSERT_EQ(1, g_seat.ast->set_opt(115200, 8, 1, 'N', 3, 10));
    }
    void Switch(bool to) {
        ASSERT_EQ(1, astSwitch(to));
        // Only the test's own seat threads run here.
        ASSERT_TRUE(WaitSeatThreads(20000));
    }
    std::unique_ptr<PtyLine> line_;
};

TEST_F(SwitchTest, LineSettingsAre115200EightNoneOneRaw) {
    termios t{};
    ASSERT_TRUE(line_->Requested(&t));
    EXPECT_EQ(115200, platform::testing::BaudOfSpeed(cfgetospeed(&t)));
    EXPECT_EQ(static_cast<tcflag_t>(CS8), t.c_cflag & CSIZE);
    EXPECT_EQ(0u, t.c_cflag & (PARENB | CSTOPB));
    EXPECT_NE(0u, t.c_cflag & CREAD);
    EXPECT_EQ(0u, t.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_EQ(0u, t.c_oflag & OPOST);
    EXPECT_EQ(3, t.c_cc[VTIME]);
    EXPECT_EQ(10, t.c_cc[VMIN]);
    EXPECT_EQ(0, g_seat.ast->open_hdmi_port("com9"));
}

TEST_F(SwitchTest, SwitchBytesPausesAndGpio) {
    struct Case {
        const char* what;
        SIZE_S output;
        bool to_extender;
        std::vector<uint8_t> bytes;
        int64_t pause;
        unsigned gpio_bit;
    } cases[] = {
        {"processor picture at 1080p", {1920, 1080}, false, {0xC0, 0x30, 0xC0, 0x31, 0x0B, 0x01}, 20, 0x10},
        {"processor picture at 2160p", {3840, 2160}, false, {0xC0, 0x30, 0xC0, 0x31, 0x10, 0x01}, 70, 0x10},
        {"extender picture at 1080p", {1920, 1080}, true, {0xC0, 0x30, 0xC0, 0x31, 0x0B, 0x00}, 20, 0},
        {"another output size", {1280, 720}, false, {0xC0, 0x30, 0xC0, 0x31, 0x36, 0x01}, 20, 0x10},
    };
    g_seat.local_kvm.ast_link = "340";
    g_seat.local_kvm.cell_online[0][0] = 1;
    g_seat.local_kvm.cell_input_size[0][0].w = 1920;
    g_seat.local_kvm.cell_input_size[0][0].h = 1080;
    ASSERT_EQ(1, initSwitch());
    EXPECT_EQ(kSwitchGpioBit, platform::PeekRegister(kSwitchGpioDir) & kSwitchGpioBit);
    for (const Case& c : cases) {
        g_shell.gVoSize = c.output;
        platform::PresetRegister(kSwitchGpioData, c.gpio_bit ? 0x0F : 0xFF);
        const size_t before = clock_.Pauses().size();
        Switch(c.to_extender);
        EXPECT_EQ(c.bytes, Serial(*line_, c.bytes.size())) << c.what;
        const auto pauses = clock_.Pauses();
        ASSERT_EQ(before + 1, pauses.size()) << c.what;
        EXPECT_EQ(c.pause, pauses.back()) << c.what;
        EXPECT_EQ(((c.gpio_bit ? 0x0Fu : 0xFFu) & ~kSwitchGpioBit) | c.gpio_bit, platform::PeekRegister(kSwitchGpioData))
            << c.what;
        EXPECT_EQ(c.to_extender, g_seat.is_in_ast.load() != 0) << c.what;
        EXPECT_EQ(1, g_seat.ast_init.load()) << c.what;
    }
    bool traced = false;
    for (const auto& a : platform::RegisterTrace()) traced |= a.op == 'W' && a.addr == kSwitchGpioData;
    EXPECT_TRUE(traced);

    ASSERT_EQ(1, g_seat.ast->set_hdmi(0));
    EXPECT_EQ((std::vector<uint8_t>{0xC0, 0x4F, 0x01}), Serial(*line_, 3));
    ASSERT_EQ(1, g_seat.ast->set_hdmi(1));
    EXPECT_EQ((std::vector<uint8_t>{0xC0, 0x4F, 0x00}), Serial(*line_, 3));
}

TEST_F(SwitchTest, NoKnownInputSizeWritesNothing) {
    g_shell.gVoSize = SIZE_S{1920, 1080};
    g_seat.local_kvm.ast_link = "340";
    g_seat.local_kvm.cell_online[0][0] = 1;  // online, but no size yet
    g_seat.is_in_ast = 0;
    Switch(true);
    g_seat.local_kvm.ast_link = "0.0.0.0";  // no link at all
    g_seat.local_kvm.cell_input_size[0][0].w = 1920;
    g_seat.local_kvm.cell_input_size[0][0].h = 1080;
    Switch(true);
    EXPECT_TRUE(line_->Read(16, 300).empty());
    EXPECT_EQ(0, g_seat.is_in_ast.load());
    EXPECT_EQ(0, g_seat.is_in_switch.load());
}

// A link requested before the switch waits for the display loop to let the
// extender settle, then switches.
TEST_F(SwitchTest, PendingLinkIsSentAndSettlesFirst) {
    ShellServer shell("127.0.3.25", "box login: ");
    ASSERT_EQ(1, g_seat.ast->login_ast("127.0.3.25"));
    g_shell.gVoSize = SIZE_S{1920, 1080};
    g_seat.local_kvm.ast_link = "340";
    g_seat.local_kvm.cell_online[0][0] = 1;
    g_seat.local_kvm.cell_input_size[0][0].w = 1280;
    g_seat.local_kvm.cell_input_size[0][0].h = 720;
    g_seat.ast->set_connect_id("127.0.3.40");
    g_seat.is_connect = 1;
    ASSERT_EQ(1, astSwitch(true));
    ASSERT_TRUE(shell.WaitFor("e e_reconnect::340\n"));
    EXPECT_EQ(0, astSwitch(true)) << "a switch to the extender is refused while one runs";
    EXPECT_TRUE(line_->Read(16, 300).empty());
    g_seat.is_delay = 0;  // what the display loop does 150 frames after the link
    EXPECT_EQ((std::vector<uint8_t>{0xC0, 0x30, 0xC0, 0x31, 0x0B, 0x00}), Serial(*line_, 6));
    ASSERT_TRUE(WaitSeatThreads(20000));
    EXPECT_EQ(1, g_seat.is_in_ast.load());
}

// The seat's start: release texts to every seat box and input box, the
// extender server's announcement and the extender output's dialogue.
class StartUpTest : public ExtenderTest {
protected:
    void SetUp() override {
        ExtenderTest::SetUp();
        g_shell.gVoSize = SIZE_S{1920, 1080};
        g_seatScreen.kvm_hold = 0;
        auto config = Singleton<SoftwareConfig>::instance();
        config->SetConfig(SoftwareConfig::kEth0Ip, std::string("127.0.0.1"));
        config->SetConfig(SoftwareConfig::kASPSvIp, std::string("127.0.0.20"));
        config->SetConfig(SoftwareConfig::kSdvoeEnable, 0);
        WriteKvm(Crlf({"Local{", "Scale=1x2", "NodeIP=0,0,127.0.0.1", "NodeIP=0,1,127.0.0.2", "UserList=0,1", "}",
                       "InNodes{", "127.0.0.4-0,u4,s4,224.1.1.4:5004", "127.0.0.5-1,u5,s5,224.1.1.5:5005", "}",
                       "KVM{", "Scale=1x2", "NodeIP=0,0,127.0.0.1", "NodeIP=0,1,127.0.0.2", "}", "User{",
                       "Name=alice", "}", "User{", "Name=bob", "}"}));
    }
    void TearDown() override {
        auto config = Singleton<SoftwareConfig>::instance();
        config->SetConfig(SoftwareConfig::kSdvoeEnable, 0);
        config->SetConfig(SoftwareConfig::kASPSvIp, std::string(""));
        ExtenderTest::TearDown();
    }
};

TEST_F(StartUpTest, ReleaseTextsReachEveryPeerInOrder) {
    PeerNet net({"127.0.0.1:41236", "127.0.0.2:41237", "127.0.0.2:41238", "127.0.0.4:41302", "127.0.0.5:41302",
                 "127.0.0.20:51235"});
    ASSERT_TRUE(KvmSeatStartUp(&sock_));
    auto got = net.Take(300);
    const std::vector<std::string> released = {"disconnect|127.0.0.1-0|0", "disconnect|127.0.0.1-1|0",
                                               "disconnect|127.0.0.2-0|0", "disconnect|127.0.0.2-1|0"};
    EXPECT_EQ((std::vector<std::string>{"PREVIEWQUIT", "OSDQUIT", "KVMQUIT"}), got["127.0.0.1:41236"]);
    EXPECT_EQ((std::vector<std::string>{"QUITMODE3", "LockState=1,-1"}), got["127.0.0.2:41237"]);
    EXPECT_EQ((std::vector<std::string>{"ESC"}), got["127.0.0.2:41238"]);
    EXPECT_EQ(released, got["127.0.0.4:41302"]);
    EXPECT_EQ(released, got["127.0.0.5:41302"]);
    EXPECT_EQ(0u, got.count("127.0.0.20:51235"));
    EXPECT_EQ(1, g_seat.lock_state.load());
    EXPECT_STREQ("127.0.0.1", g_seat.real_master);
    // The login box centred on the seat screen (640 x 360 here).
    EXPECT_EQ(320 - 160, g_seat.login_rect.s32X);
    EXPECT_EQ(180 - 94, g_seat.login_rect.s32Y);
    EXPECT_EQ(496, g_seat.push_list[3].rect.s32Y);
    EXPECT_EQ(640 - 220 - 20, g_seat.local_kvm.apply_rect.s32X);
    EXPECT_EQ(220 + 52, g_seat.local_kvm.call_rect.s32Y);
    EXPECT_EQ(nullptr, g_seat.ast) << "no extender output, no extender server";
}

TEST_F(StartUpTest, ExtenderServerIsToldTheSeatStarts) {
    PtyLine line("/dev/ttyAMA1");
    Singleton<SoftwareConfig>::instance()->SetConfig(SoftwareConfig::kSdvoeEnable, 1);
    PeerNet net({"127.0.0.20:51235"});
    ASSERT_TRUE(KvmSeatStartUp(&sock_));
    auto got = net.Take(300);
    EXPECT_EQ((std::vector<std::string>{"EnterOSD,127.0.0.1"}), got["127.0.0.20:51235"]);
    EXPECT_EQ((std::vector<uint8_t>{'A'}), line.ReadExactly(1, 20000));
    termios t{};
    ASSERT_TRUE(line.Requested(&t));
    EXPECT_EQ(115200, platform::testing::BaudOfSpeed(cfgetospeed(&t)));
}

TEST_F(StartUpTest, ExtenderOutputDialogue) {
    PtyLine line("/dev/ttyAMA1");
    ShellServer shell("127.0.3.25", "box login: ");
    NodeResponder nodes({{"127.0.3.25", std::string("client")}});
    WriteAst(Crlf({"AST_INPUT{", "127.0.0.5,in5,127.0.3.40", "}", "AST_OUTPUT{", "127.0.0.1,127.0.3.25", "}"}));
    ASSERT_TRUE(KvmSeatStartUp(&sock_));
    const std::string dialogue =
        "root \ntftp -v 127.0.0.1 -c get kvm_back.jpg \nmv kvm_back.jpg /share/ \n"
        "e e_gui_show_picture::kvm_back.jpg \ne e_reconnect::340\n";
    ASSERT_TRUE(shell.WaitFor("e e_reconnect::340\n"));
    EXPECT_EQ(dialogue, shell.Bytes());
    EXPECT_EQ((std::vector<uint8_t>{0xC0, 0x4F, 0x01, 0xC0, 0x30, 0xC0, 0x31, 0x0B, 0x01}), line.ReadExactly(9, 20000));
    EXPECT_EQ(kSwitchGpioBit, platform::PeekRegister(kSwitchGpioDir) & kSwitchGpioBit);
    const auto pauses = clock_.Pauses();
    EXPECT_EQ(2000, pauses.at(0));
    ASSERT_NE(nullptr, g_seat.ast);
    EXPECT_EQ(1, g_seat.ast->get_is_connect());
}

TEST_F(StartUpTest, AstOutputForAnotherBoxStartsNothing) {
    ShellServer shell("127.0.3.25", "box login: ");
    WriteAst(Crlf({"AST_OUTPUT{", "127.0.0.2,127.0.3.25", "}"}));
    ASSERT_TRUE(KvmSeatStartUp(&sock_));
    EXPECT_EQ(nullptr, g_seat.ast);
    EXPECT_FALSE(shell.WaitFor("root", 500));
}

TEST_F(StartUpTest, NoSeatEndsTheReceiver) {
    WriteKvm(Crlf({"Local{", "Scale=1x2", "}"}));
    EXPECT_FALSE(KvmSeatStartUp(&sock_));
    g_shell.gVoSize = SIZE_S{1280, 720};
    EXPECT_FALSE(KvmSeatStartUp(&sock_)) << "no seat at this output size";
}


// "AST:" on a box whose extender output is logged in: the link to the own
// cell's new input extender is taken and goes out with the next switch to
// the extender picture; "AST:0" ends it.
class AstLinkTest : public SeatReceiverTest {
protected:
    void SetUp() override {
        SeatReceiverTest::SetUp();
        // The receiver's start-up goes on after the right listener runs and
        // brings up an extender output it finds set: the case sets its own
        // only once the receiver takes datagrams, after the start-up.
        SendAndSettle(kSeat2, "ACK:1");
    }
};

TEST_F(AstLinkTest, LinkFollowsTheOwnCellsSource) {
    ShellServer shell("127.0.3.25", "box login: ");
    ASSERT_TRUE(shell.ok());
    {
        std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
        g_seat.ast = new ast_telnet();
        g_seat.local_kvm.ast_output = true;
        g_seat.local_kvm.cell_source[0][0] = "127.0.0.50-0";
    }
    ASSERT_EQ(1, g_seat.ast->login_ast("127.0.3.25"));
    SendAndSettle(kOther, "AST:127.0.3.40");
    EXPECT_EQ("127.0.3.40", g_seat.local_kvm.ast_link);
    EXPECT_EQ(1, g_seat.is_connect.load());
    EXPECT_EQ(0, g_seat.local_kvm.cell_online[0][0].load());
    ASSERT_EQ(1, astSwitch(true));
    EXPECT_TRUE(shell.WaitFor("e e_reconnect::340\n"));
    // The switch thread lowers the request after its link went out.
    EXPECT_TRUE(WaitFor([] { return g_seat.is_connect == 0; }));
    g_seat.is_delay = 0;  // the display loop, 150 frames on
    // The new source's size is not known yet: the picture stays.
    EXPECT_TRUE(WaitFor([] { return g_seat.is_in_switch == 0; }));
    EXPECT_EQ(0, g_seat.is_in_ast.load());
    SendAndSettle(kOther, "AST:0");
    EXPECT_EQ("0.0.0.0", g_seat.local_kvm.ast_link);
}

}  // namespace
}  // namespace kvmtest
