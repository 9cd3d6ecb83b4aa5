#!/bin/sh
# What the processor costs on this host, beside references measured in the
# same run: brenlow idle (no window at all), then brenlow showing the 2x2 wall
# of `make run` while, at the same time and from the same four streams, two
# GStreamer pipelines decode and compose them 2x2 into a 1920x1080 picture:
# one at the display's 60 frames a second, one at the streams' own rate.
# The three are sampled over the same seconds, REPEATS times (default 3).
# Prints CPU seconds per second and memory of each with the ratios; never
# fails on a number. Everything runs in a network and IPC namespace of its
# own with a temporary root that is removed at the end.
#
#   [REPEATS=n] platform/benchmarks/wall_benchmark.sh [build folder] [seconds]
set -e
cd "$(dirname "$0")/../.."
TOP=$(pwd)
BUILD=${1:-build/release}
SECONDS_MEASURED=${2:-20}
case "$BUILD" in /*) ;; *) BUILD="$TOP/$BUILD" ;; esac

if [ "$3" != "--inside" ]; then
  for f in "$BUILD/brenlow/brenlow" "$BUILD/brenlow/brenlow-sendcmd"; do
    [ -x "$f" ] || { echo "wall_benchmark: $f is missing; build it first" >&2; exit 1; }
  done
  command -v gst-launch-1.0 > /dev/null || { echo "wall_benchmark: gst-launch-1.0 is missing" >&2; exit 1; }
  exec "$TOP/tools/netns-exec.sh" "$0" "$BUILD" "$SECONDS_MEASURED" --inside
fi

ROOT=$(mktemp -d /tmp/wall-bench.XXXXXX)
SOURCE_PID=""
RUN_PID=""
GST60_PID=""
GSTRATE_PID=""
REPEATS=${REPEATS:-3}
stop() {
  # A killed process waits with a failure status: none of it may stop the
  # removal of the root.
  if [ -n "$2" ]; then kill "-$1" "$2" 2>/dev/null || true; wait "$2" 2>/dev/null || true; fi
}
cleanup() {
  stop TERM "$RUN_PID"
  stop INT "$GST60_PID"
  stop INT "$GSTRATE_PID"
  stop TERM "$SOURCE_PID"
  cd /
  rm -rf "$ROOT"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkdir -p "$ROOT/version" "$ROOT/data" "$ROOT/dev" "$ROOT/proc"
printf '{"board":"KTPB2301fd_100_V3"}\n' > "$ROOT/version/hardware_info"
: > "$ROOT/dev/watchdog"
export BOX_ROOT="$ROOT" BOX_IF_ETH0=lo BOX_IF_ETH1=lo

TICKS=$(getconf CLK_TCK)
# utime + stime of a process in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
# CPU seconds per second of process $1 over the next $2 seconds.
cpu_rate() {
  a=$(cpu_ticks "$1"); sleep "$2"; b=$(cpu_ticks "$1")
  awk -v a="$a" -v b="$b" -v t="$TICKS" -v s="$2" 'BEGIN { printf "%.3f", (b - a) / t / s }'
}
mem_mb() { awk -v k="$2:" '$1 == k { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }

/usr/bin/python3 "$TOP/tools/demo-rtsp-source.py" 8554 > "$ROOT/source.log" 2>&1 &
SOURCE_PID=$!
for i in $(seq 1 100); do grep -q READY "$ROOT/source.log" 2>/dev/null && break; sleep 0.1; done

cd "$ROOT"
"$BUILD/brenlow/brenlow" d > "$ROOT/brenlow.log" 2>&1 &
RUN_PID=$!
sleep 5
IDLE=$(cpu_rate "$RUN_PID" 10)
IDLE_RSS=$(mem_mb "$RUN_PID" VmRSS)

# The references: the same four streams decoded and composed 2x2, at the
# display's rate and at the streams' own (25 a second).
gst_pipe() {
  PIPE="compositor name=mix background=black"
  PIPE="$PIPE sink_0::xpos=0 sink_0::ypos=0 sink_0::width=960 sink_0::height=540"
  PIPE="$PIPE sink_1::xpos=960 sink_1::ypos=0 sink_1::width=960 sink_1::height=540"
  PIPE="$PIPE sink_2::xpos=0 sink_2::ypos=540 sink_2::width=960 sink_2::height=540"
  PIPE="$PIPE sink_3::xpos=960 sink_3::ypos=540 sink_3::width=960 sink_3::height=540"
  PIPE="$PIPE ! video/x-raw,format=NV12,width=1920,height=1080,framerate=$1/1 ! fakesink sync=true"
  for p in a b c d; do
    PIPE="$PIPE rtspsrc location=rtsp://127.0.0.1:8554/$p latency=100 ! rtph264depay ! avdec_h264 ! mix."
  done
  echo "$PIPE"
}

"$BUILD/brenlow/brenlow-sendcmd" '{SetVideoWall;1;1920,1080;0,0,1920,1080}' > /dev/null
"$BUILD/brenlow/brenlow-sendcmd" '{SetWindows;1;a,rtsp://127.0.0.1:8554/a,0,0,960,540;b,rtsp://127.0.0.1:8554/b,960,0,960,540;c,rtsp://127.0.0.1:8554/c,0,540,960,540;d,rtsp://127.0.0.1:8554/d,960,540,960,540}' > /dev/null
# shellcheck disable=SC2046
gst-launch-1.0 -q $(gst_pipe 60) > "$ROOT/gst60.log" 2>&1 &
GST60_PID=$!
# shellcheck disable=SC2046
gst-launch-1.0 -q $(gst_pipe 25) > "$ROOT/gst25.log" 2>&1 &
GSTRATE_PID=$!
sleep 6

# One sample of the three over the same seconds: "ours gst60 gst25".
sample3() {
  a=$(cpu_ticks "$RUN_PID"); g=$(cpu_ticks "$GST60_PID"); r=$(cpu_ticks "$GSTRATE_PID")
  sleep "$SECONDS_MEASURED"
  b=$(cpu_ticks "$RUN_PID"); h=$(cpu_ticks "$GST60_PID"); q=$(cpu_ticks "$GSTRATE_PID")
  awk -v a="$a" -v b="$b" -v g="$g" -v h="$h" -v r="$r" -v q="$q" -v t="$TICKS" -v s="$SECONDS_MEASURED" \
    'BEGIN { printf "%.3f %.3f %.3f\n", (b - a) / t / s, (h - g) / t / s, (q - r) / t / s }'
}
: > "$ROOT/samples"
n=1
while [ "$n" -le "$REPEATS" ]; do
  # shellcheck disable=SC2046
  set -- $(sample3)
  echo "$1 $2 $3" >> "$ROOT/samples"
  awk -v o="$1" -v g="$2" -v r="$3" -v n="$n" 'BEGIN {
    printf "run %d: brenlow %.3f s/s   GStreamer 60 fps %.3f s/s (%.2fx)   GStreamer 25 fps %.3f s/s (%.2fx)\n",
           n, o, g, (g > 0 ? o / g : 0), r, (r > 0 ? o / r : 0) }'
  n=$((n + 1))
done
WALL_RSS=$(mem_mb "$RUN_PID" VmRSS)
WALL_HWM=$(mem_mb "$RUN_PID" VmHWM)
GST_RSS=$(mem_mb "$GST60_PID" VmRSS)
GST_HWM=$(mem_mb "$GST60_PID" VmHWM)
GSTR_RSS=$(mem_mb "$GSTRATE_PID" VmRSS)
stop TERM "$RUN_PID"; RUN_PID=""
stop INT "$GST60_PID"; GST60_PID=""
stop INT "$GSTRATE_PID"; GSTRATE_PID=""
"$BUILD/brenlow/brenlow-sendcmd" --remove > /dev/null 2>&1 || true

# With the default settings brenlow runs its write-back stream: its idle
# figure beside its own reference is idle_benchmark.sh's.
echo "brenlow idle (no window, write-back stream on):   CPU $IDLE s/s   RSS $IDLE_RSS MB"
echo "brenlow 2x2 wall:           RSS $WALL_RSS MB   peak $WALL_HWM MB"
echo "GStreamer 2x2, 60 fps:      RSS $GST_RSS MB   peak $GST_HWM MB;  at 25 fps: RSS $GSTR_RSS MB"
# Ratios of each run, then the median run's figures.
sort -n "$ROOT/samples" | awk -v wm="$WALL_RSS" -v gm="$GST_RSS" '
  { o[NR] = $1; g[NR] = $2; r[NR] = $3; a60[NR] = ($2 > 0 ? $1 / $2 : 0); a25[NR] = ($3 > 0 ? $1 / $3 : 0) }
  END {
    m = int((NR + 1) / 2)
    lo60 = a60[1]; hi60 = a60[1]; lo25 = a25[1]; hi25 = a25[1]
    for (i = 2; i <= NR; i++) {
      if (a60[i] < lo60) lo60 = a60[i]; if (a60[i] > hi60) hi60 = a60[i]
      if (a25[i] < lo25) lo25 = a25[i]; if (a25[i] > hi25) hi25 = a25[i]
    }
    printf "median run: brenlow %.3f s/s, GStreamer 60 fps %.3f s/s, GStreamer 25 fps %.3f s/s\n", o[m], g[m], r[m]
    printf "brenlow / GStreamer 60 fps:  CPU %.2fx-%.2fx (target: at most 1x)\n", lo60, hi60
    printf "brenlow / GStreamer 25 fps:  CPU %.2fx-%.2fx (target: under 1.5x)\n", lo25, hi25
    printf "brenlow / GStreamer 60 fps:  RSS %.2fx (target: at most 1.5x)\n", (gm > 0 ? wm / gm : 0)
  }'
