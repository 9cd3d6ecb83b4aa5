// Wall layouts from the seat: the SetWindows text with each box's stream
// budget, audio, queries and scene commands, the geometry they rest on, and
// the user's own screen kept in scenes.map by the box's own KALVe dialect.

#include <regex>

#include "kalve/KALVe.h"
#include "kalve/commandmap_kalve.h"
#include "interface_names.h"
#include "kvm/kvm_connect.h"
#include "kvm/kvm_geometry.h"
#include "kvm/kvm_layout.h"
#include "kvm/tests/kvm_seat_fixture.h"

namespace kvmtest {
namespace {

typedef std::map<std::string, std::vector<std::string>> Traffic;

hiRECT_S Rc(int x, int y, int w, int h) { return hiRECT_S{x, y, static_cast<HI_U32>(w), static_cast<HI_U32>(h)}; }

std::string Sources() {
    std::string s = "InNodes{\r\n";
    for (int i = 0; i < 8; ++i)
        s += "127.0.0." + std::to_string(10 + i) + "-0,main" + std::to_string(i) + ",sub" + std::to_string(i) +
             ",224.1.1.1:5000\r\n";
    s += "127.0.0.30-IPC,rtsp://cam/main,rtsp://cam/sub,224.1.1.1:5000\r\n}\r\n";
    return s;
}

std::string Wall(const char* stream) {
    return Crlf({"Panel{", "Size=1920x1080", "Scale=1x1", "UUID=7", "IP=127.0.0.9", stream,
                 "NodePos=0,0,0,0,1920x1080", "}"});
}

// Time-of-day tags of multi-view windows vary: "<m>_<own address>#".
std::string Masked(const std::string& text) {
    return std::regex_replace(text, std::regex("_127\\.0\\.0\\.1[0-9]+"), "_127.0.0.1#");
}

class KvmLayoutTest : public SeatFixture {
protected:
    void Load(const char* stream = "Stream=1") {
        WriteKvm(Sources() + Wall(stream) + Crlf({"MultiInNodes{", "1,127.0.0.10-0|127.0.0.11-0", "}"}));
        GetAllFromConfig();
        g_seat.panels[0].screen_rect = Rc(0, 0, 640, 360);
    }
    void Windows(std::initializer_list<std::pair<const char*, hiRECT_S>> list, int multi = -1) {
        panel_info& p = g_seat.panels[0];
        p.window_count = 0;
        for (const auto& w : list) {
            const int i = p.window_count++;
            p.window_name[i] = w.first;
            p.window_wall_rect[i] = w.second;
            p.window_screen_rect[i] = GetWindowRect(0, w.second);
            p.window_multi[i] = multi;
            p.window_stream[i] = 0;
        }
    }
    Traffic SendWalls(int panel) {
        PeerNet net({"224.168.1.1:41234", "127.0.0.20:51235"});
        SetWindows(&sock_, panel);
        return net.Take(150);
    }
};

TEST_F(KvmLayoutTest, GeometryOfTheWallOnTheScreen) {
    EXPECT_TRUE(PtInRect(Rc(10, 10, 20, 20), 30, 30));
    EXPECT_FALSE(PtInRect(Rc(10, 10, 20, 20), 31, 30));
    EXPECT_TRUE(PtInRect(Rc(10, 10, 20, 20), 10, 10));
    Load();
    g_seat.panels[0].size_w = 3840;
    g_seat.panels[0].size_h = 2160;
    g_seat.panels[0].screen_rect = Rc(100, 100, 960, 540);
    hiRECT_S r = GetWindowRect(0, Rc(1920, 0, 1920, 1080));
    EXPECT_EQ("580,100,480,270", std::to_string(r.s32X) + "," + std::to_string(r.s32Y) + "," +
                                     std::to_string(r.u32Width) + "," + std::to_string(r.u32Height));

    // A 3 x 2 view whose third item of the first row is window 5's source.
    g_seat.multi_signals[1].rows = 2;
    g_seat.multi_signals[1].cols = 3;
    g_seat.multi_signals[1].signal_index[0][0] = 0;
    g_seat.multi_signals[1].signal_index[0][1] = 1;
    g_seat.multi_signals[1].signal_index[0][2] = 2;
    g_seat.panels[0].window_name[5] = g_seat.in_signals[2].name;
    g_seat.panels[0].window_count = 9;
    EXPECT_EQ(2, GetMultiWindowPos(0, 1, 5));
    g_seat.panels[0].window_count = 8;
    EXPECT_EQ(-1, GetMultiWindowPos(0, 1, 5));
    EXPECT_EQ(-1, GetMultiWindowPos(0, 1, 1)) << "window 1 shows no source of the view";
}

TEST_F(KvmLayoutTest, CleaningKeepsTheTopOfIdenticalSingleWindows) {
    Load();
    Windows({{"127.0.0.10-0", Rc(0, 0, 961, 539)}, {"127.0.0.11-0", Rc(0, 0, 960, 540)},
             {"127.0.0.12-0", Rc(1800, 1000, 400, 400)}, {"127.0.0.13-0", Rc(0, 0, 0, 0)}});
    CleanPanelWindow(0);
    ASSERT_EQ(2, g_seat.panels[0].window_count);
    EXPECT_EQ("127.0.0.11-0", g_seat.panels[0].window_name[0]);
    EXPECT_EQ("127.0.0.12-0", g_seat.panels[0].window_name[1]);
    EXPECT_EQ(120u, g_seat.panels[0].window_wall_rect[1].u32Width) << "cut to the wall and rounded to 4";

    Windows({{"127.0.0.10-0", Rc(0, 0, 960, 540)}, {"127.0.0.11-0", Rc(0, 0, 960, 540)}}, 1);
    CleanPanelWindow(0);
    EXPECT_EQ(2, g_seat.panels[0].window_count) << "windows of a multi-view are never duplicates";
    CleanPanelWindow(5);
    CleanPanelWindow(-1);
}

TEST_F(KvmLayoutTest, StreamBudgetAndLayoutTexts) {
    struct Case {
        const char* what;
        const char* stream;
        std::vector<std::pair<const char*, hiRECT_S>> windows;
        int multi;
        const char* layout;
        const char* audio;
    } cases[] = {
        {"5 windows: 3 main and 2 sub", "Stream=1",
         {{"127.0.0.10-0", Rc(0, 0, 800, 600)}, {"127.0.0.11-0", Rc(800, 0, 700, 600)},
          {"127.0.0.12-0", Rc(0, 600, 600, 400)}, {"127.0.0.13-0", Rc(1500, 0, 400, 400)},
          {"127.0.0.14-0", Rc(1500, 600, 300, 300)}},
         -1,
         "{SetWindows;7;127.0.0.10-0,main0,0,0,800,600;127.0.0.11-0,main1,800,0,700,600;127.0.0.12-0,main2,0,600,"
         "600,400;127.0.0.13-0,sub3,1500,0,400,400;127.0.0.14-0,sub4,1500,600,300,300}",
         "{SetAudios;7;0|main4}"},
        {"8 windows: 2 main and 6 sub", "Stream=1",
         {{"127.0.0.10-0", Rc(0, 0, 400, 400)}, {"127.0.0.11-0", Rc(480, 0, 384, 384)},
          {"127.0.0.12-0", Rc(960, 0, 368, 368)}, {"127.0.0.13-0", Rc(1440, 0, 352, 352)},
          {"127.0.0.14-0", Rc(0, 540, 336, 336)}, {"127.0.0.15-0", Rc(480, 540, 320, 320)},
          {"127.0.0.16-0", Rc(960, 540, 304, 304)}, {"127.0.0.17-0", Rc(1440, 540, 288, 288)}},
         -1,
         "{SetWindows;7;127.0.0.10-0,main0,0,0,400,400;127.0.0.11-0,main1,480,0,384,384;127.0.0.12-0,sub2,960,0,"
         "368,368;127.0.0.13-0,sub3,1440,0,352,352;127.0.0.14-0,sub4,0,540,336,336;127.0.0.15-0,sub5,480,540,320,"
         "320;127.0.0.16-0,sub6,960,540,304,304;127.0.0.17-0,sub7,1440,540,288,288}",
         "{SetAudios;7;0|main7}"},
        {"sub stream off: a shared box decodes small, a large window stays main", "Stream=4",
         {{"127.0.0.10-0", Rc(0, 0, 1600, 900)}, {"127.0.0.11-0", Rc(1600, 900, 320, 180)}},
         -1, "{SetWindows;7;127.0.0.10-0,main0,0,0,1600,900;127.0.0.11-0,sub1,1600,900,320,180}",
         "{SetAudios;7;0|main1}"},
        {"sub stream off: a window alone on its box is main", "Stream=4",
         {{"127.0.0.10-0", Rc(0, 0, 640, 360)}}, -1, "{SetWindows;7;127.0.0.10-0,main0,0,0,640,360}",
         "{SetAudios;7;0|main0}"},
        {"a covered window keeps its earlier choice and is still sent", "Stream=1",
         {{"127.0.0.10-0", Rc(0, 0, 400, 400)}, {"127.0.0.11-0", Rc(0, 0, 800, 800)}},
         -1, "{SetWindows;7;127.0.0.10-0,main0,0,0,400,400;127.0.0.11-0,main1,0,0,800,800}",
         "{SetAudios;7;0|main1}"},
        {"stacked multi-view windows on a whole box", "Stream=1",
         {{"127.0.0.10-0", Rc(0, 0, 1920, 1080)}, {"127.0.0.11-0", Rc(0, 0, 1920, 1080)}},
         0,
         "{SetWindows;7;127.0.0.10-0,main0,0,0,1920,1080,0_127.0.0.1#;127.0.0.11-0,main1,0,0,1920,1080,0_127.0.0.1#}",
         "{SetAudios;7}"},
        {"the same source twice on one box is decoded once", "Stream=1",
         {{"127.0.0.10-0", Rc(0, 0, 400, 400)}, {"127.0.0.10-0", Rc(800, 0, 400, 400)},
          {"127.0.0.11-0", Rc(0, 600, 300, 300)}, {"127.0.0.12-0", Rc(800, 600, 200, 200)},
          {"127.0.0.13-0", Rc(1200, 600, 100, 100)}},
         -1,
         "{SetWindows;7;127.0.0.10-0,main0,0,0,400,400;127.0.0.10-0,main0,800,0,400,400;127.0.0.11-0,main1,0,600,"
         "300,300;127.0.0.12-0,main2,800,600,200,200;127.0.0.13-0,main3,1200,600,100,100}",
         "{SetAudios;7;0|main3}"},
        {"an IPC camera is named by its box", "Stream=1", {{"127.0.0.30-IPC", Rc(0, 0, 640, 360)}}, -1,
         "{SetWindows;7;127.0.0.30-IPC,rtsp://cam/main,0,0,640,360}", "{SetAudios;7;0|rtsp://cam/main}"},
        {"the placeholder and unknown names", "Stream=1",
         {{"10.10.10.10-0", Rc(0, 0, 640, 360)}, {"nosuch-0", Rc(640, 0, 640, 360)}},
         1, "{SetWindows;7;10.10.10.10-0,udp://224.168.10.10:30000,0,0,640,360,1_127.0.0.1#}", "{SetAudios;7}"},
        {"no windows", "Stream=1", {}, -1, "{SetWindows;7}", "{SetAudios;7}"},
    };
    for (const Case& c : cases) {
        Load(c.stream);
        panel_info& p = g_seat.panels[0];
        p.window_count = 0;
        for (const auto& w : c.windows) {
            const int i = p.window_count++;
            p.window_name[i] = w.first;
            p.window_wall_rect[i] = w.second;
            p.window_screen_rect[i] = GetWindowRect(0, w.second);
            p.window_multi[i] = c.multi;
        }
        g_seat.update_ui = 0;
        Traffic got = SendWalls(0);
        ASSERT_EQ(2u, got["224.168.1.1:41234"].size()) << c.what;
        EXPECT_EQ(c.layout, Masked(got["224.168.1.1:41234"][0])) << c.what;
        EXPECT_EQ(c.audio, got["224.168.1.1:41234"][1]) << c.what;
        EXPECT_EQ(0u, got.count("127.0.0.20:51235")) << c.what;
        EXPECT_EQ(1, g_seat.update_ui.load()) << c.what;
    }
}

TEST_F(KvmLayoutTest, ExtenderServerGetsCopiesOfLayoutAndQueries) {
    Load();
    g_shell.gEnableSdvoe = 1;
    {
        std::lock_guard<std::mutex> lock(g_shell.ast_server_mutex);
        g_shell.ast_server_ip = "127.0.0.20";
        g_shell.ast_server_port = 51235;
    }
    g_seat.user_name = "alice";
    Windows({{"127.0.0.10-0", Rc(0, 0, 640, 360)}, {"127.0.0.11-0", Rc(640, 0, 640, 360)}});
    Traffic got = SendWalls(0);
    EXPECT_EQ((std::vector<std::string>{"SetWindows;7;127.0.0.10,0,0,640,360;127.0.0.11,640,0,640,360"}),
              got["127.0.0.20:51235"]);

    PeerNet net({"127.0.0.9:41234", "127.0.0.20:51235", "127.0.0.3:41234"});
    GetWindows(&sock_, 0, "");
    GetWindows(&sock_, kOwnScreenWall, "127.0.0.3");
    GetSceneNames(&sock_, 0);
    got = net.Take(150);
    EXPECT_EQ((std::vector<std::string>{"{GetWindows;7;127.0.0.1,41237}", "{GetSceneNames;7;127.0.0.1,41237}"}),
              got["127.0.0.9:41234"]);
    EXPECT_EQ((std::vector<std::string>{"{GetWindows;100;127.0.0.1,41237}"}), got["127.0.0.3:41234"]);
    EXPECT_EQ((std::vector<std::string>{"{GetWindows;7;127.0.0.1,41237}", "{GetSceneNames;7;alice,127.0.0.1,41237}"}),
              got["127.0.0.20:51235"]);
    g_shell.gEnableSdvoe = 0;
    std::lock_guard<std::mutex> lock(g_shell.ast_server_mutex);
    g_shell.ast_server_ip.clear();
}

TEST_F(KvmLayoutTest, AudioQueryAndSceneTexts) {
    Load();
    Windows({{"127.0.0.12-0", Rc(0, 0, 640, 360)}, {"nosuch-0", Rc(640, 0, 640, 360)}});
    PeerNet net({"224.168.1.1:41234", "127.0.0.9:41234"});
    SetPanelAudio(&sock_, 0, 0);
    SetPanelAudio(&sock_, 0, 1);
    SetPanelAudio(&sock_, 0, 2);
    GetScene(&sock_, 0, "k3");
    SaveScene(&sock_, 0, "k3", "Morning");
    DeleteScene(&sock_, 0, "k3");
    CallScene(&sock_, 0, "k4");
    // Walls the table does not hold send nothing.
    for (int bad : {-1, 1, kMaxPanels, 100}) {
        SetWindows(&sock_, bad);
        SetPanelAudio(&sock_, bad, 0);
        GetScene(&sock_, bad, "k");
        GetSceneNames(&sock_, bad);
        SaveScene(&sock_, bad, "k", "n");
        DeleteScene(&sock_, bad, "k");
        CallScene(&sock_, bad, "k");
    }
    Traffic got = net.Take(150);
    EXPECT_EQ((std::vector<std::string>{"{SetAudios;7;0|main2}", "{SaveScene;7;k3,Morning}", "{DeleteScene;7;k3}",
                                        "{CallScene;7;k4}"}),
              got["224.168.1.1:41234"]);
    EXPECT_EQ((std::vector<std::string>{"{GetScene;7;k3;127.0.0.1,41237}"}), got["127.0.0.9:41234"]);

    // A wall without an address takes no queries, but scenes still go to the group.
    g_seat.panels[0].ip = "0.0.0.0";
    GetScene(&sock_, 0, "k3");
    CallScene(&sock_, 0, "k5");
    got = net.Take(150);
    EXPECT_EQ((std::vector<std::string>{"{CallScene;7;k5}"}), got["224.168.1.1:41234"]);
    EXPECT_EQ(0u, got.count("127.0.0.9:41234"));
}

// The user's own screen: saved through the box's own KALVe dialect into
// scenes.map and put back on the own cell at the next login.
TEST_F(KvmLayoutTest, OwnSceneRoundTripsThroughTheBoxsSceneFile) {
    g_shell.gbLowLatency = 1;
    box::SetInterfaceName("eth0", "lo");
    WriteKvm(Sources() + Crlf({"Local{", "Scale=1x1", "NodeIP=0,0,127.0.0.1", "}", "KVM{", "Scale=1x1", "}",
                               "User{", "Name=alice", "}", "User{", "Name=bob", "}"}));
    GetAllFromConfig();
    g_seat.sel_user = 0;

    PeerNet own({"127.0.0.1:41234"});
    g_seat.local_kvm.cell_source[0][0] = "127.0.0.12-0";
    SaveSelfSences(&sock_, "alice");
    std::string saveText;
    ASSERT_TRUE(own.Peer("127.0.0.1:41234").Recv(&saveText, 3000));
    EXPECT_EQ("{SaveScene;100;kSingleMode_[alice],kSingleMode_alice}", saveText);
    g_seat.local_kvm.scene_source = "127.0.0.12-0";
    SaveSelfSences(&sock_, "alice");
    EXPECT_FALSE(own.Peer("127.0.0.1:41234").Recv(&saveText, 300)) << "unchanged since login: nothing saved";

    {
        CommandMap_KALVe map;
        KALVe codec;
        for (const std::string& text :
             {std::string("{SetVideoWall;100;1920,1080;0,0,1920,1080}"),
              std::string("{SetWindows;100;127.0.0.12-0,rtsp://127.0.0.1:9/a,0,0,1920,1080}"), saveText}) {
            std::vector<std::string> items = codec.GetKALVeItems(text);
            ASSERT_FALSE(items.empty());
            map.ProcessCmd(items[0], items);
        }
    }
    ASSERT_NE(std::string::npos, root_.ReadFile(kScenesMapFile).find("kSingleMode_[alice]"));

    g_seat.local_kvm.cell_source[0][0] = "0.0.0.0";
    ReadSelfScenes(&sock_);
    EXPECT_EQ("127.0.0.12-0", g_seat.local_kvm.cell_source[0][0]);
    EXPECT_EQ("", g_seat.local_kvm.scene_source);
    std::vector<std::string> got;
    std::string d;
    while (own.Peer("127.0.0.1:41234").Recv(&d, 300)) got.push_back(d);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ("{SetWindows;100;127.0.0.12-0,main2,0,0,640,360}", got[0]);

    // Bob has no own scene: his screen stays as it is.
    g_seat.sel_user = 1;
    ReadSelfScenes(&sock_);
    EXPECT_EQ("127.0.0.12-0", g_seat.local_kvm.cell_source[0][0]);
    EXPECT_FALSE(own.Peer("127.0.0.1:41234").Recv(&d, 300));
}

}  // namespace
}  // namespace kvmtest
