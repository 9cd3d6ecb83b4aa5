// Stream packets off the multicast group, through the reassembly of the
// player's receive thread: the first byte picks the thread (video, which
// takes audio too, or audio alone) and the decode channel, the rest is cut
// at "\n--\n" into datagrams.

#include <cstdint>
#include <string>
#include <vector>

#include "players/player_multicast.h"
#include "reading_owner.h"
#include "testing/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    box::fuzzing::EnterRoot();
    if (size == 0) return 0;
    const bool video = (data[0] & 1) == 0;
    const unsigned channel = (data[0] >> 1) % 20;  // past 15 as well: the thread folds it
    std::vector<std::string> datagrams = box::fuzzing::SplitMessages(data + 1, size - 1, 512);
    players_fuzz::ReadingOwner owner;
    ReassembleStreamPackets(datagrams, &owner, channel, video);
    return 0;
}
