#include <cstdio>
#include <unistd.h>

#include "shell/process_shell.h"

int main(int argc, char** argv) {
    // Console lines go out whole as they are written, also into a pipe or a
    // log collector.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    int status = OstrelMain(argc, argv);
    // The worker threads are detached: end without the static destructors
    // they might race with.
    fflush(stdout);
    _exit(status & 0xFF);
}
