#!/bin/sh
# Builds the release tree `make run` starts and the sanitizer test build,
# then runs every suite inside a network namespace that has only loopback.
# The run-mode suites start the README's run modes from that release tree.
# With CI set, a suite whose peer tool is missing fails instead of skipping.
set -e
cd "$(dirname "$0")/.."
TOP=$(pwd)
BUILD=${BOX_TEST_BUILD:-build/test}
RELEASE=${BOX_RELEASE_BUILD:-build/release}
case "$RELEASE" in /*) ;; *) RELEASE="$TOP/$RELEASE" ;; esac
JOBS=${JOBS:-$(nproc)}
export JOBS
start=$(date +%s)
tools/build-release.sh "$RELEASE"
released=$(date +%s)
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Debug -DBOX_SANITIZE=ON -DBOX_TESTS=ON \
  -DBOX_RELEASE_DIR="$RELEASE" >/dev/null
cmake --build "$BUILD" -j "$JOBS"
built=$(date +%s)
STATUS=0
tools/netns-exec.sh ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" || STATUS=$?
echo "run-tests: release build $((released - start)) s, test build $((built - released)) s," \
  "suites $(($(date +%s) - built)) s"
exit "$STATUS"
