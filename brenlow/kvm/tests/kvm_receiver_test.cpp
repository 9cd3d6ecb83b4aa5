// The receiver's rows on the seat port: datagrams in, seat state and
// datagrams out.

#include "kvm_receiver_fixture.h"

namespace kvmtest {
namespace {

TEST_F(SeatReceiverTest, StartUpQuitsReleasesHangsUpAndLocks) {
    EXPECT_EQ(Drain(kHere, 41236), (std::vector<std::string>{"PREVIEWQUIT", "OSDQUIT", "KVMQUIT"}));
    EXPECT_EQ(Drain(kOther, 41238), (std::vector<std::string>{"ESC"}));
    EXPECT_EQ(Drain(kOther, 41237), (std::vector<std::string>{"QUITMODE3", "LockState=1,-1"}));
    // Every seat box and seat user released at every input box.
    EXPECT_EQ(Drain(kInput, 41302), (std::vector<std::string>{"disconnect|127.0.0.11-0|0", "disconnect|127.0.0.11-1|0",
                                                              "disconnect|127.0.0.12-0|0", "disconnect|127.0.0.12-1|0"}));
    // HangupAll: the boxes stop sending audio and play none.
    const std::vector<std::string> hangup = {
        "{\"Type\":\"System\",\"Function\":\"setVencMuticast\",\"Value\":{\"name\":\"audio\",\"mcast_enable\":0}}",
        "{SetAudios;100}"};
    EXPECT_EQ(Drain(kHere, 41234), hangup);
    EXPECT_EQ(Drain(kOther, 41234), hangup);
    EXPECT_EQ(g_seat.lock_state, 1);
    EXPECT_EQ(g_seat.sel_user, -1);
    EXPECT_EQ(RealMaster(), kHere);
}

TEST_F(SeatReceiverTest, RowsTakeOnlyTheirSendersAndDoWhatTheySay) {
    struct Row {
        const char* what;
        const char* from;
        std::string data;
        std::function<void()> before;
        std::function<bool()> after;
    };
    const Row rows[] = {
        {"ACK from another seat", kSeat2, "ACK:0", [] { g_seat.kvms[0].ack = 0; }, [] { return g_seat.kvms[0].ack == 1; }},
        {"ACK past the seats", kSeat2, "ACK:2", [] {}, [] { return g_seat.kvm_num == 2; }},
        {"ACK from a stranger", kStranger, "ACK:0", [] { g_seat.kvms[0].ack = 0; }, [] { return g_seat.kvms[0].ack == 0; }},
        {"MKHERE from a seat box", kOther, "MKHERE", [] {}, [] { return RealMaster() == kOther; }},
        {"MKHERE from a stranger", kStranger, "MKHERE", [] { SetRealMaster(kHere); },
         [] { return RealMaster() == kHere; }},
        {"MOUSEOUT", kOther, "MOUSEOUT", [] { g_seat.mouse_here = 1; }, [] { return g_seat.mouse_here == 0; }},
        {"MOUSEIN", kOther, "MOUSEIN", [] { g_seat.mouse_here = 0; }, [] { return g_seat.mouse_here == 1; }},
        {"Refresh with every cell", kOther, "Refresh,127.0.0.50-0,127.0.0.51-0", [] {},
         [] { return g_seat.local_kvm.cell_source[0][0] == "127.0.0.50-0" && g_seat.local_kvm.cell_source[0][1] == "127.0.0.51-0"; }},
        {"Refresh with fewer sources changes the first cells", kOther, "Refresh,127.0.0.51-0", [] {},
         [] { return g_seat.local_kvm.cell_source[0][0] == "127.0.0.51-0" && g_seat.local_kvm.cell_source[0][1] == "127.0.0.51-0"; }},
        {"Refresh from a stranger", kStranger, "Refresh,1.2.3.4-0,1.2.3.4-1", [] {},
         [] { return g_seat.local_kvm.cell_source[0][0] == "127.0.0.51-0"; }},
        {"LockState logs the seat in", kOther, "LockState=0,0", [] {},
         [] { return g_seat.lock_state == 0 && g_seat.sel_user == 0 && g_seat.local_kvm.user_level == 5 && g_seat.local_kvm.mark_id == 5; }},
        {"UserLogin of this seat's own number", kSeat2, "UserLogin=0,0", [] {},
         [] { return g_seat.lock_state == 0 && g_seat.sel_user == 0; }},
        {"UserLogin of another user", kSeat2, "UserLogin=1,1", [] {}, [] { return g_seat.lock_state == 0; }},
        {"UserLogin from a stranger", kStranger, "UserLogin=1,0", [] {}, [] { return g_seat.lock_state == 0; }},
        {"UserLogin of the same user elsewhere", kSeat2, "UserLogin=1,0", [] {},
         [] { return g_seat.lock_state == 1 && g_seat.local_kvm.cell_source[0][0] == "0.0.0.0"; }},
        {"DragSignal outside the OSD", kOther, "DragSignal=1", [] { g_seat.sel_input = 0; }, [] { return g_seat.sel_input == 0; }},
        {"DragSignal in request mode", kOther, "DragSignal=1",
         [] {
             g_seatScreen.kvm_osd_mode = 1;
             g_seat.ui_mode = 3;
         },
         [] { return g_seat.sel_input == 1 && g_seat.mouse_drag == 20 && g_seat.sel_multi == -1 && g_seat.jpeg_info[9].signal == 1; }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        r.before();
        SendAndSettle(r.from, r.data);
        EXPECT_TRUE(r.after());
    }
}

TEST_F(SeatReceiverTest, HeartbeatsAreAnsweredPerCellOfTheirInputBox) {
    SendAndSettle(kOther, "Refresh,127.0.0.50-0,127.0.0.50-1");
    UdpPeer& tolvane = From(kInput);
    ASSERT_TRUE(tolvane.SendTo(kHere, 41237, "heart"));
    std::string got;
    ASSERT_TRUE(tolvane.Recv(&got, 20000));
    EXPECT_EQ(got, "ackheart");
    ASSERT_TRUE(tolvane.Recv(&got, 20000));
    EXPECT_EQ(got, "ackheart");
    EXPECT_FALSE(tolvane.Recv(&got, 300));

    // An input box whose address begins no cell's source: no answer.
    SendAndSettle(kOther, "Refresh,127.0.0.51-0,0.0.0.0");
    ASSERT_TRUE(tolvane.SendTo(kHere, 41237, "heart"));
    EXPECT_FALSE(tolvane.Recv(&got, 500));
    // Nor does anyone who is no input box.
    UdpPeer& stranger = From(kStranger);
    ASSERT_TRUE(stranger.SendTo(kHere, 41237, "heart"));
    EXPECT_FALSE(stranger.Recv(&got, 500));
}

TEST_F(SeatReceiverTest, PointerFramesBecomeMouseTextsAtEverySeatBox) {
    DrainAll();
    auto frame = [](int buttons, int dx, int dy, int wheel) {
        const char f[7] = {0x57, static_cast<char>(0xAB), 0x02, static_cast<char>(buttons), static_cast<char>(dx),
                           static_cast<char>(dy), static_cast<char>(wheel)};
        return std::string(f, 7);
    };
    Send(kHere, frame(0, 100, 50, 0));
    Send(kHere, frame(1, 0, 0, 0));
    Send(kHere, frame(0, 0, 0, 0));
    Send(kHere, frame(1, 0, 0, 0));
    EXPECT_TRUE(Expect(kOther, 41237, "MOUSE:100,50,0"));
    EXPECT_TRUE(Expect(kOther, 41237, "MOUSE:100,50,1"));
    EXPECT_TRUE(Expect(kOther, 41237, "MOUSE:100,50,2"));
    EXPECT_TRUE(Expect(kOther, 41237, "MOUSE:100,50,4"));
    // Not 7 bytes: no pointer; from a stranger: nothing. The button held
    // since the double click is released.
    Send(kHere, frame(0, 5, 5, 0) + "x");
    Send(kStranger, frame(0, 5, 5, 0));
    Send(kHere, frame(0, 1, 1, 0));
    EXPECT_EQ(Drain(kOther, 41237), (std::vector<std::string>{"MOUSE:101,51,2"}));
}

TEST_F(SeatReceiverTest, PointerHandOverAndVolume) {
    DrainAll();
    // The hand-overs are awaited as long as a busy machine may take.
    Send(kHere, "TO:127.0.0.12,5,5");
    EXPECT_EQ(Drain(kOther, 41237, 1000, 20000), (std::vector<std::string>{"MOUSEIN", "MOUSEIN"}));
    EXPECT_TRUE(WaitFor([] { return g_seat.real_global_mouse_x == 1920 && g_seat.real_global_mouse_y == 0; }));
    // An address that is no seat box: everyone is told the pointer left.
    Send(kHere, "TO:127.0.0.77,0,0");
    EXPECT_EQ(Drain(kOther, 41237, 1000, 20000), (std::vector<std::string>{"MOUSEOUT", "MOUSEOUT"}));

    g_seatScreen.kvm_osd_mode = 1;
    const struct {
        const char* text;
        const char* weight;
    } volumes[] = {{"Volume=5", "{SetAoMixWeight;-1:-100}"},
                   {"Volume=-50", "{SetAoMixWeight;-1:-50}"},
                   {"Volume=1010", "{SetAoMixWeight;-1:-100}"}};
    for (const auto& v : volumes) {
        Send(kOther, v.text);
        EXPECT_TRUE(Expect(kHere, 41234, v.weight)) << v.text;
    }
    EXPECT_EQ(g_seat.ao_volume, 1010);
}

TEST_F(SeatReceiverTest, ModeStartOpensTheOsdAndEscLeavesIt) {
    DrainAll();
    // Nobody logged in, seats configured: the seat list page.
    Send(kHere, "KVMSTART");
    EXPECT_TRUE(Expect(kOther, 41237, "ENTERMODE3"));
    EXPECT_TRUE(WaitFor([] { return g_seatScreen.kvm_osd_mode == 1 && KvmLiveThreads() >= 3; }));
    EXPECT_EQ(g_seat.ui_mode, 2);
    EXPECT_EQ(g_seat.kvm_h, 168);
    // The OSD key thread put the pointer on the centre of this box.
    EXPECT_TRUE(Expect(kOther, 41237, "MOUSE:960,540,0"));

    // A mode start while the OSD is open changes nothing.
    SendAndSettle(kHere, "OSDSTART");
    EXPECT_EQ(g_seat.ui_mode, 2);

    // The escape hotkey: every box quits request mode and gets ESC; ESC
    // ends the OSD key thread here (the seat is open: no user list lock).
    g_seat.lock_state = 0;
    Send(kHere, "OSDQUIT");
    EXPECT_TRUE(Expect(kOther, 41238, "ESC"));
    EXPECT_TRUE(WaitFor([] { return g_seatScreen.kvm_osd_mode == 0 && KvmLiveThreads() == 2; }));
    EXPECT_EQ(g_seat.ui_mode, -1);
    EXPECT_TRUE(Expect(kHere, 41236, "KVMQUIT"));
}

TEST_F(SeatReceiverTest, ModeStartIsRefusedWithoutPages) {
    SendAndSettle(kOther, "LockState=0,0");
    g_seat.local_kvm.kvm_count = 0;
    g_seat.in_group_num = 0;
    DrainAll();
    Send(kOther, "OSDSTART");
    EXPECT_EQ(Drain(kOther, 41236), (std::vector<std::string>{"PREVIEWQUIT", "OSDQUIT", "KVMQUIT"}));
    EXPECT_EQ(g_seatScreen.kvm_osd_mode, 0);
}

TEST_F(SeatReceiverTest, RequestModeEntersAndLeavesAsTheStateTable) {
    SendAndSettle(kOther, "ENTERMODE3");
    EXPECT_EQ(g_seatScreen.kvm_osd_mode, 1);
    EXPECT_EQ(g_seat.ui_mode, 3);
    EXPECT_EQ(g_seat.direct_mode3, 1);
    // Entered twice: the first quit returns to page 3, the next leaves.
    SendAndSettle(kOther, "ENTERMODE3");
    EXPECT_EQ(g_seat.reset_mode3, 1);
    SendAndSettle(kOther, "QUITMODE3");
    EXPECT_EQ(g_seat.ui_mode, 3);
    EXPECT_EQ(g_seatScreen.kvm_osd_mode, 1);
    // Open pushes keep request mode.
    SendAndSettle(kOther, "QUITMODE3:3");
    EXPECT_EQ(g_seat.push_num, 3);
    EXPECT_EQ(g_seat.ui_mode, 3);
    SendAndSettle(kOther, "QUITMODE3:0");
    EXPECT_EQ(g_seat.ui_mode, -1);
    EXPECT_EQ(g_seatScreen.kvm_osd_mode, 0);
    // A pending application keeps it too.
    SendAndSettle(kOther, "ENTERMODE3");
    g_seat.local_kvm.apply_user = 1;
    g_seat.local_kvm.apply_ip = kSeat2;
    g_seat.local_kvm.apply_input = 0;
    SendAndSettle(kOther, "QUITMODE3");
    EXPECT_EQ(g_seat.ui_mode, 3);
}

TEST_F(SeatReceiverTest, UploadFileReloadsLocksAndDropsTheScenes) {
    SendAndSettle(kOther, "LockState=0,0");
    ASSERT_TRUE(root_.WriteFile(kScenesMapFile, "KVM_a|n|{SetWindows;1}|{SetAudios;1}\n"));
    // Only this box's own KALVe dialect says so.
    SendAndSettle(kStranger, "UploadFile");
    EXPECT_EQ(g_seat.lock_state, 0);
    EXPECT_TRUE(root_.Exists(kScenesMapFile));
    SendAndSettle(kHere, "UploadFile");
    EXPECT_EQ(g_seat.lock_state, 1);
    EXPECT_EQ(g_seat.sel_user, -1);
    EXPECT_FALSE(root_.Exists(kScenesMapFile));
    EXPECT_EQ(g_seat.in_signal_num, 7);
}

}  // namespace
}  // namespace kvmtest
