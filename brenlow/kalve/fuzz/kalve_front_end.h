#pragma once

// The front end of the KALVe targets: a socket of ours on loopback that is
// the sender of every command, so replies land here and nowhere else.

#include <cstring>

#include "shell/global.h"
#include "testing/fuzz_support.h"

namespace kalve_fuzz {

inline int FrontEndPort() {
    int port = 0;
    box::fuzzing::DrainSocket(box::fuzzing::FrontEndSocket(&port));
    return port;
}

inline void FromFrontEnd() {
    int port = FrontEndPort();
    memset(gClientIP, 0, sizeof(gClientIP));
    strncpy(gClientIP, "127.0.0.1", sizeof(gClientIP) - 1);
    gClientPort = port;
}

}  // namespace kalve_fuzz
