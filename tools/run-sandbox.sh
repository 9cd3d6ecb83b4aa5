#!/bin/sh
# The processor at work on this host. Prepares a sandbox root (./sandbox),
# starts live test streams, the encoder ostrel as box 3 (its own root
# ./sandbox-encoder, address 127.0.0.3) and brenlow (debug log level) as
# box 2 (tools/box-run.sh: address 127.0.0.2, its own IPC namespace, its
# front end on UDP 41234) in a network namespace of its own that has only
# loopback, lays out a 2x2 wall of two test streams and the encoder's
# (its first sub stream as stream packets, its main stream by RTSP) by
# commands sent to the box's front end, writes the composed screen to
# ./sandbox/.box/monitor0.png and keeps running until Ctrl-C.
# Everything brenlow writes lands under ./sandbox; shell commands it issues
# are only recorded (./sandbox/.box/commands.log). Nothing stays in the
# host's IPC namespace: the queue and segments live and die with the box's.
# Usage: tools/run-sandbox.sh [build folder]
set -e
cd "$(dirname "$0")/.."
TOP=$(pwd)
BUILD=${1:-build/release}
case "$BUILD" in /*) ;; *) BUILD="$TOP/$BUILD" ;; esac
BIN="$BUILD/brenlow/brenlow"
ENCODER_BIN="$BUILD/ostrel/ostrel"
if [ ! -x "$BIN" ] || [ ! -x "$ENCODER_BIN" ] || [ ! -x "$BUILD/platform/box-front-end" ] || [ ! -x "$BUILD/platform/box-hdmi-input" ]; then
  echo "run-sandbox: $BIN, $ENCODER_BIN or the front end is missing; build first (make build)" >&2
  exit 1
fi
BOX=2
ENCODER_BOX=3
SANDBOX="$TOP/sandbox"
ENCODER_ROOT="$TOP/sandbox-encoder"
ENCODER_GROUP=239.255.3.1
ENCODER_GROUP_PORT=5002

if [ "$2" != "--inside" ]; then
  rm -rf "$SANDBOX"
  mkdir -p "$SANDBOX/version" "$SANDBOX/data" "$SANDBOX/dev" "$SANDBOX/proc" "$SANDBOX/.box"
  printf '{"board": "KTPB2301fd_100_V3"}\n' > "$SANDBOX/version/hardware_info"
  # The watchdog stand-in is a plain file that grows by one byte per feed.
  : > "$SANDBOX/dev/watchdog"
  # The encoder's board: one whose audio table gives the stream AAC.
  rm -rf "$ENCODER_ROOT"
  mkdir -p "$ENCODER_ROOT/version"
  printf '{"board": "KTPB2301fd_100_V1"}\n' > "$ENCODER_ROOT/version/hardware_info"
  # Its first sub stream also goes out as stream packets to a group.
  mkdir -p "$ENCODER_ROOT/data"
  printf 'kChn0_S0_McastEnable=1\nkChn0_S0_McastIp=%s\nkChn0_S0_McastPort=%s\n' \
    "$ENCODER_GROUP" "$ENCODER_GROUP_PORT" > "$ENCODER_ROOT/data/venc.ini"
  # Loopback only, and an IPC namespace apart from the host's: nothing
  # brenlow or the stream source sends can leave this machine.
  exec "$TOP/tools/netns-exec.sh" "$0" "$BUILD" --inside
fi

# tools/box-send.sh finds the network namespace through this process.
echo $$ > "$SANDBOX/.box/netns.pid"
SOURCE_LOG="$SANDBOX/stream-source.log"
/usr/bin/python3 "$TOP/tools/demo-rtsp-source.py" 8554 > "$SOURCE_LOG" 2>&1 &
SOURCE_PID=$!
BOX_PID=""
ENCODER_PID=""
cleanup() {
  # A signalled child's status must not end the clean-up half way.
  set +e
  for pid in $BOX_PID $ENCODER_PID $SOURCE_PID; do
    kill -TERM "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -f "$SANDBOX/.box/netns.pid"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
for i in $(seq 1 100); do grep -q READY "$SOURCE_LOG" 2>/dev/null && break; sleep 0.1; done

"$TOP/tools/box-run.sh" --build "$BUILD" "$ENCODER_BOX" "$ENCODER_ROOT" "$ENCODER_BIN" > "$ENCODER_ROOT/ostrel.log" 2>&1 &
ENCODER_PID=$!
"$TOP/tools/box-run.sh" --build "$BUILD" "$BOX" "$SANDBOX" "$BIN" d > "$SANDBOX/brenlow.log" 2>&1 &
BOX_PID=$!
# The encoder serves once its pipeline is up.
for i in $(seq 1 100); do ss -ltn | grep -q "127.0.0.$ENCODER_BOX:554" && break; sleep 0.1; done
sleep 2

# One box, one wall: four windows in a 2x2 grid.
send() { "$TOP/tools/box-send.sh" --here "$BOX" "$1"; }
send '{SetVideoWall;1;1920,1080;0,0,1920,1080}'
send "{SetWindows;1;a,rtsp://127.0.0.1:8554/a,0,0,960,540;b,rtsp://127.0.0.1:8554/b,960,0,960,540;c,udp://$ENCODER_GROUP:$ENCODER_GROUP_PORT,0,540,960,540;d,rtsp://127.0.0.$ENCODER_BOX:554/0,960,540,960,540}"
sleep 5
# The encoder's window shows its no-signal picture until its HDMI source
# (the simulated receiver) reports a 1080p60 input; then the live picture.
rm -f "$SANDBOX/.box/monitor0.png"
: > "$SANDBOX/.box/monitor0.request"
for i in $(seq 1 50); do [ -f "$SANDBOX/.box/monitor0.png" ] && break; sleep 0.1; done
[ -f "$SANDBOX/.box/monitor0.png" ] && mv "$SANDBOX/.box/monitor0.png" "$SANDBOX/.box/monitor0-no-signal.png"
for i in $(seq 1 50); do "$BUILD/platform/box-hdmi-input" --root "$ENCODER_ROOT" 1920 1080 60 2>/dev/null && break; sleep 0.1; done
# The encoder rebuilds its pipeline (a few seconds) and the wall reconnects.
for i in $(seq 1 300); do [ "$(cat "$ENCODER_ROOT/tmp/vi0" 2>/dev/null)" = "VI0:1920*1080@60P" ] && break; sleep 0.1; done
sleep 8
: > "$SANDBOX/.box/monitor0.request"
for i in $(seq 1 50); do [ -f "$SANDBOX/.box/monitor0.png" ] && break; sleep 0.1; done

cat <<EOT
brenlow runs as box $BOX (127.0.0.$BOX) in $SANDBOX and shows four streams on its wall,
the bottom two from the encoder ostrel, box $ENCODER_BOX (root $ENCODER_ROOT): bottom left its first
sub stream as stream packets (udp://$ENCODER_GROUP:$ENCODER_GROUP_PORT), bottom right rtsp://127.0.0.$ENCODER_BOX:554/0.
  screen:     $SANDBOX/.box/monitor0.png  (touch $SANDBOX/.box/monitor0.request for a new one;
              monitor0-no-signal.png is the wall before the encoder's input came up)
  HDMI input: $BUILD/platform/box-hdmi-input --root $ENCODER_ROOT 1280 720 60   (or: none)
  logs:       $SANDBOX/brenlow.log, $ENCODER_ROOT/ostrel.log
  commands:   tools/box-send.sh $BOX '{GetWindows;1}'   (from a second terminal)
  recorded shell commands: $SANDBOX/.box/commands.log
Ctrl-C ends it.
EOT
wait "$BOX_PID" || true
BOX_PID=""
