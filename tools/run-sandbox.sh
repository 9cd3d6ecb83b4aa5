#!/bin/sh
# The processor at work on this host. Prepares a sandbox root (./sandbox),
# starts four live test streams and brenlow (debug log level) in a network
# namespace of their own that has only loopback, lays out a 2x2 wall of the
# four streams through brenlow's command queue, writes the composed screen
# to ./sandbox/.box/monitor0.png and keeps running until Ctrl-C.
# Everything brenlow writes lands under ./sandbox; shell commands it issues
# are only recorded (./sandbox/.box/commands.log).
# Usage: tools/run-sandbox.sh [build folder]
set -e
cd "$(dirname "$0")/.."
TOP=$(pwd)
BUILD=${1:-build/release}
case "$BUILD" in /*) ;; *) BUILD="$TOP/$BUILD" ;; esac
BIN="$BUILD/brenlow/brenlow"
SEND="$BUILD/brenlow/brenlow-sendcmd"
if [ ! -x "$BIN" ] || [ ! -x "$SEND" ]; then
  echo "run-sandbox: $BIN or $SEND is missing; build first (make build)" >&2
  exit 1
fi

if [ "$1" != "--inside" ] && [ "$2" != "--inside" ]; then
  SANDBOX="$TOP/sandbox"
  rm -rf "$SANDBOX"
  mkdir -p "$SANDBOX/version" "$SANDBOX/data" "$SANDBOX/dev" "$SANDBOX/proc"
  printf '{"board":"KTPB2301fd_100_V3"}\n' > "$SANDBOX/version/hardware_info"
  # The watchdog stand-in is a plain file that grows by one byte per feed.
  : > "$SANDBOX/dev/watchdog"
  # Loopback only: nothing brenlow or the stream source sends can leave
  # this machine. The IPC namespace is kept, so brenlow-sendcmd can reach
  # the queue from another terminal.
  exec "$TOP/tools/netns-exec.sh" --net-only "$0" "$BUILD" --inside
fi

SANDBOX="$TOP/sandbox"
export BOX_ROOT="$SANDBOX"
export BOX_IF_ETH0=lo
export BOX_IF_ETH1=lo

SOURCE_LOG="$SANDBOX/stream-source.log"
/usr/bin/python3 "$TOP/tools/demo-rtsp-source.py" 8554 > "$SOURCE_LOG" 2>&1 &
SOURCE_PID=$!
BRENLOW_PID=""
cleanup() {
  [ -n "$BRENLOW_PID" ] && kill -TERM "$BRENLOW_PID" 2>/dev/null && wait "$BRENLOW_PID" 2>/dev/null
  kill "$SOURCE_PID" 2>/dev/null || true
  (cd "$SANDBOX" && "$SEND" --remove >/dev/null 2>&1) || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM
for i in $(seq 1 100); do grep -q READY "$SOURCE_LOG" 2>/dev/null && break; sleep 0.1; done

cd "$SANDBOX"
"$BIN" d > "$SANDBOX/brenlow.log" 2>&1 &
BRENLOW_PID=$!
sleep 2

# One box, one wall: four windows in a 2x2 grid.
"$SEND" '{SetVideoWall;1;1920,1080;0,0,1920,1080}'
"$SEND" '{SetWindows;1;a,rtsp://127.0.0.1:8554/a,0,0,960,540;b,rtsp://127.0.0.1:8554/b,960,0,960,540;c,rtsp://127.0.0.1:8554/c,0,540,960,540;d,rtsp://127.0.0.1:8554/d,960,540,960,540}'
sleep 5
rm -f "$SANDBOX/.box/monitor0.png"
: > "$SANDBOX/.box/monitor0.request"
for i in $(seq 1 50); do [ -f "$SANDBOX/.box/monitor0.png" ] && break; sleep 0.1; done

cat <<EOT
brenlow runs in $SANDBOX and shows four streams on its wall.
  screen:     $SANDBOX/.box/monitor0.png  (touch $SANDBOX/.box/monitor0.request for a new one)
  log:        $SANDBOX/brenlow.log
  commands:   cd $SANDBOX && $SEND '{GetWindows;1}'
  recorded shell commands: $SANDBOX/.box/commands.log
Ctrl-C ends it.
EOT
wait "$BRENLOW_PID" || true
BRENLOW_PID=""
