// Plays the HDMI source of an encoder box under a root: one record sets the
// capture input and reaches the program as the receiver driver's event.
//
//   box-hdmi-input [--root ROOT] WIDTH HEIGHT RATE [SCAN [AUDIO_RATE]]
//   box-hdmi-input [--root ROOT] none        (the source is unplugged)
//
// SCAN is 0 (progressive, the default) or 1 (interlaced, HEIGHT one field).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "box_root.h"
#include "hdmi_receiver.h"

namespace {

void Usage() {
    fprintf(stderr,
            "usage: box-hdmi-input [--root ROOT] WIDTH HEIGHT RATE [SCAN [AUDIO_RATE]]\n"
            "       box-hdmi-input [--root ROOT] none\n");
}

}  // namespace

int main(int argc, char** argv) {
    int i = 1;
    if (i + 1 < argc && strcmp(argv[i], "--root") == 0) {
        box::SetRoot(argv[i + 1]);
        i += 2;
    }
    platform::HdmiInputRecord record{};
    record.audio_rate = 48000;
    const int left = argc - i;
    if (left == 1 && strcmp(argv[i], "none") == 0) {
        record.audio_rate = 0;
    } else if (left >= 3 && left <= 5) {
        record.width = atoi(argv[i]);
        record.height = atoi(argv[i + 1]);
        record.frame_rate = atoi(argv[i + 2]);
        if (left >= 4) record.scan_mode = atoi(argv[i + 3]);
        if (left >= 5) record.audio_rate = atoi(argv[i + 4]);
    } else {
        Usage();
        return 2;
    }
    if (!platform::SendHdmiInput(record)) {
        fprintf(stderr, "box-hdmi-input: no HDMI receiver runs under %s\n", box::Root().c_str());
        return 1;
    }
    return 0;
}
