// Tick packets of the master as a slave steers by them: the input is a
// run of records, each a 16-byte tick, the 12-byte record of the local
// sync read beside it and the 8-byte arrival time, the way the slave loop
// hands them to its steering. The clock-state record the steering
// publishes is a plain one here.

#include <cstdint>
#include <cstring>

#include "frame_clock.h"
#include "main.h"
#include "testing/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    box::fuzzing::EnterRoot();
    TransMit record{};
    SlaveSteering steering(&record);
    constexpr size_t kRecord = sizeof(MASTER_DATA) + sizeof(KoData) + sizeof(int64_t);
    for (size_t at = 0; at + kRecord <= size; at += kRecord) {
        MASTER_DATA packet;
        KoData local;
        int64_t arrived;
        std::memcpy(&packet, data + at, sizeof packet);
        std::memcpy(&local, data + at + sizeof packet, sizeof local);
        std::memcpy(&arrived, data + at + sizeof packet + sizeof local, sizeof arrived);
        steering.Step(packet, local, arrived);
    }
    return 0;
}
