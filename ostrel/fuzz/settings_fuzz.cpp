// The encoder's settings files (/data/net.ini, /data/venc.ini and
// /data/in_node_name, cut at "\n--\n") read and saved as the program does;
// saved again from what was read, they must not change.

#include <cstdint>

#include "box_root.h"
#include "settings/software_config.h"
#include "testing/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    box::fuzzing::EnterRoot();
    box::MakeBoxDirs("/data");
    box::fuzzing::SettingsRoundTrip(data, size, {"/data/net.ini", "/data/venc.ini", "/data/in_node_name"}, [] {
        SoftwareConfig cfg;
        cfg.ReadConfig();
        cfg.SaveConfig();
        cfg.SaveNetConfig();
    });
    return 0;
}
