#!/bin/sh
# Builds the sanitizer test build and runs every suite inside a network
# namespace that has only loopback.
set -e
cd "$(dirname "$0")/.."
BUILD=${BOX_TEST_BUILD:-build/test}
JOBS=${JOBS:-$(nproc)}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Debug -DBOX_SANITIZE=ON -DBOX_TESTS=ON >/dev/null
cmake --build "$BUILD" -j "$JOBS"
exec tools/netns-exec.sh ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS"
