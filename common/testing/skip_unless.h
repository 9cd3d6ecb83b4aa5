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

// The CI environment variable set (to anything but "", "0" or "false").
inline bool MissingPeerFails() {
    const char* ci = std::getenv("CI");
    if (ci == nullptr || *ci == '\0') return false;
    return std::string(ci) != "false" && std::string(ci) != "0";
}

// Takes the case's message and reports it as a skip or, under CI, as a
// fatal failure, at the line of the macro.
class MissingPeer {
public:
    MissingPeer(const char* file, int line) : file_(file), line_(line) {}
    void operator=(const ::testing::Message& message) const {
        const bool fails = MissingPeerFails();
        ::testing::internal::AssertHelper(fails ? ::testing::TestPartResult::kFatalFailure
                                                : ::testing::TestPartResult::kSkip,
                                          file_, line_, fails ? "missing on a CI machine:" : "") = message;
    }

private:
    const char* file_;
    int line_;
};

}  // namespace box::testing

// Like GTEST_SKIP(), the message streams after it and the case ends there;
// the switch keeps a bare `if` around the macro from taking its else.
#define BOX_SKIP_UNLESS(available) \
    switch (0)                     \
    case 0:                        \
    default:                       \
        if (available) {           \
        } else                     \
            return ::box::testing::MissingPeer(__FILE__, __LINE__) = ::testing::Message()
