// What a master hears on the tick group while it elects: datagrams from
// other boxes, each piece of the input (cut at "\n--\n") a sender address
// (4 bytes) and the datagram. Those that count as ticks make the window's
// masters; the ones told to become slaves must be masters heard, of the
// own subnet, and never the lowest.

#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "main.h"
#include "testing/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    box::fuzzing::EnterRoot();
    box::fuzzing::Reader in(data, size);
    uint32_t self = 0;
    for (int i = 0; i < 4; ++i) self = self << 8 | in.Byte();
    const unsigned bits = in.Byte() % 33u;
    const uint32_t mask = bits == 0 ? 0u : 0xFFFFFFFFu << (32u - bits);
    const std::string rest = in.Rest();
    std::vector<uint32_t> masters;
    for (const std::string& piece :
         box::fuzzing::SplitMessages(reinterpret_cast<const uint8_t*>(rest.data()), rest.size(), 256)) {
        if (piece.size() < 4) continue;
        uint32_t sender = 0;
        for (int i = 0; i < 4; ++i) sender = sender << 8 | static_cast<uint8_t>(piece[i]);
        // The election loop's buffer, zeroed before each receive.
        std::vector<char> buffer(1024, 0);
        const size_t n = std::min<size_t>(piece.size() - 4, buffer.size());
        std::memcpy(buffer.data(), piece.data() + 4, n);
        if (!IsMasterTick(buffer.data(), static_cast<long>(n))) continue;
        auto at = std::lower_bound(masters.begin(), masters.end(), sender);
        if (at == masters.end() || *at != sender) masters.insert(at, sender);
    }
    std::vector<uint32_t> told = DemotedMasters(masters, self, mask);
    for (uint32_t t : told) {
        if (!std::binary_search(masters.begin(), masters.end(), t) || t == masters.front() ||
            (t & mask) != (self & mask))
            abort();
    }
    std::vector<char> role = RoleMessage(told.empty() ? "master" : "slave");
    if (role.size() != static_cast<size_t>(kRoleMessageSize)) abort();
    return 0;
}
