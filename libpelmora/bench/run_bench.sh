#!/bin/sh
# CPU time to receive one 1080p30 H.264 stream at 8 Mbit/s over TCP for 20 s
# (or the seconds given): the library, a bare reader of the same bytes (the
# handshake, then one blocking 64 KB read after another) and ffmpeg, all
# three on the same shared stream at the same time. The target is under 1.3x
# the bare reader.
# Build without sanitizers first, for example:
#   cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release
#   cmake --build build/bench --target pelmora_bench
#   tools/netns-exec.sh libpelmora/bench/run_bench.sh build/bench/libpelmora/pelmora_bench
# Runs on loopback only; numbers are printed, nothing fails on them.
set -e
BENCH=${1:?path to pelmora_bench}
SECONDS_TO_RUN=${2:-20}
PORT=18700
HERE=$(dirname "$0")
TMP=$(mktemp -d /tmp/pelmora_bench.XXXXXX)
/usr/bin/python3 "$HERE/../../common/testing/rtsp_test_server.py" $PORT none 0 > "$TMP/server" 2>&1 &
SERVER=$!
cleanup() { kill $SERVER 2>/dev/null || true; wait $SERVER 2>/dev/null || true; rm -rf "$TMP"; }
# A run cut short by a signal (a time limit) leaves nothing behind either.
trap cleanup EXIT
trap 'exit 1' INT TERM
for i in $(seq 1 100); do
  grep -q READY "$TMP/server" 2>/dev/null && break
  sleep 0.1
done
URL=rtsp://127.0.0.1:$PORT/bench1080
# Let the shared stream start before the clients join it.
timeout 5 ffprobe -v error -rtsp_transport tcp "$URL" > /dev/null 2>&1 || true
"$BENCH" "$URL" "$SECONDS_TO_RUN" > "$TMP/ours" 2>&1 &
OURS=$!
"$BENCH" --bare "$URL" "$SECONDS_TO_RUN" > "$TMP/bare" 2>&1 &
BARE=$!
if command -v ffmpeg > /dev/null; then
  /usr/bin/time -o "$TMP/ffmpeg" -f "ffmpeg: cpu user %U s sys %S s" \
    timeout -s INT $((SECONDS_TO_RUN + 1)) ffmpeg -v error -rtsp_transport tcp -i "$URL" -c copy -f null - || true
else
  echo "ffmpeg: not installed" > "$TMP/ffmpeg"
fi
wait $OURS || true
wait $BARE || true
cat "$TMP/ours" "$TMP/bare"
# The total of ffmpeg's line is its user + system time.
awk '/^ffmpeg: cpu/ { printf "ffmpeg: cpu user %s s sys %s s total %.3f s\n", $4, $7, $4 + $7; next } { print }' "$TMP/ffmpeg"
# A test server starved of CPU may stall its stream: a run that moved under
# a second of media gives no ratio.
awk '/^libpelmora:/ { ours = $(NF - 1); got = $8 } /^bare reader:/ { bare = $(NF - 1); bytes = $3 }
     /^ffmpeg: cpu/ { theirs = $4 + $7 }
     END {
       if (got < 1000000 || bytes < 1000000) { printf "no ratio: the stream did not flow (%d and %d bytes)\n", got, bytes; exit }
       if (bare > 0) printf "ours/bare reader: %.2f (target under 1.30)\n", ours / bare; else print "ours/bare reader: no bare figure"
       if (theirs > 0) printf "ours/ffmpeg: %.2f\n", ours / theirs; else print "ours/ffmpeg: no ffmpeg figure"
     }' "$TMP/ours" "$TMP/bare" "$TMP/ffmpeg"
