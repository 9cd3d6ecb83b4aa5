// The stored KALVe layout a box replays when it starts: the media file
// (one command a line) read back through the dispatcher, with the scene
// polling and mix weight files beside it.

#include <cstdint>
#include <memory>
#include <string>

#include "box_root.h"
#include "interface_names.h"
#include "kalve/commandmap_kalve.h"
#include "kalve_front_end.h"
#include "media/media_state.h"
#include "shell/global.h"
#include "testing/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    box::fuzzing::InputWatch watch;
    CommandMap_KALVe& map = kalve_fuzz::Dispatcher();
    kalve_fuzz::FromFrontEnd();
    if (!box::fuzzing::WriteBoxFile("/data/media.kalve", data, size)) return 0;
    map.LoadInitialMediaKALVe();
    return 0;
}
