#!/bin/sh
# Every benchmark of the tree, one after another, each printing our figure
# and its peer's from the same run with the ratio (docs/benchmarks.md lists
# them). Builds what they need first: a release tree with the test support
# (build/bench), only the benchmarks and the programs they start.
# A benchmark that cannot run (a peer missing, a build that failed) says so;
# nothing here fails on a number, and the script itself exits 0.
#
# Usage: tools/run-bench.sh            (JOBS build jobs, all benchmarks)
#        BENCH_ONLY="rtsp-client kalve" tools/run-bench.sh
#        BENCH_SECONDS=20                seconds for those that take a length
set -u
cd "$(dirname "$0")/.."
TOP=$(pwd)
BUILD=${BENCH_BUILD:-build/bench}
JOBS=${JOBS:-$(nproc)}
ONLY=${BENCH_ONLY:-}
SECS=${BENCH_SECONDS:-20}
NETNS="$TOP/tools/netns-exec.sh"

LAUNCHER=""
if command -v ccache > /dev/null; then
  LAUNCHER="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"
fi

# The programs the benchmarks start, and the benchmarks themselves.
PROGRAMS="brenlow brenlow-sendcmd ostrel kestrow tolvane corvale quillon edidfetch pelmora box-front-end box-sendcmd
  box-hdmi-input box-hid-chip box-kvm-pictures"
BENCHES="platform_codec_benchmark platform_mpp_benchmark brenlow_comp_compose_bench brenlow_kalve_cmd_bench
  brenlow_kvm_pointer_bench brenlow_kvm_preview_bench brenlow_kvm_screen_bench ostrel_vi_sync_benchmark
  ostrel_commandmap_bench ostrel_stream_push_bench kestrow_mouse_latency_bench tolvane_abs_frame_bench
  quillon_fanout_bench edidfetch_read_bench corvale_master_bench pelmora_bench crtsps_bench tools_system_bench"

echo "== building $BUILD (Release, benchmarks and the programs they start)"
# shellcheck disable=SC2086
if ! cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DBOX_TESTS=ON $LAUNCHER > "$BUILD.configure.log" 2>&1; then
  echo "configure failed, see $BUILD.configure.log"
  exit 0
fi
# Target by target, so that one that does not build costs only its own run.
for t in $PROGRAMS $BENCHES; do
  cmake --build "$BUILD" -j "$JOBS" --target "$t" > "$BUILD/bench-build-$t.log" 2>&1 ||
    echo "   $t did not build (see $BUILD/bench-build-$t.log)"
done

wanted() {
  [ -z "$ONLY" ] && return 0
  for w in $ONLY; do [ "$w" = "$1" ] && return 0; done
  return 1
}

# Where a target's program landed in the build tree.
bin() {
  find "$TOP/$BUILD" -name "$1" -type f -perm -u+x -not -path '*/CMakeFiles/*' 2> /dev/null | head -n 1
}

# run NAME PEER-TOOL NS COMMAND ARGS...: PEER-TOOL "-" needs none (its
# reference is measured inside); NS "ns" runs it in a loopback-only
# namespace of its own. COMMAND is a script of the tree or a target name.
run() {
  name=$1 peer=$2 ns=$3 cmd=$4
  shift 4
  wanted "$name" || return 0
  echo
  echo "== $name"
  if [ "$peer" != "-" ] && ! command -v "$peer" > /dev/null; then
    echo "   peer $peer is not installed: skipped"
    return 0
  fi
  case "$cmd" in
    */*) path="$TOP/$cmd" ;;
    *) path=$(bin "$cmd") ;;
  esac
  [ -n "$path" ] && [ -x "$path" ] || { echo "   $cmd is missing (did not build): skipped"; return 0; }
  wrap=""
  [ "$ns" = "ns" ] && wrap="$NETNS"
  # Never longer than a quarter of an hour each; a failure is reported.
  # shellcheck disable=SC2086
  timeout -k 10 900 $wrap "$path" "$@" || echo "   ($name ended with status $?)"
}

B="$TOP/$BUILD"
export BOX_BUILD_DIR="$B"
run codec ffmpeg - platform_codec_benchmark 4
run compose - - platform_mpp_benchmark
run display-compose - ns brenlow_comp_compose_bench
# The idle and wall benchmarks enter their own namespace.
run idle ffmpeg - platform/benchmarks/idle_benchmark.sh "$B" "$SECS"
run wall gst-launch-1.0 - platform/benchmarks/wall_benchmark.sh "$B" "$SECS"
run encoder ffmpeg - platform/benchmarks/encoder_benchmark.sh "$B" "$SECS"
run kalve - ns brenlow_kalve_cmd_bench 2000
run kvm-pointer - ns brenlow_kvm_pointer_bench
run kvm-preview - ns brenlow_kvm_preview_bench
run kvm-screen - ns brenlow_kvm_screen_bench
run vi_sync - ns ostrel_vi_sync_benchmark
run ostrel-commands - ns ostrel_commandmap_bench
run stream-push gst-launch-1.0 ns ostrel_stream_push_bench
run rtsp-client ffmpeg ns libpelmora/bench/run_bench.sh "$(bin pelmora_bench)" "$SECS"
run rtsp-server gst-launch-1.0 ns crtsps_bench
run kestrow-mouse - ns kestrow_mouse_latency_bench
run tolvane-frames socat ns tolvane_abs_frame_bench
run quillon-fanout socat ns quillon_fanout_bench
run edid - - edidfetch_read_bench
run corvale-ticks cyclictest ns corvale_master_bench
# It enters its own namespace.
run system - - tools_system_bench "$B"
exit 0
