// KALVe commands as the command receiver takes them: the text checked and
// cut into items by the codec, then the dispatcher. The codec's other
// readers (lists, values, item replacement) see the same text.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "box_root.h"
#include "interface_names.h"
#include "kalve/KALVe.h"
#include "kalve/commandmap_kalve.h"
#include "kalve_front_end.h"
#include "media/media_state.h"
#include "shell/global.h"
#include "testing/fuzz_support.h"

namespace {

void Codec(KALVe& codec, const std::string& text) {
    std::vector<std::string> items = codec.GetKALVeItems(text);
    for (const std::string& item : items) {
        if (codec.isArray(item)) (void)codec.GetKALVeValues(item);
    }
    // Items go back as split (enclosing quotes gone), so the rebuilt text
    // need not be a well-formed command: it is only built.
    std::string copy = text;
    codec.ReplaceItem(copy, static_cast<unsigned>(text.size() % 5), "x;y");
    std::string made = text;
    codec.CreateKALVeStr(made);
    codec.AddItem(made, 7);
    codec.AddValueToItem(made, "v");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    box::fuzzing::InputWatch watch;
    CommandMap_KALVe& map = kalve_fuzz::Dispatcher();
    kalve_fuzz::FromFrontEnd();
    const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    KALVe codec;
    Codec(codec, text);
    if (!codec.CheckKALVeFormat(text, true)) return 0;
    std::vector<std::string> items = codec.GetKALVeItems(text);
    if (!items.empty()) map.ProcessCmd(items[0], items);
    return 0;
}
