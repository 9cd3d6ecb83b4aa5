#!/bin/sh
# Builds the ThreadSanitizer tree (build/tsan) and runs every suite in it,
# each in its own loopback-only namespaces as `make test` does. Every
# process a suite starts inherits the sanitizer's options, so the programs'
# own threads are watched too. Reports land in build/tsan/reports, one file
# per process named after its program; the end lists each race once, by the
# two places that met, and the run fails when there is any report or a
# suite failed.
set -e
cd "$(dirname "$0")/.."
BUILD=${BOX_TSAN_BUILD:-build/tsan}
JOBS=${JOBS:-$(nproc)}
LAUNCHER=""
command -v ccache >/dev/null 2>&1 && LAUNCHER="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Debug -DBOX_TSAN=ON -DBOX_TESTS=ON $LAUNCHER >/dev/null
cmake --build "$BUILD" -j "$JOBS"
REPORTS="$(pwd)/$BUILD/reports"
rm -rf "$REPORTS"
mkdir -p "$REPORTS"
# What the sanitizer cannot judge (a library built without it, whose own
# synchronisation it never sees) is listed in tools/tsan-suppressions.txt.
# The suites time real media clocks: under the sanitizer they run slower,
# so fewer at once and with more time each.
status=0
TSAN_OPTIONS="halt_on_error=0 second_deadlock_stack=1 report_signal_unsafe=0 log_exe_name=1 log_path=$REPORTS/r suppressions=$(pwd)/tools/tsan-suppressions.txt" \
  ctest --test-dir "$BUILD" --output-on-failure -j "$(( (JOBS + 1) / 2 ))" --timeout 900 "$@" || status=$?
exec python3 tools/tsan-summary.py "$REPORTS" "$status"
