// The monitor's EDID as the reader takes it over the bit-banged bus: the
// input is the EEPROM behind the box output (the monitor model's file),
// read by the whole transaction sequence into the custom EDID file. The
// file is replaced only by a valid EDID read whole, and then holds the
// monitor's contents.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ddc_monitor.h"
#include "soft_i2c.h"
#include "testing/fuzz_support.h"

namespace {

void NoPause(unsigned) {}

const char kOld[] = "old custom edid";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        box::fuzzing::EnterRoot();
        SetI2cPause(NoPause);
        return true;
    }();
    (void)ready;
    // The model answers the segment pointer only above 256 bytes and holds
    // at most its 8 segments.
    if (size > 2048) return 0;
    (void)ValidEdidLength(data, static_cast<unsigned>(size));
    box::fuzzing::WriteBoxFile(platform::kDdcMonitorFile, data, size);
    box::fuzzing::WriteBoxFile(kCustomEdidFile, reinterpret_cast<const uint8_t*>(kOld), sizeof kOld - 1);
    platform::ResetDdcBus();
    platform::ClearDdcBusEvents();
    get_custom_edid_from_out();
    const std::string written = box::fuzzing::ReadBoxFile(kCustomEdidFile);
    if (written == kOld) return 0;
    const unsigned valid = ValidEdidLength(reinterpret_cast<const uint8_t*>(written.data()),
                                           static_cast<unsigned>(written.size()));
    // What replaced the file is a whole valid EDID, and as far as the
    // monitor holds bytes, the monitor's.
    const size_t common = written.size() < size ? written.size() : size;
    if (valid == 0 || valid != written.size() || std::memcmp(written.data(), data, common) != 0) abort();
    return 0;
}
