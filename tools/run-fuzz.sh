#!/bin/sh
# Builds the clang fuzz build (build/fuzz) and runs every fuzz target for
# FUZZ_SECONDS each (default 60), FUZZ_PARALLEL at a time (default 1), each
# inside its own loopback-only network namespace with a temporary folder of
# its own. A target keeps going after a crash; every crashing input lands
# in the target's <name>_crashes/ folder in the tree, beside its seeds.
# The inputs a run finds on the way stay in build/fuzz/corpus/<name>, so a
# later run starts from them. A table of runs, coverage and crashes ends
# the output.
#
#   FUZZ_TARGETS="a b"  only these targets (names as in the table)
#   FUZZ_JOBS           build jobs (default 6)
set -e
cd "$(dirname "$0")/.."
TOP=$(pwd)
BUILD=${BOX_FUZZ_BUILD:-build/fuzz}
# Absolute paths only: a target may change its working folder (into its
# temporary root) while libFuzzer still writes beside it.
case "$BUILD" in /*) ;; *) BUILD="$TOP/$BUILD" ;; esac
SECONDS_EACH=${FUZZ_SECONDS:-60}
PARALLEL=${FUZZ_PARALLEL:-1}
JOBS=${FUZZ_JOBS:-6}
CC=${FUZZ_CC:-clang-14}
CXX=${FUZZ_CXX:-clang++-14}

LAUNCHER=""
if command -v ccache >/dev/null 2>&1; then
  LAUNCHER="-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
fi
# shellcheck disable=SC2086
CC=$CC CXX=$CXX cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Debug -DBOX_FUZZ=ON -DBOX_TESTS=OFF $LAUNCHER >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target box_fuzzers

LOGS="$BUILD/logs"
mkdir -p "$LOGS" "$BUILD/corpus" "$BUILD/tmp"

# One target: name exe corpus crashes.
run_one() {
  name=$1 exe=$2 corpus=$3 crashes=$4
  work="$BUILD/corpus/$name"
  tmp="$BUILD/tmp/$name"
  log="$LOGS/$name.log"
  mkdir -p "$work" "$crashes" "$tmp"
  before=$(ls "$crashes" | wc -l)
  # A fork of one job at a time lets the campaign outlive a crash, a leak
  # or a hang; each is kept as an input and the next job goes on.
  TMPDIR="$tmp" tools/netns-exec.sh "$exe" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time="$SECONDS_EACH" -timeout=60 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$crashes/" "$work" "$corpus" >"$log" 2>&1 </dev/null || true
  rm -rf "$tmp"
  after=$(ls "$crashes" | wc -l)
  # The last progress line tells the runs (#N) and the coverage (cov: N).
  line=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -n 1)
  runs=$(printf '%s\n' "$line" | sed -n 's/^#\([0-9]*\).*/\1/p')
  cov=$(printf '%s\n' "$line" | sed -n 's/.*cov: \([0-9]*\).*/\1/p')
  printf '%s %s %s %s %s\n' "$name" "${runs:-0}" "${cov:-0}" "$((after - before))" "$after" >"$LOGS/$name.row"
}

# The list as it stands now: a reconfigure while the targets run (the
# tree being worked on) must not change what this run goes through.
list="$BUILD/fuzz_targets.run"
cp "$BUILD/fuzz_targets.txt" "$list"
ran=""
running=0
while read -r name exe corpus crashes; do
  [ -n "$name" ] || continue
  if [ -n "$FUZZ_TARGETS" ]; then
    case " $FUZZ_TARGETS " in *" $name "*) ;; *) continue ;; esac
  fi
  rm -f "$LOGS/$name.row"
  ran="$ran $name"
  echo "fuzzing $name for ${SECONDS_EACH}s (log: $LOGS/$name.log)"
  run_one "$name" "$exe" "$corpus" "$crashes" &
  running=$((running + 1))
  if [ "$running" -ge "$PARALLEL" ]; then
    wait
    running=0
  fi
done <"$list"
wait

echo
printf '%-40s %12s %10s %12s %12s\n' target runs coverage "new crashes" "kept inputs"
status=0
for name in $ran; do
  row="$LOGS/$name.row"
  [ -f "$row" ] || continue
  read -r name runs cov new kept <"$row"
  printf '%-40s %12s %10s %12s %12s\n' "$name" "$runs" "$cov" "$new" "$kept"
  [ "$new" -eq 0 ] || status=1
done
exit $status
