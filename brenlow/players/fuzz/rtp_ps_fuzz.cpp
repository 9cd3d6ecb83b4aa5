// Datagrams of an RTP program stream as the RTP player's threads take
// them: each piece (cut at "\n--\n") goes through the program-stream
// parser, and one that looks like a sender report is answered with the
// receiver report the RTCP thread would build from it.

#include <cstdint>
#include <string>
#include <vector>

#include "players/player_rtp.h"
#include "testing/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    box::fuzzing::EnterRoot();
    unsigned long long sum = 0;
    PsDepacketizer parser([&sum](int, const uint8_t* piece, unsigned len, unsigned long long) {
        for (unsigned i = 0; i < len; ++i) sum += piece[i];
    });
    for (const std::string& d : box::fuzzing::SplitMessages(data, size, 512)) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(d.data());
        parser.Datagram(p, d.size());
        if (d.size() >= 2 && p[1] == 200) {
            uint8_t report[32];
            BuildReceiverReport(report, p, d.size(), static_cast<int>(d.size()), 1, 65536);
        }
    }
    return 0;
}
