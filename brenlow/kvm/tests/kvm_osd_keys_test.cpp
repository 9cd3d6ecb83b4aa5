// The OSD key port: key reports and texts as datagrams on UDP 41238 from
// the seat's boxes, what they do to the login, the OSD and scene names,
// and the start-up announcement of the box with the seat's devices.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "box_clock.h"
#include "shell/global.h"
#include "kvm/kvm.h"
#include "kvm/kvm_data.h"
#include "kvm/kvm_keys.h"
#include "kvm/kvm_osd_keys.h"
#include "kvm/kvm_screen.h"
#include "kvm/kvm_seat.h"
#include "testing/temp_root.h"
#include "testing/udp_peer.h"
#include "udp_socket.h"

namespace {

using box::testing::UdpPeer;

std::string Report(uint8_t modifier, uint8_t usage, char lock = 0) {
    std::string r(12, '\0');
    r[0] = 0x57;
    r[1] = static_cast<char>(0xAB);
    r[2] = 0x01;
    r[3] = static_cast<char>(modifier);
    r[5] = static_cast<char>(usage);
    r[11] = lock;
    return r;
}

// Usage codes of the letters and digits typed in these tests.
uint8_t Usage(char c) {
    if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(4 + (c - 'a'));
    if (c >= '1' && c <= '9') return static_cast<uint8_t>(30 + (c - '1'));
    return 39;  // '0'
}

class KvmOsdKeysTest : public box::testing::BoxTest {
protected:
    void SetUp() override {
        g_seat.Reset();
        g_shell.gbEnKvmMode = 1;
        g_seat.local_ip = "127.0.0.2";
        g_seat.local_kvm.grid_rows = 1;
        g_seat.local_kvm.grid_cols = 2;
        g_seat.local_kvm.box_ip[0][0] = "127.0.0.2";
        g_seat.local_kvm.box_ip[0][1] = "127.0.0.5";
        g_seat.local_kvm.own_kvm = 0;
        AddUser("admin", "123", false);
        AddUser("guest", "", true);
        g_seat.lock_state = 1;
        ASSERT_EQ(0, port_.CreateUDPServer(41238, false, true) < 0 ? -1 : 0);
        port_.SetTimeOut(10, 0);
    }
    void TearDown() override {
        box::SetClock(nullptr);
        g_seat.Reset();
        g_shell.gbEnKvmMode = 0;
    }
    void AddUser(const std::string& name, const std::string& password, bool share) {
        g_seat.users[g_seat.user_num].name = name;
        g_seat.users[g_seat.user_num].password = password;
        g_seat.users[g_seat.user_num].share = share;
        g_seat.local_kvm.seat_users[g_seat.local_kvm.seat_user_count++] = g_seat.user_num;
        ++g_seat.user_num;
    }
    // One datagram from `from` through the port, handled as the OSD key
    // thread does; false when the sender is refused.
    bool Deliver(UdpPeer& from, const std::string& data) {
        EXPECT_TRUE(from.SendTo("127.0.0.1", 41238, data));
        char buf[4096] = {};
        const long n = port_.RecvFrom(buf, sizeof buf - 1);
        EXPECT_EQ(static_cast<long>(data.size()), n);
        if (!OsdSenderAllowed(port_.GetClientSocketIP())) return false;
        const bool decoded = n == 12 && static_cast<uint8_t>(buf[0]) == 0x57 && static_cast<uint8_t>(buf[1]) == 0xAB &&
                             buf[2] == 0x01;
        std::string text;
        if (decoded)
            KeyToStr(buf, text, buf[11]);
        else
            text.assign(buf, strnlen(buf, static_cast<size_t>(n)));
        OsdKeyText(&port_, text, decoded);
        return true;
    }
    void Type(UdpPeer& from, const std::string& keys) {
        for (char c : keys) Deliver(from, Report(0, Usage(c)));
    }

    UDPSocket port_;
    UdpPeer local_{"127.0.0.1", 0};
};

TEST_F(KvmOsdKeysTest, LoginByKeyReports) {
    UdpPeer login("224.168.1.1", 41237);
    ASSERT_TRUE(login.joined());
    UdpPeer otherBox("127.0.0.5", 41237);
    testing::internal::CaptureStdout();
    Type(local_, "admin");
    Deliver(local_, Report(0, 43));  // TAB
    Type(local_, "123");
    Deliver(local_, Report(0, 40));  // ENTER
    const std::string printed = testing::internal::GetCapturedStdout();

    EXPECT_EQ(0, g_seat.lock_state);
    EXPECT_EQ(0, g_seat.sel_user);
    EXPECT_EQ(0, g_seat.error_flg);
    EXPECT_EQ(1, g_seat.mouse_here);
    EXPECT_EQ(1, g_seatScreen.kvm_osd_mode) << "the OSD opens for the user";
    std::string text;
    ASSERT_TRUE(login.Recv(&text, 10000));
    EXPECT_EQ("UserLogin=0,0", text);
    ASSERT_TRUE(otherBox.Recv(&text, 10000));
    EXPECT_EQ("LockState=0,0", text);
    // The name's keys are logged, none of the password's.
    EXPECT_NE(std::string::npos, printed.find("get str:a\n"));
    EXPECT_EQ(std::string::npos, printed.find("get str:1")) << printed;
    EXPECT_EQ(std::string::npos, printed.find("get str:2")) << printed;
    EXPECT_EQ(std::string::npos, printed.find("123")) << printed;
}

TEST_F(KvmOsdKeysTest, RefusedLoginsAndUsersThatShare) {
    struct Case {
        const char* name;
        const char* password;
        int lock, error, user;
    } cases[] = {
        {"admin", "12", 1, 1, -1},
        {"Admin", "123", 1, 1, -1},  // case-sensitive
        {"", "", 1, 1, -1},          // no such user on the list
        {"guest", "", 0, 0, 1},      // an empty password of a listed user
    };
    UdpPeer login("224.168.1.1", 41237);
    for (const Case& c : cases) {
        g_seat.lock_state = 1;
        g_seat.sel_user = -1;
        LoginStore(LoginFields{0, 0, c.name, c.password});
        Deliver(local_, Report(0, 40));
        EXPECT_EQ(c.lock, g_seat.lock_state) << c.name;
        EXPECT_EQ(c.error, g_seat.error_flg) << c.name;
        EXPECT_EQ(c.user, g_seat.sel_user) << c.name;
    }
    std::string text;
    EXPECT_FALSE(login.Recv(&text, 300)) << "a sharing user logs out nobody: " << text;
}

TEST_F(KvmOsdKeysTest, EveryMatchingRowIsAppliedTheLastStays) {
    AddUser("admin", "123", true);  // row 2, same name and password
    LoginStore(LoginFields{0, 0, "admin", "123"});
    Deliver(local_, Report(0, 40));
    EXPECT_EQ(2, g_seat.sel_user);
    EXPECT_EQ(0, g_seat.lock_state);
}

TEST_F(KvmOsdKeysTest, KeysOnlyFromTheSeatsBoxes) {
    UdpPeer other("127.0.0.9", 0);
    UdpPeer cell("127.0.0.5", 0);
    EXPECT_FALSE(Deliver(other, Report(0, 4)));
    EXPECT_FALSE(Deliver(other, "ESC"));
    EXPECT_EQ("", LoginSnapshot().user_name);
    EXPECT_TRUE(Deliver(cell, Report(0, 4)));
    EXPECT_EQ("a", LoginSnapshot().user_name);
    // An 11-byte report is a text, and an unknown one.
    EXPECT_TRUE(Deliver(cell, Report(0, 5).substr(0, 11)));
    EXPECT_EQ("a", LoginSnapshot().user_name);
    // ESC on the login screen empties the fields.
    EXPECT_TRUE(Deliver(local_, "ESC"));
    EXPECT_EQ("", LoginSnapshot().user_name);
}

TEST_F(KvmOsdKeysTest, HomeAndCtrl) {
    UdpPeer otherBox("127.0.0.5", 41237);
    g_seat.lock_state = 0;
    g_seat.sel_user = 0;
    LoginStore(LoginFields{0, 1, "admin", "123"});
    Deliver(local_, Report(0, 74));  // HOME logs out
    EXPECT_EQ(1, g_seat.lock_state);
    const LoginFields f = LoginSnapshot();
    EXPECT_EQ("", f.user_name);
    EXPECT_EQ("", f.user_password);
    EXPECT_EQ(1, f.type_name);
    EXPECT_EQ(0, f.error_flg);
    std::string text;
    ASSERT_TRUE(otherBox.Recv(&text, 10000));
    EXPECT_EQ("LockState=1,0", text);
    // Without users HOME does nothing.
    box::SleepMs(300);
    otherBox.Drain();
    g_seat.lock_state = 0;
    g_seat.user_num = 0;
    Deliver(local_, Report(0, 74));
    EXPECT_EQ(0, g_seat.lock_state);
    EXPECT_FALSE(otherBox.Recv(&text, 300));

    // CTRL: the size label in panel mode, the rectangle tool while marking.
    g_seat.ui_mode = 1;
    Deliver(local_, Report(0x01, 0));
    EXPECT_EQ(1, g_seat.show_size);
    Deliver(local_, Report(0x01, 0));
    EXPECT_EQ(0, g_seat.show_size);
    g_seat.ui_mode = 0;
    g_seat.local_kvm.mark_state = 1;
    g_seat.local_kvm.mark_frame = 0;
    Deliver(local_, Report(0x01, 0));
    EXPECT_EQ(1, g_seat.local_kvm.mark_frame);
    g_seat.local_kvm.mark_state = 0;
    Deliver(local_, Report(0x01, 0));
    EXPECT_EQ(1, g_seat.local_kvm.mark_frame);
}

TEST_F(KvmOsdKeysTest, SceneNameEditing) {
    UdpPeer processors("224.168.1.1", 41234);
    g_seat.lock_state = 0;
    g_seat.ui_mode = 1;
    g_seat.panel_num = 1;
    g_seat.panels[0].uuid = 100;
    g_seat.sel_panel = 0;
    g_seat.scene_on = 1;
    g_seat.panels[0].sel_scene = 0;
    g_seat.panels[0].scene_key[0] = "s1";
    g_seat.panels[0].scene_name[0] = "Morning";
    g_seat.scene_name_edit = 1;
    Deliver(local_, Report(0, 42));  // BACKSPACE clears the whole name
    EXPECT_EQ("", g_seat.panels[0].scene_name[0]);
    EXPECT_EQ(2, g_seat.scene_name_edit);
    Type(local_, "ab");
    Deliver(local_, Report(0, 51));     // ';' refused
    Deliver(local_, Report(0x02, 48));  // '}' refused
    Deliver(local_, Report(0x02, 49));  // '|' refused
    Deliver(local_, Report(0, 54));     // ',' refused
    Deliver(local_, Report(0x02, 47));  // '{' refused
    Deliver(local_, Report(0, 91));     // KP3
    EXPECT_EQ("ab3", g_seat.panels[0].scene_name[0]);
    Deliver(local_, Report(0, 40));  // ENTER saves
    EXPECT_EQ(0, g_seat.scene_name_edit);
    std::string text;
    ASSERT_TRUE(processors.Recv(&text, 10000));
    EXPECT_EQ("{SaveScene;100;s1,ab3}", text);
    // Not editing: keys leave the name alone.
    Type(local_, "z");
    EXPECT_EQ("ab3", g_seat.panels[0].scene_name[0]);
}

TEST_F(KvmOsdKeysTest, HotkeyPutsItsSourceOnTheCellUnderThePointer) {
    UdpPeer cellBox("127.0.0.5", 41234);
    g_seat.lock_state = 0;
    g_seat.in_signal_num = 2;
    g_seat.in_signals[0].name = "127.0.0.3-0";
    g_seat.in_signals[0].url = "rtsp://127.0.0.3/0";
    g_seat.in_signals[1].name = "127.0.0.4-0";
    g_seat.in_signals[1].url = "rtsp://127.0.0.4/0";
    g_seat.in_signals[1].hotkey = "ctrl+2";
    g_seat.in_group_num = 1;
    g_seat.in_groups[0].signal_count = 2;
    g_seat.in_groups[0].signal_index[0] = 0;
    g_seat.in_groups[0].signal_index[1] = 1;
    g_seat.local_kvm.group_count = 1;
    g_seat.local_kvm.group_list[0] = 0;
    g_seat.real_x = 1;
    g_seat.real_y = 0;
    // The same text as a plain datagram is no hotkey.
    Deliver(local_, "ctrl+2");
    std::string text;
    EXPECT_FALSE(cellBox.Recv(&text, 300));
    Deliver(local_, Report(0x01, Usage('2')));
    ASSERT_TRUE(cellBox.Recv(&text, 10000));
    EXPECT_NE(std::string::npos, text.find("rtsp://127.0.0.4/0")) << text;
    EXPECT_EQ("127.0.0.4-0", g_seat.local_kvm.cell_source[0][1]);
}

TEST_F(KvmOsdKeysTest, EnterLoginModeAnnouncesTheBoxWithDevices) {
    box::FakeClock clock;
    box::SetClock(&clock);
    ASSERT_TRUE(root_.WriteFile("/proc/bus/input/devices",
                                "I: Bus=0003 Vendor=046d\nN: Name=\"Keyboard\"\nH: Handlers=sysrq kbd event0\n\n"));
    UdpPeer kestrow("127.0.0.2", 41236);
    UdpPeer seat("127.0.0.2", 41237);
    UdpPeer other("127.0.0.5", 41237);
    const int64_t t0 = clock.NowMs();
    EXPECT_EQ(1, EnterLoginMode(&port_));
    EXPECT_EQ(5000, clock.NowMs() - t0);
    std::string text;
    ASSERT_TRUE(kestrow.Recv(&text, 10000));
    EXPECT_EQ("MTO:0,0", text);
    ASSERT_TRUE(kestrow.Recv(&text, 10000));
    EXPECT_EQ("OSDSTART", text);
    ASSERT_TRUE(seat.Recv(&text, 10000));
    EXPECT_EQ("OSDSTART", text);
    ASSERT_TRUE(other.Recv(&text, 10000));
    EXPECT_EQ("MKHERE", text);
}

TEST_F(KvmOsdKeysTest, EnterLoginModeWithoutDevicesSendsNothing) {
    box::FakeClock clock;
    box::SetClock(&clock);
    ASSERT_TRUE(root_.WriteFile("/proc/bus/input/devices", "I: Bus=0000\nN: Name=\"nothing\"\n"));
    UdpPeer kestrow("127.0.0.2", 41236);
    UdpPeer other("127.0.0.5", 41237);
    const int64_t t0 = clock.NowMs();
    EXPECT_EQ(0, EnterLoginMode(&port_));
    EXPECT_EQ(3000, clock.NowMs() - t0) << "three tries a second apart";
    std::string text;
    EXPECT_FALSE(kestrow.Recv(&text, 300));
    EXPECT_FALSE(other.Recv(&text, 300));
}

}  // namespace
