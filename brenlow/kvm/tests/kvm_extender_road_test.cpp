// A seat box whose monitor hangs behind the HDMI switch of an extender
// output: the OSD is shown in the processor's picture and, when it goes,
// the extender's picture comes back for a source with an extender. The
// switch's serial line is a pseudo-terminal; the extender server a
// datagram peer.

#include <algorithm>

#include "kvm/ast_telnet.h"
#include "kvm/kvm_switch.h"
#include "kvm/tests/kvm_receiver_fixture.h"
#include "sim_registers.h"
#include "testing/pty_line.h"

namespace kvmtest {
namespace {

using platform::testing::PtyLine;

constexpr const char* kAstServer = "127.0.0.40";

const std::vector<uint8_t> kToProcessor = {0xC0, 0x30, 0xC0, 0x31, 0x0B, 0x01};
const std::vector<uint8_t> kToExtender = {0xC0, 0x30, 0xC0, 0x31, 0x0B, 0x00};

class ExtenderRoadTest : public SeatReceiverTest {
protected:
    void SetUp() override {
        SeatReceiverTest::SetUp();
        // The receiver still goes through its start-up after the right
        // listener runs, and takes datagrams only once it is over: the
        // extender output is set up only then, or the start-up would bring
        // the extender up as well and leave its bytes on the switch's line.
        SendAndSettle(kSeat2, "ACK:1");
        platform::ClearRegisters();
        line_.reset(new PtyLine("/dev/ttyAMA1"));
        ASSERT_TRUE(line_->ok());
        Listen(kAstServer, 51235);
        Listen(kInput, 12345);
        {
            std::lock_guard<std::mutex> server(g_shell.ast_server_mutex);
            g_shell.ast_server_ip = kAstServer;
            g_shell.ast_server_port = 51235;
        }
        {
            std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
            // The extender object as the seat's start-up leaves it for a box
            // with an extender output: its switch line open.
            g_seat.ast = new ast_telnet();
            ASSERT_EQ(1, g_seat.ast->open_hdmi_port("com1"));
            ASSERT_EQ(1, g_seat.ast->set_opt(115200, 8, 1, 'N', 3, 10));
            g_seat.local_kvm.ast_output = true;
            g_seat.local_kvm.ast_output_ip = "127.0.3.25";
        }
        // Nobody logged in, the seat open.
        SendAndSettle(kOther, "LockState=0,-1");
        DrainAll();
    }
    void TearDown() override {
        g_shell.gEnableSdvoe = 0;
        SeatReceiverTest::TearDown();
        line_.reset();
    }

    // The own cell shows an input behind an extender whose picture is live.
    void OwnSourceOnExtender(bool has_ast) {
        std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
        g_seat.local_kvm.cell_source[0][0] = "127.0.0.50-0";
        g_seat.local_kvm.cell_ast[0][0] = has_ast ? 1 : 0;
        g_seat.local_kvm.ast_link = "127.0.3.40";
        g_seat.local_kvm.cell_online[0][0] = 1;
        g_seat.local_kvm.cell_input_size[0][0].w = 1920;
        g_seat.local_kvm.cell_input_size[0][0].h = 1080;
    }
    std::vector<uint8_t> Serial(size_t count) { return line_->ReadExactly(count, 20000); }
    // Nothing more on the line for a short while.
    bool LineQuiet() { return line_->Read(16, 300).empty(); }
    bool SwitchedTo(bool extender) {
        return WaitFor([extender] { return g_seat.is_in_switch == 0 && (g_seat.is_in_ast != 0) == extender; });
    }

    std::unique_ptr<PtyLine> line_;
};

TEST_F(ExtenderRoadTest, OsdOpenAndCloseSwitchThePicture) {
    struct Road {
        const char* what;
        bool in_ast;                     // the extender picture is up before
        bool has_ast;                    // the own cell's source has an extender
        std::function<void()> go;        // what the seat is sent
        std::vector<uint8_t> bytes;      // on the switch's line
        bool key_thread;                 // the OSD key thread opens an OSD
    };
    const Road roads[] = {
        {"mode start over the extender picture", true, false, [this] { Send(kHere, "KVMSTART"); }, kToProcessor, true},
        {"mode start over the processor picture", false, false, [this] { Send(kHere, "KVMSTART"); }, {}, true},
        {"escape hotkey back to a source with an extender", false, true, [this] { Send(kHere, "OSDQUIT"); },
         kToExtender, false},
        {"escape hotkey with the extender picture up", true, true, [this] { Send(kHere, "OSDQUIT"); }, {}, false},
        {"escape hotkey to a source without an extender", false, false, [this] { Send(kHere, "OSDQUIT"); }, {},
         false},
        {"request mode entered from KVM mode", true, false, [this] { Send(kOther, "ENTERMODE3"); }, kToProcessor,
         false},
        {"request mode left to KVM mode", false, true,
         [this] {
             SendAndSettle(kOther, "ENTERMODE3");
             Send(kOther, "QUITMODE3");
         },
         kToExtender, false},
        {"request mode left, a source without an extender", false, false,
         [this] {
             SendAndSettle(kOther, "ENTERMODE3");
             Send(kOther, "QUITMODE3");
         },
         {}, false},
    };
    for (const Road& r : roads) {
        SCOPED_TRACE(r.what);
        OwnSourceOnExtender(r.has_ast);
        g_seat.is_in_ast = r.in_ast ? 1 : 0;
        r.go();
        if (!r.bytes.empty()) {
            EXPECT_EQ(r.bytes, Serial(r.bytes.size()));
            EXPECT_TRUE(SwitchedTo(r.bytes.back() == 0x00));
        }
        SendAndSettle(kOther, "MOUSEOUT");
        // The key thread shows its OSD once it is running: close it only
        // then, or it would come up during the next road.
        if (r.key_thread) {
            ASSERT_TRUE(WaitFor([] { return g_seatScreen.kvm_osd_mode == 1; }));
        }
        ASSERT_TRUE(WaitFor([] { return g_seat.is_in_switch == 0; }));
        EXPECT_TRUE(LineQuiet());
        // Each road starts in KVM mode: whatever OSD it opened is closed
        // again, towards a source without an extender.
        g_seat.local_kvm.cell_ast[0][0] = 0;
        if (g_seat.ui_mode == 3) SendAndSettle(kOther, "QUITMODE3");
        if (g_seatScreen.kvm_osd_mode != 0) {
            ASSERT_TRUE(From(kHere).SendTo(kHere, 41238, "ESC"));
            ASSERT_TRUE(WaitFor([] { return g_seatScreen.kvm_osd_mode == 0; }));
        }
        ASSERT_TRUE(WaitFor([] { return g_seat.is_in_switch == 0; }));
        EXPECT_TRUE(LineQuiet());
        // The key thread, its preview tiles and any switch thread are gone
        // before the next road starts one of its own.
        ASSERT_TRUE(WaitFor([] { return KvmLiveThreads() == 2; }));
        DrainAll();
    }
}

TEST_F(ExtenderRoadTest, RefusedModeStartStillShowsTheProcessorPicture) {
    SendAndSettle(kOther, "LockState=0,0");
    g_seat.local_kvm.kvm_count = 0;
    g_seat.in_group_num = 0;
    g_seat.is_in_ast = 1;
    DrainAll();
    SendAndSettle(kOther, "OSDSTART");
    EXPECT_EQ(Drain(kOther, 41236), (std::vector<std::string>{"PREVIEWQUIT", "OSDQUIT", "KVMQUIT"}));
    EXPECT_EQ(kToProcessor, Serial(kToProcessor.size()));
    EXPECT_TRUE(SwitchedTo(false));
    EXPECT_EQ(g_seatScreen.kvm_osd_mode, 0);
}

// With the extender server on, the OSD key thread marks its start and its
// end by ESC with an "A" on the switch's line, beside the server's lists;
// the end by ESC then brings the extender picture back.
TEST_F(ExtenderRoadTest, OsdKeyThreadMarksTheLineAndTellsTheServer) {
    g_shell.gEnableSdvoe = 1;
    OwnSourceOnExtender(true);
    SendAndSettle(kOther, "Refresh,127.0.0.50-0,127.0.0.51-0");
    g_seat.local_kvm.cell_ast[0][0] = 1;
    g_seat.is_in_ast = 0;
    Send(kHere, "KVMSTART");
    EXPECT_EQ((std::vector<uint8_t>{'A'}), Serial(1));
    EXPECT_TRUE(Expect(kAstServer, 51235, "EnterOSD,127.0.0.11,127.0.0.12"));
    ASSERT_TRUE(WaitFor([] { return g_seatScreen.kvm_osd_mode == 1 && KvmLiveThreads() >= 3; }));
    EXPECT_TRUE(LineQuiet());

    ASSERT_TRUE(From(kOther).SendTo(kHere, 41238, "ESC"));
    std::vector<uint8_t> want = {'A'};
    want.insert(want.end(), kToExtender.begin(), kToExtender.end());
    EXPECT_EQ(want, Serial(want.size()));
    EXPECT_TRUE(Expect(kAstServer, 51235, "Connect,127.0.0.11|127.0.0.50-0,127.0.0.12|127.0.0.51-0"));
    EXPECT_TRUE(SwitchedTo(true));
    EXPECT_TRUE(WaitFor([] { return g_seatScreen.kvm_osd_mode == 0 && KvmLiveThreads() == 2; }));
}

// A double click on a preview tile puts that source on the own cell and
// leaves the OSD: back to the extender picture.
TEST_F(ExtenderRoadTest, DoubleClickOnATileLeavesToTheExtender) {
    SendAndSettle(kOther, "LockState=0,0");
    SendAndSettle(kOther, "MOUSEIN");
    Send(kHere, "OSDSTART");
    // The OSD is shown before its tiles are placed: the click needs them.
    ASSERT_TRUE(WaitFor([] { return g_seatScreen.kvm_osd_mode == 1 && g_seat.ui_mode == 0 && g_seat.jpeg_info[0].w != 0; }));
    {
        std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
        // The tile's input sits behind an input extender.
        g_seat.in_signals[0].has_ast = true;
        g_seat.in_signals[0].ast_id = "127.0.3.40";
    }
    OwnSourceOnExtender(false);
    g_seat.is_in_ast = 0;
    // The switch waits for the extender to settle (the display loop's
    // count) while the new source's link and size come in.
    g_seat.is_delay = 1;
    SendAndSettle(kOther, "MOUSE:100,60,4");
    EXPECT_TRUE(Expect(kHere, 41234, "{SetWindows;100;127.0.0.50-0,rtsp://127.0.0.50/0,0,0,1920,1080}"));
    SendAndSettle(kOther, "MOUSEOUT");
    // The switch runs in a thread of its own, which may start late.
    EXPECT_TRUE(WaitFor([] { return g_seat.is_in_switch == 1; }));
    EXPECT_TRUE(LineQuiet());
    OwnSourceOnExtender(true);
    g_seat.is_delay = 0;
    EXPECT_EQ(kToExtender, Serial(kToExtender.size()));
    EXPECT_TRUE(SwitchedTo(true));
    EXPECT_EQ(g_seatScreen.kvm_osd_mode, 0);
}

// "AST:" names the input extender of the own cell's new source; while the
// extender output is not logged in nothing is linked, but the cell waits
// for its new source's size either way.
TEST_F(ExtenderRoadTest, LinkWithoutAShellLinksNothing) {
    OwnSourceOnExtender(true);
    const struct {
        const char* from;
        const char* text;
        std::string link;
        bool asked;
    } rows[] = {
        {kStranger, "AST:127.0.3.41", "127.0.3.40", false},
        {kOther, "AST:127.0.3.40", "127.0.3.40", false},  // the link there already
        {kOther, "AST:127.0.3.41", "127.0.3.40", true},
        {kOther, "AST:0", "127.0.3.40", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        g_seat.local_kvm.cell_online[0][0] = 1;
        g_seat.local_kvm.cell_input_size[0][0].w = 1920;
        SendAndSettle(r.from, r.text);
        EXPECT_EQ(r.link, g_seat.local_kvm.ast_link);
        EXPECT_EQ(0, g_seat.is_connect.load());
        if (r.asked) {
            EXPECT_TRUE(Expect(kInput, 12345,
                               "{\"Type\":\"Fast\",\"Function\":\"SEQ\",\"Value\":[\"kChn0_VI_W\",\"kChn0_VI_H\"]}"));
            EXPECT_EQ(0, g_seat.local_kvm.cell_online[0][0].load());
            EXPECT_EQ(0, g_seat.local_kvm.cell_input_size[0][0].w.load());
        } else {
            EXPECT_TRUE(Drain(kInput, 12345, 300, 300).empty());
            EXPECT_EQ(1, g_seat.local_kvm.cell_online[0][0].load());
        }
    }
}

}  // namespace
}  // namespace kvmtest
