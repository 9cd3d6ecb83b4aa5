// tolvane's settings file (./tolvane.ini in its folder) read and saved as
// the program does at start; saved again from what was read, it must not
// change.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "software_config.h"
#include "testing/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        if (chdir(box::fuzzing::EnterRoot().c_str()) != 0) abort();
        return true;
    }();
    (void)ready;
    box::fuzzing::SettingsRoundTrip(data, size, {"tolvane.ini"}, [] {
        tolvane::SoftwareConfig cfg;
        cfg.ReadConfig();
        cfg.SaveConfig();
    });
    return 0;
}
