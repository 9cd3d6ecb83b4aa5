// The seat's configuration files: kvm.txt filling the seat tables and the
// local seat record, its edge cases and oversized contents, and ast.txt.

#include <functional>

#include "kvm/kvm.h"
#include "kvm/kvm_screen.h"
#include "kvm/kvm_seat.h"
#include "kvm/tests/kvm_seat_fixture.h"

namespace kvmtest {
namespace {

using drawtest::Y;

// Every section once, with the edge cases the reader must get right.
const std::string kFull = Crlf({
    "# seat of the operator desk",
    "Local{",
    "Scale=1x2",
    "NodeIP=0,0,127.0.0.2",
    "NodeIP=0,1,127.0.0.1",
    "UserList=0,1",
    "}",
    "InNodes{",
    "127.0.0.4-0,rtsp://127.0.0.4/0,rtsp://127.0.0.4/1,224.1.1.4:5004,Ctrl+F1",
    "127.0.0.5-0,udp://224.2.2.5:6000,udp://224.2.2.5:6002,224.1.1.5:5005",
    "short-0,only,three",
    "127.0.0.6-1,u6,s6,224.1.1.6",
    "}",
    "MultiInNodes{",
    "7,127.0.0.4-0|127.0.0.5-0|nosuch-0,127.0.0.6-1",
    "8,",
    "}",
    "SignalGroup{",
    "SignalID=127.0.0.5-0,nosuch-0",
    "SignalID=127.0.0.4-0",
    "MultiList=3,4",
    "MultiList=0",
    "}",
    "SignalGroup{",
    "}",
    "Panel{",
    "Size=3840x2160",
    "Scale=2x2",
    "UUID=11",
    "IP=127.0.0.9",
    "Stream=4",
    "NodePos=0,1,1920,0,1920x1080",
    "NodePos=1,1,1920",
    "Dock{",
    "DockPos=0,0,960x540",
    "DockPos=960,0,960x540",
    "}",
    "Dock{",
    "DockPos=0,540,1920x540",
    "}",
    "}",
    "Panel{",
    "UUID=12",
    "Stream=5",
    "}",
    "KVM{",
    "Scale=1x2",
    "Level=3",
    "NodeIP=0,0,127.0.0.2",
    "NodeIP=0,1,127.0.0.1",
    "}",
    "KVM{",
    "Scale=2x1",
    "NodeIP=1,0,127.0.0.3",
    "}",
    "User{",
    "Name=alice",
    "Password=se=cret",
    "Level=5",
    "Mark=1",
    "Share=0",
    "GroupList=0,1",
    "PanelList=12_3,99_1,11_7",
    "KVMList=0,1",
    "}",
    "User{",
    "Name=bob",
    "GroupList=",
    "}",
});

struct Expect {
    const char* what;
    std::function<std::string()> actual;
    const char* expected;
};

std::string S(int v) { return std::to_string(v); }
std::string R(const hiRECT_S& r) {
    return S(r.s32X) + "," + S(r.s32Y) + "," + S(static_cast<int>(r.u32Width)) + "," +
           S(static_cast<int>(r.u32Height));
}

class KvmConfigTest : public SeatFixture {};

TEST_F(KvmConfigTest, EverySectionFillsItsTable) {
    WriteKvm(kFull);
    GetAllFromConfig();
    const LocalKVM& k = g_seat.local_kvm;
    const Expect rows[] = {
        {"grid", [&] { return S(k.grid_rows) + "x" + S(k.grid_cols); }, "1x2"},
        {"box 0,0", [&] { return k.box_ip[0][0]; }, "127.0.0.2"},
        {"box 0,1", [&] { return k.box_ip[0][1]; }, "127.0.0.1"},
        {"box 1,0 untouched", [&] { return k.box_ip[1][0]; }, "0.0.0.0"},
        {"cell source reset", [&] { return k.cell_source[0][1]; }, "0.0.0.0"},
        {"own cell", [&] { return S(k.own_row) + "," + S(k.own_col); }, "0,1"},
        {"seat users", [&] { return S(k.seat_user_count) + ":" + S(k.seat_users[0]) + S(k.seat_users[1]); }, "2:01"},
        {"sources", [] { return S(g_seat.in_signal_num); }, "4"},
        {"source 0", [] { return g_seat.in_signals[0].name + " " + g_seat.in_signals[0].url + " " + g_seat.in_signals[0].sub_url; },
         "127.0.0.4-0 rtsp://127.0.0.4/0 rtsp://127.0.0.4/1"},
        {"source 0 snap", [] { return g_seat.in_signals[0].snap_address + ":" + S(g_seat.in_signals[0].snap_port); },
         "224.1.1.4:5004"},
        {"source 0 hotkey", [] { return g_seat.in_signals[0].hotkey; }, "Ctrl+F1"},
        {"source 1 no hotkey", [] { return g_seat.in_signals[1].hotkey; }, ""},
        {"short line keeps a blank row", [] { return g_seat.in_signals[2].name + "|" + g_seat.in_signals[2].url; }, "|"},
        {"snap without port", [] { return g_seat.in_signals[3].snap_address + ":" + S(g_seat.in_signals[3].snap_port); },
         "224.1.1.6:0"},
        {"multi-views", [] { return S(g_seat.multi_signal_num); }, "1"},
        {"multi 0 size", [] { return S(g_seat.multi_signals[0].rows) + "x" + S(g_seat.multi_signals[0].cols); }, "2x1"},
        {"multi 0 rows",
         [] {
             const auto& m = g_seat.multi_signals[0].signal_index;
             return S(m[0][0]) + S(m[0][1]) + S(m[0][2]) + "/" + S(m[1][0]);
         },
         "01-1/3"},
        {"groups", [] { return S(g_seat.in_group_num); }, "2"},
        {"group 0 sources",
         [] { return S(g_seat.in_groups[0].signal_count) + ":" + S(g_seat.in_groups[0].signal_index[0]) + S(g_seat.in_groups[0].signal_index[1]); },
         "2:10"},
        {"group 0 multi list replaced", [] { return S(g_seat.in_groups[0].multi_count) + ":" + S(g_seat.in_groups[0].multi_id[0]); },
         "1:0"},
        {"empty group", [] { return S(g_seat.in_groups[1].signal_count) + S(g_seat.in_groups[1].multi_count); }, "00"},
        {"walls", [] { return S(g_seat.panel_num); }, "2"},
        {"wall 0 size", [] { return S(g_seat.panels[0].size_w) + "x" + S(g_seat.panels[0].size_h); }, "3840x2160"},
        {"wall 0 boxes", [] { return S(g_seat.panels[0].scale_rows) + "x" + S(g_seat.panels[0].scale_cols); }, "2x2"},
        {"wall 0 id and ip", [] { return S(g_seat.panels[0].uuid) + " " + g_seat.panels[0].ip; }, "11 127.0.0.9"},
        {"Stream=4 turns the sub stream off", [] { return S(g_seat.panels[0].stream) + S(g_seat.panels[0].sub_stream); }, "40"},
        {"node rect", [] { return R(g_seat.panels[0].node_rect[0][1]); }, "1920,0,1920,1080"},
        {"short NodePos ignored", [] { return R(g_seat.panels[0].node_rect[1][1]); }, "0,0,0,0"},
        {"docks", [] { return S(g_seat.panels[0].dock_count) + ":" + S(g_seat.panels[0].dock_pos_count); }, "2:3"},
        {"dock of each position",
         [] { return S(g_seat.panels[0].dock_of_pos[0]) + S(g_seat.panels[0].dock_of_pos[1]) + S(g_seat.panels[0].dock_of_pos[2]); },
         "112"},
        {"dock rect", [] { return R(g_seat.panels[0].dock_rect[2]); }, "0,540,1920,540"},
        {"Stream=5 keeps the sub stream",
         [] { return S(g_seat.panels[1].uuid) + " " + S(g_seat.panels[1].stream) + S(g_seat.panels[1].sub_stream) + " " + g_seat.panels[1].ip; },
         "12 51 0.0.0.0"},
        {"seats", [] { return S(g_seat.kvm_num); }, "2"},
        {"own seat", [&] { return S(k.own_kvm); }, "0"},
        {"seat 0", [] { return S(g_seat.kvms[0].rows) + "x" + S(g_seat.kvms[0].cols) + " L" + S(g_seat.kvms[0].level); }, "1x2 L3"},
        {"seat 1 box", [] { return g_seat.kvms[1].box_ip[1][0]; }, "127.0.0.3"},
        {"users", [] { return S(g_seat.user_num); }, "2"},
        {"user 0", [] { return g_seat.users[0].name + "/" + g_seat.users[0].password + " L" + S(g_seat.users[0].level); },
         "alice/se=cret L5"},
        {"user 0 flags", [] { return S(g_seat.users[0].mark) + S(g_seat.users[0].share); }, "10"},
        {"user 0 groups", [] { return S(g_seat.users[0].group_count) + ":" + S(g_seat.users[0].group_index[1]); }, "2:1"},
        {"user 0 walls by id, unknown id skipped",
         [] {
             const user_info& u = g_seat.users[0];
             return S(u.panel_count) + ":" + S(u.panel_index[0]) + "_" + S(u.panel_param[0]) + "," +
                    S(u.panel_index[1]) + "_" + S(u.panel_param[1]);
         },
         "2:1_3,0_7"},
        {"own seat left out of the seat list", [] { return S(g_seat.users[0].kvm_count) + ":" + S(g_seat.users[0].kvm_index[0]); },
         "1:1"},
        {"empty GroupList", [] { return g_seat.users[1].name + " " + S(g_seat.users[1].group_count); }, "bob 0"},
        {"two-box grid leaves the pointer", [] { return S(g_seat.mouse_here); }, "0"},
    };
    for (const Expect& e : rows) EXPECT_EQ(e.expected, e.actual()) << e.what;
}

// Without a seat the no-signal colour of the settings fills the OSD canvas.
TEST_F(KvmConfigTest, NoSeatFillsTheCanvasWithTheNoSignalColour) {
    auto config = Singleton<SoftwareConfig>::instance();
    const std::string saved = config->GetConfig(SoftwareConfig::kNoSignalColor);
    config->SetConfig(SoftwareConfig::kNoSignalColor, std::string("0xFF0000"));
    const uint8_t red = static_cast<uint8_t>((77 * 255 + 128) / 256);
    struct Case {
        const char* what;
        bool write;
        std::string text;
    } cases[] = {
        {"missing file", false, ""},
        {"LF line ends", true, "Local{\nScale=1x1\nNodeIP=0,0,127.0.0.1\n}\nKVM{\nScale=1x1\n}\n"},
        {"no seat section", true, Crlf({"Local{", "Scale=1x1", "NodeIP=0,0,127.0.0.1", "}"})},
    };
    for (const Case& c : cases) {
        drawtest::Uniform(F(VO_FRAME_NOSIGNAL), 0, 128, 128);
        ::unlink(root_.Host(kKvmConfigFile).c_str());
        if (c.write) WriteKvm(c.text);
        GetAllFromConfig();
        EXPECT_EQ(red, Y(F(VO_FRAME_NOSIGNAL), 10, 10)) << c.what;
        EXPECT_EQ(red, Y(F(VO_FRAME_NOSIGNAL), drawtest::kW - 1, drawtest::kH - 1)) << c.what;
        EXPECT_EQ(0, g_seat.in_signal_num + g_seat.kvm_num) << c.what;
    }
    config->SetConfig(SoftwareConfig::kNoSignalColor, saved);
}

TEST_F(KvmConfigTest, OneBoxSeatHoldsThePointerAndShowsTheSeatList) {
    WriteKvm(Crlf({"Local{", "Scale=1x1", "NodeIP=0,0,127.0.0.1", "}", "KVM{", "Scale=1x1", "}"}));
    drawtest::Uniform(F(VO_FRAME_NOSIGNAL), 7, 128, 128);
    GetAllFromConfig();
    EXPECT_EQ(1, g_seat.mouse_here.load());
    EXPECT_EQ(0, g_seat.local_kvm.own_row);
    EXPECT_EQ(0, g_seat.local_kvm.own_col);
    // The no-signal step does not run for a seat.
    EXPECT_EQ(7, Y(F(VO_FRAME_NOSIGNAL), 10, 10));
}

// Contents beyond the tables: rows past a table, digits past the grid and
// the walls, short values and a section left open at the end of the file.
TEST_F(KvmConfigTest, OversizedAndBrokenContentsStayInsideTheTables) {
    std::string text = Crlf({"Local{", "Scale=9x9", "NodeIP=5,7,127.0.0.8", "NodeIP=1", "NodeIP=1,3,127.0.0.1", "}"});
    text += "InNodes{\r\n";
    for (int i = 0; i < kMaxInSignals + 10; ++i)
        text += "127.0.1." + std::to_string(i % 250) + "-" + std::to_string(i) + ",u,s,224.0.0.1:1\r\n";
    text += "}\r\n";
    text += Crlf({"MultiInNodes{", "1,a|b|c|d|e|f,a,b,c|d|e|f|g", "}"});
    text += Crlf({"Panel{", "Scale=30x40", "NodePos=25,13,0,0,10x10", "NodePos=19,11,4,4,8x8", "Dock{"});
    for (int i = 0; i < kMaxDockPos + 5; ++i) text += "DockPos=0,0,4x4\r\n";
    text += Crlf({"}", "}", "KVM{", "Scale=3x7", "NodeIP=3,9,127.0.0.1", "Scale=2", "}"});
    text += "User{\r\nName=open\r\nGroupList=";
    for (int i = 0; i < kMaxInGroups + 3; ++i) text += std::to_string(i) + ",";
    text += "\r\n";  // the User section is never closed
    WriteKvm(text);
    GetAllFromConfig();

    EXPECT_EQ(kSeatRows, g_seat.local_kvm.grid_rows);
    EXPECT_EQ(kSeatCols, g_seat.local_kvm.grid_cols);
    EXPECT_EQ("127.0.0.1", g_seat.local_kvm.box_ip[1][3]);
    EXPECT_EQ(kMaxInSignals, g_seat.in_signal_num);
    EXPECT_EQ(1, g_seat.multi_signal_num);
    EXPECT_EQ(kMultiRows, g_seat.multi_signals[0].rows);
    EXPECT_EQ(kMultiCols, g_seat.multi_signals[0].cols);
    EXPECT_EQ(1, g_seat.panel_num);
    EXPECT_EQ(kWallRows, g_seat.panels[0].scale_rows);
    EXPECT_EQ(kWallCols, g_seat.panels[0].scale_cols);
    EXPECT_EQ("4,4,8,8", R(g_seat.panels[0].node_rect[19][11]));
    EXPECT_EQ(kMaxDockPos, g_seat.panels[0].dock_pos_count);
    EXPECT_EQ(1, g_seat.panels[0].dock_count);
    EXPECT_EQ(1, g_seat.kvm_num);
    // "Scale=2" has no column digit: 2 rows, 0 columns.
    EXPECT_EQ(2, g_seat.kvms[0].rows);
    EXPECT_EQ(0, g_seat.kvms[0].cols);
    EXPECT_EQ(-1, g_seat.local_kvm.own_kvm);
    EXPECT_EQ(1, g_seat.user_num);
    EXPECT_EQ("open", g_seat.users[0].name);
    EXPECT_EQ(kMaxInGroups, g_seat.users[0].group_count);
}

// A second reading replaces the first whole: nothing of an earlier source,
// wall or seat survives in a row the new file fills differently.
TEST_F(KvmConfigTest, ReReadingReplacesRows) {
    WriteKvm(kFull);
    GetAllFromConfig();
    WriteKvm(Crlf({"InNodes{", "x-0,u", "}", "Panel{", "Size=100x100", "}"}));
    GetAllFromConfig();
    EXPECT_EQ(1, g_seat.in_signal_num);
    EXPECT_EQ("", g_seat.in_signals[0].name);
    EXPECT_EQ(1, g_seat.panel_num);
    EXPECT_EQ(-1, g_seat.panels[0].uuid);
    EXPECT_EQ(0, g_seat.panels[0].dock_count);
    EXPECT_EQ(0, g_seat.kvm_num);
    EXPECT_EQ("0.0.0.0", g_seat.local_kvm.box_ip[0][1]);
}

// One reset gives the whole seat its start again: the tables a reading
// filled, the local record, the receiver's and pointer's values, the
// dialogues, the login texts, the clock master and the screen's counters,
// each read through the name the code uses.
TEST_F(KvmConfigTest, OneResetGivesTheWholeSeatItsStart) {
    WriteKvm(kFull);
    GetAllFromConfig();
    ASSERT_EQ(4, g_seat.in_signal_num);
    g_seat.local_kvm.cell_online[0][1] = 1;
    g_seat.local_kvm.cell_input_size[0][1].w = 1280;
    g_seat.local_kvm.mark_colour = 0x00ff00;
    g_seat.local_kvm.ast_link = "127.0.3.25";
    g_seat.jpeg_info[2].signal = 4;
    g_seat.jpeg_info[2].pic_w = 1920;
    g_seat.push_num = 3;
    g_seat.kvm_rect[1][3] = hiRECT_S{1, 2, 3, 4};
    g_seat.sel_user = 1;
    g_seat.ui_mode = 2;
    g_seat.update_ui = 1;
    g_seat.lock_state = 1;
    g_seat.ao_volume = 0;
    g_seat.login_rect.s32X = 800;
    g_seat.bk_clr = COLOR_RGB_S{1, 2, 3};
    g_seat.user_name = "alice";
    g_seat.user_password = "se=cret";
    g_seat.is_in_switch = 1;
    g_seat.mouse_drag = 20;
    g_seat.real_global_mouse_x = 1500;
    g_seat.move_bk_y = 9;
    g_seat.call_type = 1;
    g_seat.apply_type = 3;
    SetRealMaster("127.0.0.9");
    g_seatScreen.kvm_hold = 0;
    g_seatScreen.kvm_osd_mode = 1;
    g_seatScreen.wait_p = 7;
    g_seatScreen.vpss_get_num[3] = 2;
    g_seatScreen.get_vpss[5] = 9;

    g_seat.Reset();

    const LocalKVM& k = g_seat.local_kvm;
    const Expect rows[] = {
        {"table rows", [] { return S(g_seat.in_signal_num) + S(g_seat.multi_signal_num) + S(g_seat.in_group_num) + S(g_seat.panel_num) +
                                   S(g_seat.kvm_num) + S(g_seat.user_num) + S(g_seat.push_num); },
         "0000000"},
        {"source row", [] { return g_seat.in_signals[0].name + "|" + g_seat.in_signals[0].url + "|" + S(g_seat.in_signals[0].snap_port); },
         "||0"},
        {"multi-view cells", [] { return S(g_seat.multi_signals[0].signal_index[1][3]); }, "-1"},
        {"wall row", [] { return S(g_seat.panels[0].uuid) + " " + g_seat.panels[0].ip + " " + S(g_seat.panels[0].size_w); },
         "-1 0.0.0.0 1920"},
        {"user row", [] { return g_seat.users[0].name + "|" + g_seat.users[0].password + "|" + S(g_seat.users[0].group_count); }, "||0"},
        {"seat row", [] { return g_seat.kvms[1].box_ip[1][0] + "|" + S(g_seat.kvms[0].push_input[0]); }, "|-1"},
        {"preview tile", [] { return S(g_seat.jpeg_info[2].signal) + " " + S(g_seat.jpeg_info[2].pic_w); }, "-1 256"},
        {"seat cell rect", [] { return R(g_seat.kvm_rect[1][3]); }, "0,0,0,0"},
        {"own seat and grid", [&] { return S(k.own_kvm) + " " + S(k.grid_rows) + "x" + S(k.grid_cols); }, "-1 0x0"},
        {"cells", [&] { return k.box_ip[0][1] + "|" + S(k.cell_online[0][1]) + "|" + S(k.cell_input_size[0][1].w); },
         "|0|0"},
        {"marking", [&] { return S(k.mark_colour) + " " + S(k.mark_width); }, "16711680 6"},
        {"extender link", [&] { return k.ast_link; }, "0.0.0.0"},
        {"seat users", [&] { return S(k.seat_user_count); }, "0"},
        {"selections", [] { return S(g_seat.sel_user) + S(g_seat.sel_group) + S(g_seat.sel_window) + S(g_seat.last_ui_mode); }, "-1-1-1-1"},
        {"page, repaint, lock", [] { return S(g_seat.ui_mode) + S(g_seat.update_ui) + S(g_seat.lock_state) + S(g_seat.mouse_here); }, "0000"},
        {"volume", [] { return S(g_seat.ao_volume); }, "-10"},
        {"login box", [] { return R(g_seat.login_rect); }, "0,0,320,188"},
        {"background colour", [] { return S(g_seat.bk_clr.r) + "," + S(g_seat.bk_clr.g) + "," + S(g_seat.bk_clr.b); }, "32,56,100"},
        {"login texts", [] { return g_seat.user_name + "|" + g_seat.user_password + "|" + S(g_seat.type_name); }, "||1"},
        {"switch", [] { return S(g_seat.is_in_switch) + S(g_seat.is_connect) + S(g_seat.ast_init); }, "000"},
        {"pointer", [] { return S(g_seat.mouse_drag) + S(g_seat.real_global_mouse_x) + S(g_seat.move_bk_y); }, "000"},
        {"dialogues", [] { return S(g_seat.call_type) + S(g_seat.apply_type); }, "00"},
        {"clock master", [] { return RealMaster(); }, ""},
        {"receiver held until the first layout", [] { return S(g_seatScreen.kvm_hold); }, "1"},
        {"menu off", [] { return S(g_seatScreen.kvm_osd_mode); }, "0"},
        {"screen counters", [] { return S(g_seatScreen.wait_p) + S(g_seatScreen.vpss_get_num[3]) + S(g_seatScreen.get_vpss[5]); }, "000"},
    };
    for (const Expect& e : rows) EXPECT_EQ(e.expected, e.actual()) << e.what;

    // The seat works from there as from a start: a reading fills it again.
    GetAllFromConfig();
    EXPECT_EQ(4, g_seat.in_signal_num);
    EXPECT_EQ("alice", g_seat.users[0].name);
}

TEST_F(KvmConfigTest, AstMarksMatchingSourcesAndTheOwnScreen) {
    WriteKvm(kFull);
    GetAllFromConfig();
    GetAstInfo();
    for (int i = 0; i < g_seat.in_signal_num; ++i) EXPECT_FALSE(g_seat.in_signals[i].has_ast) << "missing ast.txt, source " << i;
    EXPECT_FALSE(g_seat.local_kvm.ast_output);

    WriteAst(Crlf({"AST_INPUT{", "127.0.0.4,in4,304", "127.0.0.6,in6", "127.0.0.5,in5,305,extra", "}",
                   "AST_OUTPUT{", "127.0.0.2,10.0.0.2", "127.0.0.1,127.0.3.25", "}"}));
    GetAstInfo();
    EXPECT_TRUE(g_seat.in_signals[0].has_ast);
    EXPECT_EQ("in4", g_seat.in_signals[0].ast_input);
    EXPECT_EQ("304", g_seat.in_signals[0].ast_id);
    EXPECT_TRUE(g_seat.in_signals[1].has_ast);
    EXPECT_EQ("305", g_seat.in_signals[1].ast_id);
    EXPECT_FALSE(g_seat.in_signals[3].has_ast) << "a line of two fields marks nothing";
    EXPECT_TRUE(g_seat.local_kvm.ast_output);
    EXPECT_EQ("127.0.3.25", g_seat.local_kvm.ast_output_ip);
}

TEST_F(KvmConfigTest, AstOutputForAnotherBoxChangesNothing) {
    WriteKvm(kFull);
    GetAllFromConfig();
    WriteAst(Crlf({"AST_OUTPUT{", "127.0.0.2,10.0.0.2", "}"}));
    GetAstInfo();
    EXPECT_FALSE(g_seat.local_kvm.ast_output);
    EXPECT_EQ("", g_seat.local_kvm.ast_output_ip);
}

}  // namespace
}  // namespace kvmtest
