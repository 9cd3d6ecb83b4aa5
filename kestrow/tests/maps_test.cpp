// Screen maps of the wall, moves across pictures and outputs, and the text
// helpers of the maps, the user PC list and the seq request, on real
// sockets (the "TO:" message and the release reports are datagrams).

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "inputevent.h"
#include "singleton.h"
#include "software_config.h"
#include "testing/temp_root.h"
#include "testing/udp_peer.h"

namespace kestrow {
namespace {

using box::testing::UdpPeer;

class MapsTest : public box::testing::BoxTest {
protected:
    void SetUp() override {
        ResetGlobals();
        Globals& g = G();
        g.localip = "127.0.0.1";
        input_.CreateUDPServer(0, 1, true, true);
        seat_.CreateUDPServer(0, 0, false, true);
        g.InputSocket = &input_;
        g.KvmSetSocket = &seat_;
    }
    void TearDown() override {
        G().InputSocket = nullptr;
        G().KvmSetSocket = nullptr;
    }
    // Locates the pointer on the picture (inX, inY) of this box's output.
    void Locate() {
        ASSERT_EQ(getCurrentInfo(nullptr, G().localip), 1);
        std::string ip;
        in_.GetCurInip(MapKey(G().currentInfo.inX, G().currentInfo.inY), &ip);
        G().curIp = ip;
    }

    UDPSocket input_, seat_;
    inputevent_ in_;
};

TEST_F(MapsTest, StoredMapWithTwoPicturesAndARightMoveWithinTheOutput) {
    UdpPeer seat("127.0.0.1", kSeatPort);
    UdpPeer oldInput("127.0.0.2", 80);
    CreatOutIpMap("0,0,127.0.0.1#0,0,127.0.0.2#1,0,127.0.0.3-2");
    ASSERT_EQ(G().outInfo_.out.size(), 1u);
    const OutInfo& out = G().outInfo_.out.at(0);
    EXPECT_EQ(out.inCols, 2u);
    EXPECT_EQ(out.inRows, 1u);
    EXPECT_EQ(out.in.size(), 2u);  // the default picture does not replace (0,0)
    Locate();
    EXPECT_FALSE(G().currentInfo.output.single);
    EXPECT_EQ(G().curIp, "127.0.0.2");

    G().currentInfo.x = 1921;
    in_.slideScreenRight();
    EXPECT_EQ(G().curIp, "127.0.0.3");
    EXPECT_EQ(G().port_add, 2);
    EXPECT_EQ(G().currentInfo.inX, 1u);
    EXPECT_EQ(G().currentInfo.x, 0);
    EXPECT_EQ(seat.Receive(), "TO:127.0.0.1,1,0");
    // The input left behind sees no button, no key and its pointer parked.
    EXPECT_EQ(oldInput.Receive(), std::string("\x57\xAB\x04\x01\x00\x80\x07\x00\x00\x00", 10));
    EXPECT_EQ(oldInput.Receive(), std::string("\x57\xAB\x01\x00\x00\x00\x00\x00\x00\x00\x00", 11));
}

TEST_F(MapsTest, WallTextMakesOutputsAndSavesThem) {
    osdIpMapSet("0,0,127.0.0.1#1,0,127.0.0.4", "out", nullptr);
    EXPECT_EQ(G().outInfo_.xmax, 2u);
    EXPECT_EQ(G().outInfo_.ymax, 1u);
    std::string file = root_.ReadFile("/data/kestrow.ini");
    EXPECT_NE(file.find("\nkOutNum=2\n"), std::string::npos);
    EXPECT_NE(file.find("\nkOutIpmap0=0,0,127.0.0.1#0,0,0.0.0.0\nkOutIpmap1=1,0,127.0.0.4#0,0,0.0.0.0\n"),
              std::string::npos)
        << file;

    osdIpMapSet("0,0,127.0.0.1#0,0,127.0.0.9", "out", nullptr);  // the same key twice: the second address stays
    ASSERT_EQ(G().outInfo_.out.size(), 1u);
    EXPECT_EQ(G().outInfo_.out.at(0).ip, "127.0.0.9");
    file = root_.ReadFile("/data/kestrow.ini");
    EXPECT_NE(file.find("\nkOutIpmap1=\n"), std::string::npos);
    EXPECT_NE(file.find("\nkOutNum=1\n"), std::string::npos);

    EXPECT_EQ(osdIpMapSet("0,0,127.0.0.1#1,0", "out", nullptr), 0);  // "output ip NULL"
    EXPECT_EQ(osdIpMapSet("0,0,127.0.0.1", "sideways", nullptr), 0);
}

TEST_F(MapsTest, MapAddressesMatchWhole) {
    osdIpMapSet("0,0,127.0.0.12#1,0,127.0.0.1", "out", nullptr);
    uint32_t key = 99;
    osdIpMapSet("127.0.0.1#0,0,127.0.0.5", "in", &key);
    EXPECT_EQ(key, MapKey(1, 0));
    EXPECT_EQ(G().outInfo_.out.at(MapKey(1, 0)).in.at(0), "127.0.0.5");
    EXPECT_EQ(G().outInfo_.out.at(MapKey(0, 0)).in.at(0), "0.0.0.0");
    Locate();
    EXPECT_EQ(G().currentInfo.outX, 1u);
    EXPECT_EQ(G().curIp, "127.0.0.5");
}

TEST_F(MapsTest, PicturesOfARejectedOutputGoNowhere) {
    CreatOutIpMap("0,0,127.0.0.1#0,0,127.0.0.2");
    CreatOutIpMap("200,0,127.0.0.7#0,1,127.0.0.66");
    CreatOutIpMap("#0,1,127.0.0.67");  // empty output piece skipped: the picture is the "output"
    EXPECT_EQ(G().outInfo_.out.at(0).in.size(), 1u);
    EXPECT_EQ(G().outInfo_.out.at(0).inRows, 1u);
}

TEST_F(MapsTest, EdgesOfTheWallHoldThePointer) {
    osdIpMapSet("0,0,127.0.0.1", "out", nullptr);
    Locate();
    G().currentInfo.x = 1921;
    EXPECT_EQ(in_.slideScreenRight(), 0);
    EXPECT_EQ(G().currentInfo.x, 1920);
    G().currentInfo.x = -1;
    EXPECT_EQ(in_.slideScreenLeft(), 0);
    EXPECT_EQ(G().currentInfo.x, 0);
    G().currentInfo.y = 1080;
    in_.slideScreenDown();
    EXPECT_EQ(G().currentInfo.y, 1080);

    UdpPeer input("127.0.0.2", 80);
    G().curIp = "127.0.0.2";
    EXPECT_EQ(in_.MouseTo(5, 0), 0);  // outside the wall of one column
    EXPECT_EQ(input.Receive().size(), 10u);  // the current input was let go all the same
}

TEST_F(MapsTest, RelocationGeometry) {
    struct Row {
        const char* name;
        uint32_t newCols, newRows;
        uint32_t curCols, curRows;
        bool curSingle;
        uint32_t curInX, curInY;
        int x, y;
        uint32_t fromCol, fromRow, toCol, toRow;
        int ex, ey;
        uint32_t eInX, eInY;
    } rows[] = {
        {"up from a single picture into 2x2", 2, 2, 1, 1, true, 0, 0, 600, 50, 0, 1, 0, 0, 178, 1080, 1, 1},
        {"down grid to grid keeps the column", 2, 2, 2, 2, false, 1, 1, 300, 1000, 0, 0, 0, 1, 300, 0, 1, 0},
        {"left grid into single", 1, 1, 2, 2, false, 1, 1, 10, 900, 1, 0, 0, 0, 1920, 511 + 450, 0, 0},
        {"right single into grid", 3, 2, 1, 1, true, 0, 0, 1000, 700, 0, 0, 1, 0, 0, 2 * (700 % 341), 0, 2},
        {"diagonal keeps the position", 2, 2, 1, 1, true, 0, 0, 33, 44, 0, 0, 1, 1, 33, 44, 0, 0},
        // An output whose pictures were all taken away: no division by zero.
        {"into an output without pictures", 0, 0, 0, 0, false, 0, 0, 700, 20, 0, 1, 0, 0, 700, 1080, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        G().outInfo_ = outInf{};
        OutInfo to;
        to.ip = "127.0.0.8";
        to.inCols = r.newCols;
        to.inRows = r.newRows;
        G().outInfo_.out[MapKey(r.toCol, r.toRow)] = to;
        G().currentInfo = currentCtl{};
        G().currentInfo.output.inCols = r.curCols;
        G().currentInfo.output.inRows = r.curRows;
        G().currentInfo.output.single = r.curSingle;
        G().currentInfo.outX = r.fromCol;
        G().currentInfo.outY = r.fromRow;
        G().currentInfo.inX = r.curInX;
        G().currentInfo.inY = r.curInY;
        G().currentInfo.x = r.x;
        G().currentInfo.y = r.y;
        uint32_t key = MapKey(r.toCol, r.toRow);
        ASSERT_EQ(in_.getCurrentInfo_(&key, false), 1);
        EXPECT_EQ(G().currentInfo.x, r.ex);
        EXPECT_EQ(G().currentInfo.y, r.ey);
        EXPECT_EQ(G().currentInfo.inX, r.eInX);
        EXPECT_EQ(G().currentInfo.inY, r.eInY);
        EXPECT_EQ(G().currentInfo.output.single, r.newCols == 1 && r.newRows == 1);
    }
    uint32_t hole = MapKey(7, 7);
    EXPECT_EQ(in_.getCurrentInfo_(&hole, false), 0);
}

TEST_F(MapsTest, EntryAddressAndNumberHelpers) {
    uint32_t col = 9, row = 9;
    std::string address;
    spltLocationIp("1,0,127.0.0.3", &col, &row, &address);
    EXPECT_EQ(col, 1u);
    EXPECT_EQ(row, 0u);
    EXPECT_EQ(address, "127.0.0.3");
    EXPECT_EQ(G().inputPort, 80);
    spltLocationIp("1,0,127.0.0.3,90", &col, &row, &address);
    EXPECT_EQ(G().inputPort, 90);
    EXPECT_EQ(address, "127.0.0.3");
    spltLocationIp(",,", &col, &row, &address);
    EXPECT_EQ(col, 0u);
    EXPECT_EQ(address, "");
    EXPECT_EQ(GetIpFromName("127.0.0.3-2"), "127.0.0.3");
    EXPECT_EQ(GetViNum("10.0.0.255"), 0);
    EXPECT_EQ(GetViNum("10.0.0.12"), 12);
    EXPECT_EQ(GetViNum("10.0.12"), 0);
    EXPECT_EQ(GetViNum("10.0.0.0"), 0);
}

TEST_F(MapsTest, UserPcListFromIpTxt) {
    struct Row {
        const char* text;
        std::vector<std::string> list;
    } rows[] = {
        {"IP{\r\n127.0.0.6\r\n}\r\n", {"127.0.0.6"}},
        {"IP{\n127.0.0.6\n}\n", {}},  // "\n" alone: one single line
        {"IP{\r\n1.1.1.1\r\n}\r\nnoise\r\nIP{\r\n2.2.2.2\r\n3.3.3.3\r\n}\r\n", {"1.1.1.1", "2.2.2.2", "3.3.3.3"}},
        {"IP{\r\n\r\n1.1.1.1\r\n", {"1.1.1.1"}},  // empty line skipped, unclosed block ends with the file
        {"IP{\r\n12345678901234567890\r\n4.4.4.4\r\n}", {"4.4.4.4"}},
        {"1.1.1.1\r\n}\r\n", {}},
    };
    for (const Row& row : rows) EXPECT_EQ(ParseUserIpList(row.text), row.list) << row.text;
    std::string many = "IP{\r\n";
    for (int i = 0; i < 200; ++i) many += "10.0.0." + std::to_string(i % 250) + "\r\n";
    EXPECT_EQ(ParseUserIpList(many).size(), kUserIpMax);
}

TEST_F(MapsTest, SeqRequestLines) {
    std::string target, ip = "untouched";
    int port = 7;
    EXPECT_EQ(get_seq_ip("[seq]\nip=127.0.0.1\nusb_link_device", &target, &ip, &port), 0);
    EXPECT_EQ(get_seq_ip("[seq]\n[controlled]=127.0.0.1\nr=x\nusb_link_device\n", &target, &ip, &port), 1);
    EXPECT_EQ(target, "127.0.0.1");
    EXPECT_EQ(ip, "untouched");
    EXPECT_EQ(port, 7);
    EXPECT_EQ(get_seq_ip("[seq]\n[controlled]=127.0.0.1\n[reply]=127.0.0.9:5555\nusb_link_device\n", &target, &ip,
                         &port),
              1);
    EXPECT_EQ(ip, "127.0.0.9");
    EXPECT_EQ(port, 5555);
    EXPECT_EQ(get_seq_ip("[seq]\n[controlled]=127.0.0.1\n[reply]=127.0.0.9-no-port\nx\n", &target, &ip, &port), 1);
    EXPECT_EQ(port, 0);
}

TEST_F(MapsTest, HotkeyListIsUpperCasedPrefixedAndBounded) {
    createHotKey("ctrl+f1#alt+f2", true);
    EXPECT_EQ(G().hotkeyinfo_, (std::vector<std::string>{"LEFTCTRL+F1", "LEFTALT+F2"}));
    EXPECT_EQ(Singleton<SoftwareConfig>::instance()->GetConfig(SoftwareConfig::kHotkeymap), "LEFTCTRL+F1#LEFTALT+F2#");
    createHotKey("LEFTCTRL+F1#LEFTALT+F2#", false);
    EXPECT_EQ(G().hotkeyinfo_.size(), 2u);

    std::string many;
    for (int i = 0; i < 300; ++i) many += "CTRL+F" + std::to_string(i) + "#";
    many += std::string(70, 'X') + "#";
    createHotKey(many, true);
    EXPECT_EQ(G().hotkeyinfo_.size(), kHotkeyMax);
    for (const std::string& e : G().hotkeyinfo_) EXPECT_LE(e.size(), kHotkeyLen);
    EXPECT_LE(Singleton<SoftwareConfig>::instance()->GetConfig(SoftwareConfig::kHotkeymap).size(), 2047u);
}

TEST_F(MapsTest, AResetBringsBackEveryStartValue) {
    Globals& g = G();
    CreatOutIpMap("0,0,127.0.0.1#0,0,127.0.0.2");
    createHotKey("ctrl+f1", true);
    g.currentInfo.x = 77;
    g.curIp = "127.0.0.9";
    g.vi_info[3].vi_w = 640;
    g.user_ip.push_back("127.0.0.4");
    g.startFlag = false;
    ResetGlobals();
    EXPECT_TRUE(g.outInfo_.out.empty());
    EXPECT_TRUE(g.hotkeyinfo_.empty());
    EXPECT_EQ(g.currentInfo.x, 0);
    EXPECT_EQ(g.curIp, kNoIp);
    EXPECT_EQ(g.vi_info[3].vi_w, 0);
    EXPECT_TRUE(g.user_ip.empty());
    EXPECT_TRUE(g.startFlag);
    EXPECT_EQ(g.XRIGHT, 1920);
    EXPECT_EQ(g.InputSocket, nullptr);
}

// The stored hotkeys are loaded while the seat already sends its own: both
// paths take the program's state and the store, and must take them in one
// order, or each holds what the other waits for.
TEST_F(MapsTest, HotkeysFromTheSeatWhileTheStoredListLoads) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    constexpr int kRounds = 200;
    std::atomic<int> done{0};
    std::thread seat([&] {
        for (int i = 0; i < kRounds; ++i) {
            HandleKvmSetDatagram("hotkey&ctrl+f" + std::to_string(i % 12 + 1), from);
            ++done;
        }
    });
    std::thread load([&] {
        for (int i = 0; i < kRounds; ++i) {
            createHotKey("LEFTALT+F" + std::to_string(i % 12 + 1) + "#", false);
            ++done;
        }
    });
    // Two paths stuck on each other never end: the case fails rather than
    // hang the suite.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while (done < 2 * kRounds && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done < 2 * kRounds) {
        ADD_FAILURE() << "the seat's hotkeys and the stored list wait on each other";
        std::fflush(nullptr);
        std::_Exit(1);
    }
    seat.join();
    load.join();
    EXPECT_EQ(G().hotkeyinfo_.size(), 1u);
}

}  // namespace
}  // namespace kestrow
