#!/bin/sh
# What the encoder costs with no input, beside a reference measured in the
# same run: ostrel encoding its three H.264 streams of the no-signal
# picture (the default stream settings: 1920x1080 average variable rate
# 15 Mbit/s GOP 10; 960x540 constant 4 Mbit/s GOP 10; 480x270 constant
# 1 Mbit/s GOP 30; High profile; all three at the 60 pictures a second the
# capture gives with no input, which is what the encoder codes and declares
# even where a stream's setting says 30), and, at the
# same time, one ffmpeg encoding the same three streams with libx264 from
# a still picture of the no-signal colour with the same codec settings
# (preset, tuning, profile, GOP, rate control, threads, size and rate),
# paced in real time. Three runs; each prints CPU seconds per second and
# peak resident memory of both and the ratio, and the main-stream pictures
# a second each of them kept up (a machine too busy for one shows there);
# the end gives the minimum and median of each, and each stream's libx264
# settings as both encoders wrote them into their streams, so that a
# difference in what is coded shows. Never fails on a number.
# Everything runs in a network and IPC namespace of its own with a
# temporary root that is removed at the end.
#
#   platform/benchmarks/encoder_benchmark.sh [build folder] [seconds] [runs]
set -e
cd "$(dirname "$0")/../.."
TOP=$(pwd)
BUILD=${1:-build/release}
SECONDS_MEASURED=${2:-20}
RUNS=${3:-3}
case "$BUILD" in /*) ;; *) BUILD="$TOP/$BUILD" ;; esac

if [ "$4" != "--inside" ]; then
  [ -x "$BUILD/ostrel/ostrel" ] || { echo "encoder_benchmark: $BUILD/ostrel/ostrel is missing; build it first" >&2; exit 1; }
  command -v ffmpeg > /dev/null || { echo "encoder_benchmark: ffmpeg is missing" >&2; exit 1; }
  exec "$TOP/tools/netns-exec.sh" "$0" "$BUILD" "$SECONDS_MEASURED" "$RUNS" --inside
fi

ROOT=$(mktemp -d /tmp/encoder-bench.XXXXXX)
RUN_PID=""
PEER_PID=""
CLIENT_PID=""
stop() {
  # A killed process waits with a failure status: none of it may stop the
  # removal of the root.
  if [ -n "$1" ]; then kill -TERM "$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; fi
}
cleanup() {
  stop "$CLIENT_PID"
  stop "$RUN_PID"
  stop "$PEER_PID"
  cd /
  rm -rf "$ROOT"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

TICKS=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
peak_mb() { awk '$1 == "VmHWM:" { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }
# Main-stream pictures ffmpeg has encoded so far: a machine too busy for
# the reference shows as fewer than 60 a second.
frames_in() { awk -F= '$1 == "frame" { n = $2 } END { print n + 0 }' "$1" 2>/dev/null || echo 0; }
peer_frames() { frames_in "$ROOT/progress"; }
# Main-stream pictures the encoder has sent to a client that only counts
# them (copying a still picture's stream costs the encoder next to nothing).
ours_frames() { frames_in "$ROOT/ours-progress"; }
rate() { awk -v a="$1" -v b="$2" -v t="$TICKS" -v s="$SECONDS_MEASURED" 'BEGIN { printf "%.3f", (b - a) / t / s }'; }

# The no-signal colour (0x009632) as ffmpeg's colour source takes it.
COLOUR=0x009632
# One libx264 output with the settings the encoder's platform gives a
# stream: $1 size, $2 rate, $3 GOP, $4 threads, then the rate control.
x264_out() {
  size=$1 fps=$2 gop=$3 threads=$4
  shift 4
  echo "-s $size -r $fps -c:v libx264 -preset superfast -tune zerolatency -profile:v high -pix_fmt yuv420p" \
    "-g $gop -keyint_min $gop -bf 0 -threads $threads -forced-idr 1 -x264-params scenecut=0:repeat-headers=1" \
    "$* -f h264 -y"
}

export BOX_IF_ETH0=lo BOX_IF_ETH1=lo
LOAD_BEFORE=$(cut -d' ' -f1 /proc/loadavg)
RESULTS="$ROOT/results"
: > "$RESULTS"
run=1
while [ "$run" -le "$RUNS" ]; do
  rm -rf "$ROOT/box"
  mkdir -p "$ROOT/box/version" "$ROOT/box/data" "$ROOT/box/dev" "$ROOT/box/proc" "$ROOT/out"
  printf '{"board": "KTPB2301fd_100_V1"}\n' > "$ROOT/box/version/hardware_info"
  : > "$ROOT/box/dev/watchdog"
  cd "$ROOT/box"
  BOX_ROOT="$ROOT/box" "$BUILD/ostrel/ostrel" > "$ROOT/ostrel.log" 2>&1 &
  RUN_PID=$!
  # The reference: the main stream (average variable rate, which the
  # platform gives libx264 as three quarters of the peak on average) and
  # the two sub streams at constant rate, all from one still picture.
  # shellcheck disable=SC2046
  ffmpeg -nostdin -loglevel error -progress "$ROOT/progress" -stats_period 0.5 -re \
    -f lavfi -i "color=c=$COLOUR:s=1920x1080:r=60" \
    -filter_complex "[0:v]split=3[m][a][b];[a]scale=960:540[s0];[b]scale=480:270[s1]" \
    -map "[m]" $(x264_out 1920x1080 60 10 2 -b:v 11250k -maxrate 15000k -bufsize 15000k -qmin 10 -qmax 51) "$ROOT/out/main.h264" \
    -map "[s0]" $(x264_out 960x540 60 10 1 -b:v 4000k -maxrate 4000k -bufsize 4000k) "$ROOT/out/sub0.h264" \
    -map "[s1]" $(x264_out 480x270 60 30 1 -b:v 1000k -maxrate 1000k -bufsize 1000k) "$ROOT/out/sub1.h264" \
    > "$ROOT/ffmpeg.log" 2>&1 &
  PEER_PID=$!
  # The encoder serves once its pipeline is up; a little more lets both
  # settle past their start.
  for i in $(seq 1 300); do ss -ltn | grep -q ":554 " && break; sleep 0.1; done
  ffmpeg -nostdin -loglevel error -progress "$ROOT/ours-progress" -stats_period 0.5 -rtsp_transport tcp \
    -i rtsp://127.0.0.1:554/0 -c copy -f null - > "$ROOT/client.log" 2>&1 &
  CLIENT_PID=$!
  sleep 5
  a=$(cpu_ticks "$RUN_PID"); p=$(cpu_ticks "$PEER_PID"); f0=$(peer_frames); g0=$(ours_frames)
  sleep "$SECONDS_MEASURED"
  b=$(cpu_ticks "$RUN_PID"); q=$(cpu_ticks "$PEER_PID"); f1=$(peer_frames); g1=$(ours_frames)
  OURS=$(rate "$a" "$b")
  PEER=$(rate "$p" "$q")
  OURS_MB=$(peak_mb "$RUN_PID")
  PEER_MB=$(peak_mb "$PEER_PID")
  stop "$CLIENT_PID"; CLIENT_PID=""
  stop "$RUN_PID"; RUN_PID=""
  stop "$PEER_PID"; PEER_PID=""
  # Each stream's settings, the encoder's from the last encoder its
  # platform opened for the channel (the journal of the stand-in), the
  # reference's from the start of its file.
  if [ "$run" -eq 1 ]; then
    : > "$ROOT/settings"
    n=0
    for s in main sub0 sub1; do
      ours=$(awk -v c="$n" '$1 == "chn" && $2 == c { line = $0 } END { print line }' "$ROOT/box/.box/venc.log" 2>/dev/null || true)
      peer=$(grep -a -o -m 1 'x264 - core[^[:cntrl:]]*' "$ROOT/out/$s.h264" 2>/dev/null | head -n 1 || true)
      if [ -n "$peer" ] && [ "${ours#* * * * }" = "$peer" ]; then
        echo "$s, ostrel channel $n at $(echo "$ours" | cut -d' ' -f3-4), the same in both: ${peer#*options: }" >> "$ROOT/settings"
      else
        echo "$s DIFFER: ostrel: ${ours:-(none written)}" >> "$ROOT/settings"
        echo "$s DIFFER: ffmpeg: ${peer:-(none found)}" >> "$ROOT/settings"
      fi
      n=$((n + 1))
    done
  fi
  rm -rf "$ROOT/out" "$ROOT/progress" "$ROOT/ours-progress"
  echo "$OURS $PEER $OURS_MB $PEER_MB $((g1 - g0)) $((f1 - f0))" >> "$RESULTS"
  awk -v o="$OURS" -v p="$PEER" -v om="$OURS_MB" -v pm="$PEER_MB" -v r="$run" -v f="$((f1 - f0))" -v g="$((g1 - g0))" -v s="$SECONDS_MEASURED" 'BEGIN {
    printf "run %d  CPU: ostrel %.3f s/s, ffmpeg %.3f s/s, ratio %.2fx   peak RSS: ostrel %.0f MB, ffmpeg %.0f MB, ratio %.2fx   (main stream pictures/s of 60: ostrel %.1f, ffmpeg %.1f)\n",
      r, o, p, (p > 0 ? o / p : 0), om, pm, (pm > 0 ? om / pm : 0), g / s, f / s }'
  run=$((run + 1))
done
LOAD_AFTER=$(cut -d' ' -f1 /proc/loadavg)

# Minimum and median of each column, and of the per-run ratios.
summary() {
  awk -v col="$1" '{
      if (col == "cpu") v = ($2 > 0 ? $1 / $2 : 0)
      else if (col == "mem") v = ($4 > 0 ? $3 / $4 : 0)
      else if (col == "picture") v = ($2 > 0 && $5 > 0 && $6 > 0 ? ($1 / $5) / ($2 / $6) : 0)
      else v = $col
      print v }' "$RESULTS" |
    sort -g | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "min %.3f median %.3f", v[1], m }'
}
echo "ostrel, no input, 3 H.264 streams of the no-signal picture:  CPU $(summary 1) s/s   peak RSS $(summary 3) MB"
echo "ffmpeg (libx264), the same 3 streams from a still (same runs):  CPU $(summary 2) s/s   peak RSS $(summary 4) MB"
echo "ostrel / ffmpeg:  CPU $(summary cpu)x (target: at most 1.00x)   peak RSS $(summary mem)x (target: under 1.50x)"
echo "ostrel / ffmpeg, CPU per main-stream picture (fair where the busy machine kept either below 60/s):  $(summary picture)x"
echo "load average: $LOAD_BEFORE before, $LOAD_AFTER after ($(nproc) cores)"
echo "libx264 settings of each stream as both wrote them into it (run 1):"
sed 's/^/  /' "$ROOT/settings"
