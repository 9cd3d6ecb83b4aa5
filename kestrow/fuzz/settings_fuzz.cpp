// kestrow's settings file (/data/kestrow.ini) as the program starts from
// it: read, the stored output maps and hotkeys taken in, written back. A
// file written from what was read must read back to the same settings.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "inputevent.h"
#include "kestrow_state.h"
#include "software_config.h"
#include "testing/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    box::fuzzing::EnterRoot();
    if (!box::fuzzing::WriteBoxFile("/data/kestrow.ini", data, size)) return 0;
    kestrow::ResetGlobals();
    kestrow::G().localip = "127.0.0.5";
    SoftwareConfig cfg;
    cfg.ReadConfig();
    int outNumber = static_cast<int>(strtol(cfg.GetConfig(SoftwareConfig::kOutNum).c_str(), nullptr, 10));
    if (outNumber != 0) {
        for (unsigned id = SoftwareConfig::kOutIpmap0; id < SoftwareConfig::kIdLimit; ++id) {
            std::string value = cfg.GetConfig(id);
            if (value.empty()) continue;
            kestrow::CreatOutIpMap(value.substr(0, 1023));
        }
        kestrow::getCurrentInfo(nullptr, kestrow::G().localip);
    }
    kestrow::createHotKey(cfg.GetConfig(SoftwareConfig::kHotkeymap).substr(0, 2047), false);
    const std::string text = cfg.FileText();
    if (!cfg.SaveConfig()) return 0;
    SoftwareConfig again;
    again.ReadConfig();
    if (again.FileText() != text) abort();  // a setting was lost or changed on the way
    return 0;
}
