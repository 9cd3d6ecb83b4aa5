// The serial HID chip of an input box as a program of its own, for runs of
// whole boxes: a CH9329 with a computer behind it on one of the box's UARTs
// (a pseudo-terminal linked at the box path under BOX_ROOT). Every frame the
// chip takes is printed as one line "chip frame XX XX ..." the moment it
// arrives, so a person or a test sees what reached the computer.
//
//   box-hid-chip [--root ROOT] [--node /dev/ttyAMA3] [--baud 115200]
//
// SIGTERM or SIGINT ends it; the line and its link go with it.

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "box_root.h"
#include "testing/hid_chip.h"
#include "testing/pty_line.h"

namespace {

void Usage() { fprintf(stderr, "usage: box-hid-chip [--root ROOT] [--node /dev/ttyAMA3] [--baud 115200]\n"); }

std::string Hex(const platform::testing::Frame& frame) {
    std::string text;
    char byte[4];
    for (uint8_t b : frame) {
        snprintf(byte, sizeof byte, "%02X", b);
        if (!text.empty()) text += ' ';
        text += byte;
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    std::string node = "/dev/ttyAMA3";
    int baud = 115200;
    for (int i = 1; i < argc; i += 2) {
        if (i + 1 >= argc) {
            Usage();
            return 2;
        }
        if (strcmp(argv[i], "--root") == 0) {
            box::SetRoot(argv[i + 1]);
        } else if (strcmp(argv[i], "--node") == 0) {
            node = argv[i + 1];
        } else if (strcmp(argv[i], "--baud") == 0) {
            baud = atoi(argv[i + 1]);
            if (baud <= 0) {
                Usage();
                return 2;
            }
        } else {
            Usage();
            return 2;
        }
    }
    // The signals are taken here, not by a handler, so the chip's thread and
    // the line are ended in order however the run stops.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    sigprocmask(SIG_BLOCK, &ending, nullptr);

    platform::testing::PtyLine line(node);
    if (!line.ok()) {
        fprintf(stderr, "box-hid-chip: no line at %s under %s\n", node.c_str(), box::Root().c_str());
        return 1;
    }
    platform::testing::FakeCh9329 chip(line, baud);
    chip.SetHost(true);
    printf("chip ready on %s at %d\n", node.c_str(), baud);
    fflush(stdout);

    size_t shown = 0;
    for (;;) {
        const timespec wait{0, 50 * 1000 * 1000};
        if (sigtimedwait(&ending, nullptr, &wait) > 0) break;
        const std::vector<platform::testing::Frame> frames = chip.Frames();
        for (; shown < frames.size(); ++shown) printf("chip frame %s\n", Hex(frames[shown]).c_str());
        fflush(stdout);
    }
    return 0;
}
