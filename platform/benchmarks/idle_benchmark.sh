#!/bin/sh
# What the processor costs while it shows no window, beside a reference
# measured in the same run: brenlow idle with its display write-back stream
# (the default snapshot settings: MJPEG, 320x180, 60 pictures a second),
# and, at the same time, ffmpeg encoding that same stream (same size, rate
# and codec) from a still picture of that size, paced in real time. Then
# brenlow idle once more with no write-back stream at all.
# Prints CPU seconds per second of each and the ratio; never fails on a
# number. Everything runs in a network and IPC namespace of its own with a
# temporary root that is removed at the end.
#
#   platform/benchmarks/idle_benchmark.sh [build folder] [seconds]
set -e
cd "$(dirname "$0")/../.."
TOP=$(pwd)
BUILD=${1:-build/release}
SECONDS_MEASURED=${2:-20}
case "$BUILD" in /*) ;; *) BUILD="$TOP/$BUILD" ;; esac

# The write-back stream of the default settings (kSnapType, kSnapWidth,
# kSnapHeight, kSnapFrmRate).
SNAP_W=320
SNAP_H=180
SNAP_RATE=60

if [ "$3" != "--inside" ]; then
  [ -x "$BUILD/brenlow/brenlow" ] || { echo "idle_benchmark: $BUILD/brenlow/brenlow is missing; build it first" >&2; exit 1; }
  command -v ffmpeg > /dev/null || { echo "idle_benchmark: ffmpeg is missing" >&2; exit 1; }
  exec "$TOP/tools/netns-exec.sh" "$0" "$BUILD" "$SECONDS_MEASURED" --inside
fi

ROOT=$(mktemp -d /tmp/idle-bench.XXXXXX)
RUN_PID=""
PEER_PID=""
stop() {
  # A killed process waits with a failure status: none of it may stop the
  # removal of the root.
  if [ -n "$1" ]; then kill -TERM "$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; fi
}
cleanup() {
  stop "$RUN_PID"
  stop "$PEER_PID"
  cd /
  rm -rf "$ROOT"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

TICKS=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# A fresh root for one brenlow run; $1 is the value of kSnapEnable.
make_root() {
  rm -rf "$ROOT/box"
  mkdir -p "$ROOT/box/version" "$ROOT/box/data" "$ROOT/box/dev" "$ROOT/box/proc"
  printf '{"board":"KTPB2301fd_100_V3"}\n' > "$ROOT/box/version/hardware_info"
  printf 'kSnapEnable=%s\n' "$1" > "$ROOT/box/data/software.ini"
  : > "$ROOT/box/dev/watchdog"
}

export BOX_IF_ETH0=lo BOX_IF_ETH1=lo

# Run 1: brenlow with the write-back stream, ffmpeg beside it.
make_root 1
cd "$ROOT/box"
BOX_ROOT="$ROOT/box" "$BUILD/brenlow/brenlow" d > "$ROOT/brenlow-stream.log" 2>&1 &
RUN_PID=$!
ffmpeg -nostdin -loglevel error -re -f lavfi -i "color=c=black:s=${SNAP_W}x${SNAP_H}:r=$SNAP_RATE" \
  -r "$SNAP_RATE" -c:v mjpeg -pix_fmt yuvj420p -q:v 8 \
  -f mjpeg "udp://127.0.0.1:54399?pkt_size=1208" > "$ROOT/ffmpeg.log" 2>&1 &
PEER_PID=$!
sleep 8
a=$(cpu_ticks "$RUN_PID"); p=$(cpu_ticks "$PEER_PID")
sleep "$SECONDS_MEASURED"
b=$(cpu_ticks "$RUN_PID"); q=$(cpu_ticks "$PEER_PID")
OURS=$(awk -v a="$a" -v b="$b" -v t="$TICKS" -v s="$SECONDS_MEASURED" 'BEGIN { printf "%.3f", (b - a) / t / s }')
PEER=$(awk -v a="$p" -v b="$q" -v t="$TICKS" -v s="$SECONDS_MEASURED" 'BEGIN { printf "%.3f", (b - a) / t / s }')
stop "$RUN_PID"; RUN_PID=""
stop "$PEER_PID"; PEER_PID=""

# Run 2: brenlow with no write-back stream.
make_root 0
cd "$ROOT/box"
BOX_ROOT="$ROOT/box" "$BUILD/brenlow/brenlow" d > "$ROOT/brenlow-quiet.log" 2>&1 &
RUN_PID=$!
sleep 8
a=$(cpu_ticks "$RUN_PID")
sleep "$SECONDS_MEASURED"
b=$(cpu_ticks "$RUN_PID")
QUIET=$(awk -v a="$a" -v b="$b" -v t="$TICKS" -v s="$SECONDS_MEASURED" 'BEGIN { printf "%.3f", (b - a) / t / s }')
stop "$RUN_PID"; RUN_PID=""

echo "brenlow idle, write-back stream ${SNAP_W}x${SNAP_H} MJPEG ${SNAP_RATE}/s:  CPU $OURS s/s"
echo "ffmpeg, the same stream from a still picture (same run):  CPU $PEER s/s"
awk -v o="$OURS" -v p="$PEER" 'BEGIN {
  printf "brenlow / ffmpeg:  CPU %.2fx   excess %.3f s/s (target: at most 0.02 s/s)\n", (p > 0 ? o / p : 0), o - p }'
echo "brenlow idle, no write-back stream:  CPU $QUIET s/s   (target: under 0.05 s/s)"
