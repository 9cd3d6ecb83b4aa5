// Numbers from the network that name no row: seat texts on UDP 41237 from
// seat boxes (this box's own 127.0.0.1 among them, and while the seat is
// locked), control right announcements on UDP 2333, and the source a
// preview tile is given. Each is held against its table before it is used;
// one outside is dropped and leaves the seat as it was. A non-number reads
// as 0, as every seat number does.

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "interface_names.h"
#include "kvm/kvm_calls.h"
#include "kvm/kvm_preview.h"
#include "shell/global.h"
#include "kvm/tests/kvm_pointer_fixture.h"
#include "media/hi35xx_comm_fun.h"
#include "mpi_vdec.h"

namespace kvmtest {
namespace {

// Numbers that name no row of a table of `rows` rows: below it, at its end,
// far past it, at the ends of the int range, past the int range, and those
// that a cut to 32 bits would turn into rows 0 and 1.
std::vector<std::string> Hostile(int rows) {
    return {"-2",         std::to_string(rows), "256",        "100000",
            "2147483647", "-2147483648",        "4294967296", "4294967297",
            "99999999999999999999", "-99999999999999999999"};
}

class HostileSeatTest : public SeatReceiverTest {
protected:
    // Alice logged in (by her seat's other box) and the pointer here.
    void LogIn() {
        SendAndSettle(kOther, "LockState=0,0");
        SendAndSettle(kOther, "MOUSEIN");
        ASSERT_EQ(g_seat.lock_state, 0);
        ASSERT_EQ(g_seat.sel_user, 0);
    }
};

// Request mode on a box in KVM mode starts its preview tiles; a drag on a
// seat box names the source its drag tile shows.
TEST_F(HostileSeatTest, DragSignalTakesOnlyAnInputOfTheTable) {
    ASSERT_EQ(g_seat.lock_state, 1);
    SendAndSettle(kOther, "ENTERMODE3");
    ASSERT_EQ(g_seat.ui_mode, 3);
    SendAndSettle(kOther, "DragSignal=1");
    ASSERT_EQ(g_seat.sel_input, 1);
    ASSERT_TRUE(WaitFor([] { return g_seat.jpeg_info[9].shown_signal == 1; }));

    const char* const senders[] = {kOther, "127.0.0.1"};
    int row = 0;
    for (const std::string& n : Hostile(g_seat.in_signal_num)) {
        SCOPED_TRACE(n);
        g_seat.mouse_drag = 0;
        g_seat.update_ui = 0;
        SendAndSettle(senders[row++ % 2], "DragSignal=" + n);
        EXPECT_EQ(g_seat.sel_input, 1);
        EXPECT_EQ(g_seat.jpeg_info[9].signal, 1);
        EXPECT_EQ(g_seat.mouse_drag, 0);
        EXPECT_EQ(g_seat.update_ui, 0);
    }
    EXPECT_EQ(g_seat.jpeg_info[9].shown_signal, 1);

    // -1 is no source; a non-number is input 0; the last input is shown.
    SendAndSettle(kOther, "DragSignal=-1");
    EXPECT_EQ(g_seat.sel_input, -1);
    EXPECT_EQ(g_seat.jpeg_info[9].signal, -1);
    EXPECT_EQ(g_seat.mouse_drag, 20);
    SendAndSettle("127.0.0.1", "DragSignal=x");
    EXPECT_EQ(g_seat.sel_input, 0);
    SendAndSettle(kOther, "DragSignal=" + std::to_string(g_seat.in_signal_num - 1));
    EXPECT_TRUE(WaitFor([] { return g_seat.jpeg_info[9].shown_signal == g_seat.in_signal_num - 1; }));
}

TEST_F(HostileSeatTest, LockStateOpensTheSeatOnlyForAUserOfTheTable) {
    ASSERT_EQ(g_seat.lock_state, 1);
    const char* const senders[] = {kOther, "127.0.0.1"};
    int row = 0;
    for (const std::string& n : Hostile(g_seat.user_num)) {
        SCOPED_TRACE(n);
        g_seat.mouse_drag = 5;
        SendAndSettle(senders[row++ % 2], "LockState=0," + n);
        EXPECT_EQ(g_seat.lock_state, 1);
        EXPECT_EQ(g_seat.sel_user, -1);
        EXPECT_EQ(g_seat.mouse_drag, 5);
    }
    // The seat boxes are trusted: a user of the table is logged in.
    SendAndSettle(kOther, "LockState=0,1");
    EXPECT_EQ(g_seat.lock_state, 0);
    EXPECT_EQ(g_seat.sel_user, 1);
    EXPECT_EQ(g_seat.local_kvm.user_level, 2);
    // An unknown user changes an open seat neither.
    SendAndSettle(kOther, "LockState=1,100000");
    EXPECT_EQ(g_seat.lock_state, 0);
    EXPECT_EQ(g_seat.sel_user, 1);
}

TEST_F(HostileSeatTest, QuitMode3TakesOnlyACountOfThePushList) {
    LogIn();
    SendAndSettle(kOther, "ENTERMODE3");
    ASSERT_EQ(g_seat.ui_mode, 3);
    std::vector<std::string> counts = Hostile(kMaxPushes + 1);
    counts.push_back("-1");
    for (const std::string& n : counts) {
        SCOPED_TRACE(n);
        SendAndSettle(kOther, "QUITMODE3:" + n);
        EXPECT_EQ(g_seat.push_num, 0);
        EXPECT_EQ(g_seat.ui_mode, 3);
    }
    // An offer after them takes the first entry.
    SendAndSettle(kSeat2, "PUSH:1,1,2,0");
    EXPECT_EQ(g_seat.push_num, 1);
    EXPECT_EQ(g_seat.push_list[0].input, 2);
    // A full list's count keeps request mode; a non-number is 0 and ends it.
    SendAndSettle(kOther, "QUITMODE3:6");
    EXPECT_EQ(g_seat.push_num, 6);
    EXPECT_EQ(g_seat.ui_mode, 3);
    SendAndSettle(kOther, "QUITMODE3:x");
    EXPECT_EQ(g_seat.push_num, 0);
    EXPECT_EQ(g_seat.ui_mode, -1);
}

// The seat, user, input and count numbers of the texts other seats send.
TEST_F(HostileSeatTest, SeatTextsDropNumbersOutsideTheirTables) {
    LogIn();
    UDPSocket sock;
    ASSERT_GE(sock.CreateUDPClient("127.0.0.1", 0, false, false), 0);
    {
        // A push of input 0 is open at the second seat.
        std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
        PushDrop(&sock, 1, 0);
    }
    ASSERT_EQ(g_seat.kvms[1].push_count, 1);
    const std::string seat2 = kSeat2;
    struct Command {
        const char* what;
        std::function<std::string(const std::string&)> text;
        int rows;
        std::function<void()> before;
        std::function<bool()> unchanged;
    };
    auto nothing = [] {};
    auto seatOpen = [] { return g_seat.lock_state == 0 && g_seat.sel_user == 0; };
    auto noPush = [] { return g_seat.push_num == 0; };
    auto pushOpen = [] { return g_seat.kvms[1].push_count == 1 && g_seat.kvms[1].push_state[0] == 3; };
    auto noApply = [] { return g_seat.local_kvm.apply_user == -1 && g_seat.local_kvm.apply_input == -1 && g_seat.apply_type == 0; };
    auto noCall = [] { return g_seat.local_kvm.call_user == -1 && g_seat.call_type == 0; };
    const Command commands[] = {
        {"ACK seat", [](const std::string& n) { return "ACK:" + n; }, g_seat.kvm_num, [] { g_seat.kvms[0].ack = 0; },
         [] { return g_seat.kvms[0].ack == 0; }},
        {"UserLogin seat", [](const std::string& n) { return "UserLogin=" + n + ",0"; }, g_seat.kvm_num, nothing, seatOpen},
        {"UserLogin user", [](const std::string& n) { return "UserLogin=1," + n; }, g_seat.user_num, nothing, seatOpen},
        {"PUSH user", [](const std::string& n) { return "PUSH:" + n + ",1,0,1"; }, g_seat.user_num, nothing, noPush},
        {"PUSH seat", [](const std::string& n) { return "PUSH:0," + n + ",0,1"; }, g_seat.kvm_num, nothing, noPush},
        {"PUSH input", [](const std::string& n) { return "PUSH:0,1," + n + ",1"; }, g_seat.in_signal_num, nothing, noPush},
        {"PUSH:ACCEPT seat", [](const std::string& n) { return "PUSH:ACCEPT," + n + ",0"; }, g_seat.kvm_num, nothing,
         pushOpen},
        {"PUSH:ACCEPT input", [](const std::string& n) { return "PUSH:ACCEPT,1," + n; }, g_seat.in_signal_num, nothing,
         pushOpen},
        {"PUSH:CANCEL seat", [](const std::string& n) { return "PUSH:CANCEL," + n + ",0"; }, g_seat.kvm_num, nothing,
         pushOpen},
        {"PUSH:CANCEL input", [](const std::string& n) { return "PUSH:CANCEL,1," + n; }, g_seat.in_signal_num, nothing,
         pushOpen},
        {"APPLY user", [](const std::string& n) { return "APPLY:" + n + ",127.0.0.21,0"; }, g_seat.user_num, nothing,
         noApply},
        {"APPLY input", [](const std::string& n) { return "APPLY:1,127.0.0.21," + n; }, g_seat.in_signal_num, nothing,
         noApply},
        {"APPLY:CANCEL user", [](const std::string& n) { return "APPLY:CANCEL," + n + ",127.0.0.21"; }, g_seat.user_num,
         nothing, noApply},
        {"CALL user", [](const std::string& n) { return "CALL:" + n + ",1,127.0.0.21"; }, g_seat.user_num, nothing, noCall},
        {"CALL seat", [](const std::string& n) { return "CALL:1," + n + ",127.0.0.21"; }, g_seat.kvm_num, nothing, noCall},
        {"CALL:CANCEL seat", [](const std::string& n) { return "CALL:CANCEL,1," + n; }, g_seat.kvm_num,
         [] { g_seat.kvms[1].call_state = 1; }, [] { return g_seat.kvms[1].call_state == 1; }},
        {"CALL:HANGUP seat", [](const std::string& n) { return "CALL:HANGUP,1," + n; }, g_seat.kvm_num,
         [] { g_seat.kvms[1].call_state = 3; }, [] { return g_seat.kvms[1].call_state == 3; }},
    };
    for (const Command& c : commands) {
        for (const std::string& n : Hostile(c.rows)) {
            SCOPED_TRACE(std::string(c.what) + " " + n);
            c.before();
            SendAndSettle(seat2, c.text(n));
            EXPECT_TRUE(c.unchanged());
        }
    }
    g_seat.kvms[1].call_state = 0;

    // Read leniently, a non-number names row 0.
    g_seat.kvms[0].ack = 0;
    SendAndSettle(seat2, "ACK:x");
    EXPECT_EQ(g_seat.kvms[0].ack, 1);
    // A pusher with nobody logged in names no user.
    SendAndSettle(seat2, "PUSH:-1,1,0,1");
    EXPECT_EQ(g_seat.push_num, 1);
    EXPECT_EQ(g_seat.push_list[0].user, -1);
}

// A hotkey frame without the lock byte, handed to the receiver's handler
// as its exact datagram (as a fuzz target does): nothing past the frame is
// read, and the key is taken with Caps Lock off.
TEST_F(HostileSeatTest, HotkeyFrameOfElevenBytesIsReadWithinItself) {
    LogIn();
    const unsigned char bytes[11] = {0x57, 0xAB, 0x01, 0x01, 0x00, 0x1E, 0, 0, 0, 0, 0};  // ctrl+1
    std::unique_ptr<char[]> frame(new char[sizeof bytes]);
    memcpy(frame.get(), bytes, sizeof bytes);
    UDPSocket sock;
    ASSERT_GE(sock.CreateUDPClient("127.0.0.1", 0, false, false), 0);
    SeatDispatch(&sock, frame.get(), static_cast<long>(sizeof bytes), "127.0.0.1", 0);
    std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
    EXPECT_EQ(g_seat.local_kvm.cell_source[0][0], "127.0.0.50-0");
}

// The holder's user number of an announcement is this seat's user only
// when it is that very number, not one that wraps to it.
TEST_F(HostileSeatTest, AnnouncementsNameTheOwnUserOnlyByItsNumber) {
    LogIn();
    UdpPeer& tolvane = From(kInput);
    auto reset = [] {
        std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
        g_seat.local_kvm.held_input.clear();
        g_seat.apply_type = 0;
        g_seat.local_kvm.last_row = 0;
        g_seat.local_kvm.last_col = 0;
        g_seat.local_kvm.cell_source[0][0] = "127.0.0.53-0";
    };
    for (const std::string& n : Hostile(g_seat.user_num)) {
        SCOPED_TRACE(n);
        reset();
        ASSERT_TRUE(tolvane.SendTo(kHere, 2333, "connect|127.0.0.50|1|127.0.0.11-" + n + "|5"));
        // Announcements are handled in order: once the application for the
        // own cell's source went out, the first one was handled too.
        ASSERT_TRUE(tolvane.SendTo(kHere, 2333, "connect|127.0.0.53|1|127.0.0.21-1|5"));
        EXPECT_TRUE(Expect(kSeat2, 41237, "APPLY:0,127.0.0.11,3"));
        std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
        EXPECT_TRUE(g_seat.local_kvm.held_input.empty());
    }
}

class HostilePointerTest : public PointerActionTest {};

// A seat box may set any volume; the steps from it stay in the int range.
TEST_F(HostilePointerTest, WheelStepsFromTheEndsOfTheIntRange) {
    g_seat.ui_mode = 0;
    SendAndSettle(kOther, "Volume=-2147483648");
    ASSERT_EQ(g_seat.ao_volume, INT_MIN);
    Mouse(500, 500, -1 * 256);
    EXPECT_EQ(g_seat.ao_volume, -51);
    EXPECT_EQ(Drain(kOther, 41237), std::vector<std::string>{});

    SendAndSettle(kOther, "Volume=2147483647");
    Mouse(500, 500, 1 * 256);
    EXPECT_TRUE(Expect(kOther, 41237, "Volume=0"));
    SendAndSettle(kOther, "Volume=2147483647");
    Mouse(500, 500, kMouseMiddle);
    EXPECT_TRUE(Expect(kOther, 41237, "Volume=0"));
}

// Preview tiles given a source outside the table, by a drag or a stale
// push entry, wait as for no source.
class HostileTileTest : public SeatFixture {
protected:
    void SetUp() override {
        SeatFixture::SetUp();
        g_shell.gVdecChnMax = 8;
        g_shell.gSysEthUser = "eth0";
        box::SetInterfaceName("eth0", "lo");
        for (int t = 0; t < kJpegTiles; ++t) {
            VDEC_CHN_ATTR_S attr{};
            HI35xx_COMM_VDEC_ChnAttr(&attr, PT_JPEG, SIZE_S{256, 144}, VIDEO_MODE_FRAME);
            ASSERT_EQ(HI_SUCCESS, HI35xx_COMM_VDEC_Start(g_shell.gVdecChnMax + t, &attr, ROTATE_NONE));
        }
        WriteKvm(Crlf({"InNodes{", "127.0.0.4-0,u4,s4,224.1.1.4:5004", "127.0.0.5-0,u5,s5,224.1.1.5:5005", "}"}));
        GetAllFromConfig();
        ASSERT_EQ(g_seat.in_signal_num, 2);
        g_seatScreen.kvm_osd_mode = 1;
    }
    void TearDown() override {
        g_seatScreen.kvm_osd_mode = 0;
        EXPECT_TRUE(WaitSeatThreads(20000));
        for (int t = 0; t < kJpegTiles; ++t) HI35xx_COMM_VDEC_Stop(g_shell.gVdecChnMax + t);
        SeatFixture::TearDown();
    }
    void StartTile(int t, int signal) {
        g_seat.jpeg_info[t].signal = signal;
        ASSERT_TRUE(StartSeatThread(RecvJpegAndShow, reinterpret_cast<void*>(static_cast<intptr_t>(t)), "tile"));
    }
};

TEST_F(HostileTileTest, ATileStartedOnASourceOutsideTheTableWaits) {
    box::testing::UdpPeer box4("127.0.0.4", kSnapRequestPort);
    const int bad[] = {-2, 2, kMaxInSignals, 100000, INT_MAX, INT_MIN};
    const int tiles = static_cast<int>(sizeof bad / sizeof bad[0]);
    for (int t = 0; t < tiles; ++t) StartTile(t, bad[t]);
    for (int t = 0; t < tiles; ++t) ASSERT_TRUE(WaitFor([t] { return g_seat.jpeg_info[t].state == 1; }));
    // Each tile looks at its signal every 20 ms: time to look a few times
    // (what follows holds however many it took).
    usleep(200000);
    for (int t = 0; t < tiles; ++t) EXPECT_EQ(g_seat.jpeg_info[t].shown_signal, -1) << bad[t];
    // Given a source, each asks that source's box for its pictures.
    for (int t = 0; t < tiles; ++t) g_seat.jpeg_info[t].signal = 0;
    std::string request;
    for (int t = 0; t < tiles; ++t) {
        ASSERT_TRUE(box4.Recv(&request, 20000));
        EXPECT_EQ(request, "udp://127.0.0.4:5004/s");
    }
    for (int t = 0; t < tiles; ++t) EXPECT_TRUE(WaitFor([t] { return g_seat.jpeg_info[t].shown_signal == 0; }));
}

// Whether a socket of this network is bound to UDP port `port`.
bool UdpPortOpen(unsigned port) {
    FILE* f = fopen("/proc/net/udp", "r");
    if (!f) return false;
    char line[512];
    char want[8];
    snprintf(want, sizeof want, ":%04X", port);
    bool open = false;
    while (!open && fgets(line, sizeof line, f)) {
        // "  sl  local_address ...": the local address is the second column.
        char local[64] = "";
        if (sscanf(line, "%*s %63s", local) == 1 && strstr(local, want) == local + strlen(local) - 5) open = true;
    }
    fclose(f);
    return open;
}

TEST_F(HostileTileTest, ATileLetsGoOfItsSourceForOneOutsideTheTable) {
    box::testing::UdpPeer box4("127.0.0.4", kSnapRequestPort);
    box::testing::UdpPeer box5("127.0.0.5", kSnapRequestPort);
    const int bad[] = {-2, 2, kMaxInSignals, 100000, INT_MAX, INT_MIN};
    const int tiles = static_cast<int>(sizeof bad / sizeof bad[0]);
    std::string request;
    for (int t = 0; t < tiles; ++t) {
        StartTile(t, 0);
        ASSERT_TRUE(box4.Recv(&request, 20000));
    }
    ASSERT_TRUE(UdpPortOpen(5004));
    for (int t = 0; t < tiles; ++t) g_seat.jpeg_info[t].signal = bad[t];
    // Every tile let go of the old source's port: each saw its change.
    EXPECT_TRUE(WaitFor([] { return !UdpPortOpen(5004); }));
    for (int t = 0; t < tiles; ++t) g_seat.jpeg_info[t].signal = 1;
    for (int t = 0; t < tiles; ++t) {
        ASSERT_TRUE(box5.Recv(&request, 20000));
        EXPECT_EQ(request, "udp://127.0.0.5:5005/s");
    }
    for (int t = 0; t < tiles; ++t) EXPECT_TRUE(WaitFor([t] { return g_seat.jpeg_info[t].shown_signal == 1; }));
}

// Snapshot packet headers {count, index} that place a piece outside the
// picture drop it; the next picture is whole.
TEST(SnapHeaderTest, CountsAndIndexesOutsideThePictureDropIt) {
    auto packet = [](uint32_t count, uint32_t index, char fill, size_t size) {
        std::string p(8, '\0');
        for (int b = 0; b < 4; ++b) {
            p[b] = static_cast<char>((count >> (8 * b)) & 0xFF);
            p[4 + b] = static_cast<char>((index >> (8 * b)) & 0xFF);
        }
        return p + std::string(size, fill);
    };
    const struct {
        uint32_t count;
        uint32_t index;
    } hostile[] = {{0, 0}, {2, 2}, {2, 0xFFFFFFFFu}, {401, 0}, {0xFFFFFFFFu, 0}, {0x80000000u, 1}, {400, 400}};
    SnapAssembler a;
    for (const auto& h : hostile) {
        SCOPED_TRACE(std::to_string(h.count) + "," + std::to_string(h.index));
        ASSERT_EQ(a.Add(reinterpret_cast<const uint8_t*>(packet(2, 0, 'a', 1200).data()), 1208), SnapAssembler::kNone);
        const std::string bad = packet(h.count, h.index, 'x', 1200);
        EXPECT_EQ(a.Add(reinterpret_cast<const uint8_t*>(bad.data()), bad.size()), SnapAssembler::kDropped);
        // The picture begun before is gone: its last piece completes nothing.
        EXPECT_EQ(a.Add(reinterpret_cast<const uint8_t*>(packet(2, 1, 'b', 10).data()), 18), SnapAssembler::kNone);
        ASSERT_EQ(a.Add(reinterpret_cast<const uint8_t*>(packet(2, 0, 'c', 1200).data()), 1208), SnapAssembler::kNone);
        ASSERT_EQ(a.Add(reinterpret_cast<const uint8_t*>(packet(2, 1, 'd', 10).data()), 18),
                  SnapAssembler::kComplete);
        EXPECT_EQ(a.Length(), 1210u);
        EXPECT_EQ(a.Picture()[0], 'c');
        EXPECT_EQ(a.Picture()[1209], 'd');
    }
}

}  // namespace
}  // namespace kvmtest
