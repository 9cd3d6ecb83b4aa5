// Datagrams of the seat's command port (UDP 41237) as its receive loop
// hands them on: key and pointer reports of kestrow, the seat texts of the
// other seat boxes, announcements and replies of walls and input boxes.
// Each piece of the input (cut at "\n--\n") is one datagram; its first
// byte names the sender among the boxes of the seat file. The key text of
// every key report is read as well, with and without Caps Lock.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kvm/kvm_keys.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    box::fuzzing::InputWatch watch;
    static UDPSocket* sock = [] {
        seat_fuzz::StartPlatform();
        g_shell.gbEnKvmMode = 1;
        seat_fuzz::ReadSeatFile(reinterpret_cast<const uint8_t*>(seat_fuzz::kSeatFile), sizeof seat_fuzz::kSeatFile - 1);
        UDPSocket* s = new UDPSocket;
        if (s->CreateUDPServer(0, false, true) < 0) abort();
        return s;
    }();
    for (const std::string& piece : box::fuzzing::SplitMessages(data, size, 32)) {
        if (piece.empty()) continue;
        const uint8_t pick = static_cast<uint8_t>(piece[0]);
        std::string datagram = piece.substr(1);
        if (datagram.size() >= 11 && static_cast<uint8_t>(datagram[0]) == 0x57 &&
            static_cast<uint8_t>(datagram[1]) == 0xAB) {
            std::string text;
            KeyToStr(datagram.data(), text, 0);
            KeyToStr(datagram.data(), text, 1);
        }
        // The receive loop's buffer ends every datagram with a zero.
        std::vector<char> buffer(datagram.begin(), datagram.end());
        buffer.push_back('\0');
        SeatDispatch(sock, buffer.data(), static_cast<long>(datagram.size()),
                     kSenders[pick % (sizeof kSenders / sizeof kSenders[0])], 41237);
    }
    return 0;
}
