// tolvane's settings file (./tolvane.ini in its folder, the root) read and saved as
// the program does at start; saved again from what was read, it must not
// change.

#include <cstdint>

#include "software_config.h"
#include "testing/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    box::fuzzing::EnterRoot();  // the working folder too
    box::fuzzing::SettingsRoundTrip(data, size, {"tolvane.ini"}, [] {
        tolvane::SoftwareConfig cfg;
        cfg.ReadConfig();
        cfg.SaveConfig();
    });
    return 0;
}
