// Seat boxes as the built program: each brenlow started by the box script
// (tools/box-run.sh) with its own address, root, front end and IPC
// namespace. Seat 0 is box 2 (127.0.0.2) beside 127.0.0.4, the seat's
// master box, where this test stands in for kestrow and the second seat
// box; seat 1 is box 3 (127.0.0.3) beside 127.0.0.6. The input box
// 127.0.0.5 streams from this test's own RTSP server; the wall 127.0.0.31
// is a datagram peer.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/brenlow_process_harness.h"
#include "tests/monitor_screen.h"
#include "kvm/kvm_data.h"
#include "testing/program_process.h"
#include "testing/temp_root.h"
#include "testing/udp_peer.h"

namespace {

using box::testing::UdpPeer;

constexpr short kRtspPort = 8554;
constexpr int kWait = 60000;

std::string Crlf(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\r\n";
    return s;
}

// The seat file of a box: its own seat's cells and user list, then the
// inputs, the wall, both seats and both users, as every box has them.
// The inputs are channels 0.. of the input box 127.0.0.5, channel k on the
// hotkey ctrl+(k + 1), all in one group.
std::string SeatFile(const char* box, const char* beside, const char* users, int inputs = 1) {
    std::string rows, ids;
    for (int k = 0; k < inputs; ++k) {
        const std::string n = std::to_string(k);
        if (k > 0) rows += "\r\n", ids += ",";
        rows += "127.0.0.5-" + n + ",rtsp://127.0.0.5:8554/" + n + ",rtsp://127.0.0.5:8554/" + n + ",224.1.1.5:" +
                std::to_string(5005 + k) + ",ctrl+" + std::to_string(k + 1);
        ids += "127.0.0.5-" + n;
    }
    return Crlf({"Local{", "Scale=1x2", std::string("NodeIP=0,0,") + box, std::string("NodeIP=0,1,") + beside,
                 std::string("UserList=") + users, "}",
                 "InNodes{", rows, "}",
                 "SignalGroup{", "SignalID=" + ids, "}",
                 "Panel{", "Size=3840x1080", "UUID=7", "IP=127.0.0.31", "}",
                 "KVM{", "Scale=1x2", "Level=3", "NodeIP=0,0,127.0.0.2", "NodeIP=0,1,127.0.0.4", "}",
                 "KVM{", "Scale=1x2", "Level=3", "NodeIP=0,0,127.0.0.3", "NodeIP=0,1,127.0.0.6", "}",
                 "User{", "Name=alice", "Password=pw", "Level=5", "Mark=1", "GroupList=0", "PanelList=7_31",
                 "KVMList=0,1", "}",
                 "User{", "Name=bob", "Password=pw2", "Level=2", "GroupList=0", "PanelList=7_31", "KVMList=0,1",
                 "}"});
}

// The tree's tools folder: the nearest one above this suite's folder.
std::string ToolsDir() {
    const char* dir = getenv("BOX_TEST_SOURCE_DIR");
    std::string at = dir ? dir : ".";
    for (int up = 0; up < 4; ++up, at += "/..")
        if (access((at + "/tools/box-run.sh").c_str(), X_OK) == 0) return at + "/tools";
    return "tools";
}
std::string BuildDir() {
    const char* dir = getenv("BOX_BUILD_DIR");
    return dir ? dir : ".";
}

// One seat box: brenlow in KVM mode, run by the box script.
class SeatBox {
public:
    SeatBox(int number, const std::string& seatFile) : address_("127.0.0." + std::to_string(number)) {
        root_.WriteFile("/version/hardware_info", brenlow_test::kBoard);
        root_.WriteFile("/proc/version", brenlow_test::kProcVersion);
        root_.WriteFile("/dev/watchdog", "");
        root_.WriteFile("/data/net.ini", "kEth0Ip=" + address_ + "\n");
        root_.WriteFile("/data/software.ini", "kEnKvmOSD=1\n");
        root_.WriteFile(kKvmConfigFile, seatFile);
        process_.reset(new box::testing::ProgramProcess(
            ToolsDir() + "/box-run.sh", root_.path(),
            {"--build", BuildDir(), std::to_string(number), root_.path(), BuildDir() + "/brenlow/brenlow", "d"}));
    }
    ~SeatBox() {
        if (process_->started()) process_->StopWith(SIGTERM, 30000);
    }
    box::testing::ProgramProcess& process() { return *process_; }
    const box::testing::TempRoot& root() const { return root_; }
    // The seat receiver runs (it prints each text it is sent).
    bool Up() { return process_->WaitForOutput("41237 start rcv data", kWait); }
    // A seat text to this box's seat port from `from`; true once the box
    // printed it.
    bool Tell(UdpPeer& from, const std::string& text) {
        const size_t mark = process_->Mark();
        from.SendTo(address_.c_str(), 41237, text);
        return process_->WaitForOutput(text + "   sel_window", kWait, mark);
    }
    // A pointer message (the receiver prints none).
    void Pointer(UdpPeer& from, int x, int y, int flags) {
        from.SendTo(address_.c_str(), 41237,
                    "MOUSE:" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(flags));
    }
    // A command through the box's front end.
    void Command(UdpPeer& from, const std::string& text) { from.SendTo(address_.c_str(), 41234, text); }

private:
    std::string address_;
    box::testing::TempRoot root_;
    std::unique_ptr<box::testing::ProgramProcess> process_;
};

// Everything `peer` receives until it has been quiet for a while.
std::vector<std::string> Gather(UdpPeer& peer, int firstMs = 20000, int quietMs = 1000) {
    std::vector<std::string> got;
    std::string d;
    if (!peer.Recv(&d, firstMs)) return got;
    got.push_back(d);
    while (peer.Recv(&d, quietMs)) got.push_back(d);
    return got;
}

// Waits at `peer` for `want`, skipping other datagrams.
bool Await(UdpPeer& peer, const std::string& want, int timeoutMs = kWait) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string d;
    while (std::chrono::steady_clock::now() < end)
        if (peer.Recv(&d, 500) && d == want) return true;
    return false;
}

// Waits at `peer` until each of `want` has come, in any order, skipping
// other datagrams. Datagrams of two boxes reach a third in no fixed order.
bool AwaitAll(UdpPeer& peer, std::vector<std::string> want, int timeoutMs = kWait) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string d;
    while (!want.empty() && std::chrono::steady_clock::now() < end) {
        if (!peer.Recv(&d, 500)) continue;
        for (auto it = want.begin(); it != want.end(); ++it)
            if (*it == d) {
                want.erase(it);
                break;
            }
    }
    return want.empty();
}

// The datagrams among `got` that begin with `prefix`.
std::vector<std::string> Starting(const std::vector<std::string>& got, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& d : got)
        if (d.compare(0, prefix.size(), prefix) == 0) out.push_back(d);
    return out;
}

// kestrow's 11-byte key frame for ctrl+(k + 1).
std::string CtrlDigit(int k) {
    const char frame[11] = {0x57, static_cast<char>(0xAB), 0x01, 0x01, 0x00, static_cast<char>(30 + k), 0, 0, 0, 0, 0};
    return std::string(frame, sizeof frame);
}

// In the seat list (page 2): press on strip tile k (the group's input k),
// move until the input is dragged, drop it on the first seat tile.
void DragToFirstSeat(SeatBox& box, UdpPeer& master, int k) {
    box.Pointer(master, 100 + 240 * k, 60, 1);
    for (int i = 0; i < 19; ++i) box.Pointer(master, 100 + 10 * i, 60 + 8 * i, 0);
    box.Pointer(master, 400, 250, 2);
}

std::string AudioTo(const char* ip, int port) {
    return "{\"Type\":\"System\",\"Function\":\"setVencMuticast\",\"Value\":{\"name\":\"audio\",\"mcast_enable\":1,"
           "\"mcast_ip\":\"" + std::string(ip) + "\",\"mcast_port\":" + std::to_string(port) + "}}";
}
const char kAudioOff[] =
    "{\"Type\":\"System\",\"Function\":\"setVencMuticast\",\"Value\":{\"name\":\"audio\",\"mcast_enable\":0}}";

// The hotkey of kestrow on the master box: an 11-byte key frame for
// ctrl+1 puts input 127.0.0.5-0 on the box under the pointer (this one):
// the seat tells every party, and the box's own front end takes the
// full-screen window of wall 100 to its display.
TEST(SeatBoxProcess, HotkeyPutsTheSourceOnTheSeatScreen) {
    brenlow_test::HalfBrightStream stream(kRtspPort);
    ASSERT_TRUE(stream.ok());
    UdpPeer master("127.0.0.4", 0), console("127.0.0.254", 0);
    UdpPeer kestrowHere("127.0.0.2", 41236), kestrowThere("127.0.0.4", 41236), seatThere("127.0.0.4", 41237),
        boxThere("127.0.0.4", 41234), tolvane("127.0.0.5", 41302), tolvaneGroup("224.168.1.1", 41302);
    ASSERT_TRUE(tolvaneGroup.joined());
    SeatBox box(2, SeatFile("127.0.0.2", "127.0.0.4", "0"));
    ASSERT_TRUE(box.process().started());
    ASSERT_TRUE(box.Up()) << box.process().output();
    // A seat box shows wall 100.
    box.Command(console, "{SetVideoWall;100;1920,1080;0,0,1920,1080}");
    ASSERT_TRUE(box.Tell(master, "LockState=0,0")) << box.process().output();
    // What start-up and the login sent is not this test's.
    for (UdpPeer* p : {&kestrowHere, &kestrowThere, &seatThere, &boxThere, &tolvane, &tolvaneGroup}) Gather(*p, 2000);

    const char frame[11] = {0x57, static_cast<char>(0xAB), 0x01, 0x01, 0x00, 30, 0, 0, 0, 0, 0};
    ASSERT_TRUE(master.SendTo("127.0.0.2", 41237, std::string(frame, sizeof frame)));

    const std::vector<std::string> details = {"details&127.0.0.2#0,0,127.0.0.5", "details&127.0.0.4#0,0,0.0.0.0"};
    EXPECT_EQ(details, Gather(kestrowHere)) << box.process().output();
    EXPECT_EQ(details, Gather(kestrowThere));
    EXPECT_EQ((std::vector<std::string>{"disconnect|127.0.0.2-0|0", "disconnect|127.0.0.4-0|0"}), Gather(tolvaneGroup));
    // The key frame came from the master box: it is the seat's master.
    EXPECT_EQ((std::vector<std::string>{"connect|127.0.0.2-0|127.0.0.4|5"}), Gather(tolvane));
    EXPECT_EQ((std::vector<std::string>{"{SetAudios;100;0|rtsp://127.0.0.5:8554/0}"}), Gather(boxThere));
    EXPECT_EQ((std::vector<std::string>{"Refresh,127.0.0.5-0,0.0.0.0"}), Gather(seatThere));

    // The screen: the stream's dark left half and bright right half.
    double got = 0;
    EXPECT_TRUE(brenlow_test::MonitorShows(box.root(), 100, 100, 760, 880, 40, &got)) << got;
    EXPECT_TRUE(brenlow_test::MonitorShows(box.root(), 1060, 100, 760, 880, 200, &got)) << got;
}

// A window layout for another wall reaching this box's front end while the
// seat shows its walls: the KALVe dialect notices the seat ("Panel:7") and
// the seat asks that wall for its windows again.
TEST(SeatBoxProcess, AnotherWallsLayoutMakesTheSeatAskAgain) {
    UdpPeer master("127.0.0.4", 0), console("127.0.0.254", 0), wall("127.0.0.31", 41234);
    SeatBox box(2, SeatFile("127.0.0.2", "127.0.0.4", "0"));
    ASSERT_TRUE(box.process().started());
    ASSERT_TRUE(box.Up()) << box.process().output();
    box.Command(console, "{SetVideoWall;100;1920,1080;0,0,1920,1080}");
    ASSERT_TRUE(box.Tell(master, "LockState=0,0")) << box.process().output();
    // The wall page: the seat asks each of the user's walls once.
    ASSERT_TRUE(box.Tell(master, "PREVIEWSTART")) << box.process().output();
    EXPECT_TRUE(Await(wall, "{GetWindows;7;127.0.0.2,41237}")) << box.process().output();
    Gather(wall, 1000);

    const size_t mark = box.process().Mark();
    box.Command(console, "{SetWindows;7;127.0.0.5-0,rtsp://127.0.0.5:8554/0,0,0,3840,1080}");
    EXPECT_TRUE(box.process().WaitForOutput("Panel:7   sel_window", kWait, mark)) << box.process().output();
    EXPECT_EQ((std::vector<std::string>{"{GetWindows;7;127.0.0.2,41237}"}), Gather(wall));
    // A layout for this box's own wall is no notice.
    box.Command(console, "{SetWindows;100}");
    EXPECT_TRUE(Gather(wall, 3000).empty());
}

// Two seats, each its own brenlow: seat 0 calls seat 1 from its seat list,
// seat 1 rings and answers "ACK:1", takes the call from its dialogue, and
// both masters send their audio to each other (ports 20000 + seat); seat 1
// hangs up from its own seat list and both seats fall silent.
TEST(SeatBoxProcess, TwoSeatsCallAnswerAndHangUp) {
    UdpPeer masterA("127.0.0.4", 0), masterB("127.0.0.6", 0);
    UdpPeer boxA("127.0.0.4", 41234), boxB("127.0.0.6", 41234), seatB("127.0.0.6", 41237);
    SeatBox a(2, SeatFile("127.0.0.2", "127.0.0.4", "0"));
    SeatBox b(3, SeatFile("127.0.0.3", "127.0.0.6", "1"));
    ASSERT_TRUE(a.Up()) << a.process().output();
    ASSERT_TRUE(b.Up()) << b.process().output();
    ASSERT_TRUE(a.Tell(masterA, "LockState=0,0")) << a.process().output();
    ASSERT_TRUE(b.Tell(masterB, "LockState=0,1")) << b.process().output();
    ASSERT_TRUE(a.Tell(masterA, "MOUSEIN"));
    ASSERT_TRUE(b.Tell(masterB, "MOUSEIN"));
    // Seat 0's list (its master box opens the OSD), which lists the other
    // seats: the call button of its first tile, seat 1, 170 below the
    // tile's top at 128.
    ASSERT_TRUE(a.Tell(masterA, "KVMSTART"));
    ASSERT_TRUE(a.process().WaitForOutput("KVM start: 2", kWait)) << a.process().output();
    for (UdpPeer* p : {&boxA, &boxB, &seatB}) Gather(*p, 2000);

    a.Pointer(masterA, 700, 299, 1);
    // Seat 1 rings: every box of it enters request mode, and seat 0 hears
    // the acknowledgement. Seat 1's second box may hear its first box's
    // request mode before seat 0's call.
    EXPECT_TRUE(AwaitAll(seatB, {"CALL:0,0,127.0.0.4", "ENTERMODE3"})) << a.process().output()
                                                                         << b.process().output();
    EXPECT_TRUE(a.process().WaitForOutput("ACK:1   sel_window", kWait)) << a.process().output();
    Gather(boxA, 2000);

    // Accepted in seat 1's call dialogue.
    const size_t markB = b.process().Mark();
    b.Pointer(masterB, 1851, 373, 1);
    EXPECT_TRUE(a.process().WaitForOutput("CALL:ACCEPT,1,1,127.0.0.3   sel_window", kWait)) << a.process().output();
    EXPECT_EQ((std::vector<std::string>{"{SetAudios;100;0|udp://127.0.0.3:20001}"}), Gather(boxB));
    EXPECT_EQ((std::vector<std::string>{"{SetAudios;100;0|udp://127.0.0.4:20000}", AudioTo("127.0.0.3", 20001)}),
              Gather(boxA));

    // The dialogue closed, seat 1 left request mode. It hangs up from its
    // list (seat 0 is its first tile).
    ASSERT_TRUE(b.process().WaitForOutput("osd_mode = 0 Quit mode 3", kWait, markB)) << b.process().output();
    ASSERT_TRUE(b.Tell(masterB, "KVMSTART"));
    ASSERT_TRUE(b.process().WaitForOutput("KVM start: 2", kWait, markB)) << b.process().output();
    b.Pointer(masterB, 700, 299, 1);
    EXPECT_TRUE(a.process().WaitForOutput("CALL:HANGUP,1,1   sel_window", kWait)) << a.process().output();
    EXPECT_TRUE(Await(boxA, kAudioOff)) << a.process().output();
}


// Seat 0 drags input 127.0.0.5-0 from its strip onto seat 1's tile; seat 1
// rings with the offer and takes it by a double click on its tile. Offered
// with control (push mode bit 0, as a seat starts), seat 1's box connects
// the input and keeps its control right; without control (the bit cleared
// on seat 0's tile) it gives the control right up again.
TEST(SeatBoxProcess, TwoSeatsPushWithAndWithoutControl) {
    UdpPeer masterA("127.0.0.4", 0), masterB("127.0.0.6", 0);
    UdpPeer seatB("127.0.0.6", 41237), tolvane("127.0.0.5", 41302);
    SeatBox a(2, SeatFile("127.0.0.2", "127.0.0.4", "0"));
    SeatBox b(3, SeatFile("127.0.0.3", "127.0.0.6", "1"));
    ASSERT_TRUE(a.Up()) << a.process().output();
    ASSERT_TRUE(b.Up()) << b.process().output();
    ASSERT_TRUE(a.Tell(masterA, "LockState=0,0")) << a.process().output();
    ASSERT_TRUE(b.Tell(masterB, "LockState=0,1")) << b.process().output();
    ASSERT_TRUE(b.Tell(masterB, "MOUSEIN"));
    ASSERT_TRUE(a.Tell(masterA, "KVMSTART"));
    ASSERT_TRUE(a.process().WaitForOutput("KVM start: 2", kWait)) << a.process().output();

    struct Round {
        const char* what;
        bool control;
        std::vector<std::string> tolvane;
    } rounds[] = {
        {"with control", true, {"connect|127.0.0.3-1|127.0.0.3|2"}},
        {"without control", false, {"connect|127.0.0.3-1|127.0.0.3|2", "disconnect|127.0.0.3-1|0"}},
    };
    for (const Round& r : rounds) {
        SCOPED_TRACE(r.what);
        if (!r.control) a.Pointer(masterA, 700, 195, 1);  // push mode bit 0 of seat 1's tile
        for (UdpPeer* p : {&seatB, &tolvane}) Gather(*p, 2000);
        const size_t markA = a.process().Mark(), markB = b.process().Mark();
        DragToFirstSeat(a, masterA, 0);
        const std::string offer = std::string("PUSH:0,0,0,") + (r.control ? "1" : "0");
        EXPECT_TRUE(Await(seatB, offer)) << a.process().output();
        EXPECT_TRUE(a.process().WaitForOutput("ACK:1   sel_window", kWait, markA)) << b.process().output();
        ASSERT_TRUE(b.process().WaitForOutput("SLAVE enter mode 3", kWait, markB)) << b.process().output();
        // The offer's preview tile in seat 1's request page.
        b.Pointer(masterB, 100, 100, 4);
        EXPECT_TRUE(a.process().WaitForOutput("PUSH:ACCEPT,1,0   sel_window", kWait, markA)) << a.process().output();
        EXPECT_EQ(r.tolvane, Gather(tolvane)) << b.process().output();
        EXPECT_TRUE(b.process().WaitForOutput("osd_mode = 0 Quit mode 3", kWait, markB)) << b.process().output();
    }
}

// Alice logged in on both seats, the pointer on each seat's first box,
// and seat 0's seat list open from its master box.
void AliceOnBothSeats(SeatBox& a, UdpPeer& masterA, SeatBox& b, UdpPeer& masterB) {
    ASSERT_TRUE(a.Up()) << a.process().output();
    ASSERT_TRUE(b.Up()) << b.process().output();
    ASSERT_TRUE(a.Tell(masterA, "LockState=0,0")) << a.process().output();
    ASSERT_TRUE(b.Tell(masterB, "LockState=0,0")) << b.process().output();
    ASSERT_TRUE(a.Tell(masterA, "MOUSEIN"));
    ASSERT_TRUE(b.Tell(masterB, "MOUSEIN"));
    ASSERT_TRUE(a.Tell(masterA, "KVMSTART"));
    ASSERT_TRUE(a.process().WaitForOutput("KVM start: 2", kWait)) << a.process().output();
}

// An offer that is not taken. Seat 0 drags input 127.0.0.5-0 onto seat 1's
// tile; seat 1 (alice, whose level reaches the pushing seat's) refuses it
// with the entry's cancel button and leaves request mode. The refused entry
// on seat 0's tile can be sent again, which rings once more; seat 0 then
// withdraws it with the entry's remove button and seat 1 leaves request
// mode again.
TEST(SeatBoxProcess, TwoSeatsPushRefusedResentAndWithdrawn) {
    UdpPeer masterA("127.0.0.4", 0), masterB("127.0.0.6", 0), seatB("127.0.0.6", 41237);
    SeatBox a(2, SeatFile("127.0.0.2", "127.0.0.4", "0"));
    SeatBox b(3, SeatFile("127.0.0.3", "127.0.0.6", "0"));
    ASSERT_NO_FATAL_FAILURE(AliceOnBothSeats(a, masterA, b, masterB));
    Gather(seatB, 2000);

    size_t markA = a.process().Mark(), markB = b.process().Mark();
    DragToFirstSeat(a, masterA, 0);
    EXPECT_TRUE(AwaitAll(seatB, {"PUSH:0,0,0,1", "ENTERMODE3"})) << a.process().output();
    ASSERT_TRUE(b.process().WaitForOutput("SLAVE enter mode 3", kWait, markB)) << b.process().output();
    // The cancel button at the top right of the offer's entry.
    b.Pointer(masterB, 440, 30, 1);
    EXPECT_TRUE(a.process().WaitForOutput("PUSH:CANCEL,1,0   sel_window", kWait, markA)) << a.process().output();
    EXPECT_TRUE(b.process().WaitForOutput("osd_mode = 0 Quit mode 3", kWait, markB)) << b.process().output();

    // The resend button of the refused entry on seat 0's tile.
    markA = a.process().Mark();
    markB = b.process().Mark();
    Gather(seatB, 1000);
    a.Pointer(masterA, 880, 258, 1);
    EXPECT_TRUE(AwaitAll(seatB, {"PUSH:0,0,0,1", "ENTERMODE3"})) << a.process().output();
    ASSERT_TRUE(b.process().WaitForOutput("SLAVE enter mode 3", kWait, markB)) << b.process().output();
    EXPECT_TRUE(a.process().WaitForOutput("ACK:1   sel_window", kWait, markA)) << a.process().output();
    // Withdrawn while it waits: the remove button of the entry.
    a.Pointer(masterA, 1075, 190, 1);
    EXPECT_TRUE(Await(seatB, "PUSH:ABORD,0,0")) << a.process().output();
    EXPECT_TRUE(b.process().WaitForOutput("osd_mode = 0 Quit mode 3", kWait, markB)) << b.process().output();
}

// How many offers a seat keeps. Seat 0 drags five inputs onto seat 1's
// tile: four are offered, the fifth is neither recorded nor sent. Two more
// offers from seat 0's second box fill seat 1's six entries; a seventh is
// acknowledged and dropped. Refusing the first entry then leaves five, as
// seat 1 tells its boxes.
TEST(SeatBoxProcess, TwoSeatsPushesStopAtFourSentAndSixKept) {
    UdpPeer masterA("127.0.0.4", 0), masterB("127.0.0.6", 0), seatA("127.0.0.4", 41237), seatB("127.0.0.6", 41237);
    SeatBox a(2, SeatFile("127.0.0.2", "127.0.0.4", "0", 7));
    SeatBox b(3, SeatFile("127.0.0.3", "127.0.0.6", "0", 7));
    ASSERT_NO_FATAL_FAILURE(AliceOnBothSeats(a, masterA, b, masterB));
    Gather(seatB, 2000);

    for (int k = 0; k < 4; ++k) {
        DragToFirstSeat(a, masterA, k);
        EXPECT_TRUE(Await(seatB, "PUSH:0,0," + std::to_string(k) + ",1")) << k << a.process().output();
    }
    DragToFirstSeat(a, masterA, 4);
    EXPECT_EQ(std::vector<std::string>{}, Starting(Gather(seatB, 3000), "PUSH:")) << a.process().output();

    Gather(seatA, 1000);
    for (int k = 4; k < 6; ++k) {
        const std::string offer = "PUSH:0,0," + std::to_string(k) + ",1";
        ASSERT_TRUE(b.Tell(masterA, offer)) << b.process().output();
        EXPECT_TRUE(Await(seatA, "ACK:1")) << k;
        EXPECT_TRUE(Await(seatB, "ENTERMODE3")) << k;
    }
    ASSERT_TRUE(b.Tell(masterA, "PUSH:0,0,6,1")) << b.process().output();
    EXPECT_TRUE(Await(seatA, "ACK:1"));
    EXPECT_EQ(std::vector<std::string>{}, Starting(Gather(seatB, 3000), "ENTERMODE3"));

    // The first entry's cancel button.
    const size_t markA = a.process().Mark();
    b.Pointer(masterB, 440, 30, 1);
    EXPECT_TRUE(Await(seatB, "QUITMODE3:5")) << b.process().output();
    EXPECT_TRUE(a.process().WaitForOutput("PUSH:CANCEL,1,0   sel_window", kWait, markA)) << a.process().output();
}

// A control application between two seats. Seat 0 (alice, level 5) holds
// the inputs; seat 1 (bob) puts one on its box by a hotkey, and when the
// input box announces seat 0 as the holder, seat 1 applies to seat 0's box,
// which opens the application dialogue. Each row ends it another way. The
// rows run in this order: bob's application stays open after an accept, so
// the refused dialogue comes last.
TEST(SeatBoxProcess, TwoSeatsApplicationWithdrawnAcceptedAndRefused) {
    UdpPeer masterA("127.0.0.4", 0), masterB("127.0.0.6", 0), seatA("127.0.0.4", 41237);
    UdpPeer tolvane("127.0.0.5", 41302);
    SeatBox a(2, SeatFile("127.0.0.2", "127.0.0.4", "0", 3));
    SeatBox b(3, SeatFile("127.0.0.3", "127.0.0.6", "1", 3));
    ASSERT_TRUE(a.Up()) << a.process().output();
    ASSERT_TRUE(b.Up()) << b.process().output();
    ASSERT_TRUE(a.Tell(masterA, "LockState=0,0")) << a.process().output();
    ASSERT_TRUE(b.Tell(masterB, "LockState=0,1")) << b.process().output();
    ASSERT_TRUE(a.Tell(masterA, "MOUSEIN"));
    ASSERT_TRUE(b.Tell(masterB, "MOUSEIN"));
    // Seat 0's box shows the first input.
    Gather(tolvane, 2000);
    ASSERT_TRUE(masterA.SendTo("127.0.0.2", 41237, CtrlDigit(0)));
    ASSERT_TRUE(Await(tolvane, "connect|127.0.0.2-0|127.0.0.4|5")) << a.process().output();

    enum Presser { kHolder, kApplicant };
    struct Row {
        const char* what;
        int input;
        Presser presser;
        int x, y;  // the dialogue's close (1900, 20) or accept (1860, 120) button
        std::string heard;  // printed by the other seat's box
        std::vector<std::string> tolvane;
        bool refusedThenAccepted;
    } rows[] = {
        // Bob closes his own waiting dialogue: the holder's seat hears so.
        {"withdrawn", 0, kApplicant, 1900, 20, "APPLY:ABORD,1,127.0.0.3", {}, false},
        // Alice gives the input up; bob's box asks the input box again.
        {"accepted", 1, kHolder, 1860, 120, "APPLY:ACCEPT,0,127.0.0.2",
         {"connect|127.0.0.3-1|127.0.0.6|2", "disconnect|127.0.0.2-0|0"}, false},
        // Alice refuses; accepting the refusal asks the input box again.
        {"refused", 2, kHolder, 1900, 20, "APPLY:CANCEL,0,127.0.0.2", {}, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string apply = "APPLY:1,127.0.0.3," + std::to_string(r.input);
        size_t markA = a.process().Mark(), markB = b.process().Mark();
        ASSERT_TRUE(masterB.SendTo("127.0.0.3", 41237, CtrlDigit(r.input)));
        ASSERT_TRUE(Await(tolvane, "connect|127.0.0.3-1|127.0.0.6|2")) << b.process().output();
        Gather(tolvane, 1000);
        ASSERT_TRUE(tolvane.SendTo("127.0.0.3", 2333, "connect|127.0.0.5|1|127.0.0.2-0|5"));
        ASSERT_TRUE(a.process().WaitForOutput(apply + "   sel_window", kWait, markA)) << b.process().output();
        ASSERT_TRUE(a.process().WaitForOutput("SLAVE enter mode 3", kWait, markA)) << a.process().output();
        ASSERT_TRUE(b.process().WaitForOutput("enter mode 3", kWait, markB)) << b.process().output();
        Gather(seatA, 1000);

        markA = a.process().Mark();
        markB = b.process().Mark();
        SeatBox& presser = r.presser == kHolder ? a : b;
        SeatBox& other = r.presser == kHolder ? b : a;
        presser.Pointer(r.presser == kHolder ? masterA : masterB, r.x, r.y, 1);
        EXPECT_TRUE(other.process().WaitForOutput(r.heard + "   sel_window", kWait,
                                                  r.presser == kHolder ? markB : markA))
            << presser.process().output();
        // Seat 0's dialogue is gone, and with it its request mode.
        EXPECT_TRUE(a.process().WaitForOutput("osd_mode = 0 Quit mode 3", kWait, markA)) << a.process().output();
        std::vector<std::string> heard = Gather(tolvane, 3000);
        std::sort(heard.begin(), heard.end());
        EXPECT_EQ(r.tolvane, heard);
        if (r.presser == kApplicant) {
            EXPECT_TRUE(Await(seatA, r.heard));
        }
        if (r.refusedThenAccepted) {
            b.Pointer(masterB, 1860, 120, 1);
            EXPECT_TRUE(Await(tolvane, "connect|127.0.0.3-1|127.0.0.6|2")) << b.process().output();
        }
    }
}

}  // namespace
