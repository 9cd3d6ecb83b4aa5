#!/bin/sh
# Builds the release tree that `make run` starts (-O2, no test suites,
# warnings as errors like every build). `make test` builds it too, so that
# CI compiles and starts what users run.
# Usage: tools/build-release.sh [build folder]   (build/release; JOBS jobs)
set -e
cd "$(dirname "$0")/.."
BUILD=${1:-build/release}
JOBS=${JOBS:-$(nproc)}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DBOX_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j "$JOBS"
