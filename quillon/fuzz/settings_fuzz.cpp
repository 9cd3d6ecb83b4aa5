// quillon's settings file (/data/quillon.ini) read and saved as the
// program does; saved again from what was read, it must not change.

#include <cstdint>

#include "box_root.h"
#include "software_config.h"
#include "testing/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    box::fuzzing::EnterRoot();
    box::MakeBoxDirs("/data");
    box::fuzzing::SettingsRoundTrip(data, size, {"/data/quillon.ini"}, [] {
        SoftwareConfig cfg;
        cfg.ReadConfig();
        cfg.SaveConfig();
    });
    return 0;
}
