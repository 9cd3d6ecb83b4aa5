#!/bin/sh
# CPU time to receive one 1080p H.264 stream at 8 Mbit/s for 30 s: the
# library against ffmpeg, both on the same shared stream at the same time.
# Build without sanitizers first, for example:
#   cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DBOX_TESTS=OFF
#   cmake --build build/bench --target pelmora_bench
#   libpelmora/bench/run_bench.sh build/bench/libpelmora/pelmora_bench
# Runs on loopback only; numbers are printed, nothing fails on them.
set -e
BENCH=${1:?path to pelmora_bench}
SECONDS_TO_RUN=${2:-30}
PORT=18700
HERE=$(dirname "$0")
/usr/bin/python3 "$HERE/../../common/testing/rtsp_test_server.py" $PORT none 0 > /tmp/pelmora_bench_server.$$ &
SERVER=$!
trap 'kill $SERVER 2>/dev/null || true' EXIT
for i in $(seq 1 100); do
  grep -q READY /tmp/pelmora_bench_server.$$ 2>/dev/null && break
  sleep 0.1
done
URL=rtsp://127.0.0.1:$PORT/bench1080
# Let the shared stream start before both clients join it.
timeout 5 ffprobe -v error -rtsp_transport tcp "$URL" > /dev/null 2>&1 || true
"$BENCH" "$URL" "$SECONDS_TO_RUN" > /tmp/pelmora_bench_ours.$$ &
CLIENT=$!
/usr/bin/time -o /tmp/pelmora_bench_ffmpeg.$$ -f "ffmpeg: cpu user %U s sys %S s" \
  timeout -s INT $((SECONDS_TO_RUN + 1)) ffmpeg -v error -rtsp_transport tcp -i "$URL" -c copy -f null - || true
wait $CLIENT || true
cat /tmp/pelmora_bench_ours.$$
# The total of ffmpeg's line is its user + system time.
awk '/^ffmpeg:/ { printf "ffmpeg: cpu user %s s sys %s s total %.3f s\n", $4, $7, $4 + $7 }' /tmp/pelmora_bench_ffmpeg.$$
awk '/^libpelmora:/ { ours = $(NF - 1) } /^ffmpeg:/ { theirs = $4 + $7 }
     END { if (theirs > 0) printf "ours/ffmpeg: %.2f\n", ours / theirs }' /tmp/pelmora_bench_ours.$$ /tmp/pelmora_bench_ffmpeg.$$
rm -f /tmp/pelmora_bench_ours.$$ /tmp/pelmora_bench_ffmpeg.$$
rm -f /tmp/pelmora_bench_server.$$
