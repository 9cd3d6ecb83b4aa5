// Datagrams of kestrow's command port (UDP 41236): seat modes, wall maps,
// pause, pointer moves, hotkeys and link requests. Each piece of the input
// (cut at "\n--\n") is one datagram; its first byte names the sender:
// loopback, the box itself, an output of a wall map, or a stranger.

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "inputevent.h"
#include "kestrow_state.h"
#include "software_config.h"
#include "singleton.h"
#include "testing/fuzz_support.h"

namespace {

const char* const kSenders[] = {"127.0.0.1", "127.0.0.5", "127.0.0.60", "127.0.0.99"};

void Start() {
    box::fuzzing::EnterRoot();
    kestrow::Globals& g = kestrow::G();
    g.localip = "127.0.0.5";
    g.curOutIp = g.localip;
    g.InputSocket = new kestrow::UDPSocket;
    if (g.InputSocket->CreateUDPServer(0, 1, true, true) < 0) abort();
    g.KvmSetSocket = new kestrow::UDPSocket;
    if (g.KvmSetSocket->CreateUDPServer(0, 0, false, true) < 0) abort();
    Singleton<SoftwareConfig>::instance()->ReadConfig();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    box::fuzzing::InputWatch watch;
    static bool ready = (Start(), true);
    (void)ready;
    for (const std::string& piece : box::fuzzing::SplitMessages(data, size, 32)) {
        if (piece.empty()) continue;
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_port = htons(41237);
        inet_pton(AF_INET, kSenders[static_cast<uint8_t>(piece[0]) % 4], &from.sin_addr);
        // The thread keeps the text up to the datagram's first zero.
        std::string text = piece.substr(1);
        text.resize(strnlen(text.c_str(), text.size()));
        kestrow::HandleKvmSetDatagram(text.substr(0, 2047), from);
    }
    return 0;
}
