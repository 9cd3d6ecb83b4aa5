#pragma once

// Where the tools' tests find the scripts (the source folder) and the
// built programs (the build folder); ctest sets both.

#include <cstdlib>
#include <string>

namespace tools_testing {

inline std::string SourceDir() {
    const char* dir = std::getenv("BOX_TEST_SOURCE_DIR");
    return dir ? dir : ".";
}

inline std::string BuildDir() {
    const char* dir = std::getenv("BOX_BUILD_DIR");
    return dir ? dir : ".";
}

}  // namespace tools_testing
