// Datagrams of the seat's two ports as their receive loops hand them on:
// the command port (UDP 41237) with key and pointer reports of kestrow, the
// seat texts of the other seat boxes, announcements and replies of walls
// and input boxes; and the OSD's key port, with keys, logins and ESC.
//
// The first byte of the input sets the seat up as those datagrams find it
// (bits 0-1: 0 locked at the login page, 1 logged in with the OSD closed,
// 2 and 3 with the OSD open; bits 2-3: the OSD's page; bit 4: the second
// user; bit 5: the pointer on this box; bit 6: a scene name being edited;
// bit 7: marking). Every input starts from the seat file read afresh.
// Each further piece of the input (cut at "\n--\n") is one datagram; the
// low bits of its first byte name the sender among the boxes of the seat
// file, and its top bit sends it to the OSD's key port instead. The key
// text of every key report is read as well, with and without Caps Lock.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "box_clock.h"
#include "kvm/kvm.h"
#include "kvm/kvm_keys.h"
#include "kvm/kvm_osd_entry.h"
#include "kvm/kvm_receiver.h"
#include "seat_setup.h"
#include "udp_socket.h"

namespace {

const char* const kSenders[] = {
    "127.0.0.11",  // this box
    "127.0.0.12",  // the other box of the seat
    "127.0.0.50",  // an input box
    "127.0.0.21",  // the second seat
    "127.0.0.31",  // the wall
    "127.0.0.99",  // a stranger
    "127.0.0.1",
};

enum SeatMode { kLogin = 0, kNormal = 1, kOsd = 2 };

void EnterState(UDPSocket* sock, uint8_t state) {
    const int mode = (state & 3) >= kOsd ? kOsd : (state & 3);
    const int page = (state >> 2) & 3;
    const int user = (state >> 4) & 1;
    seat_fuzz::ResetSeat();
    std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
    SeatState& seat = g_seat;
    if (mode == kLogin) {
        seat.lock_state = 1;
        seat.sel_user = -1;
        seat.ui_mode = page;
    } else {
        seat.lock_state = 0;
        seat.sel_user = user < seat.local_kvm.seat_user_count ? seat.local_kvm.seat_users[user] : -1;
        if (mode == kOsd) {
            StartKVMMode(sock);
            seat.ui_mode = page;
            seat.sel_item = page;
            if (seat.local_kvm.group_count > 0) seat.sel_group = seat.local_kvm.group_list[0];
            if (seat.local_kvm.panel_count > 0) seat.sel_panel = seat.local_kvm.panel_list[0];
            if (seat.sel_panel >= 0 && seat.sel_panel < seat.panel_num) seat.panels[seat.sel_panel].sel_scene = 0;
        }
    }
    seat.mouse_here = (state >> 5) & 1;
    seat.scene_name_edit = (state >> 6) & 1;
    seat.local_kvm.mark_state = (state >> 7) & 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    box::fuzzing::InputWatch watch;
    static UDPSocket* sock = [] {
        seat_fuzz::StartPlatform();
        // A pause of a handler passes at once, and no handler's thread
        // outlives the input that started it.
        static box::FakeClock clock;
        box::SetClock(&clock);
        HoldSeatThreads(true);
        g_shell.gbEnKvmMode = 1;
        UDPSocket* s = new UDPSocket;
        if (s->CreateUDPServer(0, false, true) < 0) abort();
        return s;
    }();
    if (size == 0) return 0;
    EnterState(sock, data[0]);
    for (const std::string& piece : box::fuzzing::SplitMessages(data + 1, size - 1, 32)) {
        if (piece.empty()) continue;
        const uint8_t pick = static_cast<uint8_t>(piece[0]);
        const std::string sender = kSenders[(pick & 0x7f) % (sizeof kSenders / sizeof kSenders[0])];
        std::string datagram = piece.substr(1);
        if (datagram.size() >= 11 && static_cast<uint8_t>(datagram[0]) == 0x57 &&
            static_cast<uint8_t>(datagram[1]) == 0xAB) {
            std::string text;
            KeyToStr(datagram.data(), text, 0);
            KeyToStr(datagram.data(), text, 1);
        }
        // The receive loops' buffers end every datagram with a zero.
        std::vector<char> buffer(datagram.begin(), datagram.end());
        buffer.push_back('\0');
        if (pick & 0x80)
            OsdKeyDatagram(sock, buffer.data(), static_cast<long>(datagram.size()), sender);
        else
            SeatDispatch(sock, buffer.data(), static_cast<long>(datagram.size()), sender, 41237);
    }
    return 0;
}
