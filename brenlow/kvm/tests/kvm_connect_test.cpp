// Source connection on the seat grid: the datagrams each party gets for a
// source, a multi-view and every special value, caught by peers on loopback.

#include <functional>

#include "kvm/kvm.h"
#include "kvm/kvm_connect.h"
#include "kvm/tests/kvm_seat_fixture.h"

namespace kvmtest {
namespace {

typedef std::map<std::string, std::vector<std::string>> Traffic;

const char* const kSeat[] = {"127.0.0.1:41234", "127.0.0.1:41236", "127.0.0.1:41237", "127.0.0.2:41234",
                             "127.0.0.2:41236", "127.0.0.2:41237", "127.0.0.4:41302", "127.0.0.5:41302",
                             "224.168.1.1:41302"};

std::string SeatFile(const char* secondBox) {
    return "Local{\r\nScale=1x2\r\nNodeIP=0,0,127.0.0.1\r\nNodeIP=0,1," + std::string(secondBox) +
           "\r\n}\r\n" +
           Crlf({"InNodes{", "127.0.0.4-0,rtsp://127.0.0.4/0,rtsp://127.0.0.4/1,224.1.1.4:5004",
                 "127.0.0.5-0,udp://224.2.2.5:6000,udp://224.2.2.5:6002,224.1.1.5:5005", "}", "MultiInNodes{",
                 "1,127.0.0.5-0|127.0.0.4-0", "}", "KVM{", "Scale=1x2", "NodeIP=0,0,127.0.0.1", "}"});
}

const std::string kWin4 = "{SetWindows;100;127.0.0.4-0,rtsp://127.0.0.4/0,0,0,640,360}";
const std::string kWin5 = "{SetWindows;100;127.0.0.5-0,udp://224.2.2.5:6000,0,0,640,360}";
const std::string kAud4 = "{SetAudios;100;0|rtsp://127.0.0.4/0}";
const std::string kAud5 = "{SetAudios;100;0|udp://224.2.2.5:6000}";
const std::string kNoAud = "{SetAudios;100}";
const std::string kClear = "{SetWindows;100}";
const std::vector<std::string> kReleaseBoth = {"disconnect|127.0.0.1-0|0", "disconnect|127.0.0.2-0|0"};

class KvmConnectTest : public SeatFixture {
protected:
    void SetUp() override {
        SeatFixture::SetUp();
        strcpy(g_seat.real_master, "127.0.0.1");
    }
    void Seat(const char* secondBox = "127.0.0.2") {
        WriteKvm(SeatFile(secondBox));
        GetAllFromConfig();
        g_seat.sel_user = 0;
        g_seat.local_kvm.user_level = 3;
    }
    void Show(const char* a, const char* b) {
        g_seat.local_kvm.cell_source[0][0] = a;
        g_seat.local_kvm.cell_source[0][1] = b;
    }
};

std::string Dump(const Traffic& t) {
    std::string s;
    for (const auto& p : t)
        for (const auto& d : p.second) s += "  " + p.first + "  " + d + "\n";
    return s;
}

TEST_F(KvmConnectTest, EachCaseSendsExactlyItsDatagrams) {
    auto details = [](const char* a, const char* b) {
        return std::vector<std::string>{std::string("details&127.0.0.1#0,0,") + a,
                                        std::string("details&127.0.0.2#0,0,") + b};
    };
    struct Case {
        const char* what;
        const char* cell00;
        const char* cell01;
        int src, row, col;
        Traffic expected;
        const char* after00;
        const char* after01;
    } cases[] = {
        {"a source on an empty cell", "0.0.0.0", "0.0.0.0", 0, 0, 1,
         {{"127.0.0.2:41234", {kWin4, kAud4}},
          {"127.0.0.1:41234", {kAud4}},
          {"224.168.1.1:41302", kReleaseBoth},
          {"127.0.0.1:41236", details("0.0.0.0", "127.0.0.4")},
          {"127.0.0.2:41236", details("0.0.0.0", "127.0.0.4")},
          {"127.0.0.4:41302", {"connect|127.0.0.2-0|127.0.0.1|3"}},
          {"127.0.0.1:41237", {"Refresh,0.0.0.0,127.0.0.4-0"}},
          {"127.0.0.2:41237", {"Refresh,0.0.0.0,127.0.0.4-0"}}},
         "0.0.0.0", "127.0.0.4-0"},
        {"a source shown elsewhere moves", "127.0.0.5-0", "127.0.0.4-0", 0, 0, 0,
         {{"127.0.0.1:41234", {kWin4, kAud4}},
          {"127.0.0.2:41234", {kClear, kAud4}},
          {"224.168.1.1:41302", kReleaseBoth},
          {"127.0.0.1:41236", details("127.0.0.4", "0.0.0.0")},
          {"127.0.0.2:41236", details("127.0.0.4", "0.0.0.0")},
          {"127.0.0.4:41302", {"connect|127.0.0.1-0|127.0.0.1|3"}},
          {"127.0.0.1:41237", {"Refresh,127.0.0.4-0,0.0.0.0"}},
          {"127.0.0.2:41237", {"Refresh,127.0.0.4-0,0.0.0.0"}}},
         "127.0.0.4-0", "0.0.0.0"},
        {"a multi-view fills the cells from the target on", "0.0.0.0", "0.0.0.0", kMultiBase + 0, 0, 0,
         {{"127.0.0.1:41234", {kWin5, kAud5}},
          {"127.0.0.2:41234", {kWin4, kAud5}},
          {"224.168.1.1:41302", kReleaseBoth},
          {"127.0.0.1:41236", details("127.0.0.5", "127.0.0.4")},
          {"127.0.0.2:41236", details("127.0.0.5", "127.0.0.4")},
          {"127.0.0.5:41302", {"connect|127.0.0.1-0|127.0.0.1|3"}},
          {"127.0.0.4:41302", {"connect|127.0.0.2-0|127.0.0.1|3"}},
          {"127.0.0.1:41237", {"Refresh,127.0.0.5-0,127.0.0.4-0"}},
          {"127.0.0.2:41237", {"Refresh,127.0.0.5-0,127.0.0.4-0"}}},
         "127.0.0.5-0", "127.0.0.4-0"},
        {"-1 clears every box and sends no refresh", "127.0.0.5-0", "127.0.0.4-0", kClearAll, 0, 0,
         {{"127.0.0.1:41234", {kClear, kNoAud}},
          {"127.0.0.2:41234", {kClear, kNoAud}},
          {"127.0.0.1:41237", {"AST:0"}},
          {"127.0.0.2:41237", {"AST:0"}},
          {"127.0.0.1:41236", details("0.0.0.0", "0.0.0.0")},
          {"127.0.0.2:41236", details("0.0.0.0", "0.0.0.0")},
          {"127.0.0.5:41302", {"disconnect|127.0.0.1-0|0"}},
          {"127.0.0.4:41302", {"disconnect|127.0.0.2-0|0"}}},
         "127.0.0.5-0", "127.0.0.4-0"},
        {"-2 keeps the windows and refreshes", "127.0.0.5-0", "0.0.0.0", kReleaseAll, 0, 0,
         {{"127.0.0.1:41236", {"details&127.0.0.1#0,0,0.0.0.0"}},
          {"127.0.0.2:41236", {"details&127.0.0.1#0,0,0.0.0.0"}},
          {"127.0.0.5:41302", {"disconnect|127.0.0.1-0|0"}},
          {"127.0.0.1:41237", {"Refresh,127.0.0.5-0,0.0.0.0"}},
          {"127.0.0.2:41237", {"Refresh,127.0.0.5-0,0.0.0.0"}}},
         "127.0.0.5-0", "0.0.0.0"},
        {"-3 clears the target cell", "127.0.0.5-0", "127.0.0.4-0", kClearCell, 0, 1,
         {{"127.0.0.2:41234", {kClear, kNoAud}},
          {"127.0.0.1:41234", {kNoAud}},
          {"127.0.0.2:41237", {"AST:0", "Refresh,127.0.0.5-0,127.0.0.4-0"}},
          {"127.0.0.4:41302", {"disconnect|127.0.0.2-0|0"}},
          {"127.0.0.2:41236", {"details&127.0.0.2#0,0,0.0.0.0"}},
          {"127.0.0.1:41237", {"Refresh,127.0.0.5-0,127.0.0.4-0"}}},
         "127.0.0.5-0", "127.0.0.4-0"},
        {"-4 keeps the target's window", "127.0.0.5-0", "127.0.0.4-0", kReleaseCell, 0, 1,
         {{"127.0.0.4:41302", {"disconnect|127.0.0.2-0|0"}},
          {"127.0.0.2:41236", {"details&127.0.0.2#0,0,0.0.0.0"}},
          {"127.0.0.1:41237", {"Refresh,127.0.0.5-0,127.0.0.4-0"}},
          {"127.0.0.2:41237", {"Refresh,127.0.0.5-0,127.0.0.4-0"}}},
         "127.0.0.5-0", "127.0.0.4-0"},
        {"-5 announces the grid again", "127.0.0.5-0", "0.0.0.0", kReannounce, 0, 0,
         {{"127.0.0.1:41234", {kWin5, kAud5}},
          {"127.0.0.2:41234", {kAud5}},
          {"224.168.1.1:41302", kReleaseBoth},
          {"127.0.0.1:41236", details("127.0.0.5", "0.0.0.0")},
          {"127.0.0.2:41236", details("127.0.0.5", "0.0.0.0")},
          {"127.0.0.5:41302", {"connect|127.0.0.1-0|127.0.0.1|3"}},
          {"127.0.0.1:41237", {"Refresh,127.0.0.5-0,0.0.0.0"}},
          {"127.0.0.2:41237", {"Refresh,127.0.0.5-0,0.0.0.0"}}},
         "127.0.0.5-0", "0.0.0.0"},
        {"-6 repeats the common announcements only", "0.0.0.0", "127.0.0.4-0", kAnnounceOnly, 0, 0,
         {{"224.168.1.1:41302", kReleaseBoth},
          {"127.0.0.1:41236", details("0.0.0.0", "127.0.0.4")},
          {"127.0.0.2:41236", details("0.0.0.0", "127.0.0.4")},
          {"127.0.0.4:41302", {"connect|127.0.0.2-0|127.0.0.1|3"}},
          {"127.0.0.1:41237", {"Refresh,0.0.0.0,127.0.0.4-0"}},
          {"127.0.0.2:41237", {"Refresh,0.0.0.0,127.0.0.4-0"}}},
         "0.0.0.0", "127.0.0.4-0"},
        {"a target outside the grid does nothing", "0.0.0.0", "127.0.0.4-0", 1, 1, 0, {}, "0.0.0.0",
         "127.0.0.4-0"},
        {"a column outside the grid does nothing", "0.0.0.0", "0.0.0.0", kClearCell, 0, 2, {}, "0.0.0.0",
         "0.0.0.0"},
    };
    Seat();
    PeerNet net({});
    for (const char* e : kSeat) net.Add(e);
    for (const Case& c : cases) {
        Show(c.cell00, c.cell01);
        g_seat.mouse_here = 1;
        ConnectInToKVM(&sock_, c.src, c.row, c.col, false);
        Traffic got = net.Take(150);
        EXPECT_EQ(c.expected, got) << c.what << "\nexpected:\n" << Dump(c.expected) << "got:\n" << Dump(got);
        EXPECT_EQ(c.after00, g_seat.local_kvm.cell_source[0][0]) << c.what;
        EXPECT_EQ(c.after01, g_seat.local_kvm.cell_source[0][1]) << c.what;
    }
}

// A cell without a box still takes its source, and nothing goes to
// "0.0.0.0" (which would reach this very box).
TEST_F(KvmConnectTest, CellsWithoutABoxAreSkipped) {
    Seat("0.0.0.0");
    PeerNet net({});
    for (const char* e : kSeat) net.Add(e);
    Show("0.0.0.0", "0.0.0.0");
    ConnectInToKVM(&sock_, kMultiBase + 0, 0, 0, false);
    Traffic got = net.Take(150);
    EXPECT_EQ((std::vector<std::string>{kWin5, kAud5}), got["127.0.0.1:41234"]);
    EXPECT_EQ(0u, got.count("127.0.0.2:41234"));
    EXPECT_EQ("127.0.0.4-0", g_seat.local_kvm.cell_source[0][1]);
    EXPECT_EQ((std::vector<std::string>{"details&127.0.0.1#0,0,127.0.0.5", "details&0.0.0.0#0,0,127.0.0.4"}),
              got["127.0.0.1:41236"]);
    EXPECT_EQ((std::vector<std::string>{"Refresh,127.0.0.5-0,127.0.0.4-0"}), got["127.0.0.1:41237"]);

    Show("0.0.0.0", "0.0.0.0");
    ConnectInToKVM(&sock_, 1, 0, 1, false);
    got = net.Take(150);
    EXPECT_EQ("127.0.0.5-0", g_seat.local_kvm.cell_source[0][1]);
    EXPECT_EQ((std::vector<std::string>{kAud5}), got["127.0.0.1:41234"]);
    EXPECT_EQ((std::vector<std::string>{"disconnect|127.0.0.1-0|0"}), got["224.168.1.1:41302"]);
    EXPECT_EQ(0u, got.count("127.0.0.5:41302")) << "no box holds the source's keyboard";
}

// With an extender output the cell's box is told which extender input to
// link, and a source without one stops the link.
TEST_F(KvmConnectTest, ExtenderOutputLinksTheCell) {
    Seat();
    g_seat.in_signals[0].has_ast = true;
    g_seat.in_signals[0].ast_id = "304";
    g_seat.local_kvm.ast_output = true;
    PeerNet net({"127.0.0.2:41237", "127.0.0.1:41237"});
    Show("0.0.0.0", "0.0.0.0");
    ConnectInToKVM(&sock_, 0, 0, 1, false);
    auto got = net.Take(150);
    EXPECT_EQ((std::vector<std::string>{"AST:304", "Refresh,0.0.0.0,127.0.0.4-0"}), got["127.0.0.2:41237"]);
    EXPECT_EQ(1, g_seat.local_kvm.cell_ast[0][1].load());
    ConnectInToKVM(&sock_, 1, 0, 1, false);
    got = net.Take(150);
    EXPECT_EQ((std::vector<std::string>{"Refresh,0.0.0.0,127.0.0.5-0"}), got["127.0.0.2:41237"]);
    EXPECT_EQ(0, g_seat.local_kvm.cell_ast[0][1].load());
}

// A hotkey connection keeps the logged-in user's own screen: its scene is
// saved through this box's own command port, once per change.
TEST_F(KvmConnectTest, HotkeySavesTheUsersOwnScene) {
    WriteKvm(SeatFile("127.0.0.2") + Crlf({"User{", "Name=alice", "}"}));
    GetAllFromConfig();
    g_seat.sel_user = 0;
    PeerNet net({"127.0.0.1:41234"});
    Show("0.0.0.0", "0.0.0.0");
    ConnectInToKVM(&sock_, 1, 0, 0, true);
    auto got = net.Take(150);
    EXPECT_EQ((std::vector<std::string>{kWin5, "{SaveScene;100;kSingleMode_[alice],kSingleMode_alice}", kAud5}),
              got["127.0.0.1:41234"]);
    g_seat.local_kvm.scene_source = "127.0.0.4-0";
    ConnectInToKVM(&sock_, 0, 0, 0, true);
    got = net.Take(150);
    EXPECT_EQ((std::vector<std::string>{kWin4, kAud4}), got["127.0.0.1:41234"]) << "the restored scene is not saved again";
    g_seat.sel_user = 5;
    ConnectInToKVM(&sock_, 1, 0, 0, true);
    got = net.Take(150);
    EXPECT_EQ((std::vector<std::string>{kWin5, kAud5}), got["127.0.0.1:41234"]) << "no user, no scene";
}

// Long source names on a full grid: the refresh text goes out whole.
TEST_F(KvmConnectTest, RefreshIsNeverCut) {
    std::string file = "Local{\r\nScale=2x4\r\n";
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 4; ++c)
            file += "NodeIP=" + std::to_string(r) + "," + std::to_string(c) + ",127.0.0." + std::to_string(1 + r * 4 + c) + "\r\n";
    file += "}\r\nInNodes{\r\n";
    for (int i = 0; i < 8; ++i)
        file += "127.0.1." + std::to_string(i) + "-channel-with-a-long-name-" + std::to_string(i) + ",u" +
                std::to_string(i) + ",s,224.0.0.1:1\r\n";
    file += "}\r\nKVM{\r\nScale=2x4\r\n}\r\n";
    WriteKvm(file);
    GetAllFromConfig();
    std::string expected = "Refresh";
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 4; ++c) {
            g_seat.local_kvm.cell_source[r][c] = g_seat.in_signals[r * 4 + c].name;
            expected += "," + g_seat.in_signals[r * 4 + c].name;
        }
    ASSERT_GT(expected.size(), 127u);
    PeerNet net({"127.0.0.8:41237"});
    ConnectInToKVM(&sock_, kAnnounceOnly, 0, 0, false);
    auto got = net.Take(150);
    EXPECT_EQ((std::vector<std::string>{expected}), got["127.0.0.8:41237"]);
}

}  // namespace
}  // namespace kvmtest
