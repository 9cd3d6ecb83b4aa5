#include "libpelmora.h"

#include "tiny_rtsp.h"

extern "C" {

libpelmora_i* new_libpelmora() { return new tiny_rtsp(); }

void delete_libpelmora(libpelmora_i* session) {
    // Sessions are only ever made by new_libpelmora, so this cast is exact.
    delete static_cast<tiny_rtsp*>(session);
}
}
