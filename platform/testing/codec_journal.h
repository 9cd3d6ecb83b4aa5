#pragma once

// Checks of what the audio codec's driver received, for the programs' codec
// set-up tests: each command in order with the first word of its control
// record as the device journal keeps it.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devices.h"

namespace platform::testing {

// Bits of the codec control word the set-up sequences change between
// commands: route (unmute), power-up and the 7-bit level.
constexpr uint32_t kCodecRoute = 1u << 5;
constexpr uint32_t kCodecPower = 1u << 6;
constexpr uint32_t CodecLevel(uint32_t level) { return level << 7; }

struct CodecStep {
    unsigned long request;
    uint32_t word;
};

// The journal since the last ClearDeviceJournal() holds exactly `steps`,
// each on the device `path`.
inline void ExpectCodecJournal(const std::string& path, const std::vector<CodecStep>& steps) {
    const std::vector<IoctlRecord> journal = DeviceIoctlJournal();
    ASSERT_EQ(journal.size(), steps.size());
    for (size_t i = 0; i < journal.size(); ++i) {
        EXPECT_EQ(journal[i].path, path);
        EXPECT_EQ(journal[i].request, steps[i].request) << "command " << i;
        EXPECT_EQ(journal[i].value, steps[i].word) << "command " << journal[i].request << std::hex << " word 0x"
                                                   << journal[i].value;
    }
}

}  // namespace platform::testing
