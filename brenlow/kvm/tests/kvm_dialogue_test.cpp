// Seats talking to each other through the receiver: calls, pushes and
// control applications, the control right announcements on UDP 2333, the
// replies of walls and seat boxes, and the hotkey road.

#include "kvm/kvm_calls.h"
#include "kvm_receiver_fixture.h"

namespace kvmtest {
namespace {

const char* const kAudioOff =
    "{\"Type\":\"System\",\"Function\":\"setVencMuticast\",\"Value\":{\"name\":\"audio\",\"mcast_enable\":0}}";

class SeatDialogueTest : public SeatReceiverTest {
protected:
    void SetUp() override {
        SeatReceiverTest::SetUp();
        // Alice is logged in and the pointer is on this box.
        SendAndSettle(kOther, "LockState=0,0");
        SendAndSettle(kOther, "MOUSEIN");
        DrainAll();
        ASSERT_GE(sock_.CreateUDPClient("127.0.0.1", 0, false, false), 0);
    }
    UDPSocket sock_;
};

TEST_F(SeatDialogueTest, CallsRingAreAcknowledgedAndReplaceOnlyUpward) {
    // Bob of the other seat rings.
    Send(kSeat2, "CALL:1,1,127.0.0.21");
    EXPECT_TRUE(Expect(kSeat2, 41237, "ACK:0"));
    EXPECT_TRUE(Expect(kOther, 41237, "ENTERMODE3"));
    EXPECT_TRUE(WaitFor([] { return g_seat.local_kvm.call_user == 1 && g_seat.call_type == 1; }));
    EXPECT_EQ(g_seat.local_kvm.call_ip, kSeat2);
    // Alice (level 5) replaces bob (level 2); bob again does not replace her.
    SendAndSettle(kSeat2, "CALL:0,1,127.0.0.21");
    EXPECT_EQ(g_seat.local_kvm.call_user, 0);
    SendAndSettle(kSeat2, "CALL:1,1,127.0.0.21");
    EXPECT_EQ(g_seat.local_kvm.call_user, 0);
    // A user past the list, or an audio address that is no box of the
    // calling seat: acknowledged, never shown.
    g_seat.local_kvm.call_user = -1;
    SendAndSettle(kSeat2, "CALL:9,1,127.0.0.21");
    SendAndSettle(kSeat2, "CALL:1,1,127.0.0.99");
    EXPECT_EQ(g_seat.local_kvm.call_user, -1);
    EXPECT_EQ(Drain(kSeat2, 41237), std::vector<std::string>(4, "ACK:0"));
    // Not under the pointer: nothing at all.
    SendAndSettle(kOther, "MOUSEOUT");
    SendAndSettle(kSeat2, "CALL:1,1,127.0.0.21");
    EXPECT_EQ(Drain(kSeat2, 41237), std::vector<std::string>{});
}

TEST_F(SeatDialogueTest, AcceptedCallsCarryAudioBetweenTheMasterBoxes) {
    Send(kSeat2, "CALL:1,1,127.0.0.21");
    EXPECT_TRUE(WaitFor([] { return g_seat.local_kvm.call_user == 1 && g_seat.ui_mode == 3; }));
    DrainAll();
    // The accept button of the call dialogue, pressed with the pointer.
    const RECT_S c = g_seat.local_kvm.call_rect;
    Send(kHere, "MOUSE:" + std::to_string(c.s32X + static_cast<int>(c.u32Width) - 40) + "," +
                    std::to_string(c.s32Y + 110) + ",1");
    EXPECT_TRUE(Expect(kSeat2, 41237, "CALL:ACCEPT,0,0,127.0.0.11"));
    EXPECT_TRUE(Expect(kOther, 41234, "{SetAudios;100;0|udp://127.0.0.11:20000}"));
    EXPECT_TRUE(Expect(kHere, 41234,
                       "{\"Type\":\"System\",\"Function\":\"setVencMuticast\",\"Value\":{\"name\":\"audio\","
                       "\"mcast_enable\":1,\"mcast_ip\":\"127.0.0.21\",\"mcast_port\":20001}}"));
    EXPECT_TRUE(WaitFor([] { return g_seat.kvms[1].call_state == 3 && g_seat.local_kvm.call_user == -1; }));

    // Hung up from the other side.
    DrainAll();
    Send(kSeat2, "CALL:HANGUP,1,1");
    EXPECT_TRUE(Expect(kOther, 41234, "{SetAudios;100}"));
    EXPECT_TRUE(Expect(kHere, 41234, kAudioOff));
    EXPECT_TRUE(WaitFor([] { return g_seat.kvms[1].call_state == 0; }));
}

TEST_F(SeatDialogueTest, CallingSideAcceptRefuseAbortAndHangUp) {
    CallButton(&sock_, 1);
    EXPECT_TRUE(Expect(kSeat2, 41237, "CALL:0,0,127.0.0.11"));
    EXPECT_EQ(g_seat.kvms[1].call_state, 1);
    // Accepted: both boxes play the other master's audio port, the master
    // sends its audio to the other seat.
    Send(kSeat2, "CALL:ACCEPT,1,1,127.0.0.21");
    EXPECT_TRUE(Expect(kOther, 41234, "{SetAudios;100;0|udp://127.0.0.11:20000}"));
    EXPECT_TRUE(Expect(kHere, 41234,
                       "{\"Type\":\"System\",\"Function\":\"setVencMuticast\",\"Value\":{\"name\":\"audio\","
                       "\"mcast_enable\":1,\"mcast_ip\":\"127.0.0.21\",\"mcast_port\":20001}}"));
    EXPECT_TRUE(WaitFor([] { return g_seat.kvms[1].call_state == 3; }));
    // Hang-up from this side.
    CallButton(&sock_, 1);
    EXPECT_TRUE(Expect(kSeat2, 41237, "CALL:HANGUP,0,0"));
    EXPECT_TRUE(Expect(kHere, 41234, kAudioOff));
    // Refused.
    CallButton(&sock_, 1);
    SendAndSettle(kSeat2, "CALL:CANCEL,1,1");
    EXPECT_EQ(g_seat.kvms[1].call_state, 2);
    // Abort while ringing.
    CallButton(&sock_, 1);
    EXPECT_EQ(g_seat.kvms[1].call_state, 1);
    CallButton(&sock_, 1);
    EXPECT_TRUE(Expect(kSeat2, 41237, "CALL:ABORD,0,0"));
    EXPECT_EQ(g_seat.kvms[1].call_state, 0);
    // An accept with an audio address outside the answering seat is ignored.
    CallButton(&sock_, 1);
    SendAndSettle(kSeat2, "CALL:ACCEPT,1,1,127.0.0.99");
    EXPECT_EQ(g_seat.kvms[1].call_state, 1);
    // The caller gives up: the called side's dialogue ends.
    g_seat.local_kvm.call_user = 1;
    g_seat.local_kvm.call_ip = kSeat2;
    SendAndSettle(kSeat2, "CALL:ABORD,1,1");
    EXPECT_EQ(g_seat.local_kvm.call_user, -1);
}

TEST_F(SeatDialogueTest, PushesOfferedTakenRefusedAndWithdrawn) {
    Send(kSeat2, "PUSH:1,1,0,0");
    EXPECT_TRUE(Expect(kSeat2, 41237, "ACK:0"));
    EXPECT_TRUE(Expect(kOther, 41237, "ENTERMODE3"));
    EXPECT_TRUE(WaitFor([] { return g_seat.push_num == 1; }));
    EXPECT_EQ(g_seat.push_list[0].ip, kSeat2);
    EXPECT_EQ(g_seat.push_list[0].level, 5);
    // Options 0: the input goes on the own cell, which then gives up its
    // control right at once (source code -4: the input box is released).
    DrainAll();
    {
        std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
        PushEntryAccept(&sock_, 0, true);
    }
    EXPECT_TRUE(Expect(kSeat2, 41237, "PUSH:ACCEPT,0,0"));
    EXPECT_TRUE(Expect(kHere, 41234, "{SetWindows;100;127.0.0.50-0,rtsp://127.0.0.50/0,0,0,1920,1080}"));
    EXPECT_TRUE(Expect(kInput, 41302, "disconnect|127.0.0.11-0|0"));
    EXPECT_EQ(g_seat.push_num, 0);
    EXPECT_EQ(g_seat.local_kvm.push_user, 1);
    EXPECT_EQ(g_seat.local_kvm.mark_id, 0);

    // Option 1 (control right handed over, marking allowed): no release.
    Send(kSeat2, "PUSH:1,1,1,3");
    EXPECT_TRUE(WaitFor([] { return g_seat.push_num == 1; }));
    DrainAll();
    {
        std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
        PushEntryAccept(&sock_, 0, true);
    }
    EXPECT_TRUE(Expect(kSeat2, 41237, "PUSH:ACCEPT,0,1"));
    EXPECT_EQ(g_seat.local_kvm.mark_id, 5);

    // Refused.
    Send(kSeat2, "PUSH:1,1,2,0");
    EXPECT_TRUE(WaitFor([] { return g_seat.push_num == 1; }));
    {
        std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
        PushEntryCancel(&sock_, 0);
    }
    EXPECT_TRUE(Expect(kSeat2, 41237, "PUSH:CANCEL,0,2"));
    EXPECT_EQ(g_seat.push_num, 0);

    // Withdrawn by the pusher.
    Send(kSeat2, "PUSH:1,1,3,0");
    EXPECT_TRUE(WaitFor([] { return g_seat.push_num == 1; }));
    DrainAll();
    Send(kSeat2, "PUSH:ABORD,1,3");
    EXPECT_TRUE(Expect(kOther, 41237, "QUITMODE3:0"));
    EXPECT_EQ(g_seat.push_num, 0);

    // Six offers fill the list; the seventh is acknowledged and dropped.
    for (int i = 0; i < 7; ++i) SendAndSettle(kSeat2, "PUSH:1,1," + std::to_string(i) + ",0");
    EXPECT_EQ(g_seat.push_num, 6);
    EXPECT_EQ(PushEntryOf(6), -1);
    // An offer from a box of no seat: nothing, not even an answer beyond
    // the acknowledgement.
    SendAndSettle(kStranger, "PUSH:1,1,6,0");
    EXPECT_EQ(PushEntryOf(6), -1);
}

TEST_F(SeatDialogueTest, PushesToAnotherSeatStopAtFour) {
    DrainAll();
    {
        std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
        for (int input = 0; input < 5; ++input) PushDrop(&sock_, 1, input);
    }
    EXPECT_EQ(Drain(kSeat2, 41237), (std::vector<std::string>{"PUSH:0,0,0,1", "PUSH:0,0,1,1", "PUSH:0,0,2,1",
                                                               "PUSH:0,0,3,1"}));
    EXPECT_EQ(g_seat.kvms[1].push_count, 4);
    // Taken with bit 0 set: this seat's cells showing the input give it up.
    {
        std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
        g_seat.local_kvm.cell_source[0][0] = "127.0.0.50-0";
    }
    SendAndSettle(kSeat2, "PUSH:ACCEPT,1,0");
    EXPECT_EQ(g_seat.kvms[1].push_count, 3);
    EXPECT_EQ(g_seat.kvms[1].push_input[0], 1);
    SendAndSettle(kSeat2, "PUSH:CANCEL,1,1");
    EXPECT_EQ(g_seat.kvms[1].push_state[0], 2);
}

TEST_F(SeatDialogueTest, ApplicationsAcceptedRefusedAndWithdrawn) {
    Send(kSeat2, "APPLY:1,127.0.0.21,0");
    EXPECT_TRUE(Expect(kOther, 41237, "ENTERMODE3"));
    EXPECT_TRUE(WaitFor([] { return g_seat.local_kvm.apply_user == 1 && g_seat.local_kvm.apply_input == 0; }));
    EXPECT_EQ(g_seat.apply_type, 0);
    // Withdrawn.
    Send(kSeat2, "APPLY:ABORD,1,127.0.0.21");
    EXPECT_TRUE(WaitFor([] { return g_seat.local_kvm.apply_user == -1; }));
    // An address that is no box of the sender's seat is ignored.
    SendAndSettle(kSeat2, "APPLY:1,127.0.0.99,0");
    EXPECT_EQ(g_seat.local_kvm.apply_user, -1);
    // Accepted: the own cell gives the input up, the applicant hears so.
    SendAndSettle(kSeat2, "APPLY:1,127.0.0.21,0");
    DrainAll();
    {
        std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
        ApplyDialogAccept(&sock_);
    }
    EXPECT_TRUE(Expect(kSeat2, 41237, "APPLY:ACCEPT,0,127.0.0.11"));
    EXPECT_EQ(g_seat.local_kvm.apply_user, -1);
    // Refused.
    SendAndSettle(kSeat2, "APPLY:1,127.0.0.21,0");
    {
        std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
        ApplyDialogClose(&sock_);
    }
    EXPECT_TRUE(Expect(kSeat2, 41237, "APPLY:CANCEL,0,127.0.0.11"));
    // The applicant's side of a refusal: the refused dialogue.
    SendAndSettle(kSeat2, "APPLY:CANCEL,1,127.0.0.21");
    EXPECT_EQ(g_seat.apply_type, 2);
    EXPECT_EQ(g_seat.local_kvm.apply_ip, kSeat2);
}

TEST_F(SeatDialogueTest, ControlRightAnnouncements) {
    UdpPeer& tolvane = From(kInput);
    // The own user holds the input on this box.
    ASSERT_TRUE(tolvane.SendTo(kHere, 2333, "connect|127.0.0.50|1|127.0.0.11-0|5"));
    EXPECT_TRUE(WaitFor([] {
        std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
        return g_seat.local_kvm.held_input == "127.0.0.50";
    }));
    // A stranger's announcement is not taken.
    ASSERT_TRUE(From(kStranger).SendTo(kHere, 2333, "connect|127.0.0.50|1|127.0.0.21-1|9"));
    // Another seat took it: request mode with the lost-input notice.
    DrainAll();
    ASSERT_TRUE(tolvane.SendTo(kHere, 2333, "connect|127.0.0.50|1|127.0.0.21-1|5"));
    EXPECT_TRUE(Expect(kOther, 41237, "ENTERMODE3"));
    EXPECT_TRUE(WaitFor([] { return g_seat.apply_type == 1; }));
    EXPECT_EQ(g_seat.local_kvm.apply_ip, kSeat2);
    EXPECT_TRUE(g_seat.local_kvm.held_input.empty());

    // The own cell was the last one asked for and is held elsewhere:
    // exactly one application goes to the holder.
    {
        std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
        g_seat.apply_type = 0;
        g_seat.local_kvm.last_row = 0;
        g_seat.local_kvm.last_col = 0;
        g_seat.local_kvm.cell_source[0][0] = "127.0.0.50-0";
    }
    DrainAll();
    ASSERT_TRUE(tolvane.SendTo(kHere, 2333, "connect|127.0.0.50|1|127.0.0.21-1|5"));
    EXPECT_TRUE(Expect(kSeat2, 41237, "APPLY:0,127.0.0.11,0"));
    EXPECT_TRUE(WaitFor([] { return g_seat.apply_type == 3; }));
    EXPECT_EQ(Drain(kSeat2, 41237), std::vector<std::string>{});
    // With a lower priority than alice's level nothing happens.
    ASSERT_TRUE(tolvane.SendTo(kHere, 2333, "connect|127.0.0.50|1|127.0.0.21-1|4"));
    EXPECT_EQ(Drain(kSeat2, 41237), std::vector<std::string>{});
}

TEST_F(SeatDialogueTest, RepliesUpdateCellsAndWalls) {
    // The seat's own screens, id 100, by seat box.
    SendAndSettle(kOther, "{GetWindows;100;127.0.0.51-0,rtsp://127.0.0.51/0,0,0,1920,1080}");
    EXPECT_EQ(g_seat.local_kvm.cell_source[0][1], "127.0.0.51-0");
    SendAndSettle(kOther, "{GetWindows;100}");
    EXPECT_EQ(g_seat.local_kvm.cell_source[0][1], "0.0.0.0");
    SendAndSettle(kStranger, "{GetWindows;100;127.0.0.51-0,u,0,0,1,1}");
    EXPECT_EQ(g_seat.local_kvm.cell_source[0][1], "0.0.0.0");

    // A wall of the user, from its box, as the OSD shows it: windows, a
    // malformed item skipped, a multi-view tag read when the view exists.
    g_seat.panels[0].screen_rect = RECT_S{252, 322, 1416, 398};
    SendAndSettle(kWall,
                  "{GetWindows;7;127.0.0.50-0,rtsp://a,0,0,1920,1080;bad,item,1;127.0.0.51-0,rtsp://b,1920,0,960,540,"
                  "0_x;127.0.0.51-0,rtsp://b,0,540,960,540,3_x}");
    ASSERT_EQ(g_seat.panels[0].window_count, 3);
    EXPECT_EQ(g_seat.panels[0].window_name[1], "127.0.0.51-0");
    EXPECT_EQ(g_seat.panels[0].window_multi[0], -1);
    EXPECT_EQ(g_seat.panels[0].window_multi[1], 0);
    EXPECT_EQ(g_seat.panels[0].window_multi[2], -1);
    EXPECT_EQ(g_seat.panels[0].window_wall_rect[1].s32X, 1920);
    // A wall of no size keeps its windows.
    g_seat.panels[0].size_w = 0;
    SendAndSettle(kWall, "{GetWindows;7}");
    EXPECT_EQ(g_seat.panels[0].window_count, 3);
    g_seat.panels[0].size_w = 3840;

    // Scene names: only "KVM_" keys; for alice (user 0) every one.
    SendAndSettle(kWall, "{GetSceneNames;7;KVM_1_alice,One;KVM_2_bob,Two;other,Three}");
    EXPECT_EQ(g_seat.panels[0].scene_count, 2);
    // For bob only his own.
    SendAndSettle(kOther, "LockState=0,1");
    SendAndSettle(kWall, "{GetSceneNames;7;KVM_1_alice,One;KVM_2_bob,Two;other,Three}");
    ASSERT_EQ(g_seat.panels[0].scene_count, 1);
    EXPECT_EQ(g_seat.panels[0].scene_name[0], "Two");
    // A scene of the list replaces the windows.
    SendAndSettle(kWall, "{GetScene;7;KVM_2_bob,;x;127.0.0.50-0,rtsp://a,0,0,100,100}");
    EXPECT_EQ(g_seat.panels[0].window_count, 1);
    SendAndSettle(kWall, "{GetScene;7;KVM_9_nobody,;x;127.0.0.50-0,rtsp://a,0,0,100,100;x,y,1,1,1,1}");
    EXPECT_EQ(g_seat.panels[0].window_count, 1);

    // This box's own KALVe dialect saw the wall change: the selected wall is
    // asked again (a notice from elsewhere is not taken).
    g_seat.ui_mode = 1;
    g_seat.sel_panel = 0;
    g_seat.scene_on = 1;
    SendAndSettle(kStranger, "Panel:7");
    EXPECT_EQ(Drain(kWall, 41234), std::vector<std::string>{});
    Send(kHere, "Panel:7");
    EXPECT_TRUE(Expect(kWall, 41234, "{GetWindows;7;127.0.0.11,41237}"));
    Send(kHere, "Scene:7");
    EXPECT_TRUE(Expect(kWall, 41234, "{GetSceneNames;7;127.0.0.11,41237}"));
}

TEST_F(SeatDialogueTest, HotkeyFramesConnectTheCellUnderThePointer) {
    // ctrl+1, 11 bytes, from this box's own kestrow.
    const char frame[11] = {0x57, static_cast<char>(0xAB), 0x01, 0x01, 0, 30, 0, 0, 0, 0, 0};
    Send(kHere, std::string(frame, 11));
    EXPECT_TRUE(Expect(kHere, 41234, "{SetWindows;100;127.0.0.50-0,rtsp://127.0.0.50/0,0,0,1920,1080}"));
    EXPECT_TRUE(WaitFor([] { return g_seat.glTran == 100; }));
    EXPECT_EQ(RealMaster(), kHere);
    // Shown already: nothing more.
    g_seat.glTran = 0;
    SendAndSettle(kHere, std::string(frame, 11));
    EXPECT_EQ(g_seat.glTran, 0);
    // Locked: the frame falls through and is ignored.
    SendAndSettle(kOther, "LockState=1,-1");
    const char frame2[12] = {0x57, static_cast<char>(0xAB), 0x01, 0x01, 0, 31, 0, 0, 0, 0, 0, 0};
    SendAndSettle(kHere, std::string(frame2, 12));
    EXPECT_EQ(g_seat.glTran, 0);
    // From a stranger: nothing.
    SendAndSettle(kOther, "LockState=0,0");
    SendAndSettle(kStranger, std::string(frame2, 12));
    EXPECT_EQ(g_seat.glTran, 0);
}

}  // namespace
}  // namespace kvmtest
