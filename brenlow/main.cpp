#include <cstdio>
#include <unistd.h>

#include "shell/process_shell.h"

int main(int argc, char** argv) {
    int status = BrenlowMain(argc, argv);
    // The worker threads are detached and still running: end without the
    // static destructors they might race with.
    fflush(stdout);
    _exit(status);
}
