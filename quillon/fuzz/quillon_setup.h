#pragma once

// quillon in this process for its fuzz targets, as its unit tests make it:
// a root of our own with the board description that attaches the GPIO
// bank models, the registers cleared, default settings, no channel.

#include <cstdint>
#include <memory>

#include "board.h"
#include "box_root.h"
#include "global.h"
#include "sim_registers.h"
#include "singleton.h"
#include "software_config.h"
#include "testing/fuzz_support.h"

namespace quillon_fuzz {

inline void Start() {
    box::fuzzing::EnterRoot();
    ResetQuillonState();
    platform::ClearRegisters();
    const char board[] = "{\"gpio_inputs\": {}}";
    box::fuzzing::WriteBoxFile("/.box/board.json", reinterpret_cast<const uint8_t*>(board), sizeof board - 1);
    platform::ReloadBoard();
    box::MakeBoxDirs("/data");
    Singleton<SoftwareConfig>::instance()->reset();
    iniParam();
}

}  // namespace quillon_fuzz
