#pragma once

// A test whose peer is missing (a Debian tool such as ffmpeg or
// edid-decode, GStreamer's RTSP server, a TAP or dummy interface, the
// namespaces ctest gives every suite) skips on a developer's machine. On
// the CI machine tools/install-deps.sh has provided every peer and ctest
// runs every suite as root in its namespaces, so a missing peer there is a
// fault of the machine or the installer and fails the test instead of
// passing quietly as a skip.
//
//     BOX_SKIP_UNLESS(ToolExists("/usr/bin/ffmpeg")) << "ffmpeg is not installed";

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace box::testing {

// The CI environment variable set (to anything but "" or "false").
inline bool MissingPeerFails() {
    const char* ci = std::getenv("CI");
    if (ci == nullptr || *ci == '\0') return false;
    return std::string(ci) != "false" && std::string(ci) != "0";
}

}  // namespace box::testing

// Like GTEST_SKIP(), the message streams after it; the switch keeps a bare
// `if` around the macro from taking its else.
#define BOX_SKIP_UNLESS(available)                        \
    switch (0)                                            \
    case 0:                                               \
    default:                                              \
        if (available) {                                  \
        } else if (::box::testing::MissingPeerFails())    \
            GTEST_FAIL() << "missing on a CI machine: "; \
        else                                              \
            GTEST_SKIP()
