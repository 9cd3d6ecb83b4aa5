#!/bin/sh
# What the processor costs on this host, beside a reference: brenlow idle
# (no window at all), then brenlow showing the 2x2 wall of `make run`,
# then a GStreamer pipeline that decodes the same four streams and composes
# them 2x2 into a 1920x1080 picture at the display's 60 frames a second.
# Prints CPU seconds per second and memory for each; never fails on a
# number. Everything runs in a network and IPC namespace of its own with a
# temporary root that is removed at the end.
#
#   platform/benchmarks/wall_benchmark.sh [build folder] [seconds]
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
  exec "$TOP/tools/netns-exec.sh" "$0" "$BUILD" "$SECONDS_MEASURED" --inside
fi

ROOT=$(mktemp -d /tmp/wall-bench.XXXXXX)
SOURCE_PID=""
RUN_PID=""
cleanup() {
  # A killed process waits with a failure status: none of it may stop the
  # removal of the root.
  if [ -n "$RUN_PID" ]; then kill -TERM "$RUN_PID" 2>/dev/null || true; wait "$RUN_PID" 2>/dev/null || true; fi
  if [ -n "$SOURCE_PID" ]; then kill "$SOURCE_PID" 2>/dev/null || true; wait "$SOURCE_PID" 2>/dev/null || true; fi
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

"$BUILD/brenlow/brenlow-sendcmd" '{SetVideoWall;1;1920,1080;0,0,1920,1080}' > /dev/null
"$BUILD/brenlow/brenlow-sendcmd" '{SetWindows;1;a,rtsp://127.0.0.1:8554/a,0,0,960,540;b,rtsp://127.0.0.1:8554/b,960,0,960,540;c,rtsp://127.0.0.1:8554/c,0,540,960,540;d,rtsp://127.0.0.1:8554/d,960,540,960,540}' > /dev/null
sleep 6
WALL=$(cpu_rate "$RUN_PID" "$SECONDS_MEASURED")
WALL_RSS=$(mem_mb "$RUN_PID" VmRSS)
WALL_HWM=$(mem_mb "$RUN_PID" VmHWM)
kill -TERM "$RUN_PID"; wait "$RUN_PID" 2>/dev/null || true
RUN_PID=""
"$BUILD/brenlow/brenlow-sendcmd" --remove > /dev/null 2>&1 || true

# The reference: the same four streams decoded and composed 2x2.
PIPE="compositor name=mix background=black"
PIPE="$PIPE sink_0::xpos=0 sink_0::ypos=0 sink_0::width=960 sink_0::height=540"
PIPE="$PIPE sink_1::xpos=960 sink_1::ypos=0 sink_1::width=960 sink_1::height=540"
PIPE="$PIPE sink_2::xpos=0 sink_2::ypos=540 sink_2::width=960 sink_2::height=540"
PIPE="$PIPE sink_3::xpos=960 sink_3::ypos=540 sink_3::width=960 sink_3::height=540"
PIPE="$PIPE ! video/x-raw,format=NV12,width=1920,height=1080,framerate=60/1 ! fakesink sync=true"
for p in a b c d; do
  PIPE="$PIPE rtspsrc location=rtsp://127.0.0.1:8554/$p latency=100 ! rtph264depay ! avdec_h264 ! mix."
done
# shellcheck disable=SC2086
gst-launch-1.0 -q $PIPE > "$ROOT/gst.log" 2>&1 &
RUN_PID=$!
sleep 6
GST=$(cpu_rate "$RUN_PID" "$SECONDS_MEASURED")
GST_RSS=$(mem_mb "$RUN_PID" VmRSS)
GST_HWM=$(mem_mb "$RUN_PID" VmHWM)
kill -INT "$RUN_PID"; wait "$RUN_PID" 2>/dev/null || true
RUN_PID=""

echo "brenlow idle (no window):   CPU $IDLE s/s   RSS $IDLE_RSS MB   (target: under 0.05 s/s)"
echo "brenlow 2x2 wall:           CPU $WALL s/s   RSS $WALL_RSS MB   peak $WALL_HWM MB"
echo "GStreamer 2x2 reference:    CPU $GST s/s   RSS $GST_RSS MB   peak $GST_HWM MB"
awk -v w="$WALL" -v g="$GST" -v wm="$WALL_RSS" -v gm="$GST_RSS" 'BEGIN {
  printf "brenlow / reference:        CPU %.2fx (target: at most 1x)   RSS %.2fx (target: at most 1.5x)\n",
         (g > 0 ? w / g : 0), (gm > 0 ? wm / gm : 0) }'
