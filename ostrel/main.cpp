#include <cstdio>
#include <unistd.h>

#include "process_shell.h"

int main(int argc, char** argv) {
    int status = OstrelMain(argc, argv);
    // The worker threads are detached: end without the static destructors
    // they might race with.
    fflush(stdout);
    _exit(status & 0xFF);
}
